#include "engine/file/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vdb {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// The free-space map decoded straight from the file bytes, independently of the manager.
class TMapView {
 public:
  TMapView(const std::string& name, int pageSize, int extent)
      : FBytes(ReadWholeFile(name)), FPageSize(pageSize), FExtent(extent), FData(pageSize - 40) {}

  int32_t Total() const { return GetI32(&FBytes[30]); }
  int32_t LastUsed() const { return GetI32(&FBytes[34]); }
  const uint8_t* Page(int32_t p) const { return &FBytes[380 + static_cast<size_t>(p) * FPageSize]; }
  uint16_t Type(int32_t p) const { return GetU16(Page(p) + 8); }
  bool InUse(int32_t p) const {
    const int32_t pfs = p / (FData * 8) * (FData * 8);
    const int32_t bit = p - pfs;
    return (Page(pfs)[40 + bit / 8] >> (bit % 8)) & 1;
  }
  int EAM(int32_t extent) const {
    const int32_t k = extent / (FData * 4);
    int32_t at = k * FData * 4 * FExtent;
    if (at % (FData * 8) == 0) ++at;
    const int32_t slot = extent % (FData * 4);
    return (Page(at)[40 + slot / 4] >> (2 * (slot % 4))) & 3;
  }
  bool IsSystem(int32_t p) const {
    const int32_t pfs = FData * 8;
    const int32_t eam = FData * 4 * FExtent;
    return p % pfs == 0 || p % eam == 0 || (p > 0 && (p - 1) % pfs == 0 && (p - 1) % eam == 0);
  }

  // Every invariant of the map: map pages typed and in use, EAM pairs agree with the PFS bits,
  // LastUsedPageNo is the highest used non-map page, the file size matches TotalPageCount.
  void ExpectConsistent() const {
    const int32_t total = Total();
    ASSERT_EQ(FBytes.size(), 380u + static_cast<size_t>(total) * FPageSize);
    int32_t last = -1;
    for (int32_t p = 0; p < total; ++p) {
      if (IsSystem(p)) {
        EXPECT_TRUE(InUse(p)) << p;
        EXPECT_TRUE(Type(p) == 2 || Type(p) == 3) << p;
      } else if (InUse(p)) {
        last = p;
      }
    }
    EXPECT_EQ(LastUsed(), last);
    for (int32_t e = 0; e * FExtent < total; ++e) {
      bool full = true;
      bool empty = true;
      for (int32_t p = e * FExtent; p < (e + 1) * FExtent; ++p) {
        full = full && p < total && InUse(p);
        empty = empty && !(p < total && InUse(p));
      }
      // 0 marks an extent that was never described, which only an unused extent can be.
      const int value = EAM(e);
      if (full) {
        EXPECT_EQ(value, 3) << "extent " << e;
      } else if (empty) {
        EXPECT_TRUE(value == 1 || value == 0) << "extent " << e << " value " << value;
      } else {
        EXPECT_EQ(value, 1) << "extent " << e;
      }
    }
  }

 private:
  std::vector<uint8_t> FBytes;
  int FPageSize;
  int FExtent;
  int FData;
};

class EngineFreeSpace : public test::TempDirTest {
 protected:
  void Create(uint16_t pageSize = 4096, uint16_t extent = 8) {
    FName = File("fsm.vik");
    FPageSize = pageSize;
    FExtent = extent;
    FManager.CreateAndOpenDatabase(FName, {}, extent, pageSize);
    // Reopen shared, so that tests can patch the file through a second handle.
    FManager.CloseDatabase();
    bool readOnly = false;
    bool repair = false;
    bool multiUser = true;
    FManager.OpenDatabase(FName, {}, readOnly, repair, false, multiUser);
    FManager.SetLockRetry(3, 1);
  }

  void Patch(int64_t position, const std::vector<uint8_t>& bytes) {
    TVDBDatabaseFile file;
    file.OpenFile(FName, amReadWrite, smShareDenyNone);
    file.WriteBuffer(bytes.data(), 1, position, static_cast<int32_t>(bytes.size()));
  }
  TVDBDatabaseFreeSpaceManager& Map() { return FManager.FreeSpaceManager(); }
  TMapView View() const { return TMapView(FName, FPageSize, FExtent); }

