// Page indexes: B+-trees keyed by page number whose 16-bit leaf reference says how full that
// page is. TVDBBTreeRecordPageIndex lists a table's record pages with their record counts;
// TVDBBTreeBlobPageIndex lists shared BLOB pages with the bytes allocated on them. Runs under
// the owning table's lock.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/btree/btree.h"
#include "engine/btree/key_ref.h"
#include "engine/format.h"

namespace vdb {

class TVDBBTreePageIndex {
 public:
  explicit TVDBBTreePageIndex(TVDBIndexPageStore& store);
  virtual ~TVDBBTreePageIndex() = default;
  TVDBBTreePageIndex(const TVDBBTreePageIndex&) = delete;
  TVDBBTreePageIndex& operator=(const TVDBBTreePageIndex&) = delete;

  int32_t CreateIndex(int32_t sessionID) { return FTree.CreateTree(sessionID); }
  void OpenIndex(int32_t rootPageNo) { FTree.OpenTree(rootPageNo); }
  int32_t RootPageNo() const { return FTree.RootPageNo(); }
  void DropIndex(int32_t sessionID) { FTree.FreeAllPages(sessionID, false); }
  void EmptyIndex(int32_t sessionID) { FTree.FreeAllPages(sessionID, true); }

  // Adds `amount` to the page's number, listing the page when it is not listed yet. Raises
  // "Cannot add data item to page. Page is full" (20106) when the new number is refused.
  void AddToPage(int32_t sessionID, int32_t pageNo, int amount);
  // Sets the page's number; 0 removes the page from the index.
  void SetPageNumber(int32_t sessionID, int32_t pageNo, int number);
  // Subtracts from the page's number, removing the page at 0. Raises "Index error: page is
  // empty" (20112) when the page's number is already 0.
  void SubtractFromPage(int32_t sessionID, int32_t pageNo, int amount);
  // The page's number; 0 when the page is not listed.
  int GetPageNumber(int32_t sessionID, int32_t pageNo);

  // Walking the listed pages in page number order; false past either end.
  bool GetFirstPage(int32_t sessionID, int32_t* pageNo, int* number);
  bool GetLastPage(int32_t sessionID, int32_t* pageNo, int* number);
  bool GetNextPage(int32_t sessionID, int32_t afterPageNo, int32_t* pageNo, int* number);
  bool GetPriorPage(int32_t sessionID, int32_t beforePageNo, int32_t* pageNo, int* number);

  // A page with room for `need`: the entries of the last leaf from the end, then those of the
  // first leaf from the start; pages in between are not searched. False when none has room.
  bool FindPageWithRoom(int32_t sessionID, int need, int32_t* pageNo);

  // Sum of the numbers of every listed page.
  int64_t SumOfNumbers(int32_t sessionID);
  // Calls `visit` with each listed page and its number in page order until it returns false.
  void ForEachPage(int32_t sessionID, const std::function<bool(int32_t, int)>& visit);

  TVDBBTree& Tree() { return FTree; }

 protected:
  // Whether a page may hold this number.
  virtual bool Accepts(int number) const = 0;
  // Whether a page with this number still has room for `need`.
  virtual bool HasRoom(int number, int need) const = 0;

 private:
  bool Find(int32_t sessionID, int32_t pageNo, TVDBKeyPath& position);
  bool ReadAt(int32_t sessionID, const TVDBKeyPath& position, int32_t* pageNo, int* number);

  TVDBPageKeyRef FKeyRef;
  TVDBBTree FTree;
  // The position Find answered last, tried first by the next Find: records go to one page
  // after another, so the same page is looked up many times in a row. It is used only when
  // the tree's change count is the same and the entry there still holds the page's key.
  struct TLastFound {
    bool Valid = false;
    int32_t SessionID = 0;
    int32_t PageNo = -1;
    uint64_t TreeChangeCount = 0;
    TVDBKeyPath Position;
  } FLastFound;
};

class TVDBBTreeRecordPageIndex : public TVDBBTreePageIndex {
 public:
  TVDBBTreeRecordPageIndex(TVDBIndexPageStore& store, int maxRecordsOnPage)
      : TVDBBTreePageIndex(store), FMaxRecordsOnPage(maxRecordsOnPage) {}

