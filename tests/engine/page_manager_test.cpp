// The page cache over an in-memory page store: sessions, isolation, commit, rollback, eviction
// and the error texts callers rely on.
#include "engine/cache/page_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "engine/base/exception.h"
#include "engine/cache/sorted_page_list.h"
#include "support/error_of.h"

namespace vdb {
namespace {

// Length of every buffer the store allocates; every image in Disk is exactly this long.
constexpr int kPageSize = 256;

// Pages live in a map; allocation takes the lowest free number. Counts reads and writes and
// can fail the N-th write.
class TMemoryPageStore : public TVDBPageManager {
 public:
  // Stored page images by number; only InternalWritePage adds entries, so a page allocated but
  // never written has none.
  std::map<int32_t, std::vector<uint8_t>> Disk;
  std::set<int32_t> Free;
  // Next number to hand out when Free is empty; it is also the reported page count, so reused
  // numbers do not grow it.
  int32_t Next = 0;
  int Reads = 0;
  int Writes = 0;
  int Flushes = 0;
  int FailWriteAt = 0;  // 1 = the next write fails

  int32_t GetPageCount() override { return Next; }

  std::string TextOf(int32_t pageNo) {
    const std::vector<uint8_t>& bytes = Disk.at(pageNo);
    // The eight bytes at offset 40 of the stored image; tests compare them with text written
    // through Data(), so they match what TextOf reads from a cached page.
    return std::string(bytes.begin() + 40, bytes.begin() + 48);
  }

 protected:
  void InternalAddPage(TVDBPage& aPage) override {
    int32_t pageNo = Next;
    if (!Free.empty()) {
      // std::set is ordered, so begin() is the lowest freed number.
      pageNo = *Free.begin();
      Free.erase(Free.begin());
    } else {
      ++Next;
    }
    aPage.SetPageNo(pageNo);
    // Nothing reaches Disk here; the page exists on the store only once it is written.
    aPage.AllocateBuffer(kPageSize);
    aPage.InitPage();
  }
  void InternalRemovePage(int32_t PageNo) override {
    auto it = Disk.find(PageNo);
    // Marks the stored image freed so that a later read sees format::kPageStateFreed; a page that
    // was never written only goes back to Free.
    if (it != Disk.end()) PutI32(it->second.data() + format::kPgState, format::kPageStateFreed);
    Free.insert(PageNo);
  }
  bool InternalReadPage(TVDBPage& aPage) override {
    // Counts every attempt, misses included; the eviction tests measure cache hits through this
    // counter.
    ++Reads;
    const auto it = Disk.find(aPage.PageNo());
    // Returning false makes the manager raise its "Error reading database file page" message.
    if (it == Disk.end()) return false;
    aPage.AllocateBuffer(kPageSize);
    std::copy(it->second.begin(), it->second.end(), aPage.Buffer());
    aPage.SetReloaded(true);
    return true;
  }
  void InternalWritePage(TVDBPage& aPage) override {
    // Counts down once per write and throws on the write that reaches zero, before that write is
    // stored or counted; with 2, the first write goes through and the second fails.
    if (FailWriteAt > 0 && --FailWriteAt == 0) throw EVDBException("disk full", 1);
    ++Writes;
    // Bumps the page's State before the copy, so the stored image carries the new value.
    aPage.SetState(aPage.State() + 1);
    Disk[aPage.PageNo()].assign(aPage.Buffer(), aPage.Buffer() + aPage.BufferSize());
  }
  // Only counted; a Commit with a true flag is expected to call this once.
  void FlushBuffers() override { ++Flushes; }
};

// Copies exactly eight bytes, so the text must be at least that long, and marks the page dirty so
// that the session's commit writes it.
void SetText(TVDBPage* page, const char* text) {
  std::copy(text, text + 8, page->Data());
  page->SetDirty();
}

std::string TextOf(const TVDBPage* page) { return std::string(page->Data(), page->Data() + 8); }

using test::ErrorOf;

class EnginePageCache : public ::testing::Test {
 protected:
  // Commits `count` pages of type 10 holding "page0000", "page0001", ... in session 1.
  std::vector<int32_t> MakePages(int count) {
    std::vector<int32_t> pages;
    for (int i = 0; i < count; ++i) {
      // The ref releases the page at the end of each pass, since ApplyChanges refuses pages still
      // held. On a fresh store the numbers come out 0, 1, 2, and so on.
      TVDBPageRef page(&Store, Store.AddPage(1, 10));
      char text[16];
      std::snprintf(text, sizeof text, "page%04d", i);
      SetText(page.get(), text);
      pages.push_back(page->PageNo());
    }
    Store.ApplyChanges(1);
    return pages;
  }

