// The tree operations' placement rules, case by case: (tree, operation, expected tree), checked
// in the mirror and in the file after reopening; the values a new section gets; and tables that
// break the rows' rules, which open read-only with message 13.
#include <gtest/gtest.h>

#include <QStringList>
#include <set>

#include "store/layout_check.h"
#include "store/section_tree.h"
#include "store_fixture.h"
#include "support/section_tree_files.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const QString kFile = QStringLiteral("/notes/cases.vik");

// "1:4+ 2:7" - level:tag, "+" when expanded, "*" when it has attachments.
std::vector<TSectionRow> Parse(const char* text) {
  std::vector<TSectionRow> rows;
  for (const QString& item : QString::fromLatin1(text).split(' ', Qt::SkipEmptyParts)) {
    QString s = item;
    const bool att = s.contains('*');
    const bool exp = s.contains('+');
    s.remove('*').remove('+');
    const QStringList parts = s.split(':');
    rows.push_back(MakeRow(parts[0].toInt(), parts[1].toInt(), att, exp));
  }
  return Numbered(rows);
}

// Writes the rows in Parse's notation, always with "+" before "*", so the expected trees in the
// table must use that order.
std::string Shape(const std::vector<TSectionRow>& rows) {
  std::string out;
  for (const TSectionRow& r : rows) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.Level) + ":" + std::to_string(r.Tag) + (r.Exp ? "+" : "") +
           (r.Att ? "*" : "");
  }
  return out;
}

enum class TOp {
  AddSibling,
  AddChild,
  Delete,
  Up,
  Down,
  DropAbove,
  DropBelow,
  DropChild,
  Collapse,
  Expand
};

// Idx counts rows from 1, with 0 for the root, as the root cases show. Only drops read Target.
// Expected is in Parse's notation and is also the tree required when the operation is refused.
struct TCase {
  const char* Name;
  const char* Tree;
  TOp Op;
  int32_t Idx;
  int32_t Target;  // drops
  TTreeStatus Status;
  const char* Expected;
};

// Maps each operation onto one tree call; the final empty result is reached only by a value
// outside the enum.
TTreeResult RunCase(TSectionTree& tree, const TCase& c) {
  switch (c.Op) {
    case TOp::AddSibling:
      return tree.AddSection(c.Idx, TAddKind::Sibling);
    case TOp::AddChild:
      return tree.AddSection(c.Idx, TAddKind::Child);
    case TOp::Delete:
      return tree.DeleteSection(c.Idx);
    case TOp::Up:
      return tree.MoveSectionUp(c.Idx);
    case TOp::Down:
      return tree.MoveSectionDown(c.Idx);
    case TOp::DropAbove:
      return tree.DropSection(c.Idx, c.Target, TDropKind::Above);
    case TOp::DropBelow:
      return tree.DropSection(c.Idx, c.Target, TDropKind::Below);
    case TOp::DropChild:
      return tree.DropSection(c.Idx, c.Target, TDropKind::LastChild);
    case TOp::Collapse:
      return tree.SetSubtreeExpanded(c.Idx, false);
    case TOp::Expand:
      return tree.SetSubtreeExpanded(c.Idx, true);
  }
  return {};
}