  void AddRecord(int32_t sessionID, int32_t pageNo, int addCount) {
    AddToPage(sessionID, pageNo, addCount);
  }
  void DeleteRecord(int32_t sessionID, int32_t pageNo, int newItemCount) {
    SetPageNumber(sessionID, pageNo, newItemCount);
  }
  bool FindPageForNewRecord(int32_t sessionID, int32_t* pageNo) {
    return FindPageWithRoom(sessionID, 1, pageNo);
  }
  bool GetFirstRecordPage(int32_t sessionID, int32_t* pageNo, int* count) {
    return GetFirstPage(sessionID, pageNo, count);
  }
  bool GetLastRecordPage(int32_t sessionID, int32_t* pageNo, int* count) {
    return GetLastPage(sessionID, pageNo, count);
  }
  bool GetNextRecordPage(int32_t sessionID, int32_t afterPageNo, int32_t* pageNo, int* count) {
    return GetNextPage(sessionID, afterPageNo, pageNo, count);
  }
  bool GetPriorRecordPage(int32_t sessionID, int32_t beforePageNo, int32_t* pageNo, int* count) {
    return GetPriorPage(sessionID, beforePageNo, pageNo, count);
  }
  // The number of records on the pages listed before `pageNo` (a walk over the entries).
  int64_t GetRecNoByRecord(int32_t sessionID, int32_t pageNo) {
    int64_t before = 0;
    ForEachPage(sessionID, [&](int32_t page, int count) {
      if (page >= pageNo) return false;
      before += count;
      return true;
    });
    return before;
  }
  // The page holding record number `recNo` (1-based, natural order) and the record's 1-based
  // number on that page; false when the table has fewer records.
  bool GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t* pageNo, int* recNoOnPage) {
    bool found = false;
    ForEachPage(sessionID, [&](int32_t page, int count) {
      if (recNo <= count) {
        *pageNo = page;
        *recNoOnPage = static_cast<int>(recNo);
        found = true;
        return false;
      }
      recNo -= count;
      return true;
    });
    return found && recNo >= 1;
  }
  // True when the counts of all listed pages add up to `recordCount`.
  bool Validate(int32_t sessionID, int64_t recordCount) {
    return SumOfNumbers(sessionID) == recordCount;
  }

 protected:
  bool Accepts(int number) const override { return number <= FMaxRecordsOnPage; }
  bool HasRoom(int number, int need) const override { return number + need <= FMaxRecordsOnPage; }

 private:
  int FMaxRecordsOnPage;
};

class TVDBBTreeBlobPageIndex : public TVDBBTreePageIndex {
 public:
  TVDBBTreeBlobPageIndex(TVDBIndexPageStore& store, int pageDataSize)
      : TVDBBTreePageIndex(store), FPageDataSize(pageDataSize) {}

  // A shared page with room for a value of `blobSize` stored bytes; false when none has room.
  bool FindPageForNewBlob(int32_t sessionID, int64_t blobSize, int32_t* pageNo) {
    if (blobSize < 0 || blobSize >= FPageDataSize) return false;
    return FindPageWithRoom(sessionID, static_cast<int>(blobSize), pageNo);
  }
  // A value of `blobSize` stored bytes was added to / deleted from the page.
  void AddBlob(int32_t sessionID, int64_t blobSize, int32_t pageNo) {
    AddToPage(sessionID, pageNo, static_cast<int>(blobSize) + format::kBlobEntryHeaderSize);
  }
  void DeleteBlob(int32_t sessionID, int64_t blobSize, int32_t pageNo) {
    SubtractFromPage(sessionID, pageNo, static_cast<int>(blobSize) + format::kBlobEntryHeaderSize);
  }
  // Bytes allocated on the page (entry headers and stored bytes); 0 when it is not listed.
  int GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) {
    return GetPageNumber(sessionID, pageNo);
  }

 protected:
  bool Accepts(int number) const override {
    return number < FPageDataSize - format::kBlobPageIndexReserve;
  }
  // `need` is the stored size of the value to place.
  bool HasRoom(int number, int need) const override {
    return number + need + format::kBlobEntryHeaderSize <
           FPageDataSize - format::kBlobPageIndexReserve;
  }

 private:
  int FPageDataSize;
};

}  // namespace vdb
