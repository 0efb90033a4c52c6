// The section tree of the main window, offscreen, over a real notebook in a temporary folder:
// what it shows after opening and closing, the keys, the new section's editor, the double-click
// actions, the enabling of the Tree menu and the pop-up, the question before deleting, the
// expanded state written back, and dropping with the marker's mapping.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "editing/rich_view_edit.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/main_window.h"
#include "shell/section_tree_view.h"
#include "shell/tree_popup.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "store/section_tree.h"
#include "store/section_tree_model.h"
#include "window_fixture.h"

namespace qp {
namespace {

// A section of a fixture: its level and name; `Exp` as stored.
struct TFixtureSection {
  // 1 is top level and each deeper level adds 1; a first row at level 0 breaks the tree's rules.
  int Level;
  const char* Name;
  bool Exp = false;
};

// A, its child B, then C; A is stored expanded.
const std::vector<TFixtureSection> kABC = {{1, "A", true}, {2, "B"}, {1, "C"}};

class TreeWindowTest : public test::WindowFixture {
 protected:
  QString Path(const QString& name) const { return FDir.path() + "/" + name; }

  // Writes rows straight into the data table. Idx counts from 1 in list order, Tag equals Idx, and
  // no row has attachments, a password or a colour.
  static void MakeNotebook(const QString& path, const std::vector<TFixtureSection>& sections) {
    TNotebook notebook;
    ASSERT_TRUE(notebook.NewNotebook(path));
    vdb::TVDBTable& data = notebook.DataTable();
    int idx = 0;
    for (const TFixtureSection& s : sections) {
      ++idx;
      data.Append();
      data.FieldByName("Idx").SetAsInteger(idx);
      data.FieldByName("Level").SetAsInteger(s.Level);
      data.FieldByName("Name").SetAsWideString(QString(s.Name).toStdU16String());
      data.FieldByName("Tag").SetAsInteger(idx);
      data.FieldByName("Exp").SetAsBoolean(s.Exp);
      data.FieldByName("Att").SetAsBoolean(false);
      data.FieldByName("Pwd").SetAsBoolean(false);
      data.FieldByName("BColor").SetAsInteger(schema::kNoColor);
      // Post commits the appended row before the next one is appended.
      data.Post();
    }
    // Closes the notebook so that the file is complete before a window opens it.
    notebook.CloseForExit();
  }

  // Settings go into the portable settings file before the window reads them.
  void WriteSettings(const QByteArray& main) {
    // LastDatabase makes the window open FPath when it starts.
    WritePortableIni("[Main]\nLastDatabase=" + FPath.toUtf8() + "\n" + main);
  }

  // A shown window with the fixture notebook open; questions are answered by FAnswer.
  std::unique_ptr<TVeskQuillpad> OpenWindow(const std::vector<TFixtureSection>& sections,
                                            const QByteArray& settings = "RenameNew=0\n") {
    FPath = Path("tree.vik");
    // The old file is removed so that the notebook holds only the given sections.
    QFile::remove(FPath);
    MakeNotebook(FPath, sections);
    WriteSettings(settings);
    // Lets the window open the last notebook on start.
    FOptions.NoNotebook = false;
    auto w = NewWindow();
    // Questions are recorded and answered with FAnswer, so no modal dialog blocks the test.
    w->SetQuestionBox([this](QWidget*, const QString& text) {
      FQuestions << text;
      return FAnswer;
    });
    w->SetErrorBox([this](const QString& text) { FErrors << text; });
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->DatabaseFileName(), FPath);
    return w;
  }