// Worked example, first case: AddSibling on row 3 (tag 3, level 2) places the new row after row
// 3's subtree, on level 2, with tag 5, one above the largest tag 4, and opens its parent 1. In "a
// subtree forward as a child", row 1 and its child move under 2:5, and their levels become 3 and
// 4. "same place, other parent" is Done, not Unchanged, because row 2 keeps its position but rises
// to level 1.
const TCase kCases[] = {
    // Adding: after the focused section's subtree, on its level; a child goes last.
    {"sibling of the last section of a subtree", "1:1 2:2 2:3 1:4", TOp::AddSibling, 3, 0,
     TTreeStatus::Done, "1:1+ 2:2 2:3 2:5 1:4"},
    {"sibling of a section with children", "1:1 2:2 1:3", TOp::AddSibling, 1, 0, TTreeStatus::Done,
     "1:1 2:2 1:4 1:3"},
    {"child of the root of an empty notebook", "", TOp::AddChild, 0, 0, TTreeStatus::Done, "1:1"},
    {"child goes last and its collapsed ancestors open", "1:1 2:2 3:3 1:4", TOp::AddChild, 2, 0,
     TTreeStatus::Done, "1:1+ 2:2+ 3:3 3:5 1:4"},
    {"no sibling of the root", "1:1", TOp::AddSibling, 0, 0, TTreeStatus::Refused, "1:1"},
    // Deleting takes the subtree and its attachments; later sections close up.
    {"section with children", "1:1 1:2* 2:3* 3:4 1:5*", TOp::Delete, 2, 0, TTreeStatus::Done,
     "1:1 1:5*"},
    {"the last section", "1:1 1:2", TOp::Delete, 2, 0, TTreeStatus::Done, "1:1"},
    {"the root is not deleted", "1:1", TOp::Delete, 0, 0, TTreeStatus::Refused, "1:1"},
    // Up: before the item just before it, as that item's sibling.
    {"first child becomes its parent's previous sibling", "1:1 2:2 2:3", TOp::Up, 2, 0,
     TTreeStatus::Done, "1:2 1:1 2:3"},
    {"swaps with a previous sibling without children", "1:1 1:2 1:3", TOp::Up, 3, 0,
     TTreeStatus::Done, "1:1 1:3 1:2"},
    {"into a collapsed previous sibling, before its last descendant", "1:1 2:2 2:3 1:4", TOp::Up, 4,
     0, TTreeStatus::Done, "1:1 2:2 2:4 2:3"},
    {"a subtree moves whole, levels follow", "1:1 2:2 3:3 1:4 2:5", TOp::Up, 4, 0,
     TTreeStatus::Done, "1:1 2:2 3:4 4:5 3:3"},
    {"the first section stays", "1:1 1:2", TOp::Up, 1, 0, TTreeStatus::Refused, "1:1 1:2"},
    // Down: after N (the item after its subtree), before the item after N as its sibling.
    {"last child after the parent's next sibling without children", "1:1 2:2 1:3 1:4", TOp::Down, 2,
     0, TTreeStatus::Done, "1:1 1:3 1:2 1:4"},
    {"last child into the next sibling with children, first", "1:1 2:2 1:3 2:4", TOp::Down, 2, 0,
     TTreeStatus::Done, "1:1 1:3 2:2 2:4"},
    {"swaps with the next sibling", "1:1 1:2 1:3", TOp::Down, 1, 0, TTreeStatus::Done,
     "1:2 1:1 1:3"},
    {"after the last row, as its sibling", "1:1 2:2 1:3", TOp::Down, 2, 0, TTreeStatus::Done,
     "1:1 1:3 1:2"},
    {"a subtree reaching the end stays", "1:1 1:2 2:3", TOp::Down, 2, 0, TTreeStatus::Refused,
     "1:1 1:2 2:3"},
    // Drops.
    {"as last child of the root", "1:1 2:2 1:3", TOp::DropChild, 2, 0, TTreeStatus::Done,
     "1:1 1:3 1:2"},
    {"above a deeper target", "1:1 1:2 2:3 1:4", TOp::DropAbove, 4, 3, TTreeStatus::Done,
     "1:1 1:2 2:4 2:3"},
    {"below a target with a subtree", "1:1 2:2 1:3 1:4", TOp::DropBelow, 4, 1, TTreeStatus::Done,
     "1:1 2:2 1:4 1:3"},
    {"a subtree forward as a child", "1:1 2:2 1:3 1:4 2:5", TOp::DropChild, 1, 5, TTreeStatus::Done,
     "1:3 1:4 2:5 3:1 4:2"},
    {"into its own subtree", "1:1 2:2 3:3", TOp::DropBelow, 1, 3, TTreeStatus::IntoOwnSubtree,
     "1:1 2:2 3:3"},
    {"onto itself", "1:1 2:2", TOp::DropChild, 1, 1, TTreeStatus::IntoOwnSubtree, "1:1 2:2"},
    {"above the root", "1:1 1:2", TOp::DropAbove, 2, 0, TTreeStatus::Refused, "1:1 1:2"},
    {"onto its own place", "1:1 1:2", TOp::DropAbove, 1, 2, TTreeStatus::Unchanged, "1:1 1:2"},
    {"same place, other parent", "1:1 2:2 1:3", TOp::DropAbove, 2, 3, TTreeStatus::Done,
     "1:1 1:2 1:3"},
    // Expanded state.
    {"collapse on the root collapses all", "1:1+ 2:2+ 3:3 1:4+", TOp::Collapse, 0, 0,
     TTreeStatus::Done, "1:1 2:2 3:3 1:4"},
    {"expand a subtree only", "1:1 2:2 3:3 1:4", TOp::Expand, 2, 0, TTreeStatus::Done,
     "1:1 2:2+ 3:3+ 1:4"},
};

