// The editor object: stream load and save with the modified flag, the defaults of an empty
// document, caret and scroll positions that survive a save and reload (also inside a nested
// table cell), the read-only switch and the caret's line through table cells.
#include "editing/rich_view_edit.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include "document/document_page.h"

namespace qp {
namespace {

// Text, then a 2x2 table whose cell (1,0) holds a 2x2 table with "deep text" in cell (1,1).
QByteArray NestedTableStream() {
  // Builds the stream in a plain QTextDocument rather than in the editor under test; `cursor`
  // stays in the top-level frame while separate cell cursors fill both tables.
  QTextDocument document;
  QTextCursor cursor(&document);
  cursor.insertText("top line");
  QTextTable* outer = cursor.insertTable(2, 2);
  outer->cellAt(0, 0).firstCursorPosition().insertText("outer");
  QTextCursor cell = outer->cellAt(1, 0).firstCursorPosition();
  cell.insertText("holder");
  QTextTable* inner = cell.insertTable(2, 2);
  inner->cellAt(1, 1).firstCursorPosition().insertText("deep text");
  // After insertTable the cursor sits inside the table; one past the outer table's last position
  // is the paragraph after it, so "bottom line" lies outside both tables.
  cursor.setPosition(outer->lastPosition() + 1);
  cursor.insertText("bottom line");
  return TDocumentStream::Save(document);
}

QByteArray LongStream() {
  QTextDocument document;
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QString("line %1").arg(i);
  document.setPlainText(lines.join('\n'));
  return TDocumentStream::Save(document);
}

// Position of the first block, in document order and including blocks inside table cells, whose
// whole text equals `text`; -1 when none does.
int PositionOf(const QTextDocument& document, const QString& text) {
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
    if (b.text() == text) return b.position();
  return -1;
}

class RichViewEditTest : public ::testing::Test {
 protected:
  // Shown and exposed so that layout, scroll bars and key clicks behave as in a real window.
  void SetUp() override {
    FEditor.resize(400, 300);
    FEditor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FEditor));
  }
  TRichViewEdit FEditor;
};

// The second editor loads the first one's saved stream; equal text that starts with "typed top
// line" shows the typed keys reached the stream, before the first block's text.
TEST_F(RichViewEditTest, LoadClearsModifiedAndSaveKeepsEdits) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  EXPECT_FALSE(FEditor.Modified());
  FEditor.SetCaretPosition(0);
  QTest::keyClicks(&FEditor, "typed ");
  EXPECT_TRUE(FEditor.Modified());

  TRichViewEdit other;
  ASSERT_TRUE(other.LoadFromStream(FEditor.SaveToStream()).Ok);
  EXPECT_EQ(other.toPlainText(), FEditor.toPlainText());
  EXPECT_TRUE(other.toPlainText().startsWith("typed top line"));
}

// A load that fails must leave the shown text and the modified flag exactly as they were: the
// typed "x" and the set flag both survive.
TEST_F(RichViewEditTest, DamagedStreamLeavesDocumentAndFlag) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  QTest::keyClicks(&FEditor, "x");
  const QString before = FEditor.toPlainText();
  const TStreamLoadResult result = FEditor.LoadFromStream("VQDS\x01\x00garbage");
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(FEditor.toPlainText(), before);
  EXPECT_TRUE(FEditor.Modified());
}

// An empty byte array is accepted as an empty document, not an error, and clears the flag even
// though the previous document was loaded.
TEST_F(RichViewEditTest, EmptyValueGivesEmptyDocument) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  ASSERT_TRUE(FEditor.LoadFromStream(QByteArray()).Ok);
  EXPECT_TRUE(FEditor.document()->isEmpty());
  EXPECT_FALSE(FEditor.Modified());
}

// Reset empties the text, removes the page picture and clears the flag, sets margin 3 and wrapping
// at the widget width, and uses the defaults both for the page colour (document and palette Base)
// and for newly typed text.
TEST_F(RichViewEditTest, ResetEditorToDefaults) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  // A picture name is set first only so that its removal can be seen; the name need not be a real
  // picture.
  SetBackgroundPicture(*FEditor.document(), "not a picture", TBackgroundPlacement::Tiled);
  const TEditorDefaults defaults{"DejaVu Sans", 13, QColor(20, 40, 60), QColor(250, 250, 200)};
  FEditor.ResetEditorToDefaults(defaults);

  EXPECT_TRUE(FEditor.document()->isEmpty());
  EXPECT_FALSE(FEditor.Modified());
  EXPECT_DOUBLE_EQ(FEditor.document()->documentMargin(), 3);
  EXPECT_EQ(FEditor.lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_EQ(PageColor(*FEditor.document()), defaults.PageColor);
  EXPECT_TRUE(BackgroundPictureName(*FEditor.document()).isEmpty());
  EXPECT_EQ(FEditor.palette().color(QPalette::Base), defaults.PageColor);

  QTest::keyClicks(&FEditor, "abc");
  QTextCursor cursor(FEditor.document());
  // charFormat() gives the format of the character before the position, so position 2 reads the
  // typed "b".
  cursor.setPosition(2);
  const QTextCharFormat typed = cursor.charFormat();
  EXPECT_EQ(typed.fontFamilies().toStringList(), QStringList{"DejaVu Sans"});
  EXPECT_DOUBLE_EQ(typed.fontPointSize(), 13);
  EXPECT_EQ(typed.foreground().color(), defaults.TextColor);
  EXPECT_FALSE(typed.fontWeight() > QFont::Normal || typed.fontItalic());
  EXPECT_EQ(typed.background().style(), Qt::NoBrush);
}

