#include "engine/cache/sorted_page_list.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

size_t TVDBSortedPageList::Search(int32_t pageNo, bool* found) const {
  size_t low = 0;
  size_t high = FItems.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int32_t key = FItems[middle].Page->PageNo();
    if (key == pageNo) {
      *found = true;
      return middle;
    }
    if (key < pageNo) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *found = false;
  return low;
}

void TVDBSortedPageList::Grow() {
  if (FItems.size() < FItems.capacity()) return;
  const size_t step = std::clamp(FItems.capacity(), AllocBy, MaxAllocBy);
  FItems.reserve(FItems.capacity() + step);
}

void TVDBSortedPageList::Shrink() {
  if (FItems.capacity() - FItems.size() < 2 * deAllocBy) return;
  std::vector<TVDBPageElement> smaller;
  smaller.reserve(FItems.size() + deAllocBy);
  for (auto& item : FItems) smaller.push_back(std::move(item));
  FItems.swap(smaller);
}

TVDBPage* TVDBSortedPageList::Insert(std::unique_ptr<TVDBPage> page) {
  bool found = false;
  const size_t position = Search(page->PageNo(), &found);
  if (found) {
    throw EVDBException(
        FormatText("TSortedPageList.Insert - duplicate element, key = %d", page->PageNo()),
        errors::kErrCacheListDuplicate);
  }
  Grow();
  TVDBPage* raw = page.get();
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(position),
                TVDBPageElement{std::move(page), ++FLRUCounter});
  return raw;
}

std::unique_ptr<TVDBPage> TVDBSortedPageList::Delete(int32_t pageNo) {
  if (FItems.empty()) {
    throw EVDBException("TSortedPageList.Delete - no elements in array!",
                        errors::kErrCacheListEmpty);
  }
  bool found = false;
  const size_t position = Search(pageNo, &found);
  if (!found) {
    throw EVDBException(
        FormatText("TSortedPageList.Delete - element not found, key = %d, itemCount = %d", pageNo,
                   static_cast<int>(FItems.size())),
        errors::kErrCacheListNotFound);
  }
  std::unique_ptr<TVDBPage> page = std::move(FItems[position].Page);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(position));
  Shrink();
  return page;
}

TVDBPage* TVDBSortedPageList::Find(int32_t pageNo) const {
  bool found = false;
  const size_t position = Search(pageNo, &found);
  return found ? FItems[position].Page.get() : nullptr;
}

void TVDBSortedPageList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
}

void TVDBSortedPageList::UpdateLRU(int32_t pageNo) {
  bool found = false;
  const size_t position = Search(pageNo, &found);
  if (!found) throw EVDBException("Page not found", errors::kErrCachePageNotFound);
  FItems[position].LRUCount = ++FLRUCounter;
}

int TVDBSortedPageList::FirstByLRU() const {
  int best = -1;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (best < 0 || FItems[i].LRUCount < FItems[static_cast<size_t>(best)].LRUCount) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

int TVDBSortedPageList::NextByLRU(int index) const {
  const uint64_t after = FItems[static_cast<size_t>(index)].LRUCount;
  int best = -1;
  for (size_t i = 0; i < FItems.size(); ++i) {
    const uint64_t stamp = FItems[i].LRUCount;
    if (stamp > after && (best < 0 || stamp < FItems[static_cast<size_t>(best)].LRUCount)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace vdb