class SectionTreeCases : public testing::TestWithParam<TCase> {};

// Rows are written straight into a new notebook and then opened, so each case starts from exactly
// the parsed tree. After the operation the mirror is checked, and then the file is reopened. It
// must hold the same rows, and the notebook must still be writable, which a table breaking the
// rows' rules would not be.
TEST_P(SectionTreeCases, GiveTheExpectedTree) {
  const TCase& c = GetParam();
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse(c.Tree));
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionTree& tree = f.Notebook.Tree();
  EXPECT_EQ(RunCase(tree, c).Status, c.Status);
  EXPECT_EQ(Shape(tree.Rows()), c.Expected);
  // The into-own-subtree message is shown exactly when the status says so; for any other outcome
  // it must stay unshown.
  EXPECT_EQ(f.Events.HasShown(kMsgIntoOwnSubtree), c.Status == TTreeStatus::IntoOwnSubtree);
  // ReadOwners reads the attachment table, which must match what the mirror's rows imply, so
  // deleting a subtree also removes its attachments.
  EXPECT_EQ(ReadOwners(f.Notebook.AttachTable()), ExpectedOwners(tree.Rows()));
  f.Notebook.CloseNotebook();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  EXPECT_EQ(Shape(ReadRows(f.Notebook.DataTable())), c.Expected);
  EXPECT_EQ(RowsText(tree.Rows()), RowsText(ReadRows(f.Notebook.DataTable())));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
}

