// Fuzzes the HTML reader: decoding, the markup bounds, Qt's import and the picture resolver
// (local files off, so the input cannot make it read any). Whatever is read must save and
// reload through the document stream.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "document/document_stream.h"
#include "export/html/html_reader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qp::THtmlReadOptions options;
  options.Pictures.LocalFiles = false;
  const qp::TReadResult read = qp::THtmlReader(options).Read(bytes);
  if (!read.Ok()) {
    if (read.Error.isEmpty()) std::abort();
    return 0;
  }
  read.Document->setTextWidth(400);
  read.Document->size();  // lays the document out
  QTextDocument again;
  if (!qp::TDocumentStream::Load(qp::TDocumentStream::Save(*read.Document), again).Ok) std::abort();
  return 0;
}