  TMemoryPageStore Store;
};

TEST_F(EnginePageCache, ReportsInvalidRequests) {
  MakePages(1);
  struct {
    const char* name;
    std::function<void()> action;
    std::string expected;
  } cases[] = {
      {"session -1", [&] { Store.GetPage(-1, 0); }, "Invalid Session ID"},
      {"missing page", [&] { Store.GetPage(1, 7, false, 10); },
       "Error reading database file page. Page No: 7, type 10"},
      {"wrong type", [&] { Store.GetPage(1, 0, false, 6); },
       "Invalid page type. Possible data corruption. Expecting type 6, but found 10"},
      {"add in session -1", [&] { Store.AddPage(-1, 10); }, "Invalid Session ID"},
  };
  // ErrorOf runs the action and yields the exception text, which must match word for word.
  for (auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.expected) << c.name;
  // Type 255 accepts any page.
  TVDBPageRef any(&Store, Store.GetPage(1, 0, false, format::kAnyPageType));
  EXPECT_EQ(any->PageType(), 10);
}

TEST_F(EnginePageCache, PageInUseBelongsToOneSession) {
  MakePages(1);
  TVDBPageRef held(&Store, Store.GetPage(1, 0));
  // Session 1 holds the page, so session 2 cannot take it, even for reading.
  EXPECT_EQ(ErrorOf([&] { Store.GetPage(2, 0); }), "Page is used by other session");
  held.Release();
  TVDBPageRef other(&Store, Store.GetPage(2, 0));
  EXPECT_EQ(other->SessionID(), 2);
}

TEST_F(EnginePageCache, ChangesStayInvisibleToOtherSessionsUntilCommit) {
  MakePages(1);
  {
    TVDBPageRef page(&Store, Store.GetPage(1, 0));
    SetText(page.get(), "changed!");
  }
  // After release the change waits in session 1's dirty set, still unwritten.
  EXPECT_EQ(Store.DirtyPageCount(1), 1u);
  {
    TVDBPageRef seen(&Store, Store.GetPage(2, 0));
    // Session 2 still gets the last committed image.
    EXPECT_EQ(TextOf(seen.get()), "page0000");
  }
  {
    TVDBPageRef own(&Store, Store.GetPage(1, 0));
    EXPECT_EQ(TextOf(own.get()), "changed!");
  }
  Store.ApplyChanges(1);
  EXPECT_EQ(Store.TextOf(0), "changed!");
  TVDBPageRef after(&Store, Store.GetPage(2, 0));
  EXPECT_EQ(TextOf(after.get()), "changed!");
}

TEST_F(EnginePageCache, RollbackGivesAllocatedPagesBack) {
  MakePages(2);
  // Baseline after MakePages; the new pages below must never be written.
  const int writes = Store.Writes;
  const int32_t a = TVDBPageRef(&Store, Store.AddPage(1, 10))->PageNo();
  const int32_t b = TVDBPageRef(&Store, Store.AddPage(1, 10))->PageNo();
  EXPECT_EQ(Store.Free.count(a), 0u);
  Store.CancelChanges(1);
  // Both new numbers go back through InternalRemovePage with no Disk entry, since they were never
  // written.
  EXPECT_EQ(Store.Free, (std::set<int32_t>{a, b}));
  EXPECT_EQ(Store.DirtyPageCount(1), 0u);
  // Nothing is left to commit, so no write happens.
  Store.ApplyChanges(1);
  EXPECT_EQ(Store.Writes, writes);
  // The next allocation reuses a returned number instead of growing the store.
  const int32_t again = TVDBPageRef(&Store, Store.AddPage(1, 10))->PageNo();
  EXPECT_TRUE(again == a || again == b);
  // Two committed pages plus a and b make 4, and reuse keeps the count there.
  EXPECT_EQ(Store.GetPageCount(), 4);
}

TEST_F(EnginePageCache, RemovedPageIsReadableUntilCommitThenFreed) {
  const std::vector<int32_t> pages = MakePages(2);
  // Removal is deferred: session 1 can still read the page until commit.
  Store.RemovePage(1, pages[1]);
  {
    TVDBPageRef page(&Store, Store.GetPage(1, pages[1]));
    EXPECT_EQ(TextOf(page.get()), "page0001");
  }
  Store.ApplyChanges(1);
  EXPECT_EQ(Store.Free.count(pages[1]), 1u);
  TVDBPageRef freed(&Store, Store.GetPage(1, pages[1]));
  // The freed page can still be fetched; InternalRemovePage rewrote its stored state.
  EXPECT_EQ(freed->State(), format::kPageStateFreed);
}

TEST_F(EnginePageCache, CommitWithPageInUseWritesNothing) {
  const std::vector<int32_t> pages = MakePages(2);
  const int writes = Store.Writes;
  // A changed page still held, a read page still held, a new page still held.
  struct {
    const char* name;
    std::function<TVDBPage*()> take;
  } cases[] = {
      {"changed page",
       [&] {
         TVDBPage* page = Store.GetPage(1, pages[0]);
         SetText(page, "changed!");
         return page;
       }},
      {"read page", [&] { return Store.GetPage(1, pages[1]); }},
      {"new page", [&] { return Store.AddPage(1, 10); }},
  };
  for (auto& c : cases) {
    TVDBPage* page = c.take();
    // Also queues a removal, so the test can check that a refused commit frees nothing; in the
    // "read page" case the removed page is the one held.
    Store.RemovePage(1, pages[1]);
    EXPECT_EQ(ErrorOf([&] { Store.ApplyChanges(1); }), "Some session pages not released") << c.name;
    EXPECT_EQ(Store.Writes, writes) << c.name;
    EXPECT_EQ(Store.Free.count(pages[1]), 0u) << c.name;
    // Hands the page back and discards the session's changes, so the next case starts clean.
    Store.PutPage(page);
    Store.CancelChanges(1);
  }
}

TEST_F(EnginePageCache, EvictsLeastRecentlyUsedCleanPages) {
  const std::vector<int32_t> pages = MakePages(30);
  Store.SetCacheCapacity(10);
  // Empties the shared cache, so every read below goes to the store.
  Store.FreeCache();
  // Reading 30 pages in order with room for 10 leaves pages 20..29 cached, with 20 the least
  // recently used.
  for (const int32_t pageNo : pages) TVDBPageRef(&Store, Store.GetPage(1, pageNo));
  EXPECT_EQ(Store.SharedPageCount(), 10u);
  // Touch the oldest survivor so that it becomes the most recent, then read one more page.
  TVDBPageRef(&Store, Store.GetPage(1, pages[20]));
  int reads = Store.Reads;
  TVDBPageRef(&Store, Store.GetPage(1, pages[0]));
  EXPECT_EQ(Store.Reads, reads + 1) << "page 0 was evicted and is read again";
  reads = Store.Reads;
  TVDBPageRef(&Store, Store.GetPage(1, pages[20]));
  EXPECT_EQ(Store.Reads, reads) << "page 20 was touched last and stays cached";
  TVDBPageRef(&Store, Store.GetPage(1, pages[21]));
  EXPECT_EQ(Store.Reads, reads + 1) << "page 21 was the least recently used and went first";
}

TEST_F(EnginePageCache, NeverEvictsDirtyPages) {
  const std::vector<int32_t> pages = MakePages(20);
  Store.SetCacheCapacity(4);
  // All 20 pages end up dirty in session 1, five times the capacity of 4.
  for (const int32_t pageNo : pages) {
    TVDBPageRef page(&Store, Store.GetPage(1, pageNo));
    SetText(page.get(), "rewrite!");
  }
  // Reading other pages pushes clean pages out, never the changed ones.
  for (int i = 0; i < 3; ++i) {
    // Session 2 reads the committed images three times over, forcing repeated evictions.
    for (const int32_t pageNo : pages) TVDBPageRef(&Store, Store.GetPage(2, pageNo));
  }
  EXPECT_EQ(Store.DirtyPageCount(1), 20u);
  // 20 dirty pages alongside at most 4 shared ones show that dirty pages are kept apart from the
  // capped shared cache.
  EXPECT_LE(Store.SharedPageCount(), 4u);
  Store.ApplyChanges(1);
  for (const int32_t pageNo : pages) EXPECT_EQ(Store.TextOf(pageNo), "rewrite!");
}

TEST_F(EnginePageCache, TransactionsOfASession) {
  MakePages(1);
  EXPECT_EQ(ErrorOf([&] { Store.Commit(1, false); }),
            "Database is not within a transaction. Cannot perform operation");
  EXPECT_EQ(ErrorOf([&] { Store.Rollback(1); }),
            "Database is not within a transaction. Cannot perform operation");
  Store.StartTransaction(1);
  EXPECT_EQ(ErrorOf([&] { Store.StartTransaction(1); }),
            "Database is already within a transaction");
  {
    TVDBPageRef page(&Store, Store.GetPage(1, 0));
    SetText(page.get(), "in trans");
  }
  // Inside a transaction AutoCommit leaves the change unwritten.
  Store.AutoCommit(1);
  EXPECT_EQ(Store.TextOf(0), "page0000") << "no autocommit inside a transaction";
  // Writes the change and, with the true flag, flushes once, ending the transaction.
  Store.Commit(1, true);
  EXPECT_EQ(Store.TextOf(0), "in trans");
  EXPECT_EQ(Store.Flushes, 1);
  EXPECT_FALSE(Store.InTransaction(1));

  Store.StartTransaction(1);
  {
    TVDBPageRef page(&Store, Store.GetPage(1, 0));
    SetText(page.get(), "rolled!!");
  }
  // Rollback discards the uncommitted text and keeps the committed one.
  Store.Rollback(1);
  TVDBPageRef page(&Store, Store.GetPage(1, 0));
  EXPECT_EQ(TextOf(page.get()), "in trans");
  // Released before the next block, which takes the same page again.
  page.Release();
  // Outside a transaction every change is committed at once.
  {
    TVDBPageRef again(&Store, Store.GetPage(1, 0));
    SetText(again.get(), "autocomm");
  }
  Store.AutoCommit(1);
  EXPECT_EQ(Store.TextOf(0), "autocomm");
}

TEST_F(EnginePageCache, FailedCommitForgetsTheSessionsChanges) {
  const std::vector<int32_t> pages = MakePages(3);
  for (const int32_t pageNo : pages) {
    TVDBPageRef page(&Store, Store.GetPage(1, pageNo));
    SetText(page.get(), "lost....");
  }
  // Three pages are due for writing: the first write succeeds, the second throws and the third
  // never happens.
  Store.FailWriteAt = 2;
  EXPECT_EQ(ErrorOf([&] { Store.ApplyChanges(1); }), "disk full");
  EXPECT_FALSE(Store.HasChanges(1));
  // The page written before the failure is not served from the cache: the store decides what
  // the file holds (the commit journal restores it on disk).
  Store.Disk[pages[0]] = Store.Disk[pages[1]];
  TVDBPageRef page(&Store, Store.GetPage(1, pages[0]));
  EXPECT_EQ(TextOf(page.get()), "page0001");
}

TEST_F(EnginePageCache, CancelRefusesPagesInUse) {
  MakePages(1);
  TVDBPageRef page(&Store, Store.GetPage(1, 0));
  SetText(page.get(), "held....");
  // A held page cannot be discarded; after release the same call succeeds.
  EXPECT_EQ(ErrorOf([&] { Store.CancelChanges(1); }), "Cannot remove used page");
  page.Release();
  Store.CancelChanges(1);
  EXPECT_EQ(Store.DirtyPageCount(1), 0u);
}

TEST_F(EnginePageCache, FreeCacheRefusesUncommittedPages) {
  MakePages(1);
  {
    TVDBPageRef page(&Store, Store.GetPage(1, 0));
    SetText(page.get(), "pending!");
  }
  // Session 1 has a pending change, so the shared cache cannot be emptied.
  EXPECT_EQ(ErrorOf([&] { Store.FreeCache(); }), "Cannot free non-commited pages");
  Store.ApplyChanges(1);
  Store.FreeCache();
  EXPECT_EQ(Store.SharedPageCount(), 0u);
}

// Searches remember where they found a page; inserts and deletes move pages to other
// positions, and a search must still find exactly the page asked for (or none).
TEST(EnginePageCacheSortedList, FindsTheRightPageAfterPositionsMove) {
  TVDBSortedPageList list;
  std::set<int32_t> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 4000; ++step) {
    // Page numbers that share their low bits, so that they compete for the same remembered slot.
    const auto pageNo = static_cast<int32_t>((rng() % 40) * 32 + (rng() % 3));
    switch (rng() % 3) {
      case 0:
        // The model decides the action: insert only new numbers and delete only present ones, so
        // the list never sees a duplicate or a missing key.
        if (model.insert(pageNo).second) list.Insert(std::make_unique<TVDBPage>(pageNo));
        break;
      case 1:
        // Delete returns the removed page, which must be the one asked for.
        if (model.erase(pageNo) != 0) EXPECT_EQ(list.Delete(pageNo)->PageNo(), pageNo);
        break;
      default:
        break;
    }
    const auto probe = static_cast<int32_t>((rng() % 40) * 32 + (rng() % 3));
    // Every step probes, hit or miss, and checks the list against the model.
    const TVDBPage* found = list.Find(probe);
    ASSERT_EQ(found != nullptr, model.count(probe) != 0) << probe;
    if (found) ASSERT_EQ(found->PageNo(), probe);
  }
  ASSERT_EQ(list.Count(), model.size());
}

TEST(EnginePageCacheSortedList, KeepsPageOrderAndLRUOrder) {
  TVDBSortedPageList list;
  // Pages are inserted out of order, and At() must still return them by page number.
  for (const int32_t pageNo : {5, 1, 9, 3}) list.Insert(std::make_unique<TVDBPage>(pageNo));
  std::vector<int32_t> order;
  for (size_t i = 0; i < list.Count(); ++i) order.push_back(list.At(i)->PageNo());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 9}));
  // LRU order starts as the insertion order 5, 1, 9, 3, and UpdateLRU moves 5 to the most recent
  // end.
  list.UpdateLRU(5);
  std::vector<int32_t> lru;
  // FirstByLRU and NextByLRU return list indexes, and a negative value marks the end.
  for (int i = list.FirstByLRU(); i >= 0; i = list.NextByLRU(i)) {
    lru.push_back(list.At(static_cast<size_t>(i))->PageNo());
  }
  EXPECT_EQ(lru, (std::vector<int32_t>{1, 9, 3, 5}));
  EXPECT_EQ(ErrorOf([&] { list.Delete(4); }),
            "TSortedPageList.Delete - element not found, key = 4, itemCount = 4");
  EXPECT_EQ(ErrorOf([&] { list.UpdateLRU(4); }), "Page not found");
  // Clear removes every page, so the next Delete reports an empty list.
  list.Clear();
  EXPECT_EQ(ErrorOf([&] { list.Delete(1); }), "TSortedPageList.Delete - no elements in array!");
}

}  // namespace
}  // namespace vdb
