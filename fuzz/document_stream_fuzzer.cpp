// Fuzzes the document stream reader. The checksum is not verified, so random bytes reach the
// record parser; whatever decodes is built into a document, laid out, saved and read again,
// and the second save must equal the first.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "document/byte_io.h"
#include "document/document_builder.h"
#include "document/document_stream.h"
#include "document/stream_codec.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qp::stream::TDocumentModel model;
  try {
    model = qp::stream::DecodeModel(bytes, false);
  } catch (const qp::stream::TStreamError&) {
    return 0;
  }
  QTextDocument document;
  qp::stream::BuildDocument(model, document);
  document.setTextWidth(400);
  document.size();  // lays the document out

  const QByteArray saved = qp::TDocumentStream::Save(document);
  QTextDocument again;
  if (!qp::TDocumentStream::Load(saved, again).Ok) std::abort();
  if (qp::TDocumentStream::Save(again) != saved) std::abort();
  return 0;
}
