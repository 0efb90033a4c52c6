// Section documents through the real main window, offscreen: a notebook made, typed into,
// switched, saved and reopened; empty and damaged documents; what a plain switch writes; the
// save points (Ctrl+S, losing the foreground, the idle save, exit) and their failures; Back and
// Forward from the commands, the browser keys and the mouse; a notebook file removed underneath.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "document/document_stream.h"
#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/main_window.h"
#include "shell/section_tree_view.h"
#include "store/navigation_history.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store/section_tree.h"
#include "store/section_tree_model.h"
#include "support/fault_file_system.h"
#include "window_fixture.h"

namespace qp {
namespace {

using vdb::test::TFaultFileSystem;
using vdb::test::TFaultKind;

// Many short paragraphs: enough for the editor to scroll.
QString LongText(const QString& word) {
  QStringList lines;
  for (int i = 0; i < 200; ++i) lines << QStringLiteral("%1 line %2").arg(word).arg(i);
  return lines.join('\n');
}

// What a notebook holds of one section after the window is gone.
struct TStored {
  bool Ok = false;
  QByteArray Data;
  QString Text;
  int CP = 0;
  int SP = 0;
};

class DocumentWindowTest : public test::WindowFixture {
 protected:
  QString Path(const QString& name) const { return FDir.path() + "/" + name; }

  // A shown window. `fileSystem` null: real files, the notebook at FPath opened at start.
  std::unique_ptr<TVeskQuillpad> OpenWindow(const QByteArray& settings = {},
                                            vdb::TVDBFileSystem* fileSystem = nullptr) {
    WritePortableIni("[Main]\nRenameNew=0\nLastDatabase=" + FPath.toUtf8() + "\n" + settings);
    FOptions.NoNotebook = fileSystem != nullptr;
    FOptions.FileSystem = fileSystem;
    auto w = NewWindow();
    w->SetQuestionBox([this](QWidget*, const QString& text) {
      FQuestions << text;
      return FAnswer;
    });
    w->SetErrorBox([this](const QString& text) { FErrors << text; });
    w->SetFileChooser([this](QWidget*, const TFileChoice&) { return FPath; });
    w->resize(700, 500);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }

