// Document facts over a document holding a table: bookmarks and links in document order,
// counts and line numbers that run through the table's cells, and the format clean-up.
#include "document/document_facts.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include "document/document_stream.h"
#include "sample_documents.h"

namespace qp {
namespace {

// "before" / 2x2 table with one or two paragraphs per cell / "after two words".
std::unique_ptr<QTextDocument> TableDocument() {
  // Seven paragraphs run through the cells in row order: "before", the four cells (where cell 0,1
  // holds two paragraphs), then "after two words".
  auto document = std::make_unique<QTextDocument>();
  document->setTextWidth(2000);  // no wrapping: one displayed line per paragraph
  QTextCursor cursor(document.get());
  cursor.insertText("before");
  QTextTable* table = cursor.insertTable(2, 2);
  table->cellAt(0, 0).firstCursorPosition().insertText("a1 words");
  QTextCursor cell = table->cellAt(0, 1).firstCursorPosition();
  cell.insertText("b1");
  cell.insertBlock();
  cell.insertText("b1 second");
  table->cellAt(1, 0).firstCursorPosition().insertText("a2");
  table->cellAt(1, 1).firstCursorPosition().insertText("b2");
  // The table's last position is still inside it. One past it is the block after the table, which
  // receives the closing paragraph.
  cursor.setPosition(table->lastPosition() + 1);
  cursor.insertText("after two words");
  return document;
}

TEST(DocumentFacts, BookmarksAndLinksInDocumentOrderThroughCells) {
  const auto document = test::RichSampleDocument();
  EXPECT_EQ(BookmarkNames(*document), (QStringList{"Intro", "Deep"}));
  EXPECT_EQ(LinkTargets(*document), (QStringList{"local://17#Intro", "https://example.org/"}));
  // The lookup asks for "deep" but the bookmark is named "Deep", so a match means names are
  // compared without regard to case. The position found lies in the nested cell's block.
  const int deep = FindBookmark(*document, "deep");
  ASSERT_GE(deep, 0);
  EXPECT_EQ(document->findBlock(deep).text(), "deep");
  EXPECT_EQ(FindBookmark(*document, "missing"), -1);
}

TEST(DocumentFacts, BookmarkOverSeveralRunsCountsOnce) {
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextCharFormat mark;
  mark.setAnchor(true);
  mark.setAnchorNames({"B"});
  cursor.insertText("one", mark);
  mark.setFontItalic(true);
  // The second run adds italics, so the bookmark spans two runs with different formats and must
  // still be reported only once.
  cursor.insertText("two", mark);
  EXPECT_EQ(BookmarkNames(document), QStringList{"B"});
}

TEST(DocumentFacts, CountsIncludeTableCells) {
  const auto document = TableDocument();
  const TDocumentCounts counts = CountDocument(*document);
  EXPECT_EQ(counts.Paragraphs, 7);  // before, 5 cell paragraphs, after
  // The sums go paragraph by paragraph in document order. The 44 characters counted leave out the
  // paragraph separators.
  EXPECT_EQ(counts.Words, 1 + 2 + 1 + 2 + 1 + 1 + 3);
  EXPECT_EQ(counts.Characters, 6 + 8 + 2 + 9 + 2 + 2 + 15);
}

TEST(DocumentFacts, PictureCountsAsOneCharacterAndNoText) {
  QTextDocument document;
  document.setPlainText("ab");
  // Inserting at position 1 gives "a", the picture, then "b": three characters, while the plain
  // text drops the picture.
  test::InsertPicture(document, 1, "p", test::PictureBytes(test::TPictureKind::Png), 4, 4);
  EXPECT_EQ(CountDocument(document).Characters, 3);
  EXPECT_EQ(PlainText(document), "ab");
}

TEST(DocumentFacts, LineNumbersRunThroughCellsInOrder) {
  const auto document = TableDocument();
  struct TCase {
    QString Text;
    int Line;
  };
  for (const TCase& c : {TCase{"before", 1},
                         {"a1 words", 2},
                         {"b1", 3},
                         {"b1 second", 4},
                         {"a2", 5},
                         {"b2", 6},
                         {"after two words", 7}}) {
    int position = -1;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
      if (b.text() == c.Text) position = b.position() + 2;
    ASSERT_GE(position, 0) << c.Text.toStdString();
    const TLinePosition at = LinePosition(*document, position);
    EXPECT_EQ(at.Line, c.Line) << c.Text.toStdString();
    EXPECT_EQ(at.LineCount, 7);
    EXPECT_EQ(at.Column, 3);
  }
}

TEST(DocumentFacts, WrappedParagraphCountsEachDisplayedLine) {
  QTextDocument document;
  document.setPlainText(QString("word ").repeated(200) + "\nlast");
  document.setTextWidth(200);
  const QTextBlock last = document.lastBlock();
  const TLinePosition at = LinePosition(document, last.position());
  EXPECT_GT(at.LineCount, 3);
  // At width 200 the 200 repeated words wrap over many displayed lines. The short last paragraph
  // comes last, so its start is on the final line at column 1.
  EXPECT_EQ(at.Line, at.LineCount);
  EXPECT_EQ(at.Column, 1);
}

TEST(DocumentFacts, DropUnusedFormatsKeepsContent) {
  QTextDocument document;
  QTextCursor cursor(&document);
  for (int size = 8; size < 40; ++size) {
    QTextCharFormat format;
    format.setFontPointSize(size);
    cursor.insertText("x", format);
  }
  cursor.select(QTextCursor::Document);
  // Resetting every character to the default format leaves the 32 point-size formats registered
  // but unused, which is what DropUnusedFormats must remove.
  cursor.setCharFormat(QTextCharFormat());
  const auto before = document.allFormats().size();
  DropUnusedFormats(document);
  EXPECT_LT(document.allFormats().size(), before);
  EXPECT_EQ(document.toPlainText(), QString(32, 'x'));
}

}  // namespace
}  // namespace qp
