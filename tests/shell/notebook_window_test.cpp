// The notebook commands of the main window, offscreen: "New", "Open", "Close", the recent list,
// the "Database" submenu, read-only mode, lost files, repair and compaction, and the notebook
// opened at start-up and closed at exit. File choices come from the test, not a dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "engine/types/date_time.h"
#include "shell/bars.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/main_window.h"
#include "shell/progress_window.h"
#include "shell/section_tree_view.h"
#include "shell/status_bar.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "window_fixture.h"

namespace qp {
namespace {

using ::testing::Test;

// Adds helpers over the window fixture. They build notebooks with the store alone and make windows
// whose file and error dialogs are replaced by lambdas that record what was asked. Others find
// menu items by object name and check the open and no-notebook states.
class NotebookWindowTest : public test::WindowFixture {
 protected:
  // Paths inside the fixture's temporary folder FDir.
  QString Path(const QString& name) const { return FDir.path() + "/" + name; }

  // A notebook file made by the store alone, with `sections` sections at the top level.
  void MakeNotebook(const QString& path, int sections = 0) {
    TNotebook notebook;
    // ASSERT_TRUE in a void helper only leaves the helper on failure; the calling test carries on.
    ASSERT_TRUE(notebook.NewNotebook(path));
    for (int tag = 1; tag <= sections; ++tag) AddSection(notebook.DataTable(), tag);
    notebook.CloseForExit();
  }
  // Appends and posts one row with Idx and Tag both set to tag and Level 1; no other field is
  // filled.
  static void AddSection(vdb::TVDBTable& data, int tag) {
    data.Append();
    data.FieldByName("Idx").SetAsInteger(tag);
    data.FieldByName("Level").SetAsInteger(1);
    data.FieldByName("Tag").SetAsInteger(tag);
    data.Post();
  }
  // Returns an empty array when the file cannot be opened.
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The window answers every file question with `answer` and records what it was asked.
  // It is shown, as the program shows it: with no notebook to open, message 1 stands.
  std::unique_ptr<TVeskQuillpad> NewWindowAnswering(const QString* answer) {
    auto w = NewWindow();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The answer is read through the pointer at each question, so a test changes the reply by
    // assigning to its own string between commands. An empty answer stands for a cancelled dialog.
    w->SetFileChooser([this, answer, window = w.get()](QWidget*, const TFileChoice& choice) {
      FChoices << choice;
      // Records whether the window reported a dialog as busy at the moment of asking.
      FBusyWhileAsked = window->DialogBusy();
      return *answer;
    });
    // Error boxes are collected instead of shown, for ExpectNoErrorBox.
    w->SetErrorBox([this](const QString& text) { FErrorBoxes << text; });
    return w;
  }

  // Object names in menu order, with "-" for each separator, so a menu's layout compares as one
  // list.
  static QStringList MenuNames(QMenu* menu) {
    QStringList names;
    for (QAction* a : menu->actions()) names << (a->isSeparator() ? "-" : a->objectName());
    return names;
  }
  // First action with this object name, or null when there is none.
  static QAction* Item(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  }
  // Looks the command up by name in the window's command list.
  static QAction* Command(TVeskQuillpad& w, const char* name) { return w.Commands().Find(name); }

  static void ExpectNoNotebookState(TVeskQuillpad& w) {
    EXPECT_TRUE(w.DatabaseFileName().isEmpty());
    EXPECT_EQ(w.windowTitle(), "Vesk Quillpad");
    EXPECT_EQ(w.Infobar()->CurrentMessage(), 1);
    EXPECT_FALSE(w.Tree1()->isEnabled());
    EXPECT_FALSE(w.AddAction()->isEnabled());
    EXPECT_FALSE(Command(w, "Close")->isEnabled());
    EXPECT_FALSE(w.Bars().DatabaseMenu()->isEnabled());
    EXPECT_TRUE(w.StatusBar()->StatusBarLabel()->FullText().isEmpty());
  }
  // The title is the file name without its last extension followed by " - " and the program name.
  // The status label holds the path behind one space.
  static void ExpectOpen(TVeskQuillpad& w, const QString& path) {
    EXPECT_EQ(w.DatabaseFileName(), path);
    EXPECT_EQ(w.windowTitle(), QFileInfo(path).completeBaseName() + " - Vesk Quillpad");
    EXPECT_EQ(w.StatusBar()->StatusBarLabel()->FullText(), " " + path);
    EXPECT_TRUE(Command(w, "Close")->isEnabled());
    EXPECT_TRUE(w.Bars().DatabaseMenu()->isEnabled());
    EXPECT_TRUE(w.Tree1()->isEnabled());
  }

