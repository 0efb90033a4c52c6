// TSectionTreeView on a plain item model shaped like the section tree (one root, sections
// below): the keys it turns into commands, the root that stays open, the expanded state it
// reports, editing only when started, and the drop marker with its (row, parent) mapping.
#include "shell/section_tree_view.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <optional>

namespace qp {
namespace {

// Records the drops it is handed instead of moving anything.
class TRecordingModel : public QStandardItemModel {
 public:
  // Stores the row and the parent's display text of each drop, and reports success without
  // changing the model.
  bool dropMimeData(const QMimeData*, Qt::DropAction, int row, int,
                    const QModelIndex& parent) override {
    Drops.push_back({row, parent.data().toString()});
    return true;
  }
  // Counts calls so a test can tell whether a drag got far enough to ask the model for its data.
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    ++DragData;
    return QStandardItemModel::mimeData(indexes);
  }
  std::vector<std::pair<int, QString>> Drops;
  // It is mutable because mimeData is a const override.
  mutable int DragData = 0;
};

// Lets a test start a drag as a mouse gesture would.
class TDragView : public TSectionTreeView {
 public:
  using TSectionTreeView::startDrag;
};

class SectionTreeViewTest : public ::testing::Test {
 protected:
  // Builds a root with children A and C, where A holds B. The view must be shown and exposed
  // before visualRect and the simulated keys and clicks give real geometry. A failed ASSERT here
  // ends the test.
  void SetUp() override {
    // root / A (B) / C
    auto* root = new QStandardItem("root");
    auto* a = new QStandardItem("A");
    a->appendRow(new QStandardItem("B"));
    root->appendRow(a);
    root->appendRow(new QStandardItem("C"));
    FModel.appendRow(root);
    FView.setModel(&FModel);
    FView.resize(300, 300);
    FView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
    // Expanding the root makes A and C visible rows, while B stays hidden under A.
    FView.expand(Root());
  }
  // Root is row 0 at the top level, and A and C are rows 0 and 1 under it.
  QModelIndex Root() const { return FModel.index(0, 0); }
  QModelIndex A() const { return FModel.index(0, 0, Root()); }
  QModelIndex C() const { return FModel.index(1, 0, Root()); }

  // The commands a key press on the focused `index` asks for.
  std::vector<TTreeCommand> Press(const QModelIndex& index, Qt::Key key,
                                  Qt::KeyboardModifiers modifiers) {
    // The key acts on the current index, so that is set first. The spy is created afterwards so
    // that it collects only the signals of this one key press.
    FView.setCurrentIndex(index);
    QSignalSpy spy(&FView, &TSectionTreeView::CommandRequested);
    QTest::keyClick(&FView, key, modifiers);
    std::vector<TTreeCommand> out;
    // Each CommandRequested emission carries the command as its first argument.
    for (const QList<QVariant>& args : spy) out.push_back(args.at(0).value<TTreeCommand>());
    return out;
  }

