#pragma once
// Inserting a read document into another at a cursor: one edit block (one undo step), the
// source's text, formats, lists, tables and pictures; a picture whose name the target already
// uses for other bytes is renamed ("<name>-2", "-3", ...) so that neither document's pictures
// change. The source's page properties (page colour, page setup) stay with the source.
// Call from the documents' thread.

#include <QTextCursor>
#include <QTextDocument>

namespace qp {

void InsertDocument(QTextCursor& cursor, const QTextDocument& source);

}  // namespace qp