  void ExpectError(const std::function<void()>& call, const std::string& text, int number) {
    try {
      call();
      ADD_FAILURE() << "expected: " << text;
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.Text(), text);
      EXPECT_EQ(e.NativeError(), number);
    }
    // The header lock is released after any failure.
    TVDBDatabaseFile probe;
    probe.OpenFile(FName, amReadOnly, smShareDenyNone);
    EXPECT_FALSE(probe.IsByteLocked(FManager.OffsetToLockedBytes() + 4));
  }

  std::string FName;
  int FPageSize = 4096;
  int FExtent = 8;
  TVDBDiskPageManager FManager;
};

TEST_F(EngineFreeSpace, NewFileGrowsBySixThenByExtentOrTenPercent) {
  Create();
  std::vector<int32_t> totals;
  for (int32_t expected = 2; expected < 200; ++expected) {
    ASSERT_EQ(Map().GetPage(-1), expected);
    const int32_t total = FManager.GetPageCount();
    if (totals.empty() || totals.back() != total) totals.push_back(total);
  }
  const std::vector<int32_t> steps = {6,  14,  22,  30,  38,  46,  54,  62,  70,  78, 86,
                                      94, 103, 113, 124, 136, 149, 163, 179, 196, 215};
  EXPECT_EQ(totals, steps);
  const TMapView view = View();
  EXPECT_EQ(view.Type(0), 3);
  EXPECT_EQ(view.Type(1), 2);
  view.ExpectConsistent();
}

TEST_F(EngineFreeSpace, FreshFileAfterThreeSystemStructures) {
  Create();
  for (int32_t p : {2, 3, 4}) ASSERT_EQ(Map().GetPage(-1), p);
  const TMapView view = View();
  EXPECT_EQ(view.Total(), 6);
  EXPECT_EQ(view.LastUsed(), 4);
  EXPECT_FALSE(view.InUse(5));
  EXPECT_EQ(ReadWholeFile(FName).size(), 24956u);
  view.ExpectConsistent();
}

TEST_F(EngineFreeSpace, SecondPFSPageAt32448IsNeverHandedOut) {
  Create();
  std::set<int32_t> seen;
  int32_t page = 0;
  while (page < 32460) {
    page = Map().GetPage(-1);
    ASSERT_NE(page, 32448);
    ASSERT_TRUE(seen.insert(page).second) << page;
  }
  EXPECT_EQ(seen.size(), 32461u - 2 - 1);  // pages 0..32460 but for 0, 1 and 32448
  EXPECT_TRUE(Map().IsSystemPage(32448));
  EXPECT_TRUE(Map().GetPageUsageFromPFS(32448));
  const TMapView view = View();
  EXPECT_EQ(view.Type(32448), 3);
  EXPECT_TRUE(view.InUse(32449));
  view.ExpectConsistent();
  ExpectError([&] { Map().FreePage(32448); }, "Cannot delete PFS or EAM page. PageNo=32448", 30434);
}

// Small pages put many PFS and EAM pages in a few thousand pages; extents of 3 and 1 place EAM
// pages apart from PFS pages.
TEST_F(EngineFreeSpace, AllocateAndFreeAcrossManyMapPages) {
  const struct {
    uint16_t pageSize;
    uint16_t extent;
  } configs[] = {{128, 8}, {128, 3}, {128, 1}};
  for (const auto& config : configs) {
    SCOPED_TRACE(config.extent);
    FManager.CloseDatabase();
    Create(config.pageSize, config.extent);
    std::vector<int32_t> pages;
    for (int i = 0; i < 5000; ++i) {
      const int32_t page = Map().GetPage(-1);
      ASSERT_FALSE(Map().IsSystemPage(page)) << page;
      pages.push_back(page);
    }
    std::set<int32_t> unique(pages.begin(), pages.end());
    ASSERT_EQ(unique.size(), pages.size());
    View().ExpectConsistent();

    std::mt19937 random(config.extent);
    std::shuffle(pages.begin(), pages.end(), random);
    for (size_t i = 0; i < pages.size(); ++i) {
      const int32_t before = FManager.GetPageCount();
      Map().FreePage(pages[i]);
      const TVDBDBHeader h = FManager.GetDBHeader();
      // Shrinking happens in whole steps of the size before the change, and leaves less than
      // one step free at the end.
      const int32_t step = std::max<int32_t>(config.extent, before / 10);
      EXPECT_EQ((before - h.TotalPageCount) % step, 0);
      EXPECT_LT(h.TotalPageCount - h.LastUsedPageNo - 1, step);
      if (i % 1000 == 999) View().ExpectConsistent();
    }
    const TMapView view = View();
    EXPECT_EQ(view.LastUsed(), -1);
    view.ExpectConsistent();
  }
}

