// Connection slots and locks across processes: helper programs are the other processes.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "lock/multiuser_fixture.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

// Checks, against helper processes, how connection slots are handed out and given back, how
// single-user and multi-user opens share one file, and how table and record locks work between
// processes, a killed one included. Each test makes a fresh file with a given slot count through
// the fixture, opens its own connections and drives a helper with text commands whose replies
// start with "ok" or carry the error text. kNoSlot is that error text for a file with no free
// slot.
const std::string kNoSlot =
    "error 20094 Cannot connect session. Maximum connections quantity exceeded or database is "
    "open in single-user mode - Native error: 20094";

TEST_F(MultiUserTest, OneSlotAdmitsOneProcess) {
  const std::string file = MakeFile(1);
  auto a = Connect(file, "a");
  EXPECT_EQ(a->Slot(), 0);
  auto helper = Helper();
  EXPECT_EQ(helper->Send("open " + file + " multi"), kNoSlot);
  a->Close();
  // The slot is free again for the other process.
  EXPECT_EQ(helper->Send("open " + file + " multi"), "ok 0 0");
  EXPECT_EQ(helper->Send("count"), "ok 1");
  // The helper now holds the only slot, so reopening a fails with the same error.
  ExpectError([&] { a->Open(); }, errors::kMaxConnectionsExceeded,
              "Cannot connect session. Maximum connections quantity exceeded or database is "
              "open in single-user mode - Native error: 20094");
}

TEST_F(MultiUserTest, FiveSlotsAdmitFiveConnectionsAndReuseSlots) {
  const std::string file = MakeFile(5);
  std::vector<std::unique_ptr<TConnection>> connections;
  for (int i = 0; i < 5; ++i) {
    connections.push_back(Connect(file, "s" + std::to_string(i)));
    EXPECT_EQ(connections.back()->Slot(), i);
  }
  auto sixth = std::make_unique<TConnection>(file, "s5", true);
  EXPECT_EQ(NativeErrorOf([&] { sixth->Open(); }), errors::kMaxConnectionsExceeded);
  // All five taken slots are counted from any one connection's view.
  EXPECT_EQ(connections[0]->Db().GetDBFileConnectionsCount(), 5);
  connections[2]->Close();
  EXPECT_EQ(connections[0]->Db().GetDBFileConnectionsCount(), 4);
  sixth->Open();
  // Slots 0, 1, 3 and 4 stay taken, so the slot that the closed connection gave back is reused.
  EXPECT_EQ(sixth->Slot(), 2) << "the first free slot";
  EXPECT_EQ(connections[0]->Db().GetDBFileConnectionsCount(), 5);
}

TEST_F(MultiUserTest, SingleUserOwnerAndReadOnlyOpens) {
  const std::string file = MakeFile(3);
  auto helper = Helper();
  ASSERT_EQ(helper->Send("open " + file + " multi"), "ok 0 0");
  // Another process has the file: a single-user open only reads.
  auto reader = Connect(file, "reader", false);
  EXPECT_TRUE(reader->Db().ReadOnly());
  // Only the helper's multi-user connection is counted: the read-only open takes no slot.
  EXPECT_EQ(reader->Db().GetDBFileConnectionsCount(), 1);
  reader->Close();
  ASSERT_EQ(helper->Send("close"), "ok ");

  // Alone, the single-user process owns every slot.
  auto owner = Connect(file, "owner", false);
  EXPECT_FALSE(owner->Db().ReadOnly());
  // The owner counts as three connections, so no multi-user open finds a free slot.
  EXPECT_EQ(owner->Db().GetDBFileConnectionsCount(), 3);
  EXPECT_EQ(helper->Send("open " + file + " multi"), kNoSlot);
  EXPECT_EQ(helper->Send("open " + file + " single"), "ok 0 1") << "read-only beside the owner";
  // The helper's read-only single-user open adds nothing to the count.
  EXPECT_EQ(helper->Send("count"), "ok 3");
}

TEST_F(MultiUserTest, OneProcessCannotMixModes) {
  const std::string file = MakeFile(3);
  auto multi = Connect(file, "same");
  TVDBDatabase single;
  single.SetDatabaseName("single");
  single.SetSessionName("same");
  single.SetDatabaseFileName(file);
  single.SetSilentMode(true);
  // The session name "same" is already open in multi-user mode in this process, so opening it
  // again without multi-user set fails.
  ExpectError([&] { single.Open(); }, errors::kMixedConnectionModes,
              "Cannot open database in multi-user and signle-user mode at the same time - Native "
              "error: 20235");
}

TEST_F(MultiUserTest, LocksAcrossProcesses) {
  const std::string file = MakeFile(3);
  auto a = Connect(file, "a");
  auto helper = Helper();
  ASSERT_EQ(helper->Send("open " + file + " multi"), "ok 1 0");
  // A commit's ltRW waits while another process reads.
  ASSERT_EQ(helper->Send("lock t 1 1"), "ok 1");
  // Three tries at ltRW all fail while the helper keeps its lock on t.
  EXPECT_FALSE(a->Lock("t", ltRW, 3));
  EXPECT_TRUE(a->Lock("t", ltS)) << "readers share";
  a->Unlock("t", ltS);
  ASSERT_EQ(helper->Send("unlock t 1"), "ok ");
  EXPECT_TRUE(a->Lock("t", ltRW));
  // Now it is the helper's try that fails, because a holds ltRW.
  EXPECT_EQ(helper->Send("lock t 1 1"), "ok 0");
  a->Unlock("t", ltRW);
  // Record locks.
  ASSERT_TRUE(a->LockRecord("t", {5, 3}));
  // a holds record 5,3, so the helper cannot lock it; record 5,4 is free, and the helper takes it.
  EXPECT_EQ(helper->Send("record t 5 3 2"), "ok 0");
  EXPECT_EQ(helper->Send("record t 5 4 1"), "ok 1");
  // Seen from a's slot, the helper's lock on 5,4 counts as a lock.
  EXPECT_TRUE(a->IsRecordLocked("t", {5, 4}));
}

TEST_F(MultiUserTest, KilledProcessLeavesNoSlotOrLock) {
  const std::string file = MakeFile(2);
  auto a = Connect(file, "a");
  auto helper = Helper();
  ASSERT_EQ(helper->Send("open " + file + " multi"), "ok 1 0");
  ASSERT_EQ(helper->Send("lock t 6 1"), "ok 1");
  ASSERT_EQ(helper->Send("lock u 2 1"), "ok 1");
  ASSERT_EQ(helper->Send("record u 11 2 1"), "ok 1");
  // While it lives, its slot and locks hold.
  auto b = std::make_unique<TConnection>(file, "b", true);
  // Both slots are taken, one by a and one by the helper.
  EXPECT_EQ(NativeErrorOf([&] { b->Open(); }), errors::kMaxConnectionsExceeded);
  EXPECT_FALSE(a->Lock("t", ltIS));
  EXPECT_FALSE(a->LockRecord("u", {11, 2}));

  helper->Kill();
  b->Open();
  // b takes slot 1, the slot the killed helper held.
  EXPECT_EQ(b->Slot(), 1);
  EXPECT_TRUE(a->Lock("t", ltX)) << "at once, on the first try";
  EXPECT_TRUE(a->LockRecord("u", {11, 2}));
  EXPECT_TRUE(b->Lock("u", ltXIRW)) << "the dead process's ltSIRW is gone";
}

}  // namespace
}  // namespace vdb::test
