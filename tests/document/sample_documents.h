// Small documents and picture bytes shared by the document tests.
#pragma once

#include <QByteArray>
#include <QTextDocument>
#include <memory>

namespace qp::test {

enum class TPictureKind { Png, Jpeg, Gif, Bmp, Svg };
QByteArray PictureBytes(TPictureKind kind);

// Adds a picture resource and inserts it at the cursor's position.
void InsertPicture(QTextDocument& document, int position, const QString& name,
                   const QByteArray& bytes, double width, double height,
                   const QString& href = QString());

// A document holding every kind of content the stream keeps: text formats, links, bookmarks,
// lists, a table with spans holding a nested table, pictures and page properties.
std::unique_ptr<QTextDocument> RichSampleDocument();

// Plain paragraphs of about the given size in bytes.
std::unique_ptr<QTextDocument> TextDocument(int bytes);

}  // namespace qp::test
