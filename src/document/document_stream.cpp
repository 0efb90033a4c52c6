/*
 * Connects a QTextDocument with the byte stream through the in-memory model: saving captures and
 * then encodes, while loading decodes and then builds. Decoding finishes before the document is
 * touched, so a stream that fails any check leaves the document unchanged.
 */
#include "document/document_stream.h"

#include <cstring>

#include "document/byte_io.h"
#include "document/document_builder.h"
#include "document/document_capture.h"
#include "document/stream_codec.h"
#include "document/stream_format.h"

namespace qp {

QByteArray TDocumentStream::Save(const QTextDocument& document) {
  return stream::EncodeModel(stream::CaptureDocument(document));
}

TStreamLoadResult TDocumentStream::Load(const QByteArray& bytes, QTextDocument& document) {
  if (bytes.isEmpty()) {
    // Everything, the document properties included, as in a new document.
    const QTextDocument fresh;
    // Capturing a freshly made document gives the model of an empty one, so its default properties
    // replace the current ones too.
    stream::BuildDocument(stream::CaptureDocument(fresh), document);
    return {};
  }
  stream::TDocumentModel model;
  try {
    model = stream::DecodeModel(bytes);
  } catch (const stream::TStreamError& error) {
    return {false, QStringLiteral("Damaged document: %1").arg(QString::fromUtf8(error.what()))};
  } catch (const std::bad_alloc&) {
    return {false, QStringLiteral("Damaged document: not enough memory to read it")};
  }
  stream::BuildDocument(model, document);
  return {};
}

bool TDocumentStream::LooksLikeStream(const QByteArray& bytes) {
  // Only the length and the magic bytes are checked; a match may still fail to load.
  return bytes.size() >= stream::kHeaderSize &&
         std::memcmp(bytes.constData(), stream::kMagic, sizeof stream::kMagic) == 0;
}

}  // namespace qp