  // "New" with sections at the top level, each holding `texts[i]` saved by a switch.
  void NewNotebookWith(TVeskQuillpad& w, const QStringList& texts) {
    w.NewNotebook();
    ASSERT_EQ(w.DatabaseFileName(), FPath);
    Focus(w, 0);
    w.AddSection(true);
    for (int i = 1; i < texts.size(); ++i) {
      Focus(w, i);
      w.AddSection(false);
    }
    ASSERT_EQ(w.SectionTree().RowCount(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
      Focus(w, i + 1);
      if (!texts[i].isEmpty()) Editor(w).textCursor().insertText(texts[i]);
    }
    Focus(w, 1);
  }

  static TRichViewEdit& Editor(TVeskQuillpad& w) { return *w.RichViewEdit1(); }
  static void Focus(TVeskQuillpad& w, int idx) {
    w.Tree1()->setCurrentIndex(idx == 0 ? w.Tree1()->RootIndex() : w.TreeModel().IndexOfIdx(idx));
  }
  static int Message(TVeskQuillpad& w) { return w.Infobar()->CurrentMessage(); }

  // The section `tag` as stored in the file at `path`: of real files once the window is
  // gone; of a fault file system at once, from what a power cut now would leave (a copy of
  // its files with everything unsynced dropped).
  static TStored Stored(const QString& path, int tag, TFaultFileSystem* fs = nullptr) {
    TStored s;
    TFaultFileSystem copy;
    if (fs) {
      copy.CopyFilesFrom(*fs);
      copy.SimulateCrash(vdb::test::TCrashMode::DropUnsynced, 0);
    }
    TNotebook notebook(fs ? &copy : nullptr);
    if (!notebook.OpenNotebook(path)) return s;
    const TDocumentRead read = notebook.Documents().ReadDocument(tag);
    s.Ok = read.Ok();
    s.Data = read.Data;
    s.CP = read.CP;
    s.SP = read.SP;
    QTextDocument doc;
    if (!read.Data.isEmpty() && TDocumentStream::Load(read.Data, doc)) s.Text = doc.toPlainText();
    notebook.CloseForExit();
    return s;
  }

  QString FPath = Path("notes.vik");
  bool FAnswer = false;
  QStringList FQuestions, FErrors;
};

// The whole way: a new notebook, two sections typed into, switched, Ctrl+S, the window closed
// and the program started again: texts, carets and scroll positions are back and the section
// last shown is selected.
TEST_F(DocumentWindowTest, NotebookRoundTripThroughTheWindow) {
  struct TShown {
    QString Text;
    int Caret = 0;
    int Scroll = 0;
  } shown[2];
  {
    auto w = OpenWindow();
    NewNotebookWith(*w, {"", ""});
    TRichViewEdit& e = Editor(*w);
    for (int idx : {1, 2}) {
      Focus(*w, idx);
      e.setFocus();
      QTest::keyClicks(&e, idx == 1 ? "Typed first. " : "Typed second. ");
      e.textCursor().insertText(LongText(idx == 1 ? "alpha" : "beta"));
      e.SetVerticalScroll(idx == 1 ? 120 : 60);
      e.SetCaretPosition(idx == 1 ? 40 : 25);
      shown[idx - 1] = {e.toPlainText(), e.CaretPosition(), e.VerticalScroll()};
      ASSERT_GT(shown[idx - 1].Scroll, 0) << "the editor must scroll for this test";
    }
    Focus(*w, 1);
    EXPECT_EQ(e.toPlainText(), shown[0].Text);
    EXPECT_EQ(e.CaretPosition(), shown[0].Caret);
    Focus(*w, 2);
    e.setFocus();
    QTest::keyClick(&e, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(e.Modified());
    w->close();
  }
  auto w = OpenWindow();
  ASSERT_EQ(w->DatabaseFileName(), FPath);
  EXPECT_EQ(w->FocusedIdx(), 2);
  for (int idx : {2, 1}) {
    Focus(*w, idx);
    TRichViewEdit& e = Editor(*w);
    EXPECT_EQ(e.toPlainText(), shown[idx - 1].Text) << idx;
    EXPECT_EQ(e.CaretPosition(), shown[idx - 1].Caret) << idx;
    EXPECT_EQ(e.VerticalScroll(), shown[idx - 1].Scroll) << idx;
    EXPECT_FALSE(e.Modified());
  }
}

// An empty `Data` shows an empty document with the editor defaults; typing and switching
// writes it.
TEST_F(DocumentWindowTest, EmptyDocumentGetsTheDefaultsAndIsWrittenOnLeaving) {
  auto w = OpenWindow("EditorFontName=Courier\nEditorFontSize=14\n");
  NewNotebookWith(*w, {"", "other"});
  Focus(*w, 1);
  TRichViewEdit& e = Editor(*w);
  EXPECT_TRUE(e.isVisible());
  EXPECT_TRUE(e.toPlainText().isEmpty());
  EXPECT_EQ(e.document()->defaultFont().family(), "Courier");
  EXPECT_EQ(e.currentCharFormat().fontPointSize(), 14);
  e.setFocus();
  QTest::keyClicks(&e, "written");
  Focus(*w, 2);
  w->close();
  EXPECT_EQ(Stored(FPath, 1).Text, "written");
}

// Selecting the root hides the editor; a section's document is loaded on every selection.
TEST_F(DocumentWindowTest, RootHidesTheEditorAndReselectingReloads) {
  auto w = OpenWindow();
  NewNotebookWith(*w, {"one", "two"});
  Focus(*w, 0);
  EXPECT_FALSE(Editor(*w).isVisible());
  EXPECT_TRUE(w->CurrentSection().NoSave());
  Focus(*w, 2);
  EXPECT_EQ(Editor(*w).toPlainText(), "two");
  EXPECT_FALSE(w->CurrentSection().NoSave());
}

// Over a file system that counts: a plain switch writes and syncs nothing, yet the caret left
// behind is stored by the next commit (here the closing).
TEST_F(DocumentWindowTest, PlainSwitchWritesNothingButKeepsTheCaret) {
  TFaultFileSystem fs;
  FPath = "/fault/notes.vik";
  auto w = OpenWindow({}, &fs);
  NewNotebookWith(*w, {"first section", "second section"});
  QTest::keyClick(&Editor(*w), Qt::Key_S, Qt::ControlModifier);
  const QByteArray stored = Stored(FPath, 1, &fs).Data;
  Focus(*w, 1);
  Editor(*w).SetCaretPosition(6);
  fs.ResetCounts();
  Focus(*w, 2);
  Focus(*w, 1);
  Focus(*w, 2);
  EXPECT_EQ(fs.Count(TFaultKind::Write), 0u);
  EXPECT_EQ(fs.Count(TFaultKind::Sync), 0u);
  w->CloseNotebook();
  const TStored s = Stored(FPath, 1, &fs);
  EXPECT_EQ(s.Data, stored);
  EXPECT_EQ(s.CP, 6);
}

// Ctrl+S writes only with exactly Ctrl and a writable notebook.
TEST_F(DocumentWindowTest, CtrlSWritesOnlyWithCtrlAloneAndWritable) {
  const struct {
    Qt::KeyboardModifiers Modifiers;
    bool ReadOnly;
    bool Writes;
  } kCases[] = {
      {Qt::ControlModifier, false, true},
      {Qt::ControlModifier | Qt::ShiftModifier, false, false},
      {Qt::ControlModifier, true, false},
  };
  for (const auto& c : kCases) {
    TFaultFileSystem fs;
    FPath = "/fault/notes.vik";
    auto w = OpenWindow("AutoSaveSeconds=0\n", &fs);
    NewNotebookWith(*w, {"text"});
    Editor(*w).SetCaretPosition(0);
    QTest::keyClicks(&Editor(*w), "more ");
    if (c.ReadOnly) w->ToggleReadOnly();
    fs.ResetCounts();
    QTest::keyClick(&Editor(*w), Qt::Key_S, c.Modifiers);
    EXPECT_EQ(fs.Count(TFaultKind::Sync) > 0, c.Writes) << c.ReadOnly;
    EXPECT_EQ(Editor(*w).Modified(), !c.Writes);
    EXPECT_EQ(Stored(FPath, 1, &fs).Text == "more text", c.Writes);
  }
}

// The idle save point writes a modified document after AutoSaveSeconds without keys, keeping
// caret, selection and undo; with 0 it never does.
TEST_F(DocumentWindowTest, IdleSavePoint) {
  for (int seconds : {1, 0}) {
    TFaultFileSystem fs;
    FPath = "/fault/notes.vik";
    auto w = OpenWindow("AutoSaveSeconds=" + QByteArray::number(seconds) + "\n", &fs);
    NewNotebookWith(*w, {"text"});
    TRichViewEdit& e = Editor(*w);
    e.setFocus();
    e.SetCaretPosition(0);
    QTest::keyClicks(&e, "idle ");
    QTextCursor selection = e.textCursor();
    selection.setPosition(1);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    e.setTextCursor(selection);
    QTest::qWait(1600);
    const bool saved = seconds > 0;
    EXPECT_EQ(!e.Modified(), saved) << seconds;
    EXPECT_EQ(Stored(FPath, 1, &fs).Text == "idle text", saved) << seconds;
    EXPECT_EQ(e.textCursor().selectionStart(), 1);
    EXPECT_EQ(e.textCursor().selectionEnd(), 3);
    EXPECT_TRUE(e.document()->isUndoAvailable());
  }
}

// The save points that write the shown section without leaving it: losing the foreground,
// "Add" and "Add child" (before the new row), and leaving the notebook.
TEST_F(DocumentWindowTest, SavePointsWriteTheShownText) {
  const std::function<void(TVeskQuillpad&)> kSavePoints[] = {
      [](TVeskQuillpad& w) { w.ApplicationStateChanged(Qt::ApplicationInactive); },
      [](TVeskQuillpad& w) { w.AddSection(false); },
      [](TVeskQuillpad& w) { w.AddSection(true); },
      [](TVeskQuillpad& w) { w.CloseNotebook(); },
  };
  for (int point = 0; point < 4; ++point) {
    TFaultFileSystem fs;
    FPath = "/fault/notes.vik";
    auto w = OpenWindow("AutoSaveSeconds=0\n", &fs);
    NewNotebookWith(*w, {"text"});
    Editor(*w).SetCaretPosition(0);
    Editor(*w).textCursor().insertText("saved ");
    kSavePoints[point](*w);
    EXPECT_EQ(Stored(FPath, 1, &fs).Text, "saved text") << point;
  }
}

// While a long operation holds the window busy, losing the foreground writes nothing.
TEST_F(DocumentWindowTest, DeactivationWhileBusyWritesNothing) {
  TFaultFileSystem fs;
  FPath = "/fault/notes.vik";
  auto w = OpenWindow("AutoSaveSeconds=0\n", &fs);
  NewNotebookWith(*w, {"text"});
  Editor(*w).textCursor().insertText(" more");
  fs.ResetCounts();
  w->Notebook().Events().SetBusy(true);
  w->ApplicationStateChanged(Qt::ApplicationInactive);
  w->Notebook().Events().SetBusy(false);
  EXPECT_EQ(fs.Count(TFaultKind::Write), 0u);
  EXPECT_TRUE(Editor(*w).Modified());
  w->ApplicationStateChanged(Qt::ApplicationActive);
  w->ApplicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(Editor(*w).Modified());
}

// A write that fails at a save point: message 10, read-only mode, the text and the selection
// stay; at exit the user is asked and No keeps the window.
TEST_F(DocumentWindowTest, FailedWritesKeepTheText) {
  enum TWhere { CtrlS, Switch, Deactivate, Exit };
  for (TWhere where : {CtrlS, Switch, Deactivate, Exit}) {
    TFaultFileSystem fs;
    FPath = "/fault/notes.vik";
    FQuestions.clear();
    FAnswer = false;
    auto w = OpenWindow("AutoSaveSeconds=0\n", &fs);
    NewNotebookWith(*w, {"one", "two"});
    Focus(*w, 1);
    Editor(*w).SetCaretPosition(0);
    Editor(*w).textCursor().insertText("unsaved ");
    fs.ResetCounts();
    fs.FailAt(TFaultKind::Sync, 1, true);
    fs.FailAt(TFaultKind::Write, 1, true);
    switch (where) {
      case CtrlS:
        QTest::keyClick(&Editor(*w), Qt::Key_S, Qt::ControlModifier);
        break;
      case Switch:
        Focus(*w, 2);
        break;
      case Deactivate:
        w->ApplicationStateChanged(Qt::ApplicationInactive);
        break;
      case Exit:
        w->close();
        EXPECT_EQ(FQuestions, QStringList{TBuiltInTexts::Text(kTextExitUnsaved, kEnglish)});
        EXPECT_TRUE(w->isVisible());
        break;
    }
    EXPECT_GT(fs.FaultsRaised(), 0u) << where;
    EXPECT_EQ(Message(*w), 10) << where;
    EXPECT_TRUE(w->Notebook().ReadOnlyMode()) << where;
    EXPECT_EQ(w->FocusedIdx(), 1) << where;
    EXPECT_EQ(Editor(*w).toPlainText(), "unsaved one") << where;
    EXPECT_TRUE(Editor(*w).isReadOnly()) << where;
    // Leaving now asks before the text is dropped.
    FQuestions.clear();
    w->close();
    EXPECT_EQ(FQuestions.size(), 1) << where;
    EXPECT_TRUE(w->isVisible());
    fs.FailAt(TFaultKind::Sync, 0);
    fs.FailAt(TFaultKind::Write, 0);
    FAnswer = true;
    w->close();
  }
}

// A damaged `Data` shows message 13 and an empty read-only editor; the other sections load and
// save, and the damaged bytes stay as they were.
TEST_F(DocumentWindowTest, DamagedDocumentIsShownEmptyAndNeverOverwritten) {
  const QByteArray garbled = "QPDS garbled stream that decodes to nothing";
  {
    auto w = OpenWindow();
    NewNotebookWith(*w, {"good", "damaged"});
    w->close();
  }
  {
    TNotebook notebook;
    ASSERT_TRUE(notebook.OpenNotebook(FPath));
    vdb::TVDBTable& data = notebook.DataTable();
    data.First();
    data.Next();
    data.Edit();
    data.FieldByName("Data").SetAsString(garbled.toStdString());
    data.Post();
    notebook.CloseForExit();
  }
  auto w = OpenWindow();
  Focus(*w, 2);
  EXPECT_EQ(Message(*w), 13);
  EXPECT_TRUE(Editor(*w).toPlainText().isEmpty());
  EXPECT_TRUE(Editor(*w).isReadOnly());
  EXPECT_TRUE(w->CurrentSection().NoSave());
  QTest::keyClick(&Editor(*w), Qt::Key_S, Qt::ControlModifier);
  Focus(*w, 1);
  EXPECT_EQ(Editor(*w).toPlainText(), "good");
  EXPECT_FALSE(Editor(*w).isReadOnly());
  Editor(*w).SetCaretPosition(0);
  Editor(*w).textCursor().insertText("still ");
  Focus(*w, 2);
  Focus(*w, 1);
  EXPECT_EQ(Editor(*w).toPlainText(), "still good");
  Focus(*w, 2);
  w->close();
  EXPECT_EQ(Stored(FPath, 2).Data, garbled);
  EXPECT_EQ(Stored(FPath, 1).Text, "still good");
}

// Back and Forward from the command, the browser keys and the mouse buttons; a reselected
// section is recorded once; 101 visits keep 100 steps back.
TEST_F(DocumentWindowTest, BackAndForward) {
  auto w = OpenWindow();
  NewNotebookWith(*w, {"A", "B", "C"});
  QAction* back = w->Commands().Find("Back");
  QAction* forward = w->Commands().Find("Forward");
  TSectionTreeView* tree = w->Tree1();
  const std::function<void(bool)> kTriggers[] = {
      [&](bool b) { (b ? back : forward)->trigger(); },
      [&](bool b) { QTest::keyClick(tree, b ? Qt::Key_Back : Qt::Key_Forward); },
      [&](bool b) { QTest::mousePress(tree->viewport(), b ? Qt::BackButton : Qt::ForwardButton); },
  };
  for (const auto& go : kTriggers) {
    w->CurrentSection().StartHistory(1);
    Focus(*w, 1);
    Focus(*w, 2);
    Focus(*w, 2);  // A, B, B: B once
    Focus(*w, 3);
    go(true);
    EXPECT_EQ(Editor(*w).toPlainText(), "B");
    go(true);
    EXPECT_EQ(Editor(*w).toPlainText(), "A");
    EXPECT_FALSE(back->isEnabled());
    go(true);  // nothing further back
    EXPECT_EQ(w->FocusedIdx(), 1);
    go(false);
    go(false);
    EXPECT_EQ(Editor(*w).toPlainText(), "C");
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_TRUE(back->isEnabled());
  }
  w->CurrentSection().StartHistory(1);
  for (int visit = 0; visit < 101; ++visit) Focus(*w, visit % 2 ? 1 : 2);
  int steps = 0;
  while (back->isEnabled() && steps < 200) {
    back->trigger();
    ++steps;
  }
  EXPECT_EQ(steps, 100);
}

// The notebook file removed under an open notebook: the next selection shows message 14 and
// closes it.
TEST_F(DocumentWindowTest, RemovedFileIsNoticedAtTheNextSelection) {
  auto w = OpenWindow();
  NewNotebookWith(*w, {"one", "two"});
  ASSERT_TRUE(QFile::remove(FPath));
  Focus(*w, 2);
  EXPECT_EQ(Message(*w), 14);
  EXPECT_TRUE(w->DatabaseFileName().isEmpty());
  EXPECT_FALSE(Editor(*w).isVisible());
}

}  // namespace
}  // namespace qp
