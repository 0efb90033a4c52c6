// TVDBSortedPageList: the pages of one cache list (the shared clean list or one session's dirty
// list), kept sorted by page number for binary search (the numbers are held in an array of
// their own, so a search touches no page), and linked in use order: inserting or touching a page
// (UpdateLRU) moves it to the most recent end, so the least recently used page is found at once.
// The list owns its pages. Called under the page cache's lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cache/page.h"

namespace vdb {

struct TVDBPageElement {
  int32_t PageNo = -1;
  std::unique_ptr<TVDBPage> Page;
};

class TVDBSortedPageList {
 public:
  // Storage grows and shrinks in steps of this many entries, at most MaxAllocBy at a time.
  static constexpr size_t AllocBy = 1000;
  static constexpr size_t deAllocBy = 1000;
  static constexpr size_t MaxAllocBy = 10000;

  TVDBSortedPageList() = default;
  TVDBSortedPageList(const TVDBSortedPageList&) = delete;
  TVDBSortedPageList& operator=(const TVDBSortedPageList&) = delete;

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  // The page at a position in page-number order.
  TVDBPage* At(size_t index) const { return FItems[index].Page.get(); }

  // Takes ownership of `page` and stamps it most recently used.
  // REQUIRES: no page with the same number is in the list.
  TVDBPage* Insert(std::unique_ptr<TVDBPage> page);
  // Removes the page with this number and hands it back to the caller.
  std::unique_ptr<TVDBPage> Delete(int32_t pageNo);
  TVDBPage* Find(int32_t pageNo) const;
  void Clear();
  // Stamps the page most recently used; "Page not found" when it is not in the list.
  void UpdateLRU(int32_t pageNo);
  // The same for a page known to be in this list, without a search.
  void Touch(TVDBPage* page);
  // The least recently used page, or nullptr when the list is empty.
  TVDBPage* LeastRecent() const { return FLeastRecent; }
  // The page used next after `page`, or nullptr after the most recent one.
  static TVDBPage* MoreRecent(const TVDBPage* page);
  // Position of the least recently used page, or -1 when the list is empty.
  int FirstByLRU() const;
  // Position of the page used next after the page at `index`, or -1 after the most recent one.
  int NextByLRU(int index) const;

 private:
  // Position of `pageNo`, or of where it would be inserted; `found` tells which.
  size_t Search(int32_t pageNo, bool* found) const;
  void Grow();
  void Shrink();
  // Use-order links: a page is in them exactly while the list holds it.
  void LinkMostRecent(TVDBPage* page);
  void Unlink(TVDBPage* page);
  int PositionOf(const TVDBPage* page) const;

  std::vector<TVDBPageElement> FItems;
  // The page numbers of FItems, in the same order: what a search reads.
  std::vector<int32_t> FKeys;
  // Where recent searches found their pages, by the low bits of the page number: a search
  // looks there first. Positions move with inserts and deletes, so a hint counts only when the
  // number at that position is the one searched for (numbers are unique).
  static constexpr size_t kHintCount = 32;
  mutable std::array<uint32_t, kHintCount> FHints{};
  TVDBPage* FLeastRecent = nullptr;
  TVDBPage* FMostRecent = nullptr;
};

}  // namespace vdb
