// The native document stream: a section's document as bytes (the `Data` value of a section)
// and back. Saving stores only the formats the document uses; loading a damaged, truncated or
// hostile stream reports an error and leaves the document as it was. The byte layout is in
// FORMAT.md. Call from the thread that owns the document.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>

namespace qp {

struct TStreamLoadResult {
  bool Ok = true;
  QString Error;  // what was wrong with the bytes, empty when Ok
  explicit operator bool() const { return Ok; }
};

class TDocumentStream {
 public:
  // Throws stream::TStreamError when the document breaks a limit of the stream (FORMAT.md,
  // "Reader limits"), e.g. tables nested more than 32 deep: such a stream would never load.
  static QByteArray Save(const QTextDocument& document);

  // An empty value is an empty document. On failure the document is not touched.
  static TStreamLoadResult Load(const QByteArray& bytes, QTextDocument& document);

  // True when bytes start like a document stream (used to tell documents from other data).
  static bool LooksLikeStream(const QByteArray& bytes);
};

}  // namespace qp
