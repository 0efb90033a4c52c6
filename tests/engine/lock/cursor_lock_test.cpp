// Where the cursor layer takes locks in multi-user mode: opening a table, editing and deleting
// a record (with the copy the cursor showed checked against the stored record), between two
// connections of separate open-file objects.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/base/native_errors.h"
#include "engine/interface/interface_errors.h"
#include "lock/multiuser_fixture.h"

namespace vdb::test {
namespace {

// The cursor error code `call` raises; 0 for none.
template <typename F>
int EngineCodeOf(F&& call) {
  try {
    call();
  } catch (const EVDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class CursorLockTest : public MultiUserTest {
 protected:
  void SetUp() override {
    MultiUserTest::SetUp();
    FFile = MakeFile(4);
    FA = Connect(FFile, "a");
    FB = Connect(FFile, "b");
    FTa = OpenTable(*FA);
    FTa->Insert();
    FTa->FieldByName("Id").SetAsInteger(1);
    FTa->FieldByName("Name").SetAsString("first");
    FTa->Post();
    FTb = OpenTable(*FB);
    FTb->First();
    ASSERT_EQ(FTb->FieldByName("Name").AsString(), "first");
  }

  std::unique_ptr<TVDBTable> OpenTable(TConnection& connection, bool exclusive = false) {
    auto t = connection.Table("t");
    t->SetExclusive(exclusive);
    t->Open();
    return t;
  }

  std::string FFile;
  std::unique_ptr<TConnection> FA, FB;
  std::unique_ptr<TVDBTable> FTa, FTb;
};

TEST_F(CursorLockTest, SameRecordIsLockedThenModified) {
  FTa->First();
  FTa->Edit();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(EngineCodeOf([&] { FTb->Edit(); }), eecRecordLocked);
  // The record lock is tried for about 1.5 s (shortened tenfold here) before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(FTb->State(), dsBrowse);

  FTa->FieldByName("Name").SetAsString("changed by a");
  FTa->Post();
  // b still shows its copy; editing it fails and leaves that copy in place.
  EXPECT_EQ(EngineCodeOf([&] { FTb->Edit(); }), eecUpdateModified);
  EXPECT_EQ(FTb->FieldByName("Name").AsString(), "first");
  EXPECT_EQ(FTb->State(), dsBrowse);

  // After moving to the record again b sees a's change and may edit it: the locks of the
  // failed edit were released.
  FTb->First();
  EXPECT_EQ(FTb->FieldByName("Name").AsString(), "changed by a");
  FTb->Edit();
  FTb->FieldByName("Name").SetAsString("changed by b");
  FTb->Post();
  FTa->First();
  EXPECT_EQ(FTa->FieldByName("Name").AsString(), "changed by b");
  FTa->Edit();
  FTa->Cancel();
}

TEST_F(CursorLockTest, DeletedRecordCannotBeEditedOrDeletedAgain) {
  FTa->First();
  FTa->Delete();
  EXPECT_EQ(EngineCodeOf([&] { FTb->Edit(); }), eecUpdateDeleted);
  EXPECT_EQ(FTb->FieldByName("Name").AsString(), "first") << "the shown copy stays";
  EXPECT_EQ(EngineCodeOf([&] { FTb->Delete(); }), eecDeleteDeleted);
  FTb->First();
  EXPECT_TRUE(FTb->IsEmpty());
}

TEST_F(CursorLockTest, ModifiedRecordIsNotDeleted) {
  FTa->First();
  FTa->Edit();
  FTa->FieldByName("Id").SetAsInteger(2);
  FTa->Post();
  EXPECT_EQ(EngineCodeOf([&] { FTb->Delete(); }), eecDeleteModified);
  FTa->First();
  EXPECT_EQ(FTa->RecordCount(), 1);
}

TEST_F(CursorLockTest, EditInsideTransactionLocksTheTableForOtherEditors) {
  SetLockDelayPercent(1);  // the edit lock's 900 tries in about a second
  FA->Db().StartTransaction();
  FTa->First();
  FTa->Edit();
  FTa->FieldByName("Name").SetAsString("in transaction");
  FTa->Post();
  EXPECT_EQ(EngineCodeOf([&] { FTb->Edit(); }), eecTableLocked);
  FA->Db().Commit();
  FTb->First();
  EXPECT_EQ(FTb->FieldByName("Name").AsString(), "in transaction");
  FTb->Edit();
  FTb->Cancel();
}

TEST_F(CursorLockTest, ExclusiveCursorBlocksOtherOpens) {
  FTb->Close();
  FTa->Close();
  auto exclusive = OpenTable(*FA, true);
  auto t = FB->Table("t");
  EXPECT_EQ(NativeErrorOf([&] { t->Open(); }), errors::kTableLocked);
  t->SetExclusive(true);
  EXPECT_EQ(NativeErrorOf([&] { t->Open(); }), errors::kTableOpenExclusiveByUser);
  t->SetExclusive(false);
  exclusive->Close();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  // An open cursor keeps an exclusive one out.
  exclusive->SetExclusive(true);
  EXPECT_EQ(NativeErrorOf([&] { exclusive->Open(); }), errors::kTableOpenExclusiveByUser);
}

}  // namespace
}  // namespace vdb::test