INSTANTIATE_TEST_SUITE_P(Operations, SectionTreeCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) {
                           // The index prefix keeps the generated names unique even if two case
                           // names reduce to the same text.
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Rows 1:3 and 1:9 give the first row a full style to copy. A sibling added after row 1 lands at
// row 2 with tag 10, and a child of that lands at row 3 with tag 11, pushing tag 9 to row 4.
TEST(SectionTreeAdd, NewSectionValuesAndPlace) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  std::vector<TSectionRow> rows = Parse("1:3 1:9");
  rows[0].Pic = 42;
  rows[0].FName = QStringLiteral("Courier");
  rows[0].FSize = 14;
  rows[0].FStyle = 5;
  rows[0].FColor = 0x0000FF;
  rows[0].BColor = 0x00FFFF;
  WriteRows(f.Notebook, rows);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionTree& tree = f.Notebook.Tree();
  // The counter is the largest tag, 9, not the number of rows, 2; new sections take the numbers
  // after it.
  EXPECT_EQ(f.Notebook.TagCounter(), 9);
  // A fixed clock makes the name stamp and the Time field predictable.
  tree.SetClock([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59)); });
  // Style 0x12 has a bit above the low four; the child's stored style of 0x02 shows that this bit
  // is masked off.
  tree.SetDefaultStyle({QStringLiteral("Arial"), 10, 0x12, 0x808080, 0x1FFFFFFF});
  tree.SetNewSectionName(QStringLiteral("Новый раздел"));

  const TTreeResult sibling = tree.AddSection(1, TAddKind::Sibling);
  ASSERT_EQ(sibling.Status, TTreeStatus::Done);
  ASSERT_EQ(sibling.Idx, 2);
  const TTreeResult child = tree.AddSection(2, TAddKind::Child);
  ASSERT_EQ(child.Idx, 3);
  f.Notebook.CloseNotebook();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  const std::vector<TSectionRow> stored = ReadRows(f.Notebook.DataTable());
  ASSERT_EQ(stored.size(), 4u);
  // Built the way the name stamp is expected to be: the system locale in short format.
  const QString stamp = QLocale::system().toString(QDateTime(QDate(2024, 12, 31), QTime(23, 59)),
                                                   QLocale::ShortFormat);
  // A sibling copies its neighbour's icon and style; a child gets icon 1 and the default style.
  const TSectionRow& s = stored[1];
  EXPECT_EQ(s.Name, QStringLiteral("Новый раздел [") + stamp + "]");
  EXPECT_EQ(s.Tag, 10);
  EXPECT_EQ(s.Level, 1);
  EXPECT_EQ(s.Pic, 42);
  EXPECT_EQ(s.FName, QStringLiteral("Courier"));
  EXPECT_EQ(s.FSize, 14);
  EXPECT_EQ(s.FStyle, 5);
  EXPECT_EQ(s.FColor, 0x0000FF);
  EXPECT_EQ(s.BColor, 0x00FFFF);
  EXPECT_FALSE(s.Att);
  const TSectionRow& c = stored[2];
  EXPECT_EQ(c.Tag, 11);
  EXPECT_EQ(c.Level, 2);
  EXPECT_EQ(c.Pic, 1);
  EXPECT_EQ(c.FName, QStringLiteral("Arial"));
  EXPECT_EQ(c.FSize, 10);
  EXPECT_EQ(c.FStyle, 0x02);  // only the four style bits
  EXPECT_EQ(c.FColor, 0x808080);
  EXPECT_EQ(c.BColor, 0x1FFFFFFF);
  EXPECT_FALSE(c.Exp);
  EXPECT_TRUE(stored[1].Exp);  // opened to show its new child
  EXPECT_EQ(stored[3].Tag, 9);
  // The fields the tree does not show, read straight from the closed file.
  f.Notebook.CloseNotebook();
  auto db = OpenDatabase(fs, kFile.toStdString(), true);
  auto data = OpenTable(*db, "data", "Primary");
  // Row 2, the sibling, is found through the primary key, Idx.
  ASSERT_TRUE(data->FindKey({vdb::TVDBVariant::Integer(vdb::bftSignedInt32, 2)}));
  EXPECT_EQ(data->FieldByName("Type").AsInteger(), 1);
  EXPECT_EQ(data->FieldByName("CP").AsInteger(), 0);
  EXPECT_FALSE(data->FieldByName("Pwd").AsBoolean());
  // Time is a day count with the time of day as a fraction: 23:59 adds 1439 / 1440, about 0.99931,
  // to the day number of the clock's date.
  EXPECT_NEAR(data->FieldByName("Time").AsDateTime(), 45657 + (23 * 60 + 59) / 1440.0, 1e-6);
}

// After tag 5 is deleted and the file reopened, the counter comes from the largest remaining tag,
// 1, so the new section gets tag 2 rather than 6.
TEST(SectionTreeAdd, HighestTagDeletedIsHandedOutAgainAfterReopening) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse("1:1 1:5"));
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  ASSERT_TRUE(f.Notebook.Tree().DeleteSection(2).Ok());
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  ASSERT_TRUE(f.Notebook.Tree().AddSection(1, TAddKind::Sibling).Ok());
  EXPECT_EQ(f.Notebook.Tree().Row(2).Tag, 2);
}