  // The tree as the store holds it, in `Idx` order: a dot per level below the first, the
  // name ("*" for a new section), "+" when stored expanded.
  static QString Shape(TVeskQuillpad& w) {
    QStringList out;
    const TSectionTree& tree = w.SectionTree();
    for (int idx = 1; idx <= tree.RowCount(); ++idx) {
      const TSectionRow& row = tree.Row(idx);
      // New sections get a default name starting "New Node [", shown as "*" so that expected
      // shapes ignore the rest of that name. kABC gives "A+,.B,C".
      QString name = row.Name.startsWith("New Node [") ? "*" : row.Name;
      out << QString(row.Level - 1, '.') + name + (row.Exp ? "+" : "");
    }
    return out.join(',');
  }
  // The same read through the model as the view shows it, with the view's expanded state.
  static QString ViewShape(TVeskQuillpad& w) {
    // Unlike Shape, a "+" appears here only when the item is expanded and has children, so an
    // expanded leaf shows no "+".
    QStringList out;
    const QAbstractItemModel* m = w.Tree1()->model();
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
      for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        const QString name = i.data().toString();
        out << QString(depth, '.') + (name.startsWith("New Node [") ? "*" : name) +
                   (w.Tree1()->isExpanded(i) && m->hasChildren(i) ? "+" : "");
        walk(i, depth + 1);
      }
    };
    // Only the root's descendants are listed, never the root item itself.
    walk(w.Tree1()->RootIndex(), 0);
    return out.join(',');
  }

  // Idx 0 is the root; the assertion makes sure the window's focused Idx follows the view's
  // current index.
  static void Focus(TVeskQuillpad& w, int idx) {
    const QModelIndex index = w.TreeModel().IndexOfIdx(idx);
    ASSERT_TRUE(index.isValid()) << idx;
    w.Tree1()->setCurrentIndex(index);
    ASSERT_EQ(w.FocusedIdx(), idx);
  }
  // True only while the info bar is visible and shows message `number`.
  static bool ShowsMessage(TVeskQuillpad& w, int number) {
    return w.Infobar()->isVisible() && w.Infobar()->CurrentMessage() == number;
  }
  static bool Enabled(TVeskQuillpad& w, const char* name) {
    return w.Commands().Find(name)->isEnabled();
  }

  QString FPath;
  // Questions are answered yes unless a test sets this to false.
  bool FAnswer = true;
  QStringList FQuestions;
  QStringList FErrors;
};

TEST_F(TreeWindowTest, ShowsTheNotebookAfterOpeningAndOnlyTheRootAfterClosing) {
  auto w = OpenWindow(kABC);
  TSectionTreeView* tree = w->Tree1();
  EXPECT_EQ(tree->objectName(), "Tree1");
  EXPECT_EQ(tree->RootIndex().data().toString(), "tree");
  EXPECT_TRUE(tree->isExpanded(tree->RootIndex()));
  EXPECT_EQ(ViewShape(*w), "A+,.B,C");  // the stored expanded state is shown
  EXPECT_TRUE(tree->isEnabled());
  EXPECT_EQ(w->FocusedIdx(), 0);  // no stored position: the root
  EXPECT_FALSE(ShowsMessage(*w, 2));

  w->Commands().Find("Close")->trigger();
  // After closing, the model keeps one top-level row, the root, and that row has no children.
  EXPECT_EQ(tree->model()->rowCount(), 1);
  EXPECT_EQ(tree->RootIndex().data().toString(), "Quillpad");
  EXPECT_EQ(tree->model()->rowCount(tree->RootIndex()), 0);
  EXPECT_FALSE(tree->isEnabled());
  for (const char* name : {"Add", "AddChild", "Delete", "Up", "Down", "Close"})
    EXPECT_FALSE(Enabled(*w, name)) << name;
}

