// The section tree against a plain in-memory tree: a few thousand random operations with a fixed
// seed; after each one the mirror, the data table, the change reports and the reference agree,
// positions are 1..N, levels follow the rules, tags stay, attachments go with their sections;
// the same after the notebook is closed and opened again.
#include <gtest/gtest.h>

#include <random>

#include "store/section_tree.h"
#include "store_fixture.h"
#include "support/reference_tree.h"
#include "support/section_tree_files.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const QString kFile = QStringLiteral("/notes/random.vik");

// A tree of `count` sections with random shape, every fifth with attachments.
std::vector<TSectionRow> RandomTree(std::mt19937& rng, int count) {
  std::vector<TSectionRow> rows;
  int32_t level = 0;
  for (int i = 1; i <= count; ++i) {
    // The level is drawn from 1 to one deeper than the row before, so the first row is always
    // level 1 (range 1..1). After a level-3 row, for example, the next row can be anywhere from 1
    // to 4, which matches the rule checked in ExpectRules.
    level = std::uniform_int_distribution<int32_t>(1, level + 1)(rng);
    rows.push_back(MakeRow(level, i, i % 5 == 0, i % 3 == 0));
  }
  return Numbered(rows);
}

// Checks the invariants every row list must keep: positions run 1..N, each level is at least 1 and
// at most one deeper than the row above, and no tag occurs twice. An empty list passes.
void ExpectRules(const std::vector<TSectionRow>& rows) {
  std::set<int32_t> tags;
  // Starting from 0 lets the first row be level 1 and nothing deeper.
  int32_t previous = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Idx, static_cast<int32_t>(i + 1));
    EXPECT_GE(rows[i].Level, 1);
    EXPECT_LE(rows[i].Level, previous + 1);
    previous = rows[i].Level;
    // std::set::insert returns false in .second when the tag is already present, so a duplicate
    // fails with its value.
    EXPECT_TRUE(tags.insert(rows[i].Tag).second) << "tag " << rows[i].Tag << " repeated";
  }
}

// Drives the store and the reference tree with the same random operations. The constructor writes
// 60 random rows straight into a new notebook, loads the same rows into the reference, then
// reopens the notebook so the tree starts from what is on disk.
class TRandomRun {
 public:
  TRandomRun() : F(&Fs) {
    EXPECT_TRUE(F.Notebook.NewNotebook(kFile));
    const std::vector<TSectionRow> initial = RandomTree(Rng, 60);
    WriteRows(F.Notebook, initial);
    Reference.Reset(initial);
    Reopen();
  }

  void Reopen() {
    // Drops the listener of the previous opening before the tree is reloaded. A new one is
    // attached only after the clock and the default style are set.
    Shadow.reset();
    EXPECT_TRUE(F.Notebook.OpenNotebook(kFile));
    Tree().SetClock([] { return QDateTime(QDate(2025, 3, 1), QTime(10, 30)); });
    // This default style is the one Add expects on every new child section.
    Tree().SetDefaultStyle({QStringLiteral("Arial"), 10, 1, 0x123456, 0x1FFFFFFF});
    Shadow = std::make_unique<TShadowListener>(Tree());
    EXPECT_FALSE(F.Notebook.ReadOnlyMode());
    // Whatever was read back on opening must already agree with the reference.
    Check();
  }

  TSectionTree& Tree() { return F.Notebook.Tree(); }
  // Precondition: the tree has at least one row. Step forces an add when the tree is empty, and
  // Add does not call this then.
  int32_t RandomIdx() { return std::uniform_int_distribution<int32_t>(1, Tree().RowCount())(Rng); }
  // Position 0 stands for the root and maps to tag 0. Expand passes that to the reference when it
  // means the root.
  int32_t TagAt(int32_t idx) { return idx == 0 ? 0 : Tree().Row(idx).Tag; }

  // One random operation on the store and the reference; returns its name.
  std::string Step() {
    const int n = Tree().RowCount();
    // The 0..99 draw splits as delete 10%, add 15%, up 15%, down 15%, drop 25%, rename 10% and
    // expand 10%.
    int op = std::uniform_int_distribution<int>(0, 99)(Rng);
    if (n == 0) op = 10;              // only adding is possible
    if (n > 120 && op < 20) op = 20;  // keep the tree from growing without end
    if (op < 10) return Delete();
    if (op < 25) return Add();
    if (op < 40) return Move(true);
    if (op < 55) return Move(false);
    if (op < 80) return Drop();
    if (op < 90) return Rename();
    return Expand();
  }

