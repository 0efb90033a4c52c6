/*
 * Keeps a number for each page (a record count or a count of allocated bytes) in the 16-bit
 * reference of a B+-tree entry whose key is the page number as 4 bytes. Lookups of one page go
 * through Find, which first retries the position it answered last and otherwise searches the tree.
 * ReadAt decodes the entry at a position. AddToPage, SetPageNumber and SubtractFromPage insert,
 * update or delete the entry, so a page whose number falls to 0 or below leaves the tree. The
 * derived class sets the limits through Accepts and HasRoom.
 */
#include "engine/btree/page_index.h"

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/btree/index_errors.h"

namespace vdb {

TVDBBTreePageIndex::TVDBBTreePageIndex(TVDBIndexPageStore& store) : FTree(store, FKeyRef) {}

bool TVDBBTreePageIndex::Find(int32_t sessionID, int32_t pageNo, TVDBKeyPath& position) {
  TLastFound& last = FLastFound;
  // The cached position is tried only for the same session and page, and only while the tree's
  // change count is unchanged. The key read back from it must still equal pageNo.
  if (last.Valid && last.SessionID == sessionID && last.PageNo == pageNo &&
      last.TreeChangeCount == FTree.ChangeCount()) {
    uint8_t found[4];
    bool same = false;
    try {
      // Only the key is read; the null reference buffer skips the number.
      FTree.ReadEntry(sessionID, last.Position, found, nullptr);
      same = GetI32(found) == pageNo;
    } catch (const EVDBException&) {
      // Not an entry any more: the search below answers.
    }
    if (same) {
      position = last.Position;
      return true;
    }
  }
  // Cleared before searching, so a failed search, or one that throws, leaves no stale position
  // behind.
  last.Valid = false;
  uint8_t key[4];
  PutI32(key, pageNo);
  if (!FTree.FindEntry(sessionID, {key, nullptr, nullptr, -1}, position)) return false;
  last = {true, sessionID, pageNo, FTree.ChangeCount(), position};
  return true;
}

// Either output may be null. ReadAt always answers true, so callers can chain it after a
// positioning call with &&.
bool TVDBBTreePageIndex::ReadAt(int32_t sessionID, const TVDBKeyPath& position, int32_t* pageNo,
                                int* number) {
  uint8_t key[4];
  uint8_t reference[format::kPageReferenceSize];
  FTree.ReadEntry(sessionID, position, key, reference);
  if (pageNo) *pageNo = GetI32(key);
  if (number) *number = GetU16(reference);
  return true;
}

int TVDBBTreePageIndex::GetPageNumber(int32_t sessionID, int32_t pageNo) {
  TVDBKeyPath position;
  if (!Find(sessionID, pageNo, position)) return 0;
  int number = 0;
  ReadAt(sessionID, position, nullptr, &number);
  return number;
}

void TVDBBTreePageIndex::AddToPage(int32_t sessionID, int32_t pageNo, int amount) {
  TVDBKeyPath position;
  uint8_t key[4];
  uint8_t reference[format::kPageReferenceSize];
  PutI32(key, pageNo);
  if (!Find(sessionID, pageNo, position)) {
    // An unlisted page with nothing to add stays unlisted, so no entry holding 0 is stored here.
    if (amount <= 0) return;
    // 0xFFFF caps the number because it is kept in two bytes of the reference.
    if (!Accepts(amount) || amount > 0xFFFF) RaisePageFull();
    PutU16(reference, static_cast<uint16_t>(amount));
    FTree.InsertLeafEntry(sessionID, key, nullptr, reference);
    return;
  }
  int number = 0;
  ReadAt(sessionID, position, nullptr, &number);
  const int updated = number + amount;
  if (!Accepts(updated) || updated > 0xFFFF) RaisePageFull();
  // This runs after the limit test because a negative amount can bring the number to 0 or below.
  // For example, 3 plus -3 gives 0, and the entry is then deleted by key instead of stored.
  if (updated <= 0) {
    FTree.DeleteLeafEntry(sessionID, key, nullptr, nullptr);
    return;
  }
  PutU16(reference, static_cast<uint16_t>(updated));
  FTree.UpdateReference(sessionID, position, reference);
}

void TVDBBTreePageIndex::SetPageNumber(int32_t sessionID, int32_t pageNo, int number) {
  TVDBKeyPath position;
  uint8_t key[4];
  uint8_t reference[format::kPageReferenceSize];
  PutI32(key, pageNo);
  const bool listed = Find(sessionID, pageNo, position);
  // A number of 0 or less removes the entry; a page that is not listed needs no change.
  if (number <= 0) {
    if (listed) FTree.DeleteLeafEntry(sessionID, key, nullptr, nullptr);
    return;
  }
  // The two-byte bound is the only limit applied here.
  if (number > 0xFFFF) RaisePageFull();
  PutU16(reference, static_cast<uint16_t>(number));
  if (listed)
    FTree.UpdateReference(sessionID, position, reference);
  else
    FTree.InsertLeafEntry(sessionID, key, nullptr, reference);
}

void TVDBBTreePageIndex::SubtractFromPage(int32_t sessionID, int32_t pageNo, int amount) {
  // GetPageNumber also answers 0 for a page that is not listed, so both cases raise. A number of 5
  // with an amount of 8 sets 0 and removes the page.
  const int number = GetPageNumber(sessionID, pageNo);
  if (number == 0) RaiseIndexPageEmpty(index_error::kSubtractFromEmptyPage);
  // A page never holds less than nothing; a larger amount empties it.
  SetPageNumber(sessionID, pageNo, number > amount ? number - amount : 0);
}

bool TVDBBTreePageIndex::GetFirstPage(int32_t sessionID, int32_t* pageNo, int* number) {
  TVDBKeyPath position;
  return FTree.GetFirstPosition(sessionID, position) && ReadAt(sessionID, position, pageNo, number);
}

bool TVDBBTreePageIndex::GetLastPage(int32_t sessionID, int32_t* pageNo, int* number) {
  TVDBKeyPath position;
  return FTree.GetLastPosition(sessionID, position) && ReadAt(sessionID, position, pageNo, number);
}

bool TVDBBTreePageIndex::GetNextPage(int32_t sessionID, int32_t afterPageNo, int32_t* pageNo,
                                     int* number) {
  uint8_t key[4];
  // afterPageNo need not be listed: the search takes the entry with a greater key, so a walk can
  // start from any number.
  PutI32(key, afterPageNo);
  TVDBKeyPath position;
  return FTree.FindByCondition(sessionID, scGreater, {key, nullptr, nullptr, -1}, position) &&
         ReadAt(sessionID, position, pageNo, number);
}

bool TVDBBTreePageIndex::GetPriorPage(int32_t sessionID, int32_t beforePageNo, int32_t* pageNo,
                                      int* number) {
  uint8_t key[4];
  // beforePageNo need not be listed either; the search takes an entry with a lower key.
  PutI32(key, beforePageNo);
  TVDBKeyPath position;
  return FTree.FindByCondition(sessionID, scLower, {key, nullptr, nullptr, -1}, position) &&
         ReadAt(sessionID, position, pageNo, number);
}

bool TVDBBTreePageIndex::FindPageWithRoom(int32_t sessionID, int need, int32_t* pageNo) {
  TVDBKeyPath position;
  // Called for each entry the leaf scan visits. On the first page with room it stores that page's
  // number and answers true, which ends the scan.
  const auto hasRoom = [&](const uint8_t* key, const uint8_t* reference) {
    if (!HasRoom(GetU16(reference), need)) return false;
    *pageNo = GetI32(key);
    return true;
  };
  // Each leaf is read once: this runs for every value stored.
  if (!FTree.GetLastPosition(sessionID, position)) return false;
  const int32_t lastLeaf = position.Leaf().PageNo;
  // Direction -1 scans the last leaf backward from its last entry.
  if (FTree.FindInLeaf(sessionID, lastLeaf, position.Leaf().EntryNo, -1, hasRoom)) return true;
  // The tree cannot be empty here, since a last position was found.
  FTree.GetFirstPosition(sessionID, position);
  const int32_t firstLeaf = position.Leaf().PageNo;
  // When there is only one leaf, it has already been scanned completely.
  if (firstLeaf == lastLeaf) return false;
  return FTree.FindInLeaf(sessionID, firstLeaf, position.Leaf().EntryNo, 1, hasRoom);
}

int64_t TVDBBTreePageIndex::SumOfNumbers(int32_t sessionID) {
  TVDBKeyPath position;
  // The sum is int64 because many pages of up to 65535 each can exceed an int.
  int64_t sum = 0;
  for (bool more = FTree.GetFirstPosition(sessionID, position); more;
       more = FTree.GetNextPosition(sessionID, position)) {
    int number = 0;
    ReadAt(sessionID, position, nullptr, &number);
    sum += number;
  }
  return sum;
}

void TVDBBTreePageIndex::ForEachPage(int32_t sessionID,
                                     const std::function<bool(int32_t, int)>& visit) {
  TVDBKeyPath position;
  for (bool more = FTree.GetFirstPosition(sessionID, position); more;
       more = FTree.GetNextPosition(sessionID, position)) {
    int32_t pageNo = 0;
    int number = 0;
    ReadAt(sessionID, position, &pageNo, &number);
    if (!visit(pageNo, number)) return;
  }
}

}  // namespace vdb
