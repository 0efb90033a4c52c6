// Model-based test of the section tree model: random tree operations (add sibling and child,
// delete, up, down, the three drop kinds with some into the own subtree, rename through the
// model, expand) on a notebook, with QAbstractItemModelTester watching the model throughout.
// After each step the model's pre-order, the tree's rows in `Idx` order and a plain reference
// list agree, and the model emitted exactly the one structural signal the step calls for and
// never a reset. The same holds after closing and reopening.
#include <gtest/gtest.h>

#include <QMimeData>
#include <random>

#include "section_tree_model_fixture.h"
#include "support/reference_tree.h"

namespace qp::test {
namespace {

// Sections in pre-order as (tag, level, name): the form the model, the tree and the reference
// are compared in.
struct TRefRow {
  int32_t Tag, Level;
  QString Name;
  bool operator==(const TRefRow&) const = default;
};
void PrintTo(const TRefRow& row, std::ostream* os) {
  *os << "{tag " << row.Tag << ", level " << row.Level << ", \"" << row.Name.toStdString() << "\"}";
}

std::vector<TRefRow> RefOf(const TReferenceTree& reference) {
  std::vector<TRefRow> out;
  for (const TSectionRow& row : reference.Rows()) out.push_back({row.Tag, row.Level, row.Name});
  return out;
}

std::vector<TRefRow> RefOf(const TSectionTreeModel& model) {
  std::vector<TRefRow> out;
  for (const TListedItem& item : ModelListing(model))
    out.push_back({item.Tag, item.Depth, item.Name});
  return out;
}

// Positions 1..N in the model and in the tree, and every item's fields as the tree has them.
void ExpectAgreement(const TModelFixture& f, const TReferenceTree& ref, int step) {
  const std::vector<TListedItem> listing = ModelListing(*f.Model);
  ASSERT_EQ(listing, TreeListing(f.Tree)) << "step " << step;
  for (size_t i = 0; i < listing.size(); ++i) ASSERT_EQ(listing[i].Idx, int32_t(i + 1));
  ASSERT_EQ(RefOf(*f.Model), RefOf(ref)) << "step " << step;
}

enum class TOp { AddSibling, AddChild, Delete, Up, Down, Drop, Rename, Expand };

TEST(SectionTreeModelRandom, ModelTreeAndReferenceAgreeAfterEveryStep) {
  TModelFixture f;
  f.Tree.SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4)); });
  TReferenceTree ref;
  std::mt19937 random(20261215);
  const auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  const auto tagAt = [&](int32_t idx) { return idx == 0 ? 0 : f.Tree.Row(idx).Tag; };
  const int kSteps = 2500;
  int structural = 0, intoOwnSubtree = 0, drops = 0;
  for (int step = 0; step < kSteps; ++step) {
    const int32_t n = f.Tree.RowCount();
    // Grow to about 40 sections, then keep the size by deleting as often as adding.
    const int deleteWeight = n > 40 ? 4 : 1;
    std::discrete_distribution<int> kinds({3, 3, double(deleteWeight), 2, 2, 4, 1, 1});
    const TOp op = n == 0 ? TOp::AddChild : TOp(kinds(random));
    const int32_t idx = n == 0 ? 0 : pick(1, n);
    const int32_t tag = tagAt(idx);
    f.Signals.Clear();
    const std::vector<TRefRow> before = RefOf(ref);
    std::map<int32_t, int32_t> idxBefore;
    for (const TSectionRow& row : f.Tree.Rows()) idxBefore[row.Tag] = row.Idx;
    int inserted = 0, removed = 0;
    switch (op) {
      case TOp::AddSibling:
      case TOp::AddChild: {
        const TAddKind kind = op == TOp::AddSibling ? TAddKind::Sibling : TAddKind::Child;
        const int32_t focused = kind == TAddKind::Child && pick(0, 5) == 0 ? 0 : idx;
        const int32_t focusedTag = tagAt(focused);
        ASSERT_TRUE(f.Tree.AddSection(focused, kind).Ok()) << step;
        TSectionRow added;
        added.Tag = f.Book.Notebook.TagCounter();
        added.Name = f.Tree.NewSectionName();
        if (kind == TAddKind::Child)
          ref.AddChild(focusedTag, added);
        else
          ref.AddSibling(focusedTag, added);
        inserted = 1;
        break;
      }
      case TOp::Delete:
        ASSERT_TRUE(f.Tree.DeleteSection(idx).Ok()) << step;
        ref.Delete(tag);
        removed = 1;
        break;
      case TOp::Up: {
        const bool possible = ref.Previous(ref.Find(tag)) != nullptr;
        ASSERT_EQ(f.Tree.MoveSectionUp(idx).Ok(), possible) << step;
        if (possible) ref.MoveUp(tag);
        break;
      }
      case TOp::Down: {
        const bool possible = ref.NextAfterSubtree(ref.Find(tag)) != nullptr;
        ASSERT_EQ(f.Tree.MoveSectionDown(idx).Ok(), possible) << step;
        if (possible) ref.MoveDown(tag);
        break;
      }
      case TOp::Drop: {
        // Through the model as a view drops: drag data, marker, (row, parent), drop.
        ++drops;
        const int32_t target = pick(0, n);
        const int32_t targetTag = tagAt(target);
        const bool shift = target == 0 || pick(0, 2) == 0;
        const bool lowerHalf = pick(0, 1) == 1;
        const QModelIndex targetIndex = f.Model->IndexOfIdx(target);
        std::unique_ptr<QMimeData> data(f.Model->mimeData({f.Model->IndexOfIdx(idx)}));
        ASSERT_NE(data, nullptr);
        const std::optional<TDropKind> kind = f.Model->DropKindAt(targetIndex, lowerHalf, shift);
        ASSERT_TRUE(kind.has_value());
        // The view draws no line beside the dragged section itself.
        if (target == idx && *kind != TDropKind::LastChild) break;
        int row = 0;
        QModelIndex parent;
        ASSERT_TRUE(f.Model->DropRowAndParent(targetIndex, *kind, &row, &parent));
        const size_t shown = f.Book.Events.Shown.size();
        const bool dropped = f.Model->dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
        const bool into = target != 0 && ref.Contains(ref.Find(tag), ref.Find(targetTag));
        if (into) ++intoOwnSubtree;
        ASSERT_EQ(f.Book.Events.Shown.size() > shown && f.Book.Events.Shown.back() == 16, into)
            << step;
        if (!into) ref.Drop(tag, targetTag, *kind);
        ASSERT_EQ(dropped, !into && RefOf(ref) != before) << step;
        break;
      }
      case TOp::Rename: {
        const QString name = QStringLiteral("Renamed %1").arg(step);
        ASSERT_TRUE(f.Model->setData(f.Model->IndexOfIdx(idx), name)) << step;
        ref.Find(tag)->Data.Name = name;
        ASSERT_TRUE(f.Signals.WasChanged(tag, Qt::DisplayRole)) << step;
        break;
      }
      case TOp::Expand: {
        const bool expanded = !f.Tree.Row(idx).Exp;
        ASSERT_TRUE(f.Tree.SetExpanded(idx, expanded).Ok()) << step;
        ASSERT_EQ(f.Model->IndexOfIdx(idx).data(kExpRole).toBool(), expanded) << step;
        ASSERT_TRUE(f.Signals.WasChanged(tag, kExpRole)) << step;
        break;
      }
    }
    const bool moved =
        (op == TOp::Up || op == TOp::Down || op == TOp::Drop) && RefOf(ref) != before;
    ASSERT_EQ(f.Signals.Inserted, inserted) << step;
    ASSERT_EQ(f.Signals.Removed, removed) << step;
    ASSERT_EQ(f.Signals.Moved, moved ? 1 : 0) << step;
    ASSERT_EQ(f.Signals.Reset, 0) << step;
    ASSERT_EQ(f.Signals.LayoutChanged, 0) << step;
    structural += inserted + removed + (moved ? 1 : 0);
    // Every section that is still there and changed its position was reported.
    for (const TSectionRow& row : f.Tree.Rows()) {
      auto it = idxBefore.find(row.Tag);
      if (it != idxBefore.end() && it->second != row.Idx) {
        ASSERT_TRUE(f.Signals.WasChanged(row.Tag, kIdxRole)) << "step " << step;
      }
    }
    ExpectAgreement(f, ref, step);
    if (HasFatalFailure()) return;
  }
  // The run reached the cases it is meant to cover.
  EXPECT_GT(structural, kSteps / 2);
  EXPECT_GT(drops, 100);
  EXPECT_GT(intoOwnSubtree, 5);
  EXPECT_GT(f.Tree.RowCount(), 10);

  // Closed and opened again: one reset, and the same tree.
  const QString path = f.Book.Notebook.FileName();
  f.Signals.Clear();
  f.Book.Notebook.CloseNotebook();
  ASSERT_TRUE(f.Book.Notebook.OpenNotebook(path));
  f.Tree.LoadTree();
  EXPECT_GE(f.Signals.Reset, 2);
  EXPECT_EQ(f.Signals.Inserted + f.Signals.Removed + f.Signals.Moved, 0);
  EXPECT_FALSE(f.Book.Notebook.ReadOnlyMode());
  ExpectAgreement(f, ref, kSteps);
}

}  // namespace
}  // namespace qp::test