  std::string Add() {
    const bool empty = Tree().RowCount() == 0;
    // An empty tree can only take a child of the root.
    const bool child = empty || std::uniform_int_distribution<int>(0, 1)(Rng) == 1;
    const int32_t focused =
        empty || (child && std::uniform_int_distribution<int>(0, 4)(Rng) == 0) ? 0 : RandomIdx();
    // The store is expected to hand out the next counter value as the new tag.
    const int32_t tag = F.Notebook.TagCounter() + 1;
    TSectionRow expected;
    expected.Tag = tag;
    expected.Name = Tree().NewSectionName();
    if (child) {
      expected.Pic = 1;
      SetStyle(expected, {QStringLiteral("Arial"), 10, 1, 0x123456, 0x1FFFFFFF});
    } else {
      // A sibling takes its picture and style from the focused section, as recorded in the
      // reference.
      const TSectionRow& n = Reference.Find(TagAt(focused))->Data;
      expected.Pic = n.Pic;
      SetStyle(expected, StyleOf(n));
    }
    const TTreeResult r = Tree().AddSection(focused, child ? TAddKind::Child : TAddKind::Sibling);
    EXPECT_EQ(r.Status, TTreeStatus::Done);
    if (child)
      Reference.AddChild(TagAt(focused), expected);
    else
      Reference.AddSibling(TagAt(focused), expected);
    // The new section is made visible.
    for (auto* p = Reference.Find(tag)->Parent; p != &Reference.Root(); p = p->Parent)
      p->Data.Exp = true;
    // The returned position must hold the new section.
    EXPECT_EQ(TagAt(r.Idx), tag);
    return child ? "add child" : "add sibling";
  }

  std::string Delete() {
    const int32_t idx = RandomIdx();
    // The tag is read before deleting, because positions shift afterwards.
    const int32_t tag = TagAt(idx);
    EXPECT_EQ(Tree().DeleteSection(idx).Status, TTreeStatus::Done);
    Reference.Delete(tag);
    return "delete";
  }

  // Up: possible unless it is the first section; down: unless its subtree ends the list.
  std::string Move(bool up) {
    const int32_t idx = RandomIdx();
    const int32_t tag = TagAt(idx);
    auto* x = Reference.Find(tag);
    // Whether the move is possible is decided from the reference before either side changes.
    const bool possible = (up ? Reference.Previous(x) : Reference.NextAfterSubtree(x)) != nullptr;
    const TTreeResult r = up ? Tree().MoveSectionUp(idx) : Tree().MoveSectionDown(idx);
    EXPECT_EQ(r.Status, possible ? TTreeStatus::Done : TTreeStatus::Refused);
    if (possible) {
      if (up)
        Reference.MoveUp(tag);
      else
        Reference.MoveDown(tag);
      EXPECT_EQ(TagAt(r.Idx), tag);
    }
    return up ? "up" : "down";
  }

  std::string Drop() {
    const int32_t idx = RandomIdx();
    const int32_t tag = TagAt(idx);
    int32_t target;
    // One drop in seven aims at the section itself or somewhere in its own subtree, from idx to
    // SubtreeEnd(idx).
    if (std::uniform_int_distribution<int>(0, 6)(Rng) == 0)  // into the own subtree
      target = std::uniform_int_distribution<int32_t>(idx, Tree().SubtreeEnd(idx))(Rng);
    else if (std::uniform_int_distribution<int>(0, 12)(Rng) == 0)
      target = 0;
    else
      target = RandomIdx();
    const auto kind = static_cast<TDropKind>(std::uniform_int_distribution<int>(0, 2)(Rng));
    const int32_t targetTag = TagAt(target);
    auto* x = Reference.Find(tag);
    auto* t = Reference.Find(targetTag);
    TTreeStatus expected = TTreeStatus::Done;
    // Only a LastChild drop is accepted on the root. A target inside the moved section's subtree
    // gets its own status.
    if (target == 0 && kind != TDropKind::LastChild)
      expected = TTreeStatus::Refused;
    else if (target != 0 && Reference.Contains(x, t))
      expected = TTreeStatus::IntoOwnSubtree;
    // This snapshot shows whether an accepted drop left the order and levels as they were.
    const std::string before = RowsText(Reference.Rows());
    const TTreeResult r = Tree().DropSection(idx, target, kind);
    if (expected == TTreeStatus::Done) {
      Reference.Drop(tag, targetTag, kind);
      // A drop onto the section's own place changes nothing and writes nothing.
      if (RowsText(Reference.Rows()) == before) expected = TTreeStatus::Unchanged;
    }
    EXPECT_EQ(r.Status, expected);
    if (expected == TTreeStatus::Done) {
      EXPECT_EQ(TagAt(r.Idx), tag);
    }
    return "drop";
  }

