// Edge cases of the B+-tree on 4096-byte pages: fill of pages under ascending inserts,
// duplicate keys, shrinking back to the root, cut wide-string keys and NULL ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "engine/btree/record_index.h"
#include "memory_index_store.h"
#include "test_records.h"

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;
// 4056 data bytes per page, the size behind the fill counts worked out below.
constexpr int kDataSize = 4096 - 40;

// Records kept in memory by id, read back for ties between cut keys.
class TRecordTable : public TVDBRecordReader {
 public:
  void Put(const TVDBPageItemID& id, std::vector<uint8_t> record) {
    FRecords[id] = std::move(record);
  }
  const std::vector<uint8_t>& Get(const TVDBPageItemID& id) const { return FRecords.at(id); }
  void ReadRecord(int32_t, const TVDBPageItemID& id, std::vector<uint8_t>& buffer) override {
    ++Reads;
    // at() throws for an id that was never Put.
    buffer = FRecords.at(id);
  }
  int Reads = 0;

 private:
  std::map<TVDBPageItemID, std::vector<uint8_t>> FRecords;
};

// Entry counts of every page of each level, left to right, read along the level links.
std::vector<std::vector<int>> LevelFill(TMemoryIndexPageStore& store, int32_t root, int keySize,
                                        int refSize) {
  std::vector<std::vector<int>> levels;
  int32_t first = root;
  while (first >= 0) {
    std::vector<int> counts;
    int32_t next = -1;
    bool leaf = true;
    for (int32_t p = first; p >= 0;) {
      TVDBBTreePage page(store.RawData(p), store.PageDataSize(), keySize, refSize);
      counts.push_back(page.EntryCount());
      // The next level down starts at child 0 of this level's leftmost page.
      if (p == first && !page.IsLeaf()) next = page.ChildPageNo(0);
      leaf = page.IsLeaf();
      p = page.RightPageNo();
    }
    levels.push_back(counts);
    // The walk stops after the leaf level.
    first = leaf ? -1 : next;
  }
  return levels;
}

TEST(EngineBTreeEdge, AscendingInsertsLeaveEveryPageButTheLastHalfFull) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt32}});
  TMemoryIndexPageStore store(kDataSize);
  TVDBBTreeRecordIndex index(store, {layout.Column(0)}, true, nullptr);
  const int32_t root = index.CreateIndex(kSession);
  std::vector<uint8_t> record = layout.NewRecord();
  for (int i = 0; i < 100000; ++i) {
    layout.SetInt(record, 0, i);
    // Record ids run 50 items per page, starting at page 10.
    index.InsertRecord(kSession, record.data(), {i / 50 + 10, static_cast<uint16_t>(i % 50)});
  }
  EXPECT_EQ(index.RootPageNo(), root);
  // Leaf entries are 5 + 6 bytes: 367 fit, a split keeps 184. Node entries are 5 + 4 bytes:
  // 448 fit, a split keeps 224.
  const auto levels = LevelFill(store, root, 5, 6);
  ASSERT_EQ(levels.size(), 3u);
  // 100000 keys make 543 leaves of 184 plus one of 88, that is 544 leaves; nodes take 224 of them
  // and then 320, which fits the last node, so the root has 2 entries.
  EXPECT_EQ(levels[0], std::vector<int>{2});
  for (size_t level = 1; level < levels.size(); ++level) {
    // The deepest level holds leaves and splits at 184; the levels above hold nodes and split at
    // 224.
    const int half = level + 1 == levels.size() ? 184 : 224;
    const auto& counts = levels[level];
    for (size_t i = 0; i + 1 < counts.size(); ++i)
      ASSERT_EQ(counts[i], half) << "level " << level << " page " << i;
    EXPECT_GE(counts.back(), 1);
    // The last page of a level is never split, so it may hold up to twice the half count.
    EXPECT_LE(counts.back(), 2 * half);
  }
  std::string error;
  EXPECT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
}

TEST(EngineBTreeEdge, DuplicateKeysAreOrderedByRecordId) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt16}});
  TMemoryIndexPageStore store(kDataSize);
  TVDBBTreeRecordIndex index(store, {layout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  std::vector<TVDBPageItemID> ids;
  for (int i = 0; i < 3000; ++i)
    ids.push_back({i % 97 - 3, static_cast<uint16_t>(i * 7919 % 65536)});
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  std::vector<uint8_t> record = layout.NewRecord();
  layout.SetInt(record, 0, 42);
  for (const auto& id : ids) index.InsertRecord(kSession, record.data(), id);
  std::sort(ids.begin(), ids.end());

  TVDBKeyPath position;
  ASSERT_TRUE(index.FindRecord(kSession, scEqual, record.data(), -1, position));
  for (size_t i = 0; i < ids.size(); ++i) {
    // The walk from the first equal key returns the ids in sorted order, and GetNextPosition
    // reports false only after the last one.
    ASSERT_EQ(index.RecordIDAt(kSession, position), ids[i]) << i;
    ASSERT_EQ(index.Tree().GetNextPosition(kSession, position), i + 1 < ids.size());
  }
  // Record numbers count from 1, so ids[1234] is record 1235.
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, record.data(), ids[1234]), 1235);
  // A non-unique index accepts any number of equal keys.
  EXPECT_TRUE(index.CanInsertRecord(kSession, record.data()));
}