  TRecordingModel FModel;
  TDragView FView;
};

TEST_F(SectionTreeViewTest, KeysBecomeCommandsOnlyWithInsDelEnterAndWritable) {
  using C = TTreeCommand;
  // The table shows the following mappings. Alt turns Insert into AddChild, and Delete ignores
  // extra modifiers. Ctrl with an arrow moves or expands, but Ctrl+Shift with an arrow asks for
  // nothing. With InsDelEnter off, or in read-only mode, every key but Ctrl+Tab asks for nothing.
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool InsDelEnter;
    bool ReadOnly;
    std::optional<TTreeCommand> Expected;
  } cases[] = {
      {Qt::Key_Insert, Qt::NoModifier, true, false, C::Add},
      {Qt::Key_Insert, Qt::AltModifier, true, false, C::AddChild},
      {Qt::Key_Delete, Qt::NoModifier, true, false, C::Delete},
      {Qt::Key_Delete, Qt::ShiftModifier | Qt::AltModifier, true, false, C::Delete},
      {Qt::Key_Return, Qt::NoModifier, true, false, C::Properties},
      {Qt::Key_Enter, Qt::KeypadModifier, true, false, C::Properties},
      {Qt::Key_Up, Qt::ControlModifier, true, false, C::MoveUp},
      {Qt::Key_Down, Qt::ControlModifier, true, false, C::MoveDown},
      {Qt::Key_Right, Qt::ControlModifier, true, false, C::ExpandAll},
      {Qt::Key_Left, Qt::ControlModifier, true, false, C::CollapseAll},
      {Qt::Key_Up, Qt::NoModifier, true, false, std::nullopt},  // plain arrows move in the tree
      {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, true, false, std::nullopt},
      {Qt::Key_Insert, Qt::NoModifier, false, false, std::nullopt},
      {Qt::Key_Delete, Qt::NoModifier, false, false, std::nullopt},
      {Qt::Key_Return, Qt::NoModifier, false, false, std::nullopt},
      {Qt::Key_Down, Qt::ControlModifier, false, false, std::nullopt},
      {Qt::Key_Insert, Qt::NoModifier, true, true, std::nullopt},
      {Qt::Key_Delete, Qt::NoModifier, true, true, std::nullopt},
      {Qt::Key_Right, Qt::ControlModifier, true, true, std::nullopt},
      // Ctrl+Tab goes to the editor whatever the setting and the mode.
      {Qt::Key_Tab, Qt::ControlModifier, false, true, C::FocusEditor},
      {Qt::Key_Tab, Qt::ControlModifier, true, false, C::FocusEditor},
  };
  // One view serves every case, so the options and the read-only flag are both set again before
  // each press. Only InsDelEnter differs from a default TTreeViewOptions.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << QKeySequence(c.Key | c.Modifiers).toString().toStdString()
                 << " InsDelEnter=" << c.InsDelEnter << " read-only=" << c.ReadOnly);
    TTreeViewOptions options;
    options.InsDelEnter = c.InsDelEnter;
    FView.ApplyOptions(options);
    FView.SetReadOnly(c.ReadOnly);
    const std::vector<TTreeCommand> got = Press(A(), c.Key, c.Modifiers);
    if (c.Expected) {
      // Exactly one command must be emitted, not merely one among several.
      EXPECT_EQ(got, std::vector<TTreeCommand>{*c.Expected});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_F(SectionTreeViewTest, TheRootStaysOpenAndOnlySectionsReportTheirState) {
  QSignalSpy spy(&FView, &TSectionTreeView::SectionExpandedChanged);
  // Collapsing the root is undone by the view, so it is still expanded right after.
  FView.collapse(Root());
  EXPECT_TRUE(FView.isExpanded(Root()));
  QTest::keyClick(&FView, Qt::Key_Left);  // the root is focused: the tree would close it
  FView.setCurrentIndex(Root());
  QTest::keyClick(&FView, Qt::Key_Left);
  EXPECT_TRUE(FView.isExpanded(Root()));
  // None of the attempts on the root reach SectionExpandedChanged.
  EXPECT_EQ(spy.count(), 0);

  FView.expand(A());
  ASSERT_EQ(spy.count(), 1);
  // The signal carries the section's index first and its new expanded state second.
  EXPECT_EQ(spy.at(0).at(0).toModelIndex(), A());
  EXPECT_TRUE(spy.at(0).at(1).toBool());
  FView.collapse(A());
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy.at(1).at(1).toBool());

  // Nothing while loading or read-only.
  FView.SetLoading(true);
  // Loading and read-only are turned on one at a time, and each alone keeps the signal from
  // firing.
  FView.expand(A());
  FView.SetLoading(false);
  FView.SetReadOnly(true);
  FView.collapse(A());
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(SectionTreeViewTest, CollapsingTheRootClosesEverySectionButTheRoot) {
  // CollapseSubtree on the root closes A but leaves the root itself open.
  FView.ExpandSubtree(Root());
  EXPECT_TRUE(FView.isExpanded(A()));
  FView.CollapseSubtree(Root());
  EXPECT_FALSE(FView.isExpanded(A()));
  EXPECT_TRUE(FView.isExpanded(Root()));
}

TEST_F(SectionTreeViewTest, TypedLettersFindTheNextItemByItsName) {
  FView.setCurrentIndex(Root());
  // A typed letter moves the current item to the next item whose name starts with it. It must not
  // begin an edit.
  QTest::keyClicks(&FView, "c");
  EXPECT_EQ(FView.currentIndex(), C());
  EXPECT_FALSE(FView.Editing());
}

TEST_F(SectionTreeViewTest, EditingStartsOnlyWhenTheProgramStartsIt) {
  FView.setCurrentIndex(A());
  // F2 starts no edit by itself.
  QTest::keyClick(&FView, Qt::Key_F2);
  EXPECT_FALSE(FView.Editing());
  TTreeViewOptions options;
  options.DoubleClick = kDoubleClickRename;
  FView.ApplyOptions(options);
  QSignalSpy spy(&FView, &TSectionTreeView::CommandRequested);
  // With double-click set to rename, a double-click on A only asks for Rename through
  // CommandRequested.
  QTest::mouseDClick(FView.viewport(), Qt::LeftButton, {}, FView.visualRect(A()).center());
  EXPECT_FALSE(FView.Editing()) << "the window decides";
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<TTreeCommand>(), TTreeCommand::Rename);

  // StartRename refuses the root, and it refuses anything while read-only. Only the call on C
  // opens an editor and makes C current.
  FView.StartRename(Root());
  EXPECT_FALSE(FView.Editing());
  FView.SetReadOnly(true);
  FView.StartRename(A());
  EXPECT_FALSE(FView.Editing());
  FView.SetReadOnly(false);
  FView.StartRename(C());
  EXPECT_TRUE(FView.Editing());
  EXPECT_EQ(FView.currentIndex(), C());
}