TEST_F(RichViewEditTest, CaretInNestedCellSurvivesSaveAndLoad) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  // Plus 5 puts the caret after "deep " inside the inner table's cell.
  const int deep = PositionOf(*FEditor.document(), "deep text") + 5;
  FEditor.SetCaretPosition(deep);
  // The caret is kept as one integer; because the nested tables round-trip through the stream, the
  // same integer lands at the same place in the other editor.
  const int stored = FEditor.CaretPosition();
  const QByteArray bytes = FEditor.SaveToStream();

  TRichViewEdit other;
  other.resize(400, 300);
  ASSERT_TRUE(other.LoadFromStream(bytes).Ok);
  other.SetCaretPosition(stored);
  const QTextCursor cursor = other.textCursor();
  EXPECT_EQ(cursor.position(), stored);
  EXPECT_EQ(cursor.block().text(), "deep text");
  EXPECT_EQ(cursor.positionInBlock(), 5);
  ASSERT_NE(cursor.currentTable(), nullptr);
  // The innermost table: it sits inside a cell of another table.
  EXPECT_NE(qobject_cast<QTextTable*>(cursor.currentTable()->parentFrame()), nullptr);
}

// The order matters: scroll first, then caret, and setting the caret must not scroll to make it
// visible, before and after a reload.
TEST_F(RichViewEditTest, ScrollAndCaretRestoreTogether) {
  ASSERT_TRUE(FEditor.LoadFromStream(LongStream()).Ok);
  FEditor.SetVerticalScroll(1200);
  ASSERT_EQ(FEditor.VerticalScroll(), 1200);
  const int caret = PositionOf(*FEditor.document(), "line 250");
  FEditor.SetCaretPosition(caret);
  EXPECT_EQ(FEditor.VerticalScroll(), 1200);  // setting the caret does not scroll

  TRichViewEdit other;
  other.resize(400, 300);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  ASSERT_TRUE(other.LoadFromStream(FEditor.SaveToStream()).Ok);
  other.SetVerticalScroll(1200);
  other.SetCaretPosition(caret);
  EXPECT_EQ(other.VerticalScroll(), 1200);
  EXPECT_EQ(other.textCursor().block().text(), "line 250");
}

// Positions clamp to 0..characterCount() - 1; characterCount counts the final paragraph separator,
// so that upper end is the last valid cursor position.
TEST_F(RichViewEditTest, OutOfRangeCaretIsClamped) {
  ASSERT_TRUE(FEditor.LoadFromStream(LongStream()).Ok);
  FEditor.SetCaretPosition(1 << 30);
  EXPECT_EQ(FEditor.CaretPosition(), FEditor.document()->characterCount() - 1);
  FEditor.SetCaretPosition(-5);
  EXPECT_EQ(FEditor.CaretPosition(), 0);
}

// While read-only, key clicks change neither text nor flag; switching back makes the same keys
// type again.
TEST_F(RichViewEditTest, ReadOnlyModeRefusesTyping) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  FEditor.SetReadOnlyMode(true);
  EXPECT_TRUE(FEditor.ReadOnlyMode());
  QTest::keyClicks(&FEditor, "zzz");
  EXPECT_FALSE(FEditor.toPlainText().contains("zzz"));
  EXPECT_FALSE(FEditor.Modified());
  FEditor.SetReadOnlyMode(false);
  QTest::keyClicks(&FEditor, "zzz");
  EXPECT_TRUE(FEditor.toPlainText().contains("zzz"));
}

TEST_F(RichViewEditTest, CurrentLineCountsThroughTableCells) {
  ASSERT_TRUE(FEditor.LoadFromStream(NestedTableStream()).Ok);
  // Lines: top line, outer, (empty cell 0,1), holder, 4 inner cells, the empty paragraph that
  // follows the inner table in its cell, (empty cell 1,1), bottom line.
  FEditor.SetCaretPosition(PositionOf(*FEditor.document(), "deep text") + 2);
  TLinePosition at = FEditor.CurrentLine();
  EXPECT_EQ(at.Line, 8);
  EXPECT_EQ(at.Column, 3);
  EXPECT_EQ(at.LineCount, 11);
  // "bottom line" is the last of the 11 lines.
  FEditor.SetCaretPosition(PositionOf(*FEditor.document(), "bottom line"));
  EXPECT_EQ(FEditor.CurrentLine().Line, 11);
}

// Sizes 8 to 29 on one character each add 22 character formats; resetting the whole document to a
// default format leaves no text using them, so cleanup should shrink the format list while keeping
// caret 40 and marking the document modified.
TEST_F(RichViewEditTest, DeleteUnusedStylesKeepsCaretAndFlag) {
  ASSERT_TRUE(FEditor.LoadFromStream(LongStream()).Ok);
  QTextCursor cursor = FEditor.textCursor();
  for (int size = 8; size < 30; ++size) {
    QTextCharFormat format;
    format.setFontPointSize(size);
    cursor.setPosition(size);
    cursor.setPosition(size + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  }
  cursor.select(QTextCursor::Document);
  cursor.setCharFormat(QTextCharFormat());
  FEditor.SetCaretPosition(40);
  const auto before = FEditor.document()->allFormats().size();
  FEditor.DeleteUnusedStyles();
  EXPECT_LT(FEditor.document()->allFormats().size(), before);
  EXPECT_EQ(FEditor.CaretPosition(), 40);
  EXPECT_TRUE(FEditor.Modified());
}

}  // namespace
}  // namespace qp
