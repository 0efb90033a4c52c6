// Page indexes: amounts per page, refusal of full pages, removal at zero, the search for a
// page with room, and the BLOB page index's room test.
#include "engine/btree/page_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "engine/base/exception.h"
#include "memory_index_store.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;

TEST(EngineBTreePageIndex, AmountsAddUpAndZeroRemovesThePage) {
  TMemoryIndexPageStore store(4056);
  TVDBBTreeRecordPageIndex index(store, 10);
  index.CreateIndex(kSession);
  index.AddRecord(kSession, 40, 1);
  index.AddRecord(kSession, 40, 3);
  index.AddRecord(kSession, 12, 2);
  EXPECT_EQ(index.GetPageNumber(kSession, 40), 4);
  EXPECT_EQ(index.GetPageNumber(kSession, 12), 2);
  ExpectError([&] { index.AddRecord(kSession, 40, 7); }, 20106,
              "Cannot add data item to page. Page is full - Native error: 20106");
  EXPECT_EQ(index.GetPageNumber(kSession, 40), 4);
  index.DeleteRecord(kSession, 40, 0);
  EXPECT_EQ(index.GetPageNumber(kSession, 40), 0);
  index.SubtractFromPage(kSession, 12, 2);
  EXPECT_EQ(index.GetPageNumber(kSession, 12), 0);
  ExpectError([&] { index.SubtractFromPage(kSession, 12, 1); }, 20112,
              "Index error: page is empty - Native error: 20112");
  EXPECT_EQ(index.Tree().GetEntryCount(kSession), 0);
}

TEST(EngineBTreePageIndex, ManyPagesStayConsistent) {
  TMemoryIndexPageStore store(256);
  TVDBBTreeRecordPageIndex index(store, 50);
  index.CreateIndex(kSession);
  std::map<int32_t, int> model;
  std::mt19937 rng(3);
  for (int step = 0; step < 20000; ++step) {
    const int32_t page = static_cast<int32_t>(rng() % 3000) - 100;
    if (rng() % 3 == 0) {
      index.SetPageNumber(kSession, page, 0);
      model.erase(page);
    } else if (model[page] < 50) {
      index.AddRecord(kSession, page, 1);
      ++model[page];
    }
  }
  std::erase_if(model, [](const auto& e) { return e.second == 0; });
  int64_t sum = 0;
  int32_t pageNo = 0;
  int count = 0;
  auto it = model.begin();
  for (bool more = index.GetFirstRecordPage(kSession, &pageNo, &count); more;
       more = index.GetNextRecordPage(kSession, pageNo, &pageNo, &count), ++it) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(pageNo, it->first);
    ASSERT_EQ(count, it->second);
    sum += count;
  }
  EXPECT_EQ(it, model.end());
  EXPECT_TRUE(index.Validate(kSession, sum));
  EXPECT_FALSE(index.Validate(kSession, sum + 1));
  std::string error;
  EXPECT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
}

// Records arrive in runs on one page while other pages come and go around it, splitting and
// merging leaves: the entry of the page moves to other positions and leaves between two
// additions, and each addition must still change that page's number and no other.
TEST(EngineBTreePageIndex, RunsOnOnePageSurviveEntriesMovingAround) {
  TMemoryIndexPageStore store(128);
  TVDBBTreeRecordPageIndex index(store, 60);
  index.CreateIndex(kSession);
  std::map<int32_t, int> model;
  std::mt19937 rng(5);
  for (int step = 0; step < 3000; ++step) {
    const auto page = static_cast<int32_t>(rng() % 400);
    for (int run = static_cast<int>(rng() % 6); run > 0 && model[page] < 60; --run) {
      index.AddRecord(kSession, page, 1);
      ++model[page];
      // Another page listed or removed between two additions to this one.
      const auto other = static_cast<int32_t>(rng() % 400);
      if (other == page) continue;
      if (rng() % 2 == 0 && model[other] < 60) {
        index.AddRecord(kSession, other, 1);
        ++model[other];
      } else if (model[other] > 0) {
        index.SetPageNumber(kSession, other, 0);
        model[other] = 0;
      }
    }
    ASSERT_EQ(index.GetPageNumber(kSession, page), model[page]) << step;
  }
  for (const auto& [page, count] : model) ASSERT_EQ(index.GetPageNumber(kSession, page), count);
  std::string error;
  EXPECT_TRUE(index.Tree().CheckIntegrity(kSession, &error)) << error;
}

TEST(EngineBTreePageIndex, NewRecordsGoToTheLastOrFirstLeafOnly) {
  // 256-byte pages: 39 page entries per leaf, so 200 pages span several leaves.
  TMemoryIndexPageStore store(256);
  TVDBBTreeRecordPageIndex index(store, 4);
  index.CreateIndex(kSession);
  for (int32_t page = 1; page <= 200; ++page) index.AddRecord(kSession, page, 4);
  int32_t found = 0;
  EXPECT_FALSE(index.FindPageForNewRecord(kSession, &found));
  // A page with room in the middle is not searched.
  index.SetPageNumber(kSession, 100, 1);
  EXPECT_FALSE(index.FindPageForNewRecord(kSession, &found));
  // The first leaf is searched from its start...
  index.SetPageNumber(kSession, 5, 3);
  index.SetPageNumber(kSession, 3, 3);
  ASSERT_TRUE(index.FindPageForNewRecord(kSession, &found));
  EXPECT_EQ(found, 3);
  // ...after the last leaf, searched from its end.
  index.SetPageNumber(kSession, 195, 2);
  index.SetPageNumber(kSession, 198, 2);
  ASSERT_TRUE(index.FindPageForNewRecord(kSession, &found));
  EXPECT_EQ(found, 198);
}

TEST(EngineBTreePageIndex, BlobPagesHaveRoomBelowTheDataSize) {
  TMemoryIndexPageStore store(4056);
  TVDBBTreeBlobPageIndex index(store, 4056);
  index.CreateIndex(kSession);
  index.AddToPage(kSession, 9, 4000);
  int32_t found = 0;
  // A value fits while allocated + size + 22 stays below 4056 - 2: 4000 + 32 + 22 does not.
  EXPECT_FALSE(index.FindPageWithRoom(kSession, 32, &found));
  ASSERT_TRUE(index.FindPageWithRoom(kSession, 31, &found));
  EXPECT_EQ(found, 9);
  ExpectError([&] { index.AddToPage(kSession, 9, 54); }, 20106,
              "Cannot add data item to page. Page is full - Native error: 20106");
  index.AddToPage(kSession, 9, 53);
  EXPECT_EQ(index.GetPageNumber(kSession, 9), 4053);
}

}  // namespace
}  // namespace vdb::test
