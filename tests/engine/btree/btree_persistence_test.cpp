// Trees on the page cache of a real database file: they survive commits, eviction of their
// pages from the cache, encryption, rollback of uncommitted changes, read failures in the
// middle of a change, and closing and reopening the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/btree/cached_page_store.h"
#include "engine/btree/page_index.h"
#include "engine/btree/record_index.h"
#include "engine/file/disk_page_manager.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"
#include "test_records.h"

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;

class EngineBTreePersistence : public TempDirTest {
 protected:
  EngineBTreePersistence() : FLayout(std::vector<TTestField>{{bftSignedInt32}}) {}

  std::vector<uint8_t> Record(int value) const {
    std::vector<uint8_t> r = FLayout.NewRecord();
    FLayout.SetInt(r, 0, value);
    return r;
  }

  void Open(TVDBDiskPageManager& manager, const std::string& name, const TVDBPassword& password) {
    bool readOnly = false, repair = false, multiUser = false;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    ASSERT_FALSE(repair);
  }

  // Inserts or deletes at random against the model; commits every `commitEvery` changes.
  void Churn(TVDBPageManager& manager, TVDBBTreeRecordIndex& index, int steps, int commitEvery,
             uint32_t seed, bool commitAtEnd = true) {
    std::mt19937 rng(seed);
    for (int step = 1; step <= steps; ++step) {
      if (FModel.empty() || rng() % 3 != 0) {
        const int value = static_cast<int>(rng() % 5000);
        const TVDBPageItemID id{FNextId / 100 + 1, static_cast<uint16_t>(FNextId % 100)};
        ++FNextId;
        index.InsertRecord(kSession, Record(value).data(), id);
        FModel.emplace(std::make_pair(value, id), 0);
      } else {
        auto it = std::next(FModel.begin(), static_cast<long>(rng() % FModel.size()));
        index.DeleteRecord(kSession, Record(it->first.first).data(), it->first.second);
        FModel.erase(it);
      }
      if (step % commitEvery == 0) manager.ApplyChanges(kSession);
    }
    if (commitAtEnd) manager.ApplyChanges(kSession);
  }

  void ExpectMatchesModel(TVDBBTreeRecordIndex& index) {
    std::string error;
    ASSERT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
    TVDBKeyPath position;
    bool more = index.Tree().GetFirstPosition(kSession, position);
    for (const auto& entry : FModel) {
      ASSERT_TRUE(more);
      ASSERT_EQ(index.RecordIDAt(kSession, position), entry.first.second);
      more = index.Tree().GetNextPosition(kSession, position);
    }
    ASSERT_FALSE(more);
  }

  TTestRecordLayout FLayout;
  // (value, record id) in index order.
  std::map<std::pair<int, TVDBPageItemID>, int> FModel;
  int32_t FNextId = 0;
};