// A 250-letter name is stored as its first 200 letters, and style 0xFF keeps only its low four
// bits, 0x0F; the icon and colours are stored as given.
TEST(SectionTreeUpdate, NameCutTo200AndStyleToFourBits) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse("1:1"));
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionBase base{
      QString(250, QChar(u'\u044f')), 77, {QStringLiteral("Verdana"), 12, 0xFF, 0x10, 0x20}};
  ASSERT_TRUE(f.Notebook.Tree().UpdateBase(1, base).Ok());
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  const TSectionRow r = ReadRows(f.Notebook.DataTable()).at(0);
  EXPECT_EQ(r.Name, QString(200, QChar(u'\u044f')));
  EXPECT_EQ(r.Pic, 77);
  EXPECT_EQ(r.FStyle, 0x0F);
  EXPECT_EQ(r.FColor, 0x10);
  EXPECT_EQ(r.BColor, 0x20);
}

// Each of the nine operations must return ReadOnly, with no write reaching the file system and the
// mirror keeping its shape.
TEST(SectionTreeReadOnly, NoOperationWrites) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse("1:1 2:2 1:3"));
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  f.Notebook.EnterReadOnlyMode(false);
  TSectionTree& tree = f.Notebook.Tree();
  fs.ResetCounts();
  const TTreeResult results[] = {tree.AddSection(1, TAddKind::Sibling),
                                 tree.AddSection(0, TAddKind::Child),
                                 tree.DeleteSection(1),
                                 tree.MoveSectionUp(3),
                                 tree.MoveSectionDown(1),
                                 tree.DropSection(3, 1, TDropKind::LastChild),
                                 tree.UpdateBase(1, {}),
                                 tree.SetExpanded(1, true),
                                 tree.SetSubtreeExpanded(0, true)};
  for (const TTreeResult& r : results) EXPECT_EQ(r.Status, TTreeStatus::ReadOnly);
  EXPECT_EQ(fs.Count(vdb::test::TFaultKind::Write), 0u);
  EXPECT_EQ(Shape(tree.Rows()), "1:1 2:2 1:3");
}

// IdxLevel holds each row's (Idx, Level) exactly as written, so gaps and bad levels can be stored;
// Tags lines up with it row by row.
struct TBadTable {
  const char* Name;
  std::vector<std::pair<int32_t, int32_t>> IdxLevel;  // per row, in index order
  std::vector<int32_t> Tags;
  const char* Hanging;  // tags by parent: "tag@depth" in pre-order of the loaded tree
};

class SectionTreeBadTables : public testing::TestWithParam<TBadTable> {};

// Writes the broken rows, reopens, and expects read-only mode and the corruption message, with
// every row still shown; the walk records where each tag hangs.
TEST_P(SectionTreeBadTables, OpenReadOnlyWithMessage13AndShowTheRows) {
  const TBadTable& t = GetParam();
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  std::vector<TSectionRow> rows;
  for (size_t i = 0; i < t.IdxLevel.size(); ++i) {
    TSectionRow r = MakeRow(t.IdxLevel[i].second, t.Tags[i]);
    r.Idx = t.IdxLevel[i].first;
    rows.push_back(r);
  }
  WriteRows(f.Notebook, rows);
  f.Notebook.CloseNotebook();
  f.Events.Shown.clear();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionTree& tree = f.Notebook.Tree();
  EXPECT_TRUE(f.Notebook.ReadOnlyMode());
  EXPECT_TRUE(f.Events.HasShown(kMsgCorruption));
  ASSERT_EQ(tree.RowCount(), static_cast<int32_t>(rows.size()));
  std::string hanging;
  // A pre-order walk from the root, index 0, with the root's children at depth 1; each visit
  // appends "tag@depth " with its trailing space.
  std::function<void(int32_t, int)> walk = [&](int32_t parent, int depth) {
    for (int32_t c : tree.Children(parent)) {
      hanging += std::to_string(tree.Row(c).Tag) + "@" + std::to_string(depth) + " ";
      walk(c, depth + 1);
    }
  };
  walk(0, 1);
  EXPECT_EQ(hanging, t.Hanging);
  EXPECT_EQ(tree.AddSection(0, TAddKind::Child).Status, TTreeStatus::ReadOnly);
  // Leaving read-only mode by hand does not let writes through wrong positions.
  f.Notebook.LeaveReadOnlyMode();
  fs.ResetCounts();
  EXPECT_EQ(tree.AddSection(0, TAddKind::Child).Status, TTreeStatus::ReadOnly);
  EXPECT_EQ(tree.DeleteSection(1).Status, TTreeStatus::ReadOnly);
  EXPECT_EQ(fs.Count(vdb::test::TFaultKind::Write), 0u);
}