TEST_F(TreeWindowTest, ATableThatBreaksTheRulesIsShownReadOnlyWithMessage13) {
  // A first row at level 0 is no section's place. Opening mends that in a writable file; a
  // file open for reading only keeps it: the rows are shown and nothing is written.
  FPath = Path("tree.vik");
  MakeNotebook(FPath, {{0, "A"}, {1, "B"}});
  // A file that can only be read cannot be mended, so the notebook opens in read-only mode.
  ASSERT_TRUE(QFile::setPermissions(FPath, QFile::ReadOwner));
  WriteSettings("");
  FOptions.NoNotebook = false;
  auto w = NewWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_EQ(w->DatabaseFileName(), FPath);
  EXPECT_EQ(w->SectionTree().RowCount(), 2);
  EXPECT_GT(w->Tree1()->model()->rowCount(w->Tree1()->RootIndex()), 0);
  EXPECT_TRUE(w->Notebook().ReadOnlyMode());
  EXPECT_TRUE(w->Tree1()->ReadOnly());
  EXPECT_TRUE(ShowsMessage(*w, 13));
  // Even with a section focused, every editing command is off, and the Insert key at 680 adds no
  // row.
  Focus(*w, 2);
  for (const char* name : {"Add", "AddChild", "Delete", "Up", "Down"})
    EXPECT_FALSE(Enabled(*w, name)) << name;
  QTest::keyClick(w->Tree1(), Qt::Key_Insert);
  EXPECT_EQ(w->SectionTree().RowCount(), 2);
}

TEST_F(TreeWindowTest, AnEmptyNotebookShowsMessage2UntilASectionIsAdded) {
  auto w = OpenWindow({});
  EXPECT_TRUE(ShowsMessage(*w, 2));
  EXPECT_EQ(ViewShape(*w), "");
  EXPECT_TRUE(Enabled(*w, "AddChild"));  // the root is focused
  // Add needs a section to add after, so it stays off while the root is focused.
  EXPECT_FALSE(Enabled(*w, "Add"));
  w->Commands().Find("AddChild")->trigger();
  EXPECT_EQ(Shape(*w), "*");
  // The first section added gets tag 1.
  EXPECT_EQ(w->SectionTree().Row(1).Tag, 1);
  EXPECT_FALSE(ShowsMessage(*w, 2));
}