TEST(EngineBTreeEdge, DeletingEveryEntryShrinksToTheRootLeaf) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt32}});
  TMemoryIndexPageStore store(kDataSize);
  TVDBBTreeRecordIndex index(store, {layout.Column(0)}, false, nullptr);
  const int32_t root = index.CreateIndex(kSession);
  std::vector<int> values(60000);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), std::mt19937(11));
  std::vector<uint8_t> record = layout.NewRecord();
  for (int v : values) {
    layout.SetInt(record, 0, v * 3);
    index.InsertRecord(kSession, record.data(), {v, 0});
  }
  TVDBBTreeStats stats;
  std::string error;
  ASSERT_TRUE(index.Tree().CheckIntegrity(kSession, &error, &stats)) << error;
  ASSERT_GE(stats.Depth, 2);  // the root has split
  // Deleting in a different order than inserting exercises merges across the whole tree.
  std::shuffle(values.begin(), values.end(), std::mt19937(12));
  for (int v : values) {
    layout.SetInt(record, 0, v * 3);
    index.DeleteRecord(kSession, record.data(), {v, 0});
  }
  EXPECT_EQ(index.RootPageNo(), root);
  // Only the root page is still allocated, and it is an empty root leaf with no neighbours.
  EXPECT_EQ(store.LivePageCount(), 1u);
  TVDBBTreePage rootPage(store.RawData(root), kDataSize, 5, 6);
  EXPECT_TRUE(rootPage.IsRoot());
  EXPECT_TRUE(rootPage.IsLeaf());
  EXPECT_EQ(rootPage.EntryCount(), 0);
  EXPECT_EQ(rootPage.LeftPageNo(), -1);
  EXPECT_EQ(rootPage.RightPageNo(), -1);
  ASSERT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
}

TEST(EngineBTreeEdge, WideStringCutAtTwentyBytesIsOrderedByTheRecords) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftWideVarchar, 40}});
  TMemoryIndexPageStore store(kDataSize);
  TRecordTable table;
  TVDBBTreeRecordIndex index(store, {layout.Column(0, false, false, 20)}, false, &table);
  const int32_t root = index.CreateIndex(kSession);
  // The 20-byte cut gives a short key of 23 bytes, and the root page stores keys of that size.
  EXPECT_EQ(index.KeyRef().ShortKeySize(), 23);
  // Same first ten characters (20 bytes); the record ids run against the value order.
  const std::vector<std::u16string> values = {u"0123456789-d", u"0123456789-c", u"0123456789-b",
                                              u"0123456789-a", u"0123456789"};
  for (size_t i = 0; i < values.size(); ++i) {
    std::vector<uint8_t> record = layout.NewRecord();
    layout.SetWide(record, 0, values[i]);
    const TVDBPageItemID id{static_cast<int32_t>(i + 1), 0};
    table.Put(id, record);
    index.InsertRecord(kSession, record.data(), id);
  }
  // All five values are equal in their first 20 bytes, so the index had to read records to order
  // them.
  EXPECT_GT(table.Reads, 0);
  TVDBBTreePage rootPage(store.RawData(root), kDataSize, 23, 6);
  EXPECT_EQ(rootPage.StoredKeySize(), 23);
  std::vector<int32_t> order;
  TVDBKeyPath position;
  for (bool more = index.Tree().GetFirstPosition(kSession, position); more;
       more = index.Tree().GetNextPosition(kSession, position))
    order.push_back(index.RecordIDAt(kSession, position).PageNo);
  EXPECT_EQ(order, (std::vector<int32_t>{5, 4, 3, 2, 1}));
  // Finding and deleting a cut key goes through the records as well.
  const std::vector<uint8_t>& second = table.Get({3, 0});
  // Id 3 holds "0123456789-b", third in value order.
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, second.data(), {3, 0}), 3);
  index.DeleteRecord(kSession, second.data(), {3, 0});
  // With id 3 gone, id 2 ("0123456789-c") moves up from fourth to third.
  EXPECT_EQ(index.GetRecNoByRecordID(kSession, table.Get({2, 0}).data(), {2, 0}), 3);
}

TEST(EngineBTreeEdge, NullSortsFirstAscendingAndLastDescending) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt32}});
  for (bool descending : {false, true}) {
    TMemoryIndexPageStore store(kDataSize);
    TVDBBTreeRecordIndex index(store, {layout.Column(0, descending)}, false, nullptr);
    index.CreateIndex(kSession);
    std::vector<uint8_t> record = layout.NewRecord();
    layout.SetInt(record, 0, 5);
    index.InsertRecord(kSession, record.data(), {1, 0});
    layout.SetNull(record, 0);
    index.InsertRecord(kSession, record.data(), {2, 0});
    layout.SetInt(record, 0, -3);
    index.InsertRecord(kSession, record.data(), {3, 0});
    // Ascending order gives NULL (id 2), then -3 (id 3), then 5 (id 1). Descending reverses the
    // order of the values and puts NULL last.
    const std::vector<int32_t> expected =
        descending ? std::vector<int32_t>{1, 3, 2} : std::vector<int32_t>{2, 3, 1};
    for (int recNo = 1; recNo <= 3; ++recNo)
      EXPECT_EQ(index.GetRecordIDByRecNo(kSession, recNo).PageNo, expected[recNo - 1])
          << (descending ? "descending" : "ascending") << " record " << recNo;
  }
}

}  // namespace
}  // namespace vdb::test