  std::string Rename() {
    const int32_t idx = RandomIdx();
    TSectionBase base;
    const int length = std::uniform_int_distribution<int>(0, 260)(Rng);
    base.Name = QString(length, QChar(u'\u0436')) + QString::number(length);
    base.Pic = std::uniform_int_distribution<int32_t>(0, 400)(Rng);
    base.Style = {QStringLiteral("Verdana"), 9, static_cast<uint8_t>(Rng() & 0xFF),
                  static_cast<int32_t>(Rng() & 0xFFFFFF), 0x00FF00};
    EXPECT_EQ(Tree().UpdateBase(idx, base).Status, TTreeStatus::Done);
    TSectionRow& d = Reference.Find(TagAt(idx))->Data;
    d.Name = base.Name.left(200);
    d.Pic = base.Pic;
    SetStyle(d, base.Style);
    // The random style byte survives only in its low four bits. For example, 0xA7 is stored as
    // 0x07.
    d.FStyle &= 0x0F;
    return "rename";
  }

  std::string Expand() {
    const bool on = std::uniform_int_distribution<int>(0, 1)(Rng) == 1;
    const bool all = std::uniform_int_distribution<int>(0, 2)(Rng) == 0;
    // The root (0) is chosen only for a whole-subtree change, one time in four.
    const int32_t idx = all && std::uniform_int_distribution<int>(0, 3)(Rng) == 0 ? 0 : RandomIdx();
    const TTreeResult r = all ? Tree().SetSubtreeExpanded(idx, on) : Tree().SetExpanded(idx, on);
    // Unchanged is allowed because the section may already be in the requested state.
    EXPECT_TRUE(r.Status == TTreeStatus::Done || r.Status == TTreeStatus::Unchanged);
    auto* n = Reference.Find(TagAt(idx));
    // The root has no flag of its own; only the nodes ForEach visits change.
    if (idx != 0) n->Data.Exp = on;
    if (all) TReferenceTree::ForEach(*n, [&](TReferenceTree::TNode& c) { c.Data.Exp = on; });
    return all ? "expand all" : "expand";
  }

  // The tree's rows must keep the rules, and the tree, the data table read back and the text the
  // shadow listener built from change reports must all match the reference. ASSERT ends Check at
  // the first mismatch.
  void Check() {
    const std::vector<TSectionRow> want = Reference.Rows();
    ExpectRules(Tree().Rows());
    ASSERT_EQ(RowsText(Tree().Rows()), RowsText(want));
    ASSERT_EQ(RowsText(ReadRows(F.Notebook.DataTable())), RowsText(want));
    ASSERT_EQ(Shadow->Text(), TShadowListener::TextOf(Tree()));
    int32_t largest = 0;
    for (const TSectionRow& r : want) largest = std::max(largest, r.Tag);
    // Since Add takes the counter plus one, a counter below any used tag would hand out a
    // duplicate.
    EXPECT_GE(F.Notebook.TagCounter(), largest);
  }
  void CheckOwners() {
    EXPECT_EQ(ReadOwners(F.Notebook.AttachTable()), ExpectedOwners(Reference.Rows()));
  }

  // A fixed seed makes every run perform the same operation sequence.
  std::mt19937 Rng{20250301};
  TFaultFileSystem Fs;
  TNotebookFixture F;
  TReferenceTree Reference;
  std::unique_ptr<TShadowListener> Shadow;
};

TEST(SectionTreeRandom, StoreMirrorTableAndReportsFollowTheReference) {
  TRandomRun run;
  std::map<std::string, int> done;
  for (int step = 1; step <= 3000; ++step) {
    const std::string op = run.Step();
    ++done[op];
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << op);
    run.Check();
    // Stopping at the first failure keeps later steps from piling up errors that follow from it.
    if (testing::Test::HasFatalFailure() || testing::Test::HasFailure()) return;
    if (step % 50 == 0) run.CheckOwners();
    // The notebook is closed and reopened six times, after steps 500, 1000 and so on up to 3000.
    if (step % 500 == 0) {
      run.F.Notebook.CloseNotebook();
      run.Reopen();
      run.CheckOwners();
    }
  }
  // Each of the nine operation names must occur more than 50 times.
  for (const auto& [op, count] : done) EXPECT_GT(count, 50) << op << " barely exercised";
  EXPECT_FALSE(run.F.Events.HasShown(kMsgCorruption));
}

}  // namespace
}  // namespace qp::test