TEST_F(EngineFreeSpace, ShrinksOnlyInWholeSteps) {
  Create();
  for (int32_t expected = 2; expected <= 301; ++expected) ASSERT_EQ(Map().GetPage(-1), expected);
  ASSERT_EQ(FManager.GetPageCount(), 312);
  // A free page in the middle never shrinks the file.
  Map().FreePage(100);
  EXPECT_EQ(FManager.GetPageCount(), 312);
  // Freeing from the end: 312 pages give steps of 31, so the file stays until 31 pages lie
  // free at its end, then loses exactly 31; at 281 pages the step is 28.
  for (int32_t page = 301; page >= 250; --page) {
    Map().FreePage(page);
    const int32_t total = FManager.GetPageCount();
    const int32_t expected = page > 281 ? 312 : page > 253 ? 281 : 253;
    ASSERT_EQ(total, expected) << "after freeing " << page;
  }
  View().ExpectConsistent();
  // The free pages are handed out first, then the file grows by a tenth.
  EXPECT_EQ(Map().GetPage(-1), 100);
  for (int32_t page = 250; page <= 252; ++page) ASSERT_EQ(Map().GetPage(-1), page);
  EXPECT_EQ(Map().GetPage(-1), 253);
  EXPECT_EQ(FManager.GetPageCount(), 278);
  // Freeing and allocating at the end of the file no longer resizes it.
  for (int i = 0; i < 10; ++i) {
    Map().FreePage(253);
    EXPECT_EQ(FManager.GetPageCount(), 278);
    EXPECT_EQ(Map().GetPage(-1), 253);
  }
  View().ExpectConsistent();
}

TEST_F(EngineFreeSpace, FreedPageIsHandedOutAgain) {
  Create();
  for (int i = 0; i < 40; ++i) Map().GetPage(-1);
  Map().FreePage(17);
  Map().FreePage(9);
  EXPECT_FALSE(Map().GetPageUsageFromPFS(9));
  EXPECT_EQ(Map().GetPage(-1), 9);
  EXPECT_EQ(Map().GetPage(-1), 17);
  EXPECT_EQ(Map().GetPage(-1), 42);
  View().ExpectConsistent();
}

TEST_F(EngineFreeSpace, MarkingErrors) {
  Create();
  for (int i = 0; i < 4; ++i) Map().GetPage(-1);  // pages 2..5 of 6
  // A header that claims a lower LastUsedPageNo than the map (an allocation interrupted between
  // its map and header writes) makes growth skip the pages already in use.
  Patch(34, {3, 0, 0, 0});
  EXPECT_EQ(Map().GetPage(-1), 6);
  EXPECT_EQ(FManager.GetDBHeader().TotalPageCount, 14);
  EXPECT_EQ(FManager.GetDBHeader().LastUsedPageNo, 6);

  // Freeing page 6 leaves pages 6..13 (one whole step) free at the end: the file shrinks back.
  Map().FreePage(6);
  EXPECT_EQ(FManager.GetDBHeader().TotalPageCount, 6);
  Map().FreePage(3);
  ExpectError([&] { Map().FreePage(3); }, "Page: 3 already free", 30427);
  ExpectError([&] { Map().FreePage(6); }, "Page: 6 cannot be addressed. TotalPageCount=6", 30426);
  ExpectError([&] { Map().FreePage(-5); }, "Page: -5 cannot be addressed. TotalPageCount=6", 30426);
  ExpectError([&] { Map().FreePage(0); }, "Cannot delete PFS or EAM page. PageNo=0", 30434);
  ExpectError([&] { Map().FreePage(1); }, "Cannot delete PFS or EAM page. PageNo=1", 30434);

  Patch(380 + 8, {10, 0});  // page 0 now claims to be a record page
  ExpectError([&] { Map().FreePage(4); },
              "Wrong page type. Found 'TableRecord Page', but expecting: 'PFS Page'", 30428);
  Patch(380 + 8, {99, 0});
  ExpectError([&] { Map().FreePage(4); },
              "Wrong page type. Found 'Unknown Page Type: (99)', but expecting: 'PFS Page'", 30428);
}

