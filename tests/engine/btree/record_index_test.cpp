// Record index maintenance and lookups: updates, missing entries, duplicate checks, record
// numbers, searches by condition and by leading columns, emptying and dropping.
#include "engine/btree/record_index.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "memory_index_store.h"
#include "support/error_of.h"
#include "test_records.h"

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;

// Each test gets a fresh layout of two signed 32-bit columns and its own store of 200-byte pages,
// so trees built in one test never see another's pages.
class EngineBTreeRecordIndex : public ::testing::Test {
 protected:
  // Two integer columns (A, B); records are identified by the id given.
  EngineBTreeRecordIndex()
      : FLayout(std::vector<TTestField>{{bftSignedInt32}, {bftSignedInt32}}), FStore(200) {}

  // The record starts from NewRecord with both fields NULL, and setting A and B clears their null
  // bits; callers pass .data() of the temporary, which lives until the end of the full call
  // expression.
  std::vector<uint8_t> Record(int a, int b) const {
    std::vector<uint8_t> r = FLayout.NewRecord();
    FLayout.SetInt(r, 0, a);
    FLayout.SetInt(r, 1, b);
    return r;
  }

  TTestRecordLayout FLayout;
  TMemoryIndexPageStore FStore;
};

TEST_F(EngineBTreeRecordIndex, UpdateMovesTheKeyOnlyWhenItChanged) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  for (int i = 1; i <= 50; ++i) index.InsertRecord(kSession, Record(i * 10, 0).data(), {i, 0});
  const auto oldRecord = Record(100, 0);
  const auto newRecord = Record(1000, 7);
  index.UpdateRecord(kSession, oldRecord.data(), newRecord.data(), {10, 0}, true);
  index.UpdateRecord(kSession, oldRecord.data(), newRecord.data(), {10, 0}, false);
  // Keys are 10, 20, …, 500 with 100 gone, so 1000 is larger than every other key and the moved
  // entry is record number 50, the last.
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, newRecord.data(), {10, 0}), 50);
  // Record number 0 means the old key no longer reaches id {10, 0}.
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, oldRecord.data(), {10, 0}), 0);
  // B is not an index column: the key is unchanged and nothing is touched, so a wrong old
  // record cannot make it fail.
  const auto sameKey = Record(1000, 99);
  // Only A is indexed, and it stays 1000, so the key is unchanged.
  index.UpdateRecord(kSession, newRecord.data(), sameKey.data(), {10, 0}, true);
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, sameKey.data(), {10, 0}), 50);
  std::string error;
  EXPECT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
}

// A unique index inserts each record right after checking it, and the insert reuses the
// check's search. Checks followed by other changes before the insert (splits, removals, other
// inserts), in ascending, descending and random key order, must still give a sound tree
// holding exactly the model's keys in order.
TEST_F(EngineBTreeRecordIndex, InsertAfterCheckPlacesEveryKeyWhereItBelongs) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0)}, true, nullptr);
  index.CreateIndex(kSession);
  // An ordered map, so walking it gives the order the index's leaves must show; the mapped value
  // is the PageNo of the id given on insert.
  std::map<int, int32_t> model;  // key -> record page number
  std::mt19937 rng(17);
  int32_t nextId = 1;
  // A refused check is only correct for a key already in the model, and an accepted one only for a
  // key not in it; ASSERT inside the lambda just returns from it.
  const auto insertChecked = [&](int key) {
    const auto record = Record(key, 0);
    if (!index.CanInsertRecord(kSession, record.data())) {
      ASSERT_EQ(model.count(key), 1u) << key;
      return;
    }
    ASSERT_EQ(model.count(key), 0u) << key;
    // Sometimes the tree changes between the check and the insert.
    if (rng() % 4 == 0 && !model.empty()) {
      // Picks a random existing key to delete between the check and the insert.
      auto victim = model.begin();
      std::advance(victim, static_cast<long>(rng() % model.size()));
      index.DeleteRecord(kSession, Record(victim->first, 0).data(), {victim->second, 0});
      model.erase(victim);
    } else if (rng() % 4 == 0) {
      // These keys lie in 200000..299999, outside every checked key (-1500..1499), so this insert
      // can never make the pending key a duplicate.
      const int other = static_cast<int>(rng() % 100000) + 200000;
      if (model.count(other) == 0) {
        index.InsertRecord(kSession, Record(other, 0).data(), {nextId, 0});
        model[other] = nextId++;
      }
    }
    // nextId may have advanced inside the branch above, so ids stay distinct.
    index.InsertRecord(kSession, record.data(), {nextId, 0});
    model[key] = nextId++;
  };
  for (int key = 1; key <= 400; ++key) insertChecked(key);
  for (int key = -1; key >= -400; --key) insertChecked(key);
  // Random keys in -1500..1499 repeat earlier ones often, which drives the refusal path of
  // insertChecked.
  for (int i = 0; i < 1500; ++i) insertChecked(static_cast<int>(rng() % 3000) - 1500);

  std::string error;
  ASSERT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
  // Walks the index from First through Next and matches each id's PageNo against the model in key
  // order; a leftover model entry means a key was lost.
  TVDBKeyPath position;
  TVDBPageItemID id;
  auto expected = model.begin();
  for (bool on = index.GetRecordBuffer(kSession, TVDBIndexStep::First, position, &id, nullptr); on;
       on = index.GetRecordBuffer(kSession, TVDBIndexStep::Next, position, &id, nullptr)) {
    ASSERT_NE(expected, model.end());
    ASSERT_EQ(id.PageNo, expected->second) << expected->first;
    ++expected;
  }
  EXPECT_EQ(expected, model.end());
}

