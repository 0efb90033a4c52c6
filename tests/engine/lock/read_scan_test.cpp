// A run of reads under one shared table lock (TVDBTable::BeginReadScan / EndReadScan) between
// two connections of separate open-file objects: the lock keeps other connections' commits out
// for as long as the run lasts (nested runs included) and no longer, the run reads the table as
// committed when it began, and closing the table ends it.
#include <gtest/gtest.h>

#include "lock/multiuser_fixture.h"

namespace vdb::test {
namespace {

class ReadScanTest : public MultiUserTest {
 protected:
  void SetUp() override {
    MultiUserTest::SetUp();
    FFile = MakeFile(4);
    FA = Connect(FFile, "a");
    FB = Connect(FFile, "b");
    FTa = FA->Table("t");
    FTa->Open();
    Add(1);
    FTb = FB->Table("t");
    FTb->Open();
  }

  void Add(int id) {
    FTa->Insert();
    FTa->FieldByName("Id").SetAsInteger(id);
    FTa->FieldByName("Name").SetAsString("row " + std::to_string(id));
    FTa->Post();
  }

  // Whether connection a could take the commit lock of "t" now (given back at once).
  bool ACanCommit() {
    if (!FA->Lock("t", ltRW)) return false;
    FA->Unlock("t", ltRW);
    return true;
  }

  // The ids connection b reads from its first record on.
  std::vector<int> IdsOfB() {
    std::vector<int> ids;
    for (FTb->First(); !FTb->Eof(); FTb->Next()) ids.push_back(FTb->FieldByName("Id").AsInteger());
    return ids;
  }

  std::string FFile;
  std::unique_ptr<TConnection> FA, FB;
  std::unique_ptr<TVDBTable> FTa, FTb;
};

TEST_F(ReadScanTest, OtherCommitsWaitForTheWholeRunAndOnlyForIt) {
  ASSERT_TRUE(ACanCommit());
  FTb->BeginReadScan();
  EXPECT_FALSE(ACanCommit());
  EXPECT_EQ(IdsOfB(), std::vector<int>{1});
  // Nested runs: the lock stays until the outer one ends.
  FTb->BeginReadScan();
  FTb->EndReadScan();
  EXPECT_FALSE(ACanCommit());
  FTb->EndReadScan();
  EXPECT_TRUE(ACanCommit());
  // An extra end changes nothing.
  FTb->EndReadScan();
  EXPECT_TRUE(ACanCommit());
}

TEST_F(ReadScanTest, ClosingTheTableEndsTheRun) {
  {
    const TVDBReadScan run(*FTb);
    EXPECT_FALSE(ACanCommit());
    FTb->Close();
    EXPECT_TRUE(ACanCommit());
  }
  // The table opens again without a run, and a new one can be had.
  FTb->Open();
  EXPECT_TRUE(ACanCommit());
  const TVDBReadScan run(*FTb);
  EXPECT_FALSE(ACanCommit());
}

TEST_F(ReadScanTest, ARunReadsWhatWasCommittedWhenItBeganAndLaterReadsSeeMore) {
  EXPECT_EQ(IdsOfB(), std::vector<int>{1});
  Add(2);
  {
    const TVDBReadScan run(*FTb);
    // The table's counters are those of the commit before the run, before any record is read.
    EXPECT_EQ(FTb->RecordCount(), 2);
    EXPECT_EQ(IdsOfB(), (std::vector<int>{1, 2}));
  }
  Add(3);
  EXPECT_EQ(IdsOfB(), (std::vector<int>{1, 2, 3}));
  const TVDBReadScan run(*FTb);
  EXPECT_EQ(FTb->RecordCount(), 3);
  EXPECT_EQ(IdsOfB(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ReadScanTest, SingleUserRunsReadAsBefore) {
  auto single = std::make_unique<TConnection>(File("single.vik"), "s", false);
  MakeTestFile(File("single.vik"), 1, nullptr, [](TVDBTable& t) {
    for (int id = 1; id <= 3; ++id) {
      t.Insert();
      t.FieldByName("Id").SetAsInteger(id);
      t.Post();
    }
  });
  single->Open();
  auto t = single->Table("t");
  t->Open();
  const TVDBReadScan run(*t);
  std::vector<int> ids;
  for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("Id").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace vdb::test
