// The section tree model over a notebook: the root's text, the roles, fonts and colours of a
// row with a style of its own and one without, renaming through the model, read-only mode, and
// drag and drop through mimeData / dropMimeData (the three kinds, the root with and without
// Shift, the own subtree, another notebook's and unreadable data).
#include <gtest/gtest.h>

#include <QBrush>
#include <QMimeData>
#include <functional>

#include "document/windows_color.h"
#include "section_tree_model_fixture.h"
#include "store/section_mime.h"
#include "support/section_tree_files.h"

namespace qp::test {
namespace {

struct TRowFields {
  int32_t Level, Tag;
  std::u16string Name;
  std::string FName = "Tahoma";
  int32_t FSize = 8, FStyle = 0, FColor = 0, BColor = 0x1FFFFFFF, Pic = 0;
  // The brace lists below fill these fields in order (Level, Tag, Name, then the font, colours,
  // Pic, Exp, Att), so a short entry such as {1, 1, u"A"} keeps every later field at the default
  // shown here.
  bool Exp = false, Att = false;
};

// Writes `given` as the data table's rows (Idx 1..N in order) and loads the tree again.
void LoadRows(TModelFixture& f, const std::vector<TRowFields>& given) {
  // Each given row is copied field by field into a TSectionRow, with FStyle narrowed to a byte;
  // Numbered then gives them their positions.
  std::vector<TSectionRow> rows;
  for (const TRowFields& s : given) {
    TSectionRow r;
    r.Level = s.Level;
    r.Tag = s.Tag;
    r.Name = QString::fromStdU16String(s.Name);
    r.FName = QString::fromStdString(s.FName);
    r.FSize = s.FSize;
    r.FStyle = uint8_t(s.FStyle);
    r.FColor = s.FColor;
    r.BColor = s.BColor;
    r.Pic = s.Pic;
    r.Exp = s.Exp;
    r.Att = s.Att;
    rows.push_back(r);
  }
  WriteRows(f.Book.Notebook, Numbered(rows));
  // The rows go straight into the table, so the tree is loaded again to pick them up.
  f.Tree.LoadTree();
  // The load's own signals are dropped here, so each test counts only what its own steps emit.
  f.Signals.Clear();
}

// A(1) [A1(2) [A1x(3)], A2(4)], B(5), C(6); tags equal to the first positions.
const std::vector<TRowFields> kSmallTree = {
    {1, 1, u"A"}, {2, 2, u"A1"}, {3, 3, u"A1x"}, {2, 4, u"A2"}, {1, 5, u"B"}, {1, 6, u"C"},
};

// Tags and levels in `Idx` order, the form the drop cases expect.
using TShape = std::vector<std::pair<int32_t, int32_t>>;
// Only tag and level are compared; the position is implied by the order, and names play no part in
// the drop cases.
TShape Shape(const TSectionTree& tree) {
  TShape out;
  for (const TSectionRow& row : tree.Rows()) out.push_back({row.Tag, row.Level});
  return out;
}

// Compares Idx, depth, tag, name and Exp of every item, so the model's parent and row structure
// must reproduce the tree's Idx order exactly.
void ExpectModelMatchesTree(TModelFixture& f) {
  EXPECT_EQ(ModelListing(*f.Model), TreeListing(f.Tree));
}

TEST(SectionTreeModel, RootTextIsTheFileNameUpToItsLastDot) {
  // Only the last dot of the file name counts ("a.b.vik" gives "a.b"), a dot in a directory is
  // ignored, and the empty path gives the text the root shows when no notebook is open.
  const std::pair<QString, QString> cases[] = {
      {"/home/u/a.b.vik", "a.b"},
      {"/home/u/noext", "noext"},
      {"/home/u.d/plain.vik", "plain"},
      {"", "Quillpad"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(RootItemText(path), text) << path.toStdString();

  TModelFixture f("/notes/a.b.vik");
  // With no parent the model has exactly one row, the root; sections hang below it.
  EXPECT_EQ(f.Model->rowCount(), 1);
  EXPECT_EQ(f.Model->RootIndex().data().toString(), "a.b");
  EXPECT_TRUE(f.Model->RootIndex().data(kIsRootRole).toBool());
  EXPECT_EQ(f.Model->RootIndex().data(kLevelRole).toInt(), 0);

  // Closing empties the tree: one reset, and the root shows that no notebook is open.
  f.Book.Notebook.CloseNotebook();
  // At least one reset, since closing may empty the tree in more than one step.
  EXPECT_GE(f.Signals.Reset, 1);
  EXPECT_EQ(f.Model->RootIndex().data().toString(), "Quillpad");
  EXPECT_EQ(f.Model->rowCount(f.Model->RootIndex()), 0);
  // With nothing open the root accepts no drops.
  EXPECT_FALSE(f.Model->flags(f.Model->RootIndex()) & Qt::ItemIsDropEnabled);
}

TEST(SectionTreeModel, RolesFontsAndColoursOfOwnAndDefaultStyle) {
  TModelFixture f;
  // The default style lists FName, FSize, FStyle, FColor and BColor; the checks below expect this
  // colour value to come out as the palette's ButtonText.
  f.Model->SetDefaultStyle({"Verdana", 9, 2, int32_t(0xFF000012), 0x1FFFFFFF});
  // Own has a font name of its own; Plain has an empty name and size 0, which the checks treat as
  // no style of its own, so its nonzero FColor is not shown.
  LoadRows(f, {{1, 10, u"Own", "Courier New", 12, 0x1F, 0x000000FF, 0x00FF0000, 5, true, true},
               {2, 11, u"Plain", "", 0, 0, 0x0000FF00, 0x1FFFFFFF, 0, false, false}});
  const QModelIndex own = f.Model->IndexOfIdx(1);
  const QModelIndex plain = f.Model->IndexOfIdx(2);
  // Plain's level 2 right after Own's level 1 makes it Own's child.
  ASSERT_EQ(plain.parent(), own);
  ASSERT_EQ(own.parent(), f.Model->RootIndex());

  EXPECT_EQ(own.data(Qt::DisplayRole).toString(), "Own");
  EXPECT_EQ(own.data(Qt::EditRole).toString(), "Own");
  const QFont font = own.data(Qt::FontRole).value<QFont>();
  EXPECT_EQ(font.family(), "Courier New");
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_TRUE(font.underline());
  EXPECT_TRUE(font.strikeOut());
  EXPECT_EQ(own.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(own.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 255));
  struct RoleCase {
    int Role;
    QVariant Own, Plain;
  };
  // Each custom role returns the row's stored field as is; kIsRootRole is false for both sections.
  const RoleCase roles[] = {
      {kIdxRole, 1, 2},
      {kLevelRole, 1, 2},
      {kTagRole, 10, 11},
      {kPicRole, 5, 0},
      {kExpRole, true, false},
      {kAttRole, true, false},
      {kIsRootRole, false, false},
  };
  for (const RoleCase& r : roles) {
    EXPECT_EQ(own.data(r.Role), r.Own) << r.Role;
    EXPECT_EQ(plain.data(r.Role), r.Plain) << r.Role;
  }

  // Without a font of its own the row shows the default style, and no background.
  const QFont plainFont = plain.data(Qt::FontRole).value<QFont>();
  EXPECT_EQ(plainFont.family(), "Verdana");
  EXPECT_EQ(plainFont.pointSize(), 9);
  EXPECT_FALSE(plainFont.bold());
  EXPECT_TRUE(plainFont.italic());
  EXPECT_FALSE(plainFont.underline());
  // The palette comes from the GUI application the fixture makes sure of.
  const QColor buttonText = QGuiApplication::palette().color(QPalette::ButtonText);
  EXPECT_EQ(plain.data(Qt::ForegroundRole).value<QBrush>().color(), buttonText);
  EXPECT_FALSE(plain.data(Qt::BackgroundRole).isValid());
  // The root always has the default style.
  EXPECT_EQ(f.Model->RootIndex().data(Qt::FontRole).value<QFont>().family(), "Verdana");
  EXPECT_EQ(f.Model->RootIndex().data(Qt::ForegroundRole).value<QBrush>().color(), buttonText);

  // A new default style reaches the root and the row without a style of its own only.
  f.Model->SetDefaultStyle({"Arial", 11, 1, 0x00000080, 0x1FFFFFFF});
  // Exactly two dataChanged signals, for the root and Plain; Own keeps Courier New, as checked
  // next.
  EXPECT_EQ(f.Signals.Changed, 2);
  EXPECT_EQ(plain.data(Qt::FontRole).value<QFont>().family(), "Arial");
  EXPECT_EQ(plain.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0x80, 0, 0));
  EXPECT_EQ(own.data(Qt::FontRole).value<QFont>().family(), "Courier New");
  // The model keeps its default style in the tree, not only for display.
  EXPECT_EQ(f.Tree.DefaultStyle().FName, "Arial");
}

TEST(SectionTreeModel, RenameGoesThroughTheTreeAndEditingStopsWhenReadOnly) {
  TModelFixture f;
  LoadRows(f, kSmallTree);
  const QModelIndex b = f.Model->IndexOfIdx(5);
  EXPECT_TRUE(f.Model->flags(b) & Qt::ItemIsEditable);
  EXPECT_TRUE(f.Model->flags(b) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(f.Model->flags(f.Model->RootIndex()) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(f.Model->flags(f.Model->RootIndex()) & Qt::ItemIsEditable);
  // The root is neither editable nor draggable, and renaming it is refused.
  EXPECT_FALSE(f.Model->setData(f.Model->RootIndex(), "root"));

  ASSERT_TRUE(f.Model->setData(b, "Renamed"));
  EXPECT_EQ(f.Tree.Row(5).Name, "Renamed");
  EXPECT_EQ(b.data().toString(), "Renamed");
  // At least one dataChanged; a rename must not show up as any structural change or reset.
  EXPECT_GE(f.Signals.Changed, 1);
  EXPECT_EQ(f.Signals.Reset + f.Signals.Inserted + f.Signals.Removed + f.Signals.Moved, 0);
  ExpectModelMatchesTree(f);

  f.Book.Notebook.EnterReadOnlyMode(false);
  EXPECT_FALSE(f.Model->setData(b, "Again"));
  EXPECT_EQ(f.Tree.Row(5).Name, "Renamed");
  // In read-only mode a section stays selectable, but editing, dragging and dropping are all off.
  const Qt::ItemFlags flags = f.Model->flags(b);
  EXPECT_TRUE(flags & Qt::ItemIsSelectable);
  EXPECT_FALSE(flags & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
  // No drag data means a view cannot start a drag from the section.
  EXPECT_EQ(f.Model->mimeData({b}), nullptr);
}

TEST(SectionTreeModel, ShowsABrokenTableAsTheTreeHangsIt) {
  // A level jump hangs the row under the root; a repeated tag still gives two items.
  TModelFixture f;
  // Level 4 after level 2 is a jump, so Jump hangs under the root; tag 7 appears twice and still
  // yields two separate items.
  LoadRows(f, {{1, 7, u"A"}, {2, 8, u"A child"}, {4, 9, u"Jump"}, {1, 7, u"Same tag"}});
  // Loading such a table puts the notebook into read-only mode.
  ASSERT_TRUE(f.Book.Notebook.ReadOnlyMode());
  ASSERT_EQ(f.Tree.RowCount(), 4);
  for (int32_t idx = 1; idx <= 4; ++idx) {
    const QModelIndex index = f.Model->IndexOfIdx(idx);
    EXPECT_EQ(index.data(kIdxRole).toInt(), idx);
    // The model's parent and row for each Idx must match what the tree computes with ParentOf and
    // ChildRow, even for the broken rows.
    EXPECT_EQ(f.Model->IdxOf(index.parent()), f.Tree.ParentOf(idx)) << idx;
    EXPECT_EQ(index.row(), f.Tree.ChildRow(idx)) << idx;
    EXPECT_FALSE(f.Model->flags(index) & Qt::ItemIsDragEnabled);
  }
  // Three top-level items: A, Jump and Same tag.
  EXPECT_EQ(f.Model->rowCount(f.Model->RootIndex()), 3);
  EXPECT_EQ(f.Model->IndexOfIdx(3).data().toString(), "Jump");
  EXPECT_EQ(f.Model->IndexOfIdx(4).data().toString(), "Same tag");
}

TEST(SectionTreeModel, AFailedOperationLeavesTheModelAsItWas) {
  using vdb::test::TFaultKind;
  struct Case {
    const char* Name;
    std::function<bool(TModelFixture&)> Run;  // true when the operation reported success
  };
  // On kSmallTree: adding a sibling of A1, deleting A1 with A1x, moving B up, moving A down,
  // dropping C as A's last child, and renaming A2; each one writes to the file.
  const Case cases[] = {
      {"add", [](TModelFixture& f) { return f.Tree.AddSection(2, TAddKind::Sibling).Ok(); }},
      {"delete", [](TModelFixture& f) { return f.Tree.DeleteSection(2).Ok(); }},
      {"up", [](TModelFixture& f) { return f.Tree.MoveSectionUp(5).Ok(); }},
      {"down", [](TModelFixture& f) { return f.Tree.MoveSectionDown(1).Ok(); }},
      {"drop",
       [](TModelFixture& f) { return f.Tree.DropSection(6, 1, TDropKind::LastChild).Ok(); }},
      {"rename",
       [](TModelFixture& f) { return f.Model->setData(f.Model->IndexOfIdx(4), "Renamed"); }},
  };
  for (const Case& c : cases) {
    for (TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
      SCOPED_TRACE(std::string(c.Name) + (kind == TFaultKind::Write ? " write" : " sync"));
      // A fresh fixture for each case and fault kind, so one failure cannot leak into the next.
      TModelFixture f;
      LoadRows(f, kSmallTree);
      const std::vector<TListedItem> before = ModelListing(*f.Model);
      f.Fs.ResetCounts();
      // The fault is set at the first write or first sync after the counts are reset.
      f.Fs.FailAt(kind, 1, true);
      EXPECT_FALSE(c.Run(f));
      f.Fs.FailAt(kind, 0);
      EXPECT_GT(f.Fs.FaultsRaised(), 0u);
      EXPECT_EQ(ModelListing(*f.Model), before);
      ExpectModelMatchesTree(f);
      // Not even a dataChanged: a failed operation must leave the model entirely silent.
      EXPECT_EQ(f.Signals.Inserted + f.Signals.Removed + f.Signals.Moved + f.Signals.Reset +
                    f.Signals.Changed,
                0);
    }
  }
}

TEST(SectionTreeModel, DropKindFollowsShiftAndThePointersHalf) {
  TModelFixture f;
  LoadRows(f, kSmallTree);
  const QModelIndex root = f.Model->RootIndex();
  const QModelIndex b = f.Model->IndexOfIdx(5);
  struct Case {
    QModelIndex Hovered;
    bool LowerHalf, Shift;
    std::optional<TDropKind> Expected;
  };
  // On a section the pointer's half chooses Above or Below, and Shift always gives LastChild; on
  // the root only Shift places a drop, and an invalid index never does.
  const Case cases[] = {
      {b, false, false, TDropKind::Above},      {b, true, false, TDropKind::Below},
      {b, false, true, TDropKind::LastChild},   {b, true, true, TDropKind::LastChild},
      {root, false, false, std::nullopt},       {root, true, false, std::nullopt},
      {root, true, true, TDropKind::LastChild}, {QModelIndex(), false, true, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(f.Model->DropKindAt(c.Hovered, c.LowerHalf, c.Shift), c.Expected) << i;
  }
}

TEST(SectionTreeModel, DropRowAndParentMapBothWays) {
  TModelFixture f;
  LoadRows(f, kSmallTree);
  const QModelIndex root = f.Model->RootIndex();
  const QModelIndex a = f.Model->IndexOfIdx(1);
  const QModelIndex a1x = f.Model->IndexOfIdx(3);
  struct Case {
    int Row;
    QModelIndex Parent;
    std::optional<TSectionDropTarget> Expected;
  };
  // Traced on kSmallTree: row -1 means the parent's last child; row r below a parent with k
  // children is Above its r-th child when r < k and Below its last child when r == k, as with A (k
  // 2): 0 gives A1 (2), 1 gives A2 (4), 2 gives Below A2. Any other row gives nothing, so does a
  // leaf parent except row 0, and so does an invalid parent.
  const Case cases[] = {
      {-1, a, TSectionDropTarget{1, TDropKind::LastChild}},
      {0, a, TSectionDropTarget{2, TDropKind::Above}},
      {1, a, TSectionDropTarget{4, TDropKind::Above}},
      {2, a, TSectionDropTarget{4, TDropKind::Below}},
      {3, a, std::nullopt},
      {-2, a, std::nullopt},
      {0, a1x, TSectionDropTarget{3, TDropKind::LastChild}},
      {1, a1x, std::nullopt},
      {-1, root, TSectionDropTarget{0, TDropKind::LastChild}},
      {0, root, TSectionDropTarget{1, TDropKind::Above}},
      {3, root, TSectionDropTarget{6, TDropKind::Below}},
      {0, QModelIndex(), std::nullopt},
      {-1, QModelIndex(), std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(f.Model->DropTargetFor(cases[i].Row, cases[i].Parent), cases[i].Expected) << i;

  // The marker's (target, kind) gives a (row, parent) that names the same drop.
  for (int32_t idx = 0; idx <= f.Tree.RowCount(); ++idx) {
    for (TDropKind kind : {TDropKind::Above, TDropKind::Below, TDropKind::LastChild}) {
      int row = -7;
      QModelIndex parent;
      const bool ok = f.Model->DropRowAndParent(f.Model->IndexOfIdx(idx), kind, &row, &parent);
      // Only the root with Above or Below has no (row, parent); the root takes drops as a parent
      // only.
      EXPECT_EQ(ok, idx != 0 || kind == TDropKind::LastChild) << idx;
      if (!ok) continue;
      const std::optional<TSectionDropTarget> back = f.Model->DropTargetFor(row, parent);
      ASSERT_TRUE(back.has_value()) << idx;
      // Below a section that has a next sibling is above that sibling: the same place.
      const TSectionDropTarget same = *back;
      // For example, Below A1 (2) becomes row 1 under A, which reads back as Above A2 (4): another
      // name for the same place.
      if (kind == TDropKind::Below && same.Kind == TDropKind::Above) {
        EXPECT_EQ(f.Tree.ParentOf(same.TargetIdx), f.Tree.ParentOf(idx)) << idx;
        EXPECT_EQ(f.Tree.ChildRow(same.TargetIdx), f.Tree.ChildRow(idx) + 1) << idx;
      } else if (kind == TDropKind::LastChild && f.Tree.ChildCount(idx) == 0) {
        EXPECT_EQ(same, (TSectionDropTarget{idx, TDropKind::LastChild})) << idx;
      } else {
        EXPECT_EQ(same, (TSectionDropTarget{idx, kind})) << idx;
      }
    }
  }
}

struct TDropCase {
  const char* Name;
  int32_t DraggedTag;
  int32_t TargetTag;  // 0: the root
  bool LowerHalf, Shift;
  // Accepted is false whenever DropKindAt gives no kind, even if Expected is empty for another
  // reason.
  bool Accepted;    // the marker's kind exists and canDropMimeData says yes
  TShape Expected;  // empty: unchanged
  // Message 16 is the one shown when a drop is refused for landing in the dragged section's own
  // subtree or on itself.
  bool Message16 = false;
};

class SectionTreeModelDrop : public ::testing::TestWithParam<TDropCase> {};

// Drives the model the way a view does: drag data from mimeData, the kind from the hovered half
// and Shift, (row, parent) from the marker, canDropMimeData, then dropMimeData.
TEST_P(SectionTreeModelDrop, MovesThroughMimeData) {
  const TDropCase& c = GetParam();
  TModelFixture f;
  LoadRows(f, kSmallTree);
  const TShape before = Shape(f.Tree);
  const QModelIndex dragged = f.Model->IndexOfIdx(f.Tree.IdxOfTag(c.DraggedTag));
  const QModelIndex target =
      c.TargetTag ? f.Model->IndexOfIdx(f.Tree.IdxOfTag(c.TargetTag)) : f.Model->RootIndex();
  std::unique_ptr<QMimeData> data(f.Model->mimeData({dragged}));
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(f.Model->mimeTypes().contains(kSectionMimeType));

  const std::optional<TDropKind> kind = f.Model->DropKindAt(target, c.LowerHalf, c.Shift);
  int row = 0;
  QModelIndex parent;
  // A missing kind (the root without Shift) leaves placed false, so no drop is attempted at all.
  const bool placed = kind && f.Model->DropRowAndParent(target, *kind, &row, &parent);
  const bool accepted =
      placed && f.Model->canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
  EXPECT_EQ(accepted, c.Accepted);
  if (placed) {
    const bool moved = f.Model->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
    // dropMimeData reports true only when the tree really changed.
    EXPECT_EQ(moved, !c.Expected.empty());
  }
  EXPECT_EQ(Shape(f.Tree), c.Expected.empty() ? before : c.Expected);
  EXPECT_EQ(f.Book.Events.HasShown(16), c.Message16);
  // A successful drop is exactly one rowsMoved, never a reset, insert or remove.
  EXPECT_EQ(f.Signals.Moved, c.Expected.empty() ? 0 : 1);
  EXPECT_EQ(f.Signals.Reset + f.Signals.Inserted + f.Signals.Removed, 0);
  ExpectModelMatchesTree(f);
  if (!c.Expected.empty()) {
    // The dragged index followed its section.
    EXPECT_EQ(dragged.data(kTagRole).toInt(), c.DraggedTag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SectionTreeModelDrop,
    ::testing::Values(TDropCase{"AboveASection",
                                5,
                                1,
                                false,
                                false,
                                true,
                                {{5, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {6, 1}}},
                      TDropCase{"BelowASectionWithChildren",
                                6,
                                1,
                                true,
                                false,
                                true,
                                {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {6, 1}, {5, 1}}},
                      TDropCase{"AsChildWithShift",
                                4,
                                5,
                                false,
                                true,
                                true,
                                {{1, 1}, {2, 2}, {3, 3}, {5, 1}, {4, 2}, {6, 1}}},
                      TDropCase{"AsDeeperChildBelow",
                                6,
                                3,
                                true,
                                false,
                                true,
                                {{1, 1}, {2, 2}, {3, 3}, {6, 3}, {4, 2}, {5, 1}}},
                      TDropCase{"OntoTheRootWithShift",
                                2,
                                0,
                                true,
                                true,
                                true,
                                {{1, 1}, {4, 2}, {5, 1}, {6, 1}, {2, 1}, {3, 2}}},
                      TDropCase{"OntoTheRootWithoutShift", 2, 0, true, false, false, {}},
                      TDropCase{"IntoTheOwnSubtree", 1, 3, false, true, true, {}, true},
                      TDropCase{"AboveTheOwnChild", 1, 2, false, false, true, {}, true},
                      TDropCase{"OntoItselfIsRefused", 5, 5, false, true, false, {}, true},
                      TDropCase{"BelowThePreviousSiblingStaysPut", 5, 1, true, false, false, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SectionTreeModel, ForeignAndGarbledDropDataIsRefused) {
  TModelFixture f;
  LoadRows(f, kSmallTree);
  const TShape before = Shape(f.Tree);
  const QModelIndex a = f.Model->IndexOfIdx(1);
  const QString type = kSectionMimeType;
  const QString path = f.Book.Notebook.FileName();
  struct Case {
    const char* What;
    QString Type;
    QByteArray Bytes;
  };
  // Each case breaks one part of the drag data: the notebook path, a missing tag, bytes the
  // decoder cannot read, one byte short, or the wrong MIME type.
  const Case cases[] = {
      {"another notebook", type, EncodeSectionDrag({"/notes/other.vik", 5})},
      {"a section that is not there", type, EncodeSectionDrag({path, 99})},
      {"garbled bytes", type, QByteArray("section 5 of tree.vik")},
      {"cut short", type, EncodeSectionDrag({path, 5}).chopped(1)},
      {"another type", "text/plain", EncodeSectionDrag({path, 5})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    QMimeData data;
    data.setData(c.Type, c.Bytes);
    EXPECT_FALSE(f.Model->canDropMimeData(&data, Qt::MoveAction, -1, 0, a));
    EXPECT_FALSE(f.Model->dropMimeData(&data, Qt::MoveAction, -1, 0, a));
  }
  // Our own data, but copied instead of moved, or in read-only mode.
  QMimeData good;
  good.setData(type, EncodeSectionDrag({path, 5}));
  // The same well-formed data is accepted for a move only.
  EXPECT_TRUE(f.Model->canDropMimeData(&good, Qt::MoveAction, -1, 0, a));
  EXPECT_FALSE(f.Model->canDropMimeData(&good, Qt::CopyAction, -1, 0, a));
  EXPECT_FALSE(f.Model->dropMimeData(&good, Qt::CopyAction, -1, 0, a));
  // Read-only mode refuses even well-formed drag data.
  f.Book.Notebook.EnterReadOnlyMode(false);
  EXPECT_FALSE(f.Model->canDropMimeData(&good, Qt::MoveAction, -1, 0, a));
  EXPECT_FALSE(f.Model->dropMimeData(&good, Qt::MoveAction, -1, 0, a));

  EXPECT_EQ(Shape(f.Tree), before);
  // None of the refused drops moved anything or reset the model.
  EXPECT_EQ(f.Signals.Moved + f.Signals.Reset, 0);
  ExpectModelMatchesTree(f);
}

TEST(SectionTreeModel, DragDataNamesTheNotebookAndTheFirstSection) {
  TModelFixture f;
  LoadRows(f, kSmallTree);
  // The root alone, or no index at all, gives no drag data.
  EXPECT_EQ(f.Model->mimeData({f.Model->RootIndex()}), nullptr);
  EXPECT_EQ(f.Model->mimeData({}), nullptr);
  std::unique_ptr<QMimeData> data(
      f.Model->mimeData({f.Model->RootIndex(), f.Model->IndexOfIdx(4), f.Model->IndexOfIdx(5)}));
  ASSERT_NE(data, nullptr);
  const auto drag = DecodeSectionDrag(data->data(kSectionMimeType));
  ASSERT_TRUE(drag.has_value());
  // The path lets a drop in another notebook be told apart and refused.
  EXPECT_EQ(drag->NotebookPath, f.Book.Notebook.FileName());
  EXPECT_EQ(drag->Tag, 4);
}

}  // namespace
}  // namespace qp::test