  // Records how the window looks when a long operation has just started.
  void WatchLongOperation(TVeskQuillpad& w) {
    // The old handler is copied into the lambda before the assignment, so calling it runs the
    // original rather than the wrapper. The window's disabled state, busy marker and progress
    // window are captured after the original has run, in that order.
    TNotebookEvents& e = w.Notebook().Events();
    e.ProgressStart = [this, &w, start = e.ProgressStart](TProgressCaption caption) {
      start(caption);
      FDuringOperation = {!w.isEnabled(), w.StatusBar()->BusyItem()->isVisibleTo(w.StatusBar()),
                          w.Progress()->isVisible()};
    };
  }
  void ExpectLongOperationEnded(TVeskQuillpad& w, const QString& caption) {
    // All three flags must have been true during the run, and each one undone after it, with
    // maintenance over.
    EXPECT_EQ(FDuringOperation, std::vector<bool>({true, true, true}))
        << "disabled, busy marker, progress window while it ran";
    EXPECT_EQ(w.Progress()->Caption(), caption);
    EXPECT_FALSE(w.Progress()->isVisible());
    EXPECT_TRUE(w.isEnabled());
    EXPECT_FALSE(w.StatusBar()->BusyItem()->isVisibleTo(w.StatusBar()));
    EXPECT_FALSE(w.Notebook().Maintenance());
  }
  // Compaction, rebuild and repair run without an error box.
  void ExpectNoErrorBox() {
    EXPECT_TRUE(FErrorBoxes.isEmpty()) << FErrorBoxes.join("; ").toStdString();
  }

  // Every file question asked, in order.
  QList<TFileChoice> FChoices;
  // Stays empty until a long operation starts, so ExpectLongOperationEnded fails if none ran.
  std::vector<bool> FDuringOperation;
  QStringList FErrorBoxes;
  // Whether the window was busy with a dialog at the latest question.
  bool FBusyWhileAsked = false;
};

// With the recent list kept, Open is not in the File menu. It serves instead as the System bar's
// drop-down holding the recent menu.
TEST_F(NotebookWindowTest, StartsWithTheNotebookCommandsOffAndRecentFirst) {
  QString answer;
  auto w = NewWindowAnswering(&answer);
  ExpectNoNotebookState(*w);
  EXPECT_FALSE(Command(*w, "Compact")->isEnabled());
  QMenu* file = w->Bars().FileMenu();
  EXPECT_TRUE(w->Bars().RecentItem()->isVisible());
  EXPECT_FALSE(file->actions().contains(Command(*w, "Open")));
  EXPECT_EQ(Command(*w, "Open")->menu(), w->Bars().RecentMenu());  // the System bar's drop-down

  // Qt cannot click a submenu: "Recent" starts with "Open...", "Database" with "Properties...".
  w->FillRecentMenu();
  // An empty list leaves "Open...", a separator and a disabled "none" item.
  EXPECT_EQ(MenuNames(w->Bars().RecentMenu()), QStringList({"RecentOpen", "-", "RecentNone"}));
  EXPECT_FALSE(Item(w->Bars().RecentMenu(), "RecentNone")->isEnabled());
  w->FillDatabaseMenu();
  EXPECT_EQ(MenuNames(w->Bars().DatabaseMenu()).first(), "DatabaseProps");
  // Properties is listed first but stays disabled while no notebook is open.
  EXPECT_FALSE(Command(*w, "DatabaseProps")->isEnabled());
}

// DontStoreRecent moves Open into the File menu and hides the recent item. The stored list stays
// as loaded however many notebooks are opened and left.
TEST_F(NotebookWindowTest, DontStoreRecentShowsOpenAndKeepsNoList) {
  WritePortableIni("[Main]\nDontStoreRecent=1\n[Recent]\nFile1=/x/kept.vik\n");
  MakeNotebook(Path("a.vik"));
  MakeNotebook(Path("b.vik"));
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  QMenu* file = w->Bars().FileMenu();
  EXPECT_TRUE(file->actions().contains(Command(*w, "Open")));
  EXPECT_FALSE(w->Bars().RecentItem()->isVisible());
  EXPECT_EQ(Command(*w, "Open")->menu(), nullptr);

  const QStringList before = w->Settings().RecentFiles;
  Command(*w, "Open")->trigger();
  answer = Path("b.vik");
  Command(*w, "Open")->trigger();
  Command(*w, "Close")->trigger();
  EXPECT_EQ(w->Settings().RecentFiles, before);
}

// One save question is asked; the window is busy while it asks and idle afterwards. The cancelled
// answer opens nothing.
TEST_F(NotebookWindowTest, NewAsksForAFileAndCreatesAnEmptyNotebook) {
  QString answer;  // cancelled first
  auto w = NewWindowAnswering(&answer);
  Command(*w, "New")->trigger();
  ASSERT_EQ(FChoices.size(), 1);
  EXPECT_TRUE(FChoices[0].Save);
  EXPECT_EQ(FChoices[0].Title, "Create Vesk Quillpad Database");
  EXPECT_EQ(FChoices[0].ProposedName, "NewBase.vik");
  EXPECT_TRUE(FChoices[0].Filter.contains("(*.vik)"));
  EXPECT_TRUE(FBusyWhileAsked);
  EXPECT_FALSE(w->DialogBusy());
  ExpectNoNotebookState(*w);

  // The extension is added unless it is exactly ".vik".
  const struct {
    QString Answer, Created;
  } cases[] = {{Path("first"), Path("first.vik")},
               {Path("second.VIK"), Path("second.VIK.vik")},
               {Path("third.vik"), Path("third.vik")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer.toStdString());
    answer = c.Answer;
    Command(*w, "New")->trigger();
    ASSERT_TRUE(QFileInfo(c.Created).isFile());
    ExpectOpen(*w, c.Created);
    EXPECT_EQ(w->Infobar()->CurrentMessage(), 2);  // no sections yet
    EXPECT_TRUE(w->AddChildAction()->isEnabled());
  }
  // Each notebook left went into the recent list, the last one first.
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("second.VIK.vik"), Path("first.vik")}));
}

