/*
 * Builds the fixtures shared by the document tests: picture bytes of each kind, a helper that
 * stores picture bytes as a document resource and places an image that refers to them, a rich
 * document, and a plain document of roughly a requested size. The rich document combines text
 * formats, a link, bookmarks, a list, a merged and nested table, a linked picture and a page
 * color. It gets its picture through PictureBytes and InsertPicture.
 */
#include "sample_documents.h"

#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include "document/document_page.h"

namespace qp::test {

QByteArray PictureBytes(TPictureKind kind) {
  switch (kind) {
    // Gif and Svg come back as fixed bytes. Every other kind falls through to a rendered 6x4
    // image.
    case TPictureKind::Gif:
      return QByteArray::fromHex(
          "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401"
          "003b");
    case TPictureKind::Svg:
      return "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='6'>"
             "<rect width='8' height='6' fill='red'/></svg>";
    default:
      break;
  }
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Png and Jpeg pick their own writer. Gif and Svg have already returned, so the only kind left
  // for "BMP" is Bmp.
  image.save(&buffer, kind == TPictureKind::Png    ? "PNG"
                      : kind == TPictureKind::Jpeg ? "JPG"
                                                   : "BMP");
  return bytes;
}

void InsertPicture(QTextDocument& document, int position, const QString& name,
                   const QByteArray& bytes, double width, double height, const QString& href) {
  // The resource is keyed by the same name the image format carries, so the document finds these
  // bytes when it lays the picture out.
  document.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
  QTextImageFormat format;
  format.setName(name);
  format.setWidth(width);
  format.setHeight(height);
  format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
  // With an href, the picture also becomes a link anchor. RichSampleDocument uses this for its
  // second link target, after the local link in the title.
  if (!href.isEmpty()) {
    format.setAnchor(true);
    format.setAnchorHref(href);
  }
  QTextCursor cursor(&document);
  cursor.setPosition(position);
  cursor.insertImage(format);
}

std::unique_ptr<QTextDocument> RichSampleDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText("Title ", bold);
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref("local://17#Intro");
  cursor.insertText("link", link);
  cursor.insertBlock();
  QTextCharFormat mark;
  mark.setAnchor(true);
  mark.setAnchorNames({"Intro"});
  cursor.insertText("Intro", mark);
  cursor.insertText(" words here", QTextCharFormat());
  QTextListFormat bullets;
  bullets.setStyle(QTextListFormat::ListDisc);
  cursor.insertList(bullets);
  cursor.insertText("first item");
  cursor.insertBlock();
  cursor.insertText("second item");
  cursor.insertBlock(QTextBlockFormat());
  QTextTable* table = cursor.insertTable(3, 3);
  table->mergeCells(0, 0, 1, 2);
  table->cellAt(0, 0).firstCursorPosition().insertText("merged");
  QTextCursor inCell = table->cellAt(1, 1).firstCursorPosition();
  inCell.insertText("outer cell");
  QTextTable* inner = inCell.insertTable(2, 2);
  QTextCharFormat innerMark;
  innerMark.setAnchor(true);
  innerMark.setAnchorNames({"Deep"});
  // The Deep bookmark sits in a table nested inside the outer table's cell 1,1, so a bookmark
  // search has to go down through both tables to find it.
  inner->cellAt(1, 1).firstCursorPosition().insertText("deep", innerMark);
  table->cellAt(2, 2).firstCursorPosition().insertText("last cell");
  cursor.setPosition(table->lastPosition() + 1);
  cursor.insertText("after table");
  InsertPicture(*document, cursor.position(), "pic-a", PictureBytes(TPictureKind::Png), 12, 8,
                "https://example.org/");
  SetPageColor(*document, QColor(250, 240, 200));
  return document;
}

std::unique_ptr<QTextDocument> TextDocument(int bytes) {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog again. ");
  QTextCharFormat italic;
  italic.setFontItalic(true);
  int written = 0, paragraph = 0;
  while (written < bytes) {
    cursor.insertText(sentence);
    cursor.insertText("emphasis", italic);
    cursor.insertText(" ", QTextCharFormat());
    // Each pass adds the 51-character sentence, "emphasis" and a space, 60 characters in all. The
    // loop stops at the first total that reaches bytes, so it can overshoot by up to 59, and a
    // bytes value of 0 or less gives an empty document.
    written += static_cast<int>(sentence.size()) + 9;
    // Every fourth pass starts a new paragraph, so each paragraph holds about 240 characters.
    if (++paragraph % 4 == 0) cursor.insertBlock();
  }
  return document;
}

}  // namespace qp::test
