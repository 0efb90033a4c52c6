// Fuzzes the RTF reader. Whatever it reads must keep the limits of the native stream (the
// document saves and loads again), be laid out without trouble, and survive being written as
// RTF and read back whole.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "document/byte_io.h"
#include "document/document_stream.h"
#include "export/rtf/rtf_reader.h"
#include "export/rtf/rtf_writer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qp::TReadResult result = qp::TRtfReader().Read(bytes);
  if (!result.Ok()) {
    if (result.Error.isEmpty()) std::abort();
    return 0;
  }
  result.Document->setTextWidth(400);
  result.Document->size();  // lays the document out

  QByteArray saved;
  try {
    saved = qp::TDocumentStream::Save(*result.Document);
  } catch (const qp::stream::TStreamError&) {
    std::abort();  // the reader let something through that the stream refuses
  }
  QTextDocument loaded;
  if (!qp::TDocumentStream::Load(saved, loaded).Ok) std::abort();

  const qp::TReadResult again = qp::TRtfReader().Read(qp::TRtfWriter().Write(*result.Document));
  if (!again.Ok() || again.Partial) std::abort();
  return 0;
}
