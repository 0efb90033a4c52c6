// Table and record locks between two connections of separate open-file objects (their own
// handles, as two processes have): compatibility, counts, entries covered by stronger locks,
// record locks.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "lock/multiuser_fixture.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

// Row: held by the other connection; column: wanted. Written out here rather than taken from
// the engine's table, so that a wrong entry there shows.
constexpr bool kExpected[7][7] = {
    // IS  S  SIRW XIRW RW  U  X
    {1, 1, 1, 1, 1, 1, 0},  // ltIS
    {1, 1, 1, 1, 0, 1, 0},  // ltS
    {1, 1, 1, 0, 1, 1, 0},  // ltSIRW
    {1, 1, 0, 0, 0, 1, 0},  // ltXIRW
    {1, 0, 1, 0, 0, 1, 0},  // ltRW
    {1, 1, 1, 1, 1, 1, 0},  // ltU
    {0, 0, 0, 0, 0, 0, 0},  // ltX
};

TEST_F(MultiUserTest, CompatibilityBetweenTwoConnections) {
  const std::string file = MakeFile(4);
  auto a = Connect(file, "a");
  auto b = Connect(file, "b");
  ASSERT_NE(a->Slot(), b->Slot());
  for (int held = 0; held < kLockTypeCount; ++held) {
    for (int wanted = 0; wanted < kLockTypeCount; ++wanted) {
      const auto h = static_cast<TVDBLockType>(held);
      const auto w = static_cast<TVDBLockType>(wanted);
      SCOPED_TRACE(std::string(LockTypeName(h)) + " held, " + LockTypeName(w) + " wanted");
      ASSERT_TRUE(a->Lock("t", h));
      const bool granted = b->Lock("t", w);
      EXPECT_EQ(granted, kExpected[held][wanted]);
      // The other table is not affected.
      EXPECT_TRUE(b->Lock("u", w));
      b->Unlock("u", w);
      if (granted) b->Unlock("t", w);
      a->Unlock("t", h);
      // Once released, every type is granted again.
      ASSERT_TRUE(b->Lock("t", w));
      b->Unlock("t", w);
    }
  }
}

TEST_F(MultiUserTest, XirwOverSirwOnlyWhenAllowed) {
  const std::string file = MakeFile(4);
  auto a = Connect(file, "a");
  auto b = Connect(file, "b");
  ASSERT_TRUE(a->Lock("t", ltSIRW));
  EXPECT_FALSE(b->Lock("t", ltXIRW));
  EXPECT_TRUE(b->Lock("t", ltXIRW, 1, true));
  // Still no room for a third editor inside a transaction.
  auto c = Connect(file, "c");
  EXPECT_FALSE(c->Lock("t", ltSIRW));
}

TEST_F(MultiUserTest, CountsCoveredEntriesAndReleases) {
  const std::string file = MakeFile(4);
  auto a = Connect(file, "a");
  auto b = Connect(file, "b");

  // The same lock taken twice holds until released twice.
  ASSERT_TRUE(a->Lock("t", ltS));
  ASSERT_TRUE(a->Lock("t", ltS));
  a->Unlock("t", ltS);
  EXPECT_FALSE(b->Lock("t", ltRW)) << "one count of ltS is still held";
  a->Unlock("t", ltS);
  EXPECT_TRUE(b->Lock("t", ltRW));
  b->Unlock("t", ltRW);
  ExpectError([&] { a->Unlock("t", ltS); }, errors::kTableLockNotFound,
              "Cannot remove table lock. Lock not found - Native error: 20202");

  // ltS under ltX takes no byte; it takes one when ltX goes.
  ASSERT_TRUE(a->Lock("t", ltX));
  ASSERT_TRUE(a->Lock("t", ltS));
  ASSERT_TRUE(a->Lock("t", ltIS));
  EXPECT_FALSE(b->Lock("t", ltIS));
  a->Unlock("t", ltX);
  EXPECT_TRUE(b->Lock("t", ltIS)) << "ltX released";
  EXPECT_FALSE(b->Lock("t", ltRW)) << "ltS turned physical";
  EXPECT_FALSE(b->Lock("t", ltX)) << "ltIS is held too";
  a->Unlock("t", ltS);
  EXPECT_TRUE(b->Lock("t", ltRW));
  b->Unlock("t", ltRW);
  b->Unlock("t", ltIS);
  EXPECT_FALSE(b->Lock("t", ltX)) << "ltIS turned physical when ltS went";
  a->Unlock("t", ltIS);
  EXPECT_TRUE(b->Lock("t", ltX));
  b->Unlock("t", ltX);

  // One edit at a time per connection and table.
  ASSERT_TRUE(a->Lock("t", ltSIRW));
  EXPECT_FALSE(a->Lock("t", ltSIRW));
  a->Unlock("t", ltSIRW);
}