TEST_F(SectionTreeViewTest, NoDragStartsOnTheRootReadOnlyOrWithDraggingOff) {
  // A drag that starts asks the model for its data; these never get that far (a started drag
  // would run the modal drag loop).
  const struct {
    const char* Name;
    bool Root;
    bool ReadOnly;
    bool DragDrop;
  } cases[] = {
      {"the root", true, false, true},
      {"read-only", false, true, true},
      {"dragging off", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTreeViewOptions options;
    options.DragDrop = c.DragDrop;
    FView.ApplyOptions(options);
    FView.SetReadOnly(c.ReadOnly);
    FView.setCurrentIndex(c.Root ? Root() : A());
    // startDrag is protected in the view, and TDragView makes it callable here.
    FView.startDrag(Qt::MoveAction);
    // DragData stays 0 when the view refuses the drag before asking the model for its data.
    EXPECT_EQ(FModel.DragData, 0);
    // dragEnabled follows the DragDrop option even when the drag is refused for another reason, as
    // in the root case.
    EXPECT_EQ(FView.dragEnabled(), c.DragDrop);
  }
}

TEST_F(SectionTreeViewTest, TheMarkerFollowsShiftAndTheRowsHalfAndMapsToRowAndParent) {
  const struct {
    const char* Name;
    bool Root;  // the target: the root, else C
    bool Shift;
    bool LowerHalf;
    std::optional<TDropKind> Marker;
    int Row;  // the (row, parent) handed to the model
    const char* Parent;
  } cases[] = {
      {"upper half: above", false, false, false, TDropKind::Above, 1, "root"},
      {"lower half: below", false, false, true, TDropKind::Below, 2, "root"},
      {"shift: child", false, true, true, TDropKind::LastChild, -1, "C"},
      {"root with shift: its last child", true, true, false, TDropKind::LastChild, -1, "root"},
      {"root without shift: refused", true, false, true, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FModel.Drops.clear();
    const QModelIndex target = c.Root ? Root() : C();
    const QRect rect = FView.visualRect(target);
    // One pixel inside the top or bottom edge selects the upper or lower half of the row.
    const QPoint pos(rect.center().x(), c.LowerHalf ? rect.bottom() - 1 : rect.top() + 1);
    QModelIndex hovered;
    // MarkerAt reports the hovered index through its out-parameter even when it refuses the place,
    // as the case of the root without Shift shows.
    const std::optional<TDropKind> marker = FView.MarkerAt(pos, c.Shift, &hovered);
    EXPECT_EQ(hovered, target);
    EXPECT_EQ(marker, c.Marker);
    // A refused place has no drop to try.
    if (!marker) continue;
    QMimeData data;
    // DropOn passes the (row, parent) pair on to dropMimeData, which the recording model stores.
    EXPECT_TRUE(FView.DropOn(&data, target, *marker));
    ASSERT_EQ(FModel.Drops.size(), 1u);
    EXPECT_EQ(FModel.Drops[0].first, c.Row);
    EXPECT_EQ(FModel.Drops[0].second, c.Parent);
  }
  // Above or below the root is no place.
  QMimeData data;
  // DropOn itself refuses Above on the root, not only MarkerAt.
  EXPECT_FALSE(FView.DropOn(&data, Root(), TDropKind::Above));
  // A point near the bottom of the 300-pixel view, below the three visible rows, gives no marker.
  // A null out-parameter is accepted.
  EXPECT_FALSE(FView.MarkerAt(QPoint(5, FView.viewport()->height() - 2), false, nullptr));
}

}  // namespace
}  // namespace qp
