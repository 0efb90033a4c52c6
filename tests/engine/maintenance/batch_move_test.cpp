// BatchMove: the mode table as cases over a source whose keys partly exist in the destination,
// bmtAppend of existing keys adding nothing, a destination created from the source, and the
// index that tells equal records (primary, named, or one made on the shared fields).
#include <gtest/gtest.h>

#include <map>

#include "maintenance/table_ops_fixture.h"

namespace vdb::test {
namespace {

const std::vector<std::string> kFields = {"Idx", "Name", "Data", "Note"};

// Rows by Idx (the rest of the row as text).
std::map<int, std::string> RowsByIdx(TVDBDatabase& db, const std::string& table) {
  std::map<int, std::string> rows;
  for (const std::string& row : MaintRows(db, table, kFields)) {
    const size_t bar = row.find('|');
    rows[std::stoi(row.substr(0, bar))] = row.substr(bar + 1);
  }
  return rows;
}

struct TMoveCase {
  TVDBBatchMoveType Mode;
  const char* Name;
  // For each Idx 1..9: 'S' the source's row, 'D' the destination's former row, '-' none.
  const char* Expected;
};

// Source: Idx 1..6; destination: Idx 4..9.
const TMoveCase kModes[] = {
    {bmtAppend, "append", "SSSDDDDDD"}, {bmtAppendUpdate, "append-update", "SSSSSSDDD"},
    {bmtCopy, "copy", "SSSSSS---"},     {bmtDelete, "delete", "------DDD"},
    {bmtUpdate, "update", "---SSSDDD"}, {bmtSynchronize, "synchronize", "SSSSSSDDD"},
};

class BatchMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = MaintDatabase(Fs, "book");
    Db->CreateDatabase();
    Db->Open();
    CreateMaintTable(*Db, "src", 6, 1);
    Source = RowsByIdx(*Db, "src");
  }
  TFaultFileSystem Fs;
  std::unique_ptr<TVDBDatabase> Db;
  std::map<int, std::string> Source;
};

TEST_F(BatchMoveTest, ModeTable) {
  for (const TMoveCase& c : kModes) {
    SCOPED_TRACE(c.Name);
    auto dst = MaintTable(*Db, "data");
    if (dst->Exists()) dst->DeleteTable();
    CreateMaintTable(*Db, "data", 6, 4);
    const std::map<int, std::string> former = RowsByIdx(*Db, "data");
    auto src = MaintTable(*Db, "src");
    std::vector<double> progress;
    dst->OnBatchMoveProgress = [&](TVDBTable&, double percent, bool&) {
      progress.push_back(percent);
    };
    dst->BatchMove(*src, c.Mode);
    std::map<int, std::string> expected;
    for (int idx = 1; idx <= 9; ++idx) {
      const char what = c.Expected[idx - 1];
      if (what == 'S') expected[idx] = Source.at(idx);
      if (what == 'D') expected[idx] = former.at(idx);
    }
    EXPECT_EQ(RowsByIdx(*Db, "data"), expected);
    EXPECT_EQ(progress, (std::vector<double>{17, 33, 50, 67, 83, 100}));
    EXPECT_FALSE(src->Active());
    EXPECT_FALSE(dst->Active());
    EXPECT_EQ(RowsByIdx(*Db, "src"), Source) << "the source changed";
  }
}

TEST_F(BatchMoveTest, AppendOfExistingKeysAddsNothing) {
  CreateMaintTable(*Db, "data", 6, 1);
  auto dst = MaintTable(*Db, "data");
  dst->Open();
  for (dst->First(); !dst->Eof(); dst->Next()) {
    dst->Edit();
    dst->FieldByName("Note").SetAsString("kept");
    dst->Post();
  }
  dst->Close();
  const std::map<int, std::string> before = RowsByIdx(*Db, "data");
  ASSERT_NE(before, Source);
  auto src = MaintTable(*Db, "src");
  dst->BatchMove(*src, bmtAppend, "Primary");
  EXPECT_EQ(RowsByIdx(*Db, "data"), before);
}

TEST_F(BatchMoveTest, MissingDestinationIsCreatedFromTheSource) {
  auto dst = MaintTable(*Db, "fresh");
  auto src = MaintTable(*Db, "src");
  src->Open();
  dst->BatchMove(*src, bmtAppend);
  EXPECT_TRUE(src->Active()) << "an open source stays open";
  EXPECT_EQ(RowsByIdx(*Db, "fresh"), Source);
  EXPECT_EQ(dst->RestructureIndexDefs().Count(), 1);
}

TEST_F(BatchMoveTest, WithoutPrimaryIndexTheSharedFieldsIndexIsFoundOrMade) {
  auto dst = MaintTable(*Db, "plain");
  dst->AdvFieldDefs().Add("Idx", aftInteger);
  dst->AdvFieldDefs().Add("Note", aftString, 20);
  dst->AdvFieldDefs().Add("Own", aftInteger);
  dst->CreateTable();
  auto src = MaintTable(*Db, "src");
  dst->BatchMove(*src, bmtAppend);
  dst->BatchMove(*src, bmtAppend);  // the same records again: all found
  const TVDBAdvIndexDefs& indexes = dst->RestructureIndexDefs();
  ASSERT_EQ(indexes.Count(), 1);
  EXPECT_EQ(indexes[0].Name, "BatchMoveKey");
  EXPECT_EQ(indexes[0].Fields, "Idx;Note");
  dst->Open();
  EXPECT_EQ(dst->RecordCount(), 6);
  dst->Close();
}

}  // namespace
}  // namespace vdb::test
