/*
 * Runs the RTF parser over the bytes and builds a new document from its content. Oversized input
 * is refused before parsing, and data without an RTF header is refused after it. The parser's
 * warnings are copied first, so BuildDocument appends its own after them. An allocation failure
 * anywhere drops the document and reports an error.
 */
#include "export/rtf/rtf_reader.h"

#include <new>

#include "export/rtf/rtf_parser.h"

namespace qp {

TReadResult TRtfReader::Read(const QByteArray& bytes) const {
  TReadResult result;
  if (bytes.size() > kMaxRtfInput) {
    result.Error = QStringLiteral("The RTF file is larger than 256 MB and was not read.");
    return result;
  }
  try {
    rtf::TParser parser(bytes);
    parser.Run();
    if (!parser.SawRtfHeader()) {
      result.Error = QStringLiteral("The data is not RTF: it does not start with {\\rtf.");
      return result;
    }
    auto document = std::make_unique<QTextDocument>();
    result.Warnings = parser.Warnings();
    rtf::BuildDocument(parser.Content(), *document, result.Warnings);
    result.Partial = parser.Partial();
    result.Document = std::move(document);
  } catch (const std::bad_alloc&) {
    result.Document.reset();
    result.Error = QStringLiteral("There is not enough memory to read the RTF data.");
  }
  return result;
}

}  // namespace qp