TEST_F(TreeWindowTest, KeysFollowInsDelEnterAndReadOnlyMode) {
  // Example: with A (Idx 1) focused, Insert adds a sibling after A's subtree, so after B:
  // "A+,.B,*,C". Shift+Delete on B leaves "A+,C", because A keeps its stored "+".
  const struct {
    const char* Name;
    int Focus;  // Idx of the focused item
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool InsDelEnter;
    bool ReadOnly;
    const char* Expected;  // Shape afterwards
  } cases[] = {
      {"insert adds a sibling after the subtree", 1, Qt::Key_Insert, Qt::NoModifier, true, false,
       "A+,.B,*,C"},
      {"alt+insert adds a last child", 1, Qt::Key_Insert, Qt::AltModifier, true, false,
       "A+,.B,.*,C"},
      {"insert on the root adds nothing", 0, Qt::Key_Insert, Qt::NoModifier, true, false,
       "A+,.B,C"},
      {"alt+insert on the root adds a top-level section", 0, Qt::Key_Insert, Qt::AltModifier, true,
       false, "A+,.B,C,*"},
      {"delete removes the subtree", 1, Qt::Key_Delete, Qt::NoModifier, true, false, "C"},
      {"shift+delete too", 2, Qt::Key_Delete, Qt::ShiftModifier, true, false, "A+,C"},
      {"ctrl+up moves into the previous subtree", 3, Qt::Key_Up, Qt::ControlModifier, true, false,
       "A+,.C,.B"},
      {"ctrl+down moves after the next sibling", 1, Qt::Key_Down, Qt::ControlModifier, true, false,
       "C,A+,.B"},
      {"ctrl+left collapses", 1, Qt::Key_Left, Qt::ControlModifier, true, false, "A,.B,C"},
      {"insert is off without InsDelEnter", 1, Qt::Key_Insert, Qt::NoModifier, false, false,
       "A+,.B,C"},
      {"delete is off without InsDelEnter", 1, Qt::Key_Delete, Qt::NoModifier, false, false,
       "A+,.B,C"},
      {"ctrl+down is off without InsDelEnter", 1, Qt::Key_Down, Qt::ControlModifier, false, false,
       "A+,.B,C"},
      {"insert is off read-only", 1, Qt::Key_Insert, Qt::NoModifier, true, true, "A+,.B,C"},
      {"alt+insert is off read-only", 1, Qt::Key_Insert, Qt::AltModifier, true, true, "A+,.B,C"},
      {"delete is off read-only", 1, Qt::Key_Delete, Qt::NoModifier, true, true, "A+,.B,C"},
      {"ctrl+up is off read-only", 3, Qt::Key_Up, Qt::ControlModifier, true, true, "A+,.B,C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FQuestions.clear();
    // Each case gets a new notebook and window, since every key may change the tree.
    auto w = OpenWindow(
        kABC, QByteArray("RenameNew=0\nInsDelEnter=") + (c.InsDelEnter ? "1" : "0") + "\n");
    // Read-only mode is entered after opening, so the file itself stays writable and only the
    // window refuses edits.
    if (c.ReadOnly) w->EnterReadOnlyMode(false);
    Focus(*w, c.Focus);
    QTest::keyClick(w->Tree1(), c.Key, c.Modifiers);
    EXPECT_EQ(Shape(*w), c.Expected);
    // "+" is removed because the stored flag and the view can differ: after deleting B, A is still
    // stored expanded but has no children to show.
    EXPECT_EQ(ViewShape(*w).remove('+'), QString(c.Expected).remove('+'));
    // Delete asks whenever the key works.
    EXPECT_EQ(FQuestions.size(), c.Key == Qt::Key_Delete && c.InsDelEnter && !c.ReadOnly);
  }
}

TEST_F(TreeWindowTest, CtrlRightExpandsTheSubtreeAndCtrlTabGoesToTheEditor) {
  // A holds B, B holds C, and D follows; no section is stored expanded.
  auto w = OpenWindow({{1, "A"}, {2, "B"}, {3, "C"}, {1, "D"}}, "InsDelEnter=0\n");
  Focus(*w, 1);
  QTest::keyClick(w->Tree1(), Qt::Key_Right, Qt::ControlModifier);
  // Without InsDelEnter the key goes to the tree, which opens the item alone.
  EXPECT_EQ(ViewShape(*w), "A+,.B,..C,D");
  // With InsDelEnter on, Ctrl+Right expands the whole subtree of A, and each opened item is
  // stored; C has no children, so it gets no "+".
  w->Settings().InsDelEnter = true;
  w->ApplyTreeSettings();
  QTest::keyClick(w->Tree1(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(ViewShape(*w), "A+,.B+,..C,D");
  EXPECT_EQ(Shape(*w), "A+,.B+,..C,D");

  // Ctrl+Tab moves to a visible editor, whatever InsDelEnter says.
  w->RichViewEdit1()->setVisible(true);
  w->Tree1()->setFocus();
  QTest::keyClick(w->Tree1(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_TRUE(w->RichViewEdit1()->hasFocus());
}

TEST_F(TreeWindowTest, TreeColoursAndDraggingFollowTheSettings) {
  auto w = OpenWindow(kABC, "DragDrop=0\n");
  EXPECT_FALSE(w->Tree1()->dragEnabled());
  // Colours are stored as 0x00BBGGRR; system colours come from the palette.
  w->Settings().DragDrop = true;
  // 0x00102030 splits into red 0x30, green 0x20 and blue 0x10, which is the QColor checked at 776.
  w->Settings().TreeColor = 0x00102030;
  w->Settings().TreeSelColor = 0x00405060;
  w->Settings().TreeSelFntColor = 0x00708090;
  w->ApplyTreeSettings();
  const QPalette p = w->Tree1()->palette();
  EXPECT_EQ(p.color(QPalette::Base), QColor(0x30, 0x20, 0x10));
  EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), QColor(0x60, 0x50, 0x40));
  EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), QColor(0x90, 0x80, 0x70));
  EXPECT_TRUE(w->Tree1()->dragEnabled());
}

TEST_F(TreeWindowTest, RenameNewOpensTheEditorOnTheNewSection) {
  for (bool renameNew : {true, false}) {
    SCOPED_TRACE(renameNew);
    auto w = OpenWindow(kABC, renameNew ? "RenameNew=1\n" : "RenameNew=0\n");
    // Focus is on B (Idx 2). Add inserts a sibling after B at level 2, which becomes Idx 3 and
    // pushes C to Idx 4.
    Focus(*w, 2);
    w->Commands().Find("Add")->trigger();
    EXPECT_EQ(Shape(*w), "A+,.B,.*,C");
    const bool editing = w->Tree1()->Editing();
    EXPECT_EQ(editing, renameNew);
    // With the editor open, the new section holds the focus; otherwise the focus stays on B.
    EXPECT_EQ(w->FocusedIdx(), renameNew ? 3 : 2);
    if (!editing) continue;
    QWidget* editor = w->Tree1()->indexWidget(w->TreeModel().IndexOfIdx(3));
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects the default name so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Typed name");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on a queued call
    EXPECT_EQ(w->SectionTree().Row(3).Name, "Typed name");
    EXPECT_FALSE(w->Tree1()->Editing());
  }
}

TEST_F(TreeWindowTest, DoubleClickRunsTheChosenAction) {
  // DoubleClick 0 toggles, 1 edits in place, 2 asks for properties and 3 does nothing. In
  // read-only mode, 1 and 2 fall back to toggling.
  const struct {
    int DoubleClick;
    bool ReadOnly;
    bool Toggles;     // A collapses
    bool Edits;       // in-place editor
    bool Properties;  // properties asked for
  } cases[] = {
      {0, false, true, false, false}, {1, false, false, true, false},
      {2, false, false, false, true}, {3, false, false, false, false},
      {1, true, true, false, false},  {2, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.DoubleClick << (c.ReadOnly ? " read-only" : ""));
    auto w = OpenWindow(kABC, "DoubleClick=" + QByteArray::number(c.DoubleClick) + "\n");
    if (c.ReadOnly) w->EnterReadOnlyMode(false);
    TSectionTreeView* tree = w->Tree1();
    QSignalSpy commands(tree, &TSectionTreeView::CommandRequested);
    const QModelIndex a = w->TreeModel().IndexOfIdx(1);
    // A is stored expanded, so a toggle collapses it.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(a).center());
    EXPECT_EQ(!tree->isExpanded(a), c.Toggles);
    EXPECT_EQ(tree->Editing(), c.Edits);
    bool properties = false;
    for (const QList<QVariant>& args : commands)
      properties |= args.at(0).value<TTreeCommand>() == TTreeCommand::Properties;
    EXPECT_EQ(properties, c.Properties);
    // A double click never changes the rows; "+" is removed because a toggle writes the expanded
    // state.
    EXPECT_EQ(Shape(*w).remove('+'), "A,.B,C");
  }
}

TEST_F(TreeWindowTest, CommandEnablingFollowsTheFocusAndReadOnlyMode) {
  const QStringList menu = {"Add", "AddChild", "Delete", "Up", "Down", "Opts"};
  const QStringList popup = {"PopupAdd",    "PopupAddChild", "PopupDelete",
                             "PopupUp",     "PopupDown",     "PopupRename",
                             "PopupExpand", "PopupCollapse", "PopupProperties"};
  const struct {
    const char* Name;
    int Focus;
    bool ReadOnly;
    // One character per name in `menu`; for example, "010000" on the root means only AddChild is
    // enabled.
    const char* Menu;   // enabled flags of `menu`
    const char* Popup;  // enabled flags of `popup`
    bool Database;      // the pop-up's "Database" submenu visible
  } cases[] = {
      {"root", 0, false, "010000", "010000110", true},
      {"section", 2, false, "111110", "111111110", false},
      {"root read-only", 0, true, "000000", "000000110", true},
      {"section read-only", 2, true, "000000", "000000110", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto w = OpenWindow(kABC);
    if (c.ReadOnly) w->EnterReadOnlyMode(false);
    Focus(*w, c.Focus);
    QString menuFlags;
    for (const QString& name : menu) menuFlags += Enabled(*w, name.toLatin1()) ? '1' : '0';
    EXPECT_EQ(menuFlags, c.Menu);

    TSectionTreeView* tree = w->Tree1();
    const QModelIndex at = w->TreeModel().IndexOfIdx(c.Focus);
    // Raising the signal directly lets the window fill the pop-up for the item at that point, with
    // no real right-click.
    Q_EMIT tree->customContextMenuRequested(tree->visualRect(at).center());
    TTreePopup& p = w->TreePopup();
    QString popupFlags;
    for (const QString& name : popup) popupFlags += p.Item(name)->isEnabled() ? '1' : '0';
    EXPECT_EQ(popupFlags, c.Popup);
    EXPECT_EQ(p.DatabaseMenu()->menuAction()->isVisible(), c.Database);
    EXPECT_FALSE(p.Item("PopupSaveAs")->isVisible());
    // The pop-up opened by the signal is hidden before the next case.
    p.Menu()->hide();
  }
}

TEST_F(TreeWindowTest, DeleteAsksAndNoChangesNothing) {
  auto w = OpenWindow(kABC);
  Focus(*w, 1);
  // The answer is no, so A and B must stay.
  FAnswer = false;
  w->Commands().Find("Delete")->trigger();
  ASSERT_EQ(FQuestions.size(), 1);
  EXPECT_EQ(FQuestions[0],
            "Are you sure you want to delete selected node and all subnodes ?\n"
            "All data from these nodes will be lost !");
  EXPECT_EQ(Shape(*w), "A+,.B,C");

  FAnswer = true;
  // The pop-up's Delete asks the same question; answered yes, it removes A with B.
  w->TreePopup().Item("PopupDelete")->trigger();
  EXPECT_EQ(FQuestions.size(), 2);
  EXPECT_EQ(Shape(*w), "C");
  EXPECT_EQ(ViewShape(*w), "C");

  // Nothing else asks: adding and moving go ahead at once.
  Focus(*w, 1);
  w->Commands().Find("Add")->trigger();
  Focus(*w, 2);
  w->Commands().Find("Up")->trigger();
  EXPECT_EQ(Shape(*w), "*,C");
  EXPECT_EQ(FQuestions.size(), 2);
}

TEST_F(TreeWindowTest, ExpandAndCollapseAreStoredExceptForTheRootAndReadOnly) {
  {
    auto w = OpenWindow({{1, "A"}, {2, "B"}, {1, "C"}});
    TSectionTreeView* tree = w->Tree1();
    // A is not stored expanded here, so expanding it writes the "+".
    tree->expand(w->TreeModel().IndexOfIdx(1));
    EXPECT_EQ(Shape(*w), "A+,.B,C");
    // The view reopens the root at once.
    tree->collapse(tree->RootIndex());
    EXPECT_TRUE(tree->isExpanded(tree->RootIndex())) << "the root never collapses";
    // "Collapse" on the root collapses every section; the root stays open.
    Focus(*w, 0);
    w->TreePopup().Item("PopupCollapse")->trigger();
    EXPECT_EQ(Shape(*w), "A,.B,C");
    EXPECT_TRUE(tree->isExpanded(tree->RootIndex()));
    w->TreePopup().Item("PopupExpand")->trigger();
    EXPECT_EQ(Shape(*w), "A+,.B,C");

    // In read-only mode the view still collapses A, but nothing is written.
    w->EnterReadOnlyMode(false);
    tree->collapse(w->TreeModel().IndexOfIdx(1));
    EXPECT_EQ(Shape(*w), "A+,.B,C") << "read-only writes nothing";
    w->LeaveReadOnlyMode();
    // Ends with A expanded, so the stored "+" is what the next window must show.
    tree->expand(w->TreeModel().IndexOfIdx(1));
    tree->collapse(w->TreeModel().IndexOfIdx(1));
    EXPECT_EQ(Shape(*w), "A,.B,C");
    tree->expand(w->TreeModel().IndexOfIdx(1));
    EXPECT_EQ(Shape(*w), "A+,.B,C");
  }
  // The stored state comes back with the notebook.
  auto w = NewWindow();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_EQ(ViewShape(*w), "A+,.B,C");
}

TEST_F(TreeWindowTest, DropsFollowTheMarkerAndRefuseTheOwnSubtree) {
  const struct {
    const char* Name;
    int Drag;
    int Target;
    bool Shift;
    bool LowerHalf;
    const char* Expected;  // Shape afterwards; nullptr: no marker, nothing dropped
    // With Shift the drop kind is LastChild; otherwise the lower half gives Below and the upper
    // half Above. For example, "below" moves A with B after C, giving "C,A+,.B".
    int Message;           // info message shown, 0 for none checked
  } cases[] = {
      {"above", 3, 2, false, false, "A+,.C,.B", 0},
      {"below", 1, 3, false, true, "C,A+,.B", 0},
      {"as child with shift", 3, 2, true, false, "A+,.B+,..C", 0},
      {"root with shift: last top-level", 2, 0, true, false, "A,C,B", 0},
      {"root without shift", 2, 0, false, true, nullptr, 0},
      {"onto itself", 1, 1, true, false, nullptr, 0},
      {"into its own subtree", 1, 2, true, false, "A+,.B,C", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto w = OpenWindow(kABC);
    TSectionTreeView* tree = w->Tree1();
    TSectionTreeModel& model = w->TreeModel();
    std::unique_ptr<QMimeData> data(model.mimeData({model.IndexOfIdx(c.Drag)}));
    ASSERT_NE(data, nullptr);
    Focus(*w, c.Drag);
    const QModelIndex target = model.IndexOfIdx(c.Target);
    const QRect rect = tree->visualRect(target);
    // One pixel inside the top or bottom edge of the target row picks the half.
    const QPoint pos(rect.center().x(), c.LowerHalf ? rect.bottom() - 1 : rect.top() + 1);
    QModelIndex hovered;
    // Returns the drop kind the marker would show at pos, or none, and reports the item under pos
    // through `hovered`.
    const std::optional<TDropKind> kind = tree->MarkerAt(pos, c.Shift, &hovered);
    EXPECT_EQ(hovered, target);
    if (!c.Expected || c.Drag == c.Target) {
      // The drag item itself is no target; that case is the model's refusal here, as no drag
      // is in progress for the view to know its item.
      if (!c.Expected && c.Drag != c.Target) {
        EXPECT_FALSE(kind.has_value());
      }
      if (c.Drag == c.Target) {
        EXPECT_FALSE(tree->DropOn(data.get(), target, TDropKind::LastChild));
      }
      // A refused drop leaves the tree as it was opened.
      EXPECT_EQ(Shape(*w), "A+,.B,C");
      continue;
    }
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind,
              c.Shift ? TDropKind::LastChild : (c.LowerHalf ? TDropKind::Below : TDropKind::Above));
    tree->DropOn(data.get(), target, *kind);
    EXPECT_EQ(Shape(*w).remove('+'), QString(c.Expected).remove('+'));
    EXPECT_EQ(ViewShape(*w).remove('+'), QString(c.Expected).remove('+'));
    // "into its own subtree" is refused by the drop itself: the shape is unchanged and message 16
    // is shown.
    if (c.Message) {
      EXPECT_TRUE(ShowsMessage(*w, c.Message));
    }
  }
}

}  // namespace
}  // namespace qp