TEST_F(EngineBTreeRecordIndex, RemovingAMissingEntryFails) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  index.InsertRecord(kSession, Record(1, 0).data(), {1, 0});
  const std::string message =
      "Index error: cannot delete entry. Entry not found - Native error: 20250";
  // Key 1 exists but under id {1, 0}, so an entry is matched by key and id together and {2, 0} is
  // not found.
  ExpectError([&] { index.DeleteRecord(kSession, Record(1, 0).data(), {2, 0}); }, 20250, message);
  ExpectError(
      [&] {
        // Old key 2 was never inserted, so the update fails before placing key 3.
        index.UpdateRecord(kSession, Record(2, 0).data(), Record(3, 0).data(), {1, 0}, true);
      },
      20250, message);
  // One entry still there: neither failed call changed the tree.
  EXPECT_EQ(index.Tree().GetEntryCount(kSession), 1);
}

TEST_F(EngineBTreeRecordIndex, DuplicateChecksOnlyForUniqueIndexes) {
  TVDBBTreeRecordIndex unique(FStore, {FLayout.Column(0)}, true, nullptr);
  TVDBBTreeRecordIndex plain(FStore, {FLayout.Column(0)}, false, nullptr);
  unique.CreateIndex(kSession);
  plain.CreateIndex(kSession);
  for (int i = 0; i < 40; ++i) {
    unique.InsertRecord(kSession, Record(i, 0).data(), {i, 0});
    plain.InsertRecord(kSession, Record(i, 0).data(), {i, 0});
  }
  // B is not indexed, so (17, 5) has the same key as the stored (17, 0).
  EXPECT_FALSE(unique.CanInsertRecord(kSession, Record(17, 5).data()));
  EXPECT_TRUE(unique.CanInsertRecord(kSession, Record(40, 0).data()));
  // A non-unique index accepts the duplicate key 17.
  EXPECT_TRUE(plain.CanInsertRecord(kSession, Record(17, 0).data()));
  // An update that keeps its key does not collide with itself; one that takes another
  // record's key does.
  EXPECT_TRUE(unique.CanUpdateRecord(kSession, Record(17, 0).data(), Record(17, 9).data()));
  EXPECT_FALSE(unique.CanUpdateRecord(kSession, Record(17, 0).data(), Record(18, 0).data()));
}

TEST_F(EngineBTreeRecordIndex, RecordNumbersBothWays) {
  // The one column is descending, so larger values get lower record numbers.
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0, true)}, false, nullptr);
  index.CreateIndex(kSession);
  ExpectError([&] { index.GetRecordIDByRecNo(kSession, 1); }, 20074,
              "Cannot retrieve record from empty index - Native error: 20074");
  for (int i = 1; i <= 300; ++i) index.InsertRecord(kSession, Record(i, 0).data(), {i, 1});
  // Descending: record number n holds the value 301 - n.
  for (int recNo : {1, 2, 150, 299, 300}) {
    EXPECT_EQ(index.GetRecordIDByRecNo(kSession, recNo).PageNo, 301 - recNo);
    EXPECT_EQ(index.GetRecNoByRecordID(kSession, Record(301 - recNo, 0).data(), {301 - recNo, 1}),
              recNo);
  }
  // 300 entries, so 301 is past the count.
  ExpectError([&] { index.GetRecordIDByRecNo(kSession, 301); }, 20075,
              "Cannot set RecNo greater than RecordCount - Native error: 20075");
}

// One search case; only the first PartCount columns are compared, and B of the searched record is
// always 0.
struct TConditionCase {
  TVDBSearchCondition Condition;
  int Value;
  int PartCount;
  int ExpectedId;  // 0: none found
};