TEST_F(EngineBTreePersistence, TreesSurviveCommitEvictionAndReopening) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    FModel.clear();
    const std::string name = File(encrypted ? "encrypted.vik" : "plain.vik");
    const TVDBPassword password =
        encrypted ? TVDBPassword{"secret", craRijndael_256} : TVDBPassword{};
    int32_t indexRoot = -1, pagesRoot = -1;
    {
      TVDBDiskPageManager manager;
      manager.CreateAndOpenDatabase(name, password);
      // A handful of clean pages: tree pages are evicted and read back from the file all the
      // time.
      manager.SetCacheCapacity(6);
      TVDBCachedIndexPageStore store(manager, manager.PageDataSize());
      TVDBBTreeRecordIndex index(store, {FLayout.Column(0)}, false, nullptr);
      TVDBBTreeRecordPageIndex pages(store, 30);
      indexRoot = index.CreateIndex(kSession);
      pagesRoot = pages.CreateIndex(kSession);
      manager.ApplyChanges(kSession);
      Churn(manager, index, encrypted ? 6000 : 20000, 500, 1);
      for (int32_t page = 100; page < 1100; ++page) pages.AddRecord(kSession, page, page % 30 + 1);
      manager.ApplyChanges(kSession);
      ExpectMatchesModel(index);
      EXPECT_EQ(index.RootPageNo(), indexRoot);
      manager.CloseDatabase();
    }
    {
      TVDBDiskPageManager manager;
      Open(manager, name, password);
      manager.SetCacheCapacity(6);
      TVDBCachedIndexPageStore store(manager, manager.PageDataSize());
      TVDBBTreeRecordIndex index(store, {FLayout.Column(0)}, false, nullptr);
      TVDBBTreeRecordPageIndex pages(store, 30);
      index.OpenIndex(indexRoot);
      pages.OpenIndex(pagesRoot);
      ExpectMatchesModel(index);
      EXPECT_EQ(pages.GetPageNumber(kSession, 777), 777 % 30 + 1);
      int64_t sum = 0;
      for (int32_t page = 100; page < 1100; ++page) sum += page % 30 + 1;
      EXPECT_TRUE(pages.Validate(kSession, sum));
      // Keep changing the reopened trees, then read them once more from a fresh open.
      Churn(manager, index, 3000, 250, 2);
      pages.EmptyIndex(kSession);
      manager.ApplyChanges(kSession);
      manager.CloseDatabase();
    }
    TVDBDiskPageManager manager;
    Open(manager, name, password);
    TVDBCachedIndexPageStore store(manager, manager.PageDataSize());
    TVDBBTreeRecordIndex index(store, {FLayout.Column(0)}, false, nullptr);
    TVDBBTreeRecordPageIndex pages(store, 30);
    index.OpenIndex(indexRoot);
    pages.OpenIndex(pagesRoot);
    ExpectMatchesModel(index);
    EXPECT_EQ(pages.Tree().GetEntryCount(kSession), 0);
    manager.CloseDatabase();
  }
}

TEST_F(EngineBTreePersistence, RolledBackChangesLeaveTheCommittedTree) {
  const std::string name = File("rollback.vik");
  TVDBDiskPageManager manager;
  manager.CreateAndOpenDatabase(name, {});
  manager.SetCacheCapacity(20);
  TVDBCachedIndexPageStore store(manager, manager.PageDataSize());
  TVDBBTreeRecordIndex index(store, {FLayout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  Churn(manager, index, 8000, 8000, 3);
  const auto committed = FModel;
  const int32_t pageCount = manager.GetPageCount();
  // Many splits and merges, none of them committed.
  for (int i = 0; i < 6000; ++i)
    index.InsertRecord(kSession, Record(i % 700).data(), {100000 + i, 0});
  for (auto it = FModel.begin(); it != FModel.end(); ++it)
    if (it->first.first % 2 == 0)
      index.DeleteRecord(kSession, Record(it->first.first).data(), it->first.second);
  manager.CancelChanges(kSession);
  FModel = committed;
  ExpectMatchesModel(index);
  // The pages the rolled-back changes allocated went back: new splits reuse them.
  Churn(manager, index, 500, 500, 4);
  EXPECT_LE(manager.GetPageCount(), pageCount + 8);
  ExpectMatchesModel(index);
  manager.CloseDatabase();
}

TEST_F(EngineBTreePersistence, ReadFailureMidChangeIsUndoneByRollback) {
  TFaultFileSystem files;
  const std::string name = File("faults.vik");
  TVDBDiskPageManager manager(&files);
  manager.CreateAndOpenDatabase(name, {});
  manager.SetCacheCapacity(4);
  TVDBCachedIndexPageStore store(manager, manager.PageDataSize());
  TVDBBTreeRecordIndex index(store, {FLayout.Column(0)}, false, nullptr);
  index.CreateIndex(kSession);
  Churn(manager, index, 30000, 30000, 5);
  const auto committed = FModel;
  // Each run changes leaves all over a tree of about a hundred leaves through a four-page
  // cache, so it reads far more than 36 pages: from the n-th read on every read fails (a single
  // failed read is retried by the file layer), which stops the run in the middle of a change,
  // and rolling the session back must leave the committed tree.
  for (uint64_t n = 1; n <= 36; n += 5) {
    SCOPED_TRACE(n);
    files.FailAt(TFaultKind::Read, n, true);
    EXPECT_THROW(Churn(manager, index, 400, 1000000, static_cast<uint32_t>(n), false),
                 EVDBException);
    files.FailAt(TFaultKind::Read, 0);
    manager.CancelChanges(kSession);
    FModel = committed;
    ExpectMatchesModel(index);
  }
  manager.CloseDatabase();
}

}  // namespace
}  // namespace vdb::test
