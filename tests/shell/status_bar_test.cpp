// The status bar: each state item against the change that shows it, the busy scope on every way
// out, line, column and counts through a table, one update per event-loop pass, and the typing
// mode with the Ins key and overwriting.
#include "shell/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextTable>
#include <QToolButton>
#include <functional>
#include <stdexcept>

#include "document/document_facts.h"
#include "editing/rich_view_edit.h"
#include "shell/bars.h"
#include "window_fixture.h"

namespace qp {
namespace {

using test::WindowFixture;

// The tests in this group take the bar from a full main window built by the fixture.
class StatusBarTest : public WindowFixture {};

TEST_F(StatusBarTest, EachChangeShowsItsItem) {
  auto w = NewWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  TStatusBar* bar = w->StatusBar();
  // Each row pairs a setter with the item it shows and the tool tip that item must carry.
  const struct {
    const char* Change;
    std::function<void(bool)> Set;
    QWidget* Item;
    const char* Hint;
  } kCases[] = {
      {"read-only", [&](bool on) { bar->SetReadOnly(on); }, bar->ReadOnlyItem(),
       "Database in read only mode"},
      {"busy", [&](bool on) { bar->SetBusy(on); }, bar->BusyItem(), "Program busy"},
      {"attachments", [&](bool on) { bar->SetAttachments(on); }, bar->AttachItem(),
       "Attachments available"},
      {"multi-user", [&](bool on) { bar->SetMultiUser(on); }, bar->MultiUserItem(),
       "Database opened by another user"},
      {"portable", [&](bool on) { bar->SetPortable(on); }, bar->PortableItem(), "Portable mode"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Change);
    // Passing this for every row also shows that the previous row's Set(false) hid its item again.
    EXPECT_FALSE(c.Item->isVisible());
    c.Set(true);
    EXPECT_TRUE(c.Item->isVisible());
    EXPECT_EQ(c.Item->toolTip(), c.Hint);
    // Every other state item keeps its own state.
    for (const auto& other : kCases)
      if (other.Item != c.Item) {
        EXPECT_FALSE(other.Item->isVisible()) << other.Change;
      }
    // Switched off again so that the next row starts with every item hidden.
    c.Set(false);
    EXPECT_FALSE(c.Item->isVisible());
  }
  // A click on the attachments icon shows the attachment panel.
  bar->SetAttachments(true);
  // The panel starts hidden, so the click has something to change.
  ASSERT_TRUE(w->Bars().Attachments()->isHidden());
  QTest::mouseClick(bar->AttachItem(), Qt::LeftButton);
  EXPECT_FALSE(w->Bars().Attachments()->isHidden());
  // The file name is shortened in the middle, the whole name stays on hover.
  const QString path = "/home/someone/" + QString(300, 'd') + "/notes/book.vik";
  bar->SetLabelText(path);
  QApplication::processEvents();
  EXPECT_EQ(bar->StatusBarLabel()->FullText(), path);
  EXPECT_TRUE(bar->StatusBarLabel()->text().startsWith("/home"));
  EXPECT_TRUE(bar->StatusBarLabel()->text().endsWith("book.vik"));
  // U+2026 is the ellipsis character that marks where the middle of the name was cut out.
  EXPECT_TRUE(bar->StatusBarLabel()->text().contains(QChar(0x2026)));
  w->close();
}

TEST_F(StatusBarTest, BusyScopeIsUndoneOnEveryWayOut) {
  auto w = NewWindow();
  TStatusBar* bar = w->StatusBar();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  try {
    // For its lifetime the scope disables the window, shows the busy item and sets a wait override
    // cursor.
    TBusyScope outer(w.get(), bar);
    EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(bar->BusyItem()->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      // This inner scope is destroyed first; the two checks that follow show it left the outer
      // scope's state in place.
      TBusyScope inner(w.get(), bar);  // nested: the outer scope still holds
    }
    EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(bar->BusyItem()->isVisible());
    // Unwinding destroys the outer scope, which must enable the window again, hide the item and
    // remove the cursor.
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(w->isEnabled());
  EXPECT_FALSE(bar->BusyItem()->isVisible());
  // No override cursor is left on Qt's stack, so the two scopes removed exactly as many cursors as
  // they set.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  w->close();
}

// "first" (a paragraph), a 2x2 table with "a1", "b1", "a2", "b2", then "last".
void FillTableDocument(QTextDocument& doc) {
  QTextCursor c(&doc);
  c.insertText("first");
  QTextTable* table = c.insertTable(2, 2);
  const char* cells[] = {"a1", "b1", "a2", "bb2"};
  for (int i = 0; i < 4; ++i)
    table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(cells[i]);
  // One past the table's last position leaves the table, so "last words" becomes the paragraph
  // after it.
  c.setPosition(table->lastPosition() + 1);
  c.insertText("last words");
}

class StatusBarEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no wrapping, line numbers do not depend on the editor's width.
    FEditor.setLineWrapMode(QTextEdit::NoWrap);
    FEditor.resize(500, 300);
    // From here on the bar follows this editor's caret.
    FBar.AttachEditor(&FEditor);
  }
  void MoveTo(int position) {
    QTextCursor c = FEditor.textCursor();
    c.setPosition(position);
    FEditor.setTextCursor(c);
  }
  TRichViewEdit FEditor;
  // Declared after FEditor, so the bar is destroyed before the editor it watches.
  TStatusBar FBar{QString()};
};

TEST_F(StatusBarEditorTest, LineColumnAndCountsThroughTableCells) {
  FillTableDocument(*FEditor.document());
  const QString text = FEditor.document()->toPlainText();
  const struct {
    const char* Where;
    int Position;
    const char* Line;
    const char* Column;
  } kCases[] = {
      {"start", 0, "Line 1 of 6", "Column 1"},
      {"end of the first paragraph", 5, "Line 1 of 6", "Column 6"},
      {"first cell", 7, "Line 2 of 6", "Column 2"},
      {"last cell", int(text.indexOf("bb2")) + 2, "Line 5 of 6", "Column 3"},
      {"last paragraph", int(text.indexOf("words")), "Line 6 of 6", "Column 6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Where);
    MoveTo(c.Position);
    QApplication::processEvents();
    EXPECT_EQ(FBar.LineNoStatusBarItem()->text(), QString(c.Line));
    EXPECT_EQ(FBar.ColumnStatusBarItem()->text(), QString(c.Column));
  }
  FBar.FillCounts();
  const QList<QAction*> counts = FBar.CountsMenu()->actions();
  // Three entries in this order: words, paragraphs, characters. Each is checked against
  // CountDocument run over the same document.
  ASSERT_EQ(counts.size(), 3);
  const TDocumentCounts expected = CountDocument(*FEditor.document());
  EXPECT_EQ(expected.Words, 7);  // first, a1, b1, a2, bb2, last, words
  EXPECT_EQ(counts[0]->text(), QString("Words:\t%1").arg(expected.Words));
  EXPECT_EQ(counts[1]->text(), QString("Paragraphs:\t%1").arg(expected.Paragraphs));
  EXPECT_EQ(counts[2]->text(), QString("Characters:\t%1").arg(expected.Characters));
}

TEST_F(StatusBarEditorTest, CaretMovesUpdateOncePerEventLoopPass) {
  FEditor.setPlainText("one\ntwo\nthree");
  QApplication::processEvents();
  // Read after events have settled, so the update caused by setPlainText is not counted.
  const int before = FBar.UpdateCount();
  MoveTo(1);
  MoveTo(5);
  MoveTo(9);
  EXPECT_EQ(FBar.UpdateCount(), before);  // nothing yet: the update waits for the loop
  QApplication::processEvents();
  EXPECT_EQ(FBar.UpdateCount(), before + 1);
  EXPECT_EQ(FBar.LineNoStatusBarItem()->text(), "Line 3 of 3");
  // The language switch rewrites the item texts at once, with no pass of the event loop.
  FBar.SetLanguage(1);
  EXPECT_EQ(FBar.LineNoStatusBarItem()->text(), QString::fromUtf8("Строка 3 из 3"));
}

TEST_F(StatusBarEditorTest, InsKeyAndClickToggleOverwrite) {
  const struct {
    const char* Case;
    QString Text;
    int Caret;
    int Anchor;  // -1: no selection
    QString Expected;
  } kCases[] = {
      {"replaces the next character", "abcd", 1, -1, "aXcd"},
      {"selection replaced as in insert mode", "abcd", 3, 1, "aXd"},
      {"nothing at a paragraph's end", "ab\ncd", 2, -1, "abX\ncd"},
      {"nothing before a line break", QString("ab") + QChar::LineSeparator + "cd", 2, -1,
       "abX\ncd"},
  };
  // The editor starts in insert mode.
  EXPECT_EQ(FBar.InsertStatusBarItem()->text(), "Insert");
  QTest::keyClick(&FEditor, Qt::Key_Insert);
  EXPECT_TRUE(FEditor.overwriteMode());
  EXPECT_EQ(FBar.InsertStatusBarItem()->text(), "Overwrite");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Case);
    FEditor.setPlainText(c.Text);
    QTextCursor cursor(FEditor.document());
    if (c.Anchor >= 0) cursor.setPosition(c.Anchor);
    // KeepAnchor is used only when an anchor is set; in the second case this selects positions 1
    // to 3, which is "bc".
    cursor.setPosition(c.Caret, c.Anchor >= 0 ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    FEditor.setTextCursor(cursor);
    QTest::keyClicks(&FEditor, "X");
    EXPECT_EQ(FEditor.document()->toPlainText(), c.Expected);
  }
  QTest::keyClick(&FEditor, Qt::Key_Insert, Qt::ShiftModifier);  // not a plain Ins
  EXPECT_TRUE(FEditor.overwriteMode());
  // A click on the item switches back to insert mode.
  QTest::mouseClick(FBar.InsertStatusBarItem(), Qt::LeftButton);
  EXPECT_FALSE(FEditor.overwriteMode());
  EXPECT_EQ(FBar.InsertStatusBarItem()->text(), "Insert");
}

}  // namespace
}  // namespace qp