// A growth whose map bits reached the disk but whose header and length did not (a crash before
// the header write): the pages past the end of the file still carry their bits. Growing over
// them again hands them out as the free pages they are and keeps the map consistent.
TEST_F(EngineFreeSpace, GrowthOverBitsLeftPastTheEndOfTheFile) {
  const struct {
    const char* name;
    std::vector<uint8_t> bits;  // PFS bytes 0 and 1 of page 0 (pages 0..15)
  } cases[] = {
      {"next page only", {0x7F, 0x00}},
      {"several pages", {0xFF, 0x03}},
      {"a gap between them", {0xBF, 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FManager.CloseDatabase();
    Create();
    for (int32_t p : {2, 3, 4, 5}) ASSERT_EQ(Map().GetPage(-1), p);
    ASSERT_EQ(FManager.GetDBHeader().TotalPageCount, 6);
    Patch(380 + 40, c.bits);
    EXPECT_EQ(Map().GetPage(-1), 6);
    EXPECT_EQ(FManager.GetDBHeader().TotalPageCount, 14);
    View().ExpectConsistent();
    // Every page of the new growth is handed out once, in order.
    for (int32_t p = 7; p < 14; ++p) ASSERT_EQ(Map().GetPage(-1), p);
    View().ExpectConsistent();
  }
}

// Two processes allocating at once: the header lock and the reload of the header values before
// each change must keep them from handing out the same page.
TEST_F(EngineFreeSpace, ProcessesAllocatingTogetherGetDistinctPages) {
  Create(256, 8);
  FManager.CloseDatabase();
  const auto allocate = [this](const std::string& out) {
    TVDBDiskPageManager manager;
    bool readOnly = false;
    bool repair = false;
    bool multiUser = true;
    manager.OpenDatabase(FName, {}, readOnly, repair, false, multiUser);
    std::ofstream pages(out);
    for (int i = 0; i < 400; ++i) pages << manager.FreeSpaceManager().GetPage(-1) << '\n';
    for (int i = 0; i < 400; i += 3) {
      // Free some again so that the two processes also reuse each other's holes.
      manager.FreeSpaceManager().FreePage(manager.FreeSpaceManager().GetPage(-1));
    }
    return !readOnly;
  };
  test::TChildProcess first([&] { return allocate(File("first.txt")); });
  test::TChildProcess second([&] { return allocate(File("second.txt")); });
  ASSERT_TRUE(first.SetupSucceeded());
  ASSERT_TRUE(second.SetupSucceeded());
  EXPECT_EQ(first.Release(), 0);
  EXPECT_EQ(second.Release(), 0);

  std::set<int32_t> all;
  for (const char* name : {"first.txt", "second.txt"}) {
    std::ifstream in(File(name));
    int32_t page = 0;
    int count = 0;
    while (in >> page) {
      EXPECT_TRUE(all.insert(page).second) << "page " << page << " handed out twice";
      ++count;
    }
    EXPECT_EQ(count, 400);
  }
  const TMapView view = View();
  for (const int32_t page : all) EXPECT_TRUE(view.InUse(page)) << page;
  view.ExpectConsistent();
}

}  // namespace
}  // namespace vdb
