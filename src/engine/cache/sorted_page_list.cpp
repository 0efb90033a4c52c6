/*
 * Keeps a cache list's pages sorted by page number and linked in use order at once. Insert and
 * Delete keep three structures in step: the owning element array, a parallel array of page numbers
 * that Search reads, and the doubly linked use order threaded through the pages themselves. A
 * search first tries a small table of hinted positions, then falls back to a branch-free lower
 * bound. The LRU walk (FirstByLRU, NextByLRU) returns array positions, so each step costs one
 * search.
 */
#include "engine/cache/sorted_page_list.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

size_t TVDBSortedPageList::Search(int32_t pageNo, bool* found) const {
  // Lower bound over the page numbers alone, without data-dependent branches.
  const size_t size = FKeys.size();
  if (size == 0) {
    *found = false;
    return 0;
  }
  const int32_t* keys = FKeys.data();
  // A hint is read without trusting it: an insert or delete shifts positions, so it counts only
  // when it is in range and holds the very number searched for.
  uint32_t& hint = FHints[static_cast<uint32_t>(pageNo) % kHintCount];
  if (hint < size && keys[hint] == pageNo) {
    *found = true;
    return hint;
  }
  const int32_t* base = keys;
  // Halving narrows `base` to the last key below `pageNo`, or leaves it at the first key. Example:
  // keys {3,7,9} and 8 give base at 7, so the position is 1+1 = 2, where 9 ≠ 8 means not found.
  for (size_t n = size; n > 1;) {
    const size_t half = n / 2;
    base = base[half] < pageNo ? base + half : base;
    n -= half;
  }
  const size_t position = static_cast<size_t>(base - keys) + (*base < pageNo ? 1 : 0);
  *found = position < size && keys[position] == pageNo;
  // Only a hit is remembered, since an insertion point may name another page's slot.
  if (*found) hint = static_cast<uint32_t>(position);
  return position;
}

void TVDBSortedPageList::Grow() {
  if (FItems.size() < FItems.capacity()) return;
  // The step is the capacity itself within 1000..10000. Capacity 0 grows to 1000, 4000 doubles to
  // 8000, and 20000 grows to 30000.
  const size_t step = std::clamp(FItems.capacity(), AllocBy, MaxAllocBy);
  FItems.reserve(FItems.capacity() + step);
  // Reserving the keys too means the key insert in Insert cannot reallocate after the element
  // insert succeeded.
  FKeys.reserve(FItems.capacity());
}

void TVDBSortedPageList::Shrink() {
  // This only rebuilds with at least 2000 unused slots, leaving 1000 spare, so alternating inserts
  // and deletes do not reallocate each time. Moving the unique_ptrs leaves the pages where they
  // are, so the use-order links stay valid.
  if (FItems.capacity() - FItems.size() < 2 * deAllocBy) return;
  std::vector<TVDBPageElement> smaller;
  smaller.reserve(FItems.size() + deAllocBy);
  for (auto& item : FItems) smaller.push_back(std::move(item));
  FItems.swap(smaller);
  FKeys.shrink_to_fit();
}

TVDBPage* TVDBSortedPageList::Insert(std::unique_ptr<TVDBPage> page) {
  bool found = false;
  // The search runs before Grow. Grow only reserves, so the position stays correct.
  const size_t position = Search(page->PageNo(), &found);
  if (found) {
    // On a duplicate, the page passed in is destroyed with the parameter.
    throw EVDBException(
        FormatText("TSortedPageList.Insert - duplicate element, key = %d", page->PageNo()),
        errors::kErrCacheListDuplicate);
  }
  Grow();
  // The raw pointer and number are taken before `page` is moved into the element.
  TVDBPage* raw = page.get();
  const int32_t pageNo = raw->PageNo();
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(position),
                TVDBPageElement{pageNo, std::move(page)});
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(position), pageNo);
  LinkMostRecent(raw);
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
  // The page leaves before its element is erased, and is unlinked afterwards, since the links live
  // in the page.
  std::unique_ptr<TVDBPage> page = std::move(FItems[position].Page);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(position));
  FKeys.erase(FKeys.begin() + static_cast<std::ptrdiff_t>(position));
  Unlink(page.get());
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
  FKeys.clear();
  FKeys.shrink_to_fit();
  // Hints are not reset. Search rejects any that no longer match.
  FLeastRecent = FMostRecent = nullptr;
}

void TVDBSortedPageList::UpdateLRU(int32_t pageNo) {
  bool found = false;
  const size_t position = Search(pageNo, &found);
  if (!found) throw EVDBException("Page not found", errors::kErrCachePageNotFound);
  Touch(FItems[position].Page.get());
}

void TVDBSortedPageList::Touch(TVDBPage* page) {
  // The most recent page needs no relinking.
  if (page == FMostRecent) return;
  Unlink(page);
  LinkMostRecent(page);
}

// This appends at the most recent end. On an empty list the page is also the least recent one.
void TVDBSortedPageList::LinkMostRecent(TVDBPage* page) {
  page->FLessRecent = FMostRecent;
  page->FMoreRecent = nullptr;
  if (FMostRecent != nullptr) {
    FMostRecent->FMoreRecent = page;
  } else {
    FLeastRecent = page;
  }
  FMostRecent = page;
}

// A page at either end moves that end to its neighbour, so unlinking the only page empties both.
void TVDBSortedPageList::Unlink(TVDBPage* page) {
  if (page->FLessRecent != nullptr) {
    page->FLessRecent->FMoreRecent = page->FMoreRecent;
  } else {
    FLeastRecent = page->FMoreRecent;
  }
  if (page->FMoreRecent != nullptr) {
    page->FMoreRecent->FLessRecent = page->FLessRecent;
  } else {
    FMostRecent = page->FLessRecent;
  }
  page->FLessRecent = page->FMoreRecent = nullptr;
}

TVDBPage* TVDBSortedPageList::MoreRecent(const TVDBPage* page) { return page->FMoreRecent; }

int TVDBSortedPageList::PositionOf(const TVDBPage* page) const {
  if (page == nullptr) return -1;
  bool found = false;
  const size_t position = Search(page->PageNo(), &found);
  return found ? static_cast<int>(position) : -1;
}

int TVDBSortedPageList::FirstByLRU() const { return PositionOf(FLeastRecent); }

int TVDBSortedPageList::NextByLRU(int index) const {
  // `index` must be a valid position. The next page is found by its number, so each step of a walk
  // is a search.
  return PositionOf(FItems[static_cast<size_t>(index)].Page->FMoreRecent);
}

}  // namespace vdb
