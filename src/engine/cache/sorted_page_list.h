// TVDBSortedPageList: the pages of one cache list (the shared clean list or one session's dirty
// list), kept sorted by page number for binary search, each with a 64-bit LRU stamp. The list
// owns its pages. Inserting or touching a page (UpdateLRU) takes the next value of the list's
// counter, so a smaller stamp means less recently used. Called under the page cache's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cache/page.h"

namespace vdb {

struct TVDBPageElement {
  std::unique_ptr<TVDBPage> Page;
  uint64_t LRUCount = 0;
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
  uint64_t LRUAt(size_t index) const { return FItems[index].LRUCount; }

  // Takes ownership of `page` and stamps it most recently used.
  // REQUIRES: no page with the same number is in the list.
  TVDBPage* Insert(std::unique_ptr<TVDBPage> page);
  // Removes the page with this number and hands it back to the caller.
  std::unique_ptr<TVDBPage> Delete(int32_t pageNo);
  TVDBPage* Find(int32_t pageNo) const;
  void Clear();
  // Stamps the page most recently used; "Page not found" when it is not in the list.
  void UpdateLRU(int32_t pageNo);
  // Position of the least recently used page, or -1 when the list is empty.
  int FirstByLRU() const;
  // Position of the page used next after the page at `index`, or -1 after the most recent one.
  int NextByLRU(int index) const;

 private:
  // Position of `pageNo`, or of where it would be inserted; `found` tells which.
  size_t Search(int32_t pageNo, bool* found) const;
  void Grow();
  void Shrink();

  std::vector<TVDBPageElement> FItems;
  uint64_t FLRUCounter = 0;
};

}  // namespace vdb