TEST_F(EngineBTreeRecordIndex, FindByConditionAndLeadingColumns) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0), FLayout.Column(1)}, false, nullptr);
  index.CreateIndex(kSession);
  // (A, B) -> id: (10,1)->1 (20,1)->2 (20,2)->3 (30,5)->4, plus filler to spread over pages.
  index.InsertRecord(kSession, Record(10, 1).data(), {1, 0});
  index.InsertRecord(kSession, Record(20, 1).data(), {2, 0});
  index.InsertRecord(kSession, Record(20, 2).data(), {3, 0});
  index.InsertRecord(kSession, Record(30, 5).data(), {4, 0});
  for (int i = 0; i < 200; ++i)
    index.InsertRecord(kSession, Record(1000 + i, 0).data(), {100 + i, 0});
  // Worked cases: scEqual 20 finds (20,1), the first equal entry, id 2; scGreaterEqual 21 skips to
  // (30,5), id 4; scLowerEqual 20 finds the last A=20 entry, (20,2), id 3; scLowerEqual 5000 finds
  // the last filler, 1199, id 299; scGreater 2000 finds nothing, since fillers stop at 1199.
  const TConditionCase cases[] = {
      {scEqual, 20, 1, 2},          {scEqual, 25, 1, 0},        {scGreaterEqual, 20, 1, 2},
      {scGreaterEqual, 21, 1, 4},   {scGreater, 20, 1, 4},      {scLowerEqual, 20, 1, 3},
      {scLower, 20, 1, 1},          {scLower, 10, 1, 0},        {scGreater, 2000, 1, 0},
      {scLowerEqual, 5000, 1, 299}, {scGreaterEqual, -5, 1, 1},
  };
  for (const auto& c : cases) {
    TVDBKeyPath position;
    const bool found =
        index.FindRecord(kSession, c.Condition, Record(c.Value, 0).data(), c.PartCount, position);
    EXPECT_EQ(found, c.ExpectedId != 0) << "condition " << int(c.Condition) << " value " << c.Value;
    // The position is read only when both the search and the case agree that an entry was found.
    if (found && c.ExpectedId != 0) {
      EXPECT_EQ(index.RecordIDAt(kSession, position).PageNo, c.ExpectedId)
          << "condition " << int(c.Condition) << " value " << c.Value;
    }
  }
  // Both columns: (20, 2) exactly.
  TVDBKeyPath position;
  // With part count -1 the match is exactly (20, 2), so B is compared as well.
  ASSERT_TRUE(index.FindRecord(kSession, scEqual, Record(20, 2).data(), -1, position));
  EXPECT_EQ(index.RecordIDAt(kSession, position).PageNo, 3);
}

TEST_F(EngineBTreeRecordIndex, EmptyKeepsTheRootAndDropFreesEverything) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0)}, false, nullptr);
  const int32_t root = index.CreateIndex(kSession);
  for (int i = 0; i < 500; ++i) index.InsertRecord(kSession, Record(i, 0).data(), {i, 0});
  ASSERT_GT(FStore.LivePageCount(), 10u);
  // EmptyIndex frees every page but the root, keeps the root's number, and leaves the index usable
  // for new inserts.
  index.EmptyIndex(kSession);
  EXPECT_EQ(index.RootPageNo(), root);
  EXPECT_EQ(FStore.LivePageCount(), 1u);
  EXPECT_EQ(index.Tree().GetEntryCount(kSession), 0);
  index.InsertRecord(kSession, Record(7, 0).data(), {7, 0});
  EXPECT_EQ(index.GetRecordIDByRecNo(kSession, 1).PageNo, 7);
  // DropIndex frees the root too and sets the root number to -1, so later inserts are refused with
  // error 20022.
  index.DropIndex(kSession);
  EXPECT_EQ(FStore.LivePageCount(), 0u);
  EXPECT_EQ(index.RootPageNo(), -1);
  ExpectError(
      [&] {
        index.InsertRecord(kSession, Record(1, 0).data(), {1, 0});
      },
      20022, "Index error: invalid page number - Native error: 20022");
  // Every page fetched was given back to the store, the failed insert's included.
  EXPECT_EQ(FStore.UsesHeld(), 0);
}

// A default TVDBKeyPath points at no entry, and both stepping from it and reading through it are
// refused.
TEST_F(EngineBTreeRecordIndex, UnsetPositionsAreRefused) {
  TVDBBTreeRecordIndex index(FStore, {FLayout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  TVDBKeyPath position;
  ExpectError([&] { index.Tree().GetNextPosition(kSession, position); }, 20021,
              "Index error: invalid position - Native error: 20021");
  ExpectError([&] { index.RecordIDAt(kSession, position); }, 20021,
              "Index error: invalid position - Native error: 20021");
}

}  // namespace
}  // namespace vdb::test