// Language=1 makes both dialog titles the Russian built-in texts; Open asks a load question
// proposing "*.vik".
TEST_F(NotebookWindowTest, DialogTitlesFollowTheLanguage) {
  WritePortableIni("[Main]\nLanguage=1\n");
  QString answer;
  auto w = NewWindowAnswering(&answer);
  Command(*w, "New")->trigger();
  Command(*w, "Open")->trigger();
  ASSERT_EQ(FChoices.size(), 2);
  EXPECT_EQ(FChoices[0].Title, TBuiltInTexts::Text(kTextNewTitle, kRussian));
  EXPECT_EQ(FChoices[1].Title, TBuiltInTexts::Text(kTextOpenTitle, kRussian));
  EXPECT_NE(FChoices[1].Title, "Open Vesk Quillpad database");
  EXPECT_FALSE(FChoices[1].Save);
  EXPECT_EQ(FChoices[1].ProposedName, "*.vik");
}

// A notebook enters the recent list only when it is left for another or closed, and new entries go
// to the front. Trace: leave a, then b, and the list is b, a. Leaving a again keeps it in place.
// Closing c gives c, b, a.
TEST_F(NotebookWindowTest, OpenCloseAndTheRecentList) {
  for (const char* name : {"a.vik", "b.vik", "c.vik"}) MakeNotebook(Path(name));
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  Command(*w, "Open")->trigger();
  ExpectOpen(*w, Path("a.vik"));
  EXPECT_NE(w->Infobar()->CurrentMessage(), 1);
  EXPECT_TRUE(w->Settings().RecentFiles.isEmpty());  // only a notebook left is recorded

  answer = Path("b.vik");
  Command(*w, "RecentOpen")->trigger();  // "Open..." at the top of "Recent"
  ExpectOpen(*w, Path("b.vik"));
  answer = Path("a.vik");
  Command(*w, "Open")->trigger();
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("b.vik"), Path("a.vik")}));
  answer = Path("c.vik");
  Command(*w, "Open")->trigger();  // a is listed already: it keeps its place
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("b.vik"), Path("a.vik")}));

  Command(*w, "Close")->trigger();
  ExpectNoNotebookState(*w);
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("c.vik"), Path("b.vik"), Path("a.vik")}));

  // The drop-down: an item per path, enabled only while its file exists.
  ASSERT_TRUE(QFile::remove(Path("b.vik")));
  w->FillRecentMenu();
  QMenu* recent = w->Bars().RecentMenu();
  // Items are named RecentFile1 onward in list order, then a separator and the clear item; each
  // item's text is the full path.
  EXPECT_EQ(MenuNames(recent), QStringList({"RecentOpen", "-", "RecentFile1", "RecentFile2",
                                            "RecentFile3", "-", "RecentClear"}));
  EXPECT_EQ(Item(recent, "RecentFile2")->text(), Path("b.vik"));
  EXPECT_TRUE(Item(recent, "RecentFile1")->isEnabled());
  // b.vik was deleted above, so its item is disabled.
  EXPECT_FALSE(Item(recent, "RecentFile2")->isEnabled());

  // A recent item opens its notebook; the notebook left is not recorded.
  Item(recent, "RecentFile3")->trigger();
  ExpectOpen(*w, Path("a.vik"));
  // The list is reset to c alone so the effect of OpenRecent shows: opening c leaves a single
  // entry, and a, the notebook left, is not added.
  w->Settings().RecentFiles = {Path("c.vik")};
  w->OpenRecent(Path("c.vik"));
  ExpectOpen(*w, Path("c.vik"));
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("c.vik")}));

  // A recent file that is gone: message 11, and the open notebook stays open.
  w->OpenRecent(Path("b.vik"));
  EXPECT_EQ(w->Infobar()->CurrentMessage(), 11);
  ExpectOpen(*w, Path("c.vik"));

  w->FillRecentMenu();
  // Clearing empties the stored list, and the next fill falls back to the "none" item.
  Item(recent, "RecentClear")->trigger();
  EXPECT_TRUE(w->Settings().RecentFiles.isEmpty());
  w->FillRecentMenu();
  EXPECT_EQ(MenuNames(recent), QStringList({"RecentOpen", "-", "RecentNone"}));
}

