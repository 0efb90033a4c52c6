#pragma once
// The document as XML: the model of the native document stream (formats stored once and
// referenced by number, lists, pictures, document properties and the body's flows), written
// element for element as XML.md beside this file describes. Reading builds the model, then
// passes it through the stream's encoder and decoder, so an XML file is held to exactly the
// stream's checks and limits. No document type declaration is read. Call from the document's
// thread.

#include <QByteArray>
#include <QTextDocument>

#include "export/read_result.h"

namespace qp {

QByteArray WriteXmlDocument(const QTextDocument& document);
TReadResult ReadXmlDocument(const QByteArray& bytes);
bool LooksLikeXmlDocument(const QByteArray& head);

}  // namespace qp