// Worked examples. In gap, Idx runs 1, 2, 4 and the rows still hang by level, so 3@1 is back on
// top. In level_jump, the level-3 row right after a level-1 row hangs at depth 1, and the
// following level-2 row hangs under it. A first row on level 2 is shown at depth 1. A repeated tag
// 7 shows twice.
const TBadTable kBadTables[] = {
    {"gap", {{1, 1}, {2, 2}, {4, 1}}, {1, 2, 3}, "1@1 2@2 3@1 "},
    {"level_jump", {{1, 1}, {2, 3}, {3, 2}}, {1, 2, 3}, "1@1 2@1 3@2 "},
    {"first_level_not_1", {{1, 2}, {2, 1}}, {1, 2}, "1@1 2@1 "},
    {"repeated_tag", {{1, 1}, {2, 1}}, {7, 7}, "7@1 7@1 "},
};

INSTANTIATE_TEST_SUITE_P(Loading, SectionTreeBadTables, testing::ValuesIn(kBadTables),
                         [](const testing::TestParamInfo<TBadTable>& info) {
                           return std::string(info.param.Name);
                         });

// Tags 4, 12, 2 and 8: the counter is the largest, 12; row 3 (level 3) hangs under row 2, and tag
// 8 sits at row 4.
TEST(SectionTreeLoading, SoundTableOpensWritableWithTheLargestTag) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse("1:4 2:12 3:2 1:8"));
  f.Events.Shown.clear();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  EXPECT_FALSE(f.Events.HasShown(kMsgCorruption));
  EXPECT_EQ(f.Notebook.TagCounter(), 12);
  EXPECT_EQ(f.Notebook.Tree().ParentOf(3), 2);
  EXPECT_EQ(f.Notebook.Tree().IdxOfTag(8), 4);
}

// Rows whose added fields a fill cut short left NULL: the opening fills them before the tree
// takes the rows, so the tree shows the filled rows (two sections without a number would
// otherwise both show 0, a repeated number, and the notebook would open read-only).
TEST(SectionTreeLoading, FillCutShortIsFinishedBeforeTheTreeTakesTheRows) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Parse("1:4 2:12 3:2 1:8"));
  vdb::TVDBTable& data = f.Notebook.DataTable();
  // Tag and Time are cleared on the rows of tags 4 and 2, which leaves two rows without a number.
  for (int32_t idx : {1, 3}) {
    ASSERT_TRUE(data.FindKey({vdb::TVDBVariant::Integer(vdb::bftSignedInt32, idx)}));
    data.Edit();
    data.FieldByName("Tag").Clear();
    data.FieldByName("Time").Clear();
    data.Post();
  }
  f.Notebook.CloseNotebook();
  f.Events.Shown.clear();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  EXPECT_FALSE(f.Events.HasShown(kMsgCorruption));
  const TSectionTree& tree = f.Notebook.Tree();
  EXPECT_EQ(RowsText(tree.Rows()), RowsText(ReadRows(f.Notebook.DataTable())));
  // The filled rows carry four distinct tags and none of them is 0; the counter is compared with
  // the largest tag present rather than with a fixed number.
  std::set<int32_t> tags;
  for (const TSectionRow& r : tree.Rows()) tags.insert(r.Tag);
  EXPECT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags.count(0), 0u);
  EXPECT_EQ(f.Notebook.TagCounter(), *tags.rbegin());
  // InspectLayout must find no NULLs left to fill, so the fill was finished in the file and not
  // only in the mirror.
  EXPECT_FALSE(InspectLayout(f.Notebook.Database1()).NullsToFill);
}

}  // namespace
}  // namespace qp::test