// New on the open notebook's own path recreates the file empty. The added section is gone, message
// 2 appears, and the path enters the recent list once.
TEST_F(NotebookWindowTest, NewOnTheOpenNotebooksPathReplacesIt) {
  MakeNotebook(Path("a.vik"));
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  Command(*w, "Open")->trigger();
  vdb::TVDBTable& data = w->Notebook().DataTable();
  AddSection(data, 1);
  ASSERT_EQ(data.RecordCount(), 1);

  Command(*w, "New")->trigger();
  ExpectOpen(*w, Path("a.vik"));
  EXPECT_EQ(w->Notebook().DataTable().RecordCount(), 0);
  EXPECT_EQ(w->Infobar()->CurrentMessage(), 2);
  EXPECT_EQ(w->Settings().RecentFiles, QStringList({Path("a.vik")}));
}

// For a file deleted and for one renamed while open, toggling read-only needs a write. That write
// fails, bringing message 14 and the no-notebook state, with no file recreated under the old name.
TEST_F(NotebookWindowTest, FileDeletedOrMovedWhileOpenClosesWithMessage14) {
  const struct {
    const char* Name;
    bool Move;
  } cases[] = {{"deleted", false}, {"moved", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = Path(QString(c.Name) + ".vik");
    MakeNotebook(path);
    QString answer = path;
    auto w = NewWindowAnswering(&answer);
    Command(*w, "Open")->trigger();
    ExpectOpen(*w, path);
    if (c.Move)
      ASSERT_TRUE(QFile::rename(path, path + ".elsewhere"));
    else
      ASSERT_TRUE(QFile::remove(path));
    // The next write finds the file gone.
    Command(*w, "ReadOnly")->trigger();
    EXPECT_EQ(w->Infobar()->CurrentMessage(), 14);
    EXPECT_TRUE(w->DatabaseFileName().isEmpty());
    EXPECT_EQ(w->windowTitle(), "Vesk Quillpad");
    EXPECT_FALSE(Command(*w, "Close")->isEnabled());
    EXPECT_FALSE(w->Tree1()->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(path));  // nothing written under the old name
  }
}

// A read-only start opens the last notebook read-only without message 10 and clears the flag. The
// ReadOnly command then toggles a mark that survives reopening; the last state set before exit
// decides how the next start opens.
TEST_F(NotebookWindowTest, ReadOnlyStartAndTheReadOnlyCommand) {
  MakeNotebook(Path("a.vik"));
  WritePortableIni("[Main]\nLastDatabase=" + Path("a.vik").toUtf8() + "\n");
  FOptions.NoNotebook = false;
  FOptions.ReadOnly = true;
  {
    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ExpectOpen(*w, Path("a.vik"));
    EXPECT_TRUE(w->Notebook().ReadOnlyMode());
    EXPECT_FALSE(w->ReadOnlyStartFlag());  // cleared by the first opening
    EXPECT_TRUE(w->StatusBar()->ReadOnlyItem()->isVisibleTo(w->StatusBar()));
    EXPECT_NE(w->Infobar()->CurrentMessage(), 10);  // /ro asks for no message
    EXPECT_FALSE(w->AddAction()->isEnabled());
    // The check mark is read after filling the menu, as when the user opens it.
    w->FillDatabaseMenu();
    EXPECT_TRUE(Command(*w, "ReadOnly")->isChecked());

    // "ReadOnly" stores the mark: on, then reopening keeps it, without a message.
    Command(*w, "ReadOnly")->trigger();
    EXPECT_FALSE(w->Notebook().ReadOnlyMode());
    EXPECT_FALSE(w->StatusBar()->ReadOnlyItem()->isVisibleTo(w->StatusBar()));
    // The root is focused: children can be added to it, siblings cannot.
    EXPECT_TRUE(w->AddChildAction()->isEnabled());
    EXPECT_FALSE(w->AddAction()->isEnabled());
    Command(*w, "ReadOnly")->trigger();
    EXPECT_TRUE(w->Notebook().ReadOnlyMode());
    w->OpenRecent(Path("a.vik"));
    EXPECT_TRUE(w->Notebook().ReadOnlyMode());
    EXPECT_NE(w->Infobar()->CurrentMessage(), 10);
    EXPECT_TRUE(Command(*w, "ReadOnly")->isChecked());
    // Turned off before exit, so the window built below opens the file writable.
    Command(*w, "ReadOnly")->trigger();
    w->ExitProgram();
  }
  FOptions.ReadOnly = false;
  auto w = NewWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ExpectOpen(*w, Path("a.vik"));
  EXPECT_FALSE(w->Notebook().ReadOnlyMode());
  EXPECT_FALSE(Command(*w, "ReadOnly")->isChecked());
}

// A file without write permission opens read-only with message 10, and closing it leaves its bytes
// unchanged.
TEST_F(NotebookWindowTest, ReadOnlyFileOpensReadOnlyWithMessage10) {
  MakeNotebook(Path("a.vik"), 1);  // with a section: message 2 does not follow
  ASSERT_TRUE(QFile::setPermissions(Path("a.vik"), QFile::ReadOwner | QFile::ReadGroup));
  const QByteArray before = Bytes(Path("a.vik"));
  // The attribute counts, whoever runs the program (root too).
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  Command(*w, "Open")->trigger();
  ExpectOpen(*w, Path("a.vik"));
  EXPECT_TRUE(w->Notebook().ReadOnlyMode());
  EXPECT_EQ(w->Infobar()->CurrentMessage(), 10);
  EXPECT_TRUE(w->StatusBar()->ReadOnlyItem()->isVisibleTo(w->StatusBar()));
  EXPECT_FALSE(w->AddAction()->isEnabled());
  Command(*w, "Close")->trigger();
  EXPECT_EQ(Bytes(Path("a.vik")), before);
}

// 500 copies of a 14-byte text make a 7000-byte file. Opening it brings message 6, and the file
// keeps its bytes with no other file appearing beside it.
TEST_F(NotebookWindowTest, ForeignFileFailsWithMessage6AndStaysUntouched) {
  QFile f(Path("foreign.vik"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray bytes = QByteArray("not a notebook").repeated(500);
  f.write(bytes);
  f.close();
  QString answer = Path("foreign.vik");
  auto w = NewWindowAnswering(&answer);
  Command(*w, "Open")->trigger();
  EXPECT_EQ(w->Infobar()->CurrentMessage(), 6);
  EXPECT_FALSE(Command(*w, "Close")->isEnabled());
  EXPECT_EQ(w->windowTitle(), "Vesk Quillpad");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({"foreign.vik"}));
}

// For an empty notebook, the menu holds eight lines named "DatabaseLine...", each a label and a
// value separated by a tab.
TEST_F(NotebookWindowTest, DatabaseMenuShowsTheNotebookLines) {
  MakeNotebook(Path("a.vik"));
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  Command(*w, "Open")->trigger();
  w->FillDatabaseMenu();
  QMenu* menu = w->Bars().DatabaseMenu();
  QStringList lines;
  for (QAction* a : menu->actions())
    if (a->objectName().startsWith("DatabaseLine")) lines << a->text();
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[0], "Nodes:\t0");
  EXPECT_EQ(lines[1], "Compression:\t7");
  EXPECT_EQ(lines[2], "Attachments:\t0");
  EXPECT_EQ(lines[3], "Icons:\t0");
  const qint64 size = QFileInfo(Path("a.vik")).size();
  // The size is grouped by threes from the right with spaces. Trace for 12345: i starts at 2, a
  // space goes in there giving "12 345", then i becomes -1 and the loop stops.
  QString grouped = QString::number(size);
  for (int i = grouped.size() - 3; i > 0; i -= 3) grouped.insert(i, ' ');
  EXPECT_EQ(lines[4], "Filesize:\t" + grouped);
  EXPECT_TRUE(lines[5].startsWith("Last modified:\t"));
  EXPECT_EQ(lines[6], "Maximum users:\t1");
  EXPECT_EQ(lines[7], "Encryption:\tNone");
  const QStringList names = MenuNames(menu);
  // The menu ends with the maintenance commands and ReadOnly.
  EXPECT_EQ(names.mid(names.size() - 4), QStringList({"Compact", "Repair", "Backup", "ReadOnly"}));
  EXPECT_FALSE(Command(*w, "ReadOnly")->isChecked());

  // Filled again each time it opens, without piling up lines.
  w->FillDatabaseMenu();
  EXPECT_EQ(MenuNames(menu), names);
}

// Compaction runs as a long operation. While it runs, the window is disabled with the busy marker
// and progress window up; afterwards all is restored and the notebook stays open.
TEST_F(NotebookWindowTest, CompactRestoresTheWindowAndShowsItsProgress) {
  MakeNotebook(Path("a.vik"));
  QString answer = Path("a.vik");
  auto w = NewWindowAnswering(&answer);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  Command(*w, "Open")->trigger();
  WatchLongOperation(*w);
  Command(*w, "Compact")->trigger();
  ExpectNoErrorBox();
  ExpectLongOperationEnded(*w, "...compacting database...");
  ExpectOpen(*w, Path("a.vik"));
}

// The progress handlers are called directly with no notebook open. The caption follows the
// Language setting at the moment ProgressStart runs, and ProgressEnd hides the window.
TEST_F(NotebookWindowTest, ProgressCaptionsInBothLanguages) {
  WritePortableIni("[Main]\nLanguage=1\n");
  QString answer;
  auto w = NewWindowAnswering(&answer);
  TNotebookEvents& e = w->Notebook().Events();
  for (TProgressCaption c : {TProgressCaption::UpdatingFormat, TProgressCaption::RefreshingData,
                             TProgressCaption::Repairing, TProgressCaption::Compacting}) {
    w->Settings().Language = kEnglish;
    e.ProgressStart(c);
    EXPECT_EQ(w->Progress()->Caption(), EnglishProgressCaption(c));
    EXPECT_TRUE(w->Progress()->isVisible());
    e.ProgressEnd();
    w->Settings().Language = kRussian;
    e.ProgressStart(c);
    EXPECT_NE(w->Progress()->Caption(), EnglishProgressCaption(c));
    EXPECT_FALSE(w->Progress()->Caption().isEmpty());
    e.ProgressEnd();
    EXPECT_FALSE(w->Progress()->isVisible());
  }
}

// Two top-level sections get Att flags opposite to what the attachments imply, and three
// attachment rows exist of which only owner 1 matches a section. A repair at start must delete the
// rows for 7 and 9 and give section 1 Att true and section 2 Att false.
TEST_F(NotebookWindowTest, RepairAtStartRemovesOrphanAttachmentRows) {
  MakeNotebook(Path("a.vik"));
  {
    TNotebook notebook;
    ASSERT_TRUE(notebook.OpenNotebook(Path("a.vik")));
    vdb::TVDBTable& data = notebook.DataTable();
    for (int tag : {1, 2}) {
      data.Append();
      data.FieldByName("Idx").SetAsInteger(tag);
      data.FieldByName("Level").SetAsInteger(0);
      data.FieldByName("Tag").SetAsInteger(tag);
      data.FieldByName("Att").SetAsBoolean(tag == 2);  // wrong both ways
      // Every field a current section holds, so that the opening after the repair finds
      // nothing left to fill.
      data.FieldByName("BColor").SetAsInteger(qp::schema::kNoColor);
      data.FieldByName("Pwd").SetAsBoolean(false);
      data.FieldByName("Time").SetAsDateTime(vdb::CurrentDateTime());
      data.Post();
    }
    vdb::TVDBTable& attach = notebook.AttachTable();
    for (int owner : {1, 7, 9}) {
      attach.Append();
      attach.FieldByName("Idx").SetAsInteger(owner);
      attach.FieldByName("Owner").SetAsInteger(owner);
      attach.Post();
    }
    notebook.CloseForExit();
  }
  WritePortableIni("[Main]\nLastDatabase=" + Path("a.vik").toUtf8() + "\n");
  FOptions.NoNotebook = false;
  FOptions.Repair = true;
  auto w = NewWindow();
  // Both hooks are set before show because the repair and its progress happen while the window
  // first opens.
  w->SetErrorBox([this](const QString& text) { FErrorBoxes << text; });
  WatchLongOperation(*w);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ExpectNoErrorBox();
  EXPECT_FALSE(w->RepairStartFlag());
  ExpectOpen(*w, Path("a.vik"));
  // Message 18 says errors were found and fixed.
  EXPECT_EQ(w->Infobar()->CurrentMessage(), 18);
  ExpectLongOperationEnded(*w, "...repairing database...");

  vdb::TVDBTable& attach = w->Notebook().AttachTable();
  // Walks the attachment table from First until Eof, collecting each owner.
  attach.First();
  std::vector<int> owners;
  for (; !attach.Eof(); attach.Next()) owners.push_back(attach.FieldByName("Owner").AsInteger());
  EXPECT_EQ(owners, std::vector<int>({1}));
  vdb::TVDBTable& data = w->Notebook().DataTable();
  data.First();
  std::vector<bool> att;
  for (; !data.Eof(); data.Next()) att.push_back(data.FieldByName("Att").AsBoolean());
  EXPECT_EQ(att, std::vector<bool>({true, false}));
}

// Start opens LastDatabase, and Open then switches to b. Exit stores b as last and lists only a,
// the notebook left. It also disconnects the notebook, so a separate TNotebook can open b
// afterwards.
TEST_F(NotebookWindowTest, StartOpensTheLastNotebookAndExitRemembersIt) {
  MakeNotebook(Path("a.vik"));
  MakeNotebook(Path("b.vik"));
  WritePortableIni("[Main]\nLastDatabase=" + Path("a.vik").toUtf8() + "\n");
  FOptions.NoNotebook = false;
  QString answer = Path("b.vik");
  {
    auto w = NewWindowAnswering(&answer);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ExpectOpen(*w, Path("a.vik"));
    Command(*w, "Open")->trigger();
    ExpectOpen(*w, Path("b.vik"));
    w->ExitProgram();
    EXPECT_FALSE(w->Notebook().Connected());
  }
  const TProgramSettings s = LoadProgramSettings(FOptions.Locations, FOptions.Facts);
  EXPECT_EQ(s.LastDatabase, Path("b.vik"));
  EXPECT_EQ(s.RecentFiles, QStringList({Path("a.vik")}));  // the open one is not recorded
  // The file was closed: another notebook object opens it.
  TNotebook again;
  EXPECT_TRUE(again.OpenNotebook(Path("b.vik")));
}

}  // namespace
}  // namespace qp