TEST_F(MultiUserTest, RecordLocks) {
  const std::string file = MakeFile(4);
  auto a = Connect(file, "a");
  auto b = Connect(file, "b");
  const TVDBPageItemID r1{7, 1}, r2{7, 2}, r3{9, 0};

  ASSERT_TRUE(a->LockRecord("t", r1));
  EXPECT_FALSE(b->LockRecord("t", r1, 3));
  EXPECT_TRUE(b->IsRecordLocked("t", r1));
  EXPECT_FALSE(b->IsRecordLocked("t", r2));
  EXPECT_FALSE(a->IsRecordLocked("t", r1)) << "its own lock";
  EXPECT_TRUE(b->LockRecord("u", r1)) << "another table";
  EXPECT_TRUE(b->LockRecord("t", r2));
  EXPECT_FALSE(a->LockRecord("t", r3)) << "one record per connection and table";
  a->UnlockRecord("t");
  EXPECT_FALSE(b->IsRecordLocked("t", r1));
  b->UnlockRecord("t");
  EXPECT_TRUE(b->LockRecord("t", r1));
  b->UnlockRecord("t");
  b->UnlockRecord("u");
  ExpectError([&] { b->UnlockRecord("u"); }, errors::kTableLockNotFound,
              "Cannot remove table lock. Lock not found - Native error: 20202");

  // Under ltX a record lock takes no flag; it takes one when ltX goes.
  ASSERT_TRUE(a->Lock("t", ltX));
  ASSERT_TRUE(a->LockRecord("t", r3));
  a->Unlock("t", ltX);
  EXPECT_TRUE(b->IsRecordLocked("t", r3));
  EXPECT_FALSE(b->LockRecord("t", r3));
  a->UnlockRecord("t");
  EXPECT_TRUE(b->LockRecord("t", r3));
}

TEST_F(MultiUserTest, CommitLocksWaitForReaders) {
  const std::string file = MakeFile(4);
  auto a = Connect(file, "a");
  auto b = Connect(file, "b");
  // a edits inside a transaction; b reads.
  ASSERT_TRUE(a->Lock("t", ltXIRW));
  ASSERT_TRUE(b->Lock("t", ltS));
  SetLockDelayPercent(1);  // the commit's 900 tries in about a second
  ExpectError([&] { a->Locks().AddRWLocksBeforeCommit(a->Slot()); }, errors::kCommitLocksFailed,
              "Cannot commit changes. Locks of modified tables failed - Native error: 20233");
  b->Unlock("t", ltS);
  a->Locks().AddRWLocksBeforeCommit(a->Slot());
  EXPECT_FALSE(b->Lock("t", ltS)) << "no reads while the commit writes";
  a->Locks().ClearTransactionLocks(a->Slot());
  EXPECT_TRUE(b->Lock("t", ltS));
  EXPECT_TRUE(b->Lock("t", ltXIRW)) << "a's transaction locks are gone";
}

}  // namespace
}  // namespace vdb::test
