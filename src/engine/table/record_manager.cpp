/*
 * Stores a table's records in fixed-size slots on record pages of the database file, and keeps the
 * record page index (page number to record count) in step with them. The index lives in the file
 * through FStore, or in process memory after RebuildRecordPageIndexInMemory. The record operations
 * fetch existing pages through GetRecordPage, which checks the page number, page type, owning
 * table and, when asked, the bitmap count against the index; TVDBSmallRecordPage views then do the
 * slot work. Init must run before any record call, and CreateRecordPageIndex or
 * OpenRecordPageIndex before the index is used. FTableState, bumped by each change, invalidates
 * the cached insert place and the set of pages GetRecord has already checked.
 */
#include "engine/table/record_manager.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/field_manager.h"
#include "engine/table/memory_page_store.h"
#include "engine/table/record_page.h"

namespace vdb {

// Only references, the table name and the index page store are set up here; the page index and the
// sizes wait for Init.
TVDBDiskRecordManager::TVDBDiskRecordManager(TVDBDiskPageManager& pageManager,
                                             TVDBBaseFieldManager& fields, int32_t tableID)
    : FPageManager(pageManager),
      FFields(fields),
      FTableID(tableID),
      FTableName(fields.TableName()),
      FStore(pageManager, pageManager.PageDataSize()) {}

TVDBDiskRecordManager::~TVDBDiskRecordManager() = default;

void TVDBDiskRecordManager::Init(int recordBufferSize, int diskRecordBufferSize, int fieldCount) {
  if (fieldCount <= 0)
    throw EVDBException("Error creating table - no fields were specified",
                        errors::kNoFieldsSpecifiedInit);
  FMemorySize = recordBufferSize;
  FDiskSize = diskRecordBufferSize;
  // Example: a page data size of 4096 and a disk record of 100 bytes give 40 records per page (see
  // MaxRecordsOnPage in record_page.cpp).
  FMaxRecordsOnPage = vdb::MaxRecordsOnPage(FPageManager.PageDataSize(), diskRecordBufferSize);
  if (FMaxRecordsOnPage <= 0)
    throw EVDBException(
        "Cannot create table. Record is too large to fit in current database page. Please "
        "increase page size of database file or decrease record size",
        errors::kRecordTooLarge);
  // A fresh index object over the file store, replacing any earlier one; CreateRecordPageIndex or
  // OpenRecordPageIndex then gives it its root.
  FPageIndex = std::make_unique<TVDBBTreeRecordPageIndex>(FStore, FMaxRecordsOnPage);
  // The one disk-format buffer shared by add, update and read: each call converts into it and
  // copies out before another call can reuse it.
  FDiskScratch.assign(static_cast<size_t>(FDiskSize), 0);
  FRecordCount = 0;
  FTableState = 0;
}

int32_t TVDBDiskRecordManager::CreateRecordPageIndex(int32_t sessionID) {
  return FPageIndex->CreateIndex(sessionID);
}

void TVDBDiskRecordManager::OpenRecordPageIndex(int32_t rootPageNo) {
  FPageIndex->OpenIndex(rootPageNo);
}

void TVDBDiskRecordManager::RaiseDamaged(int32_t pageNo, const std::string& why) const {
  throw EVDBException(
      FormatText("Table '%s', record page %d: %s", FTableName.c_str(), pageNo, why.c_str()),
      errors::kDamagedRecordPage);
}

TVDBSmallRecordPage TVDBDiskRecordManager::View(TVDBPage& page) const {
  return TVDBSmallRecordPage(page.Data(), page.PageDataSize(), FMaxRecordsOnPage, FDiskSize);
}

// Example: FKnownPageCount starts at 0, so a first request for page 5 rereads the count, say 100;
// page 50 then skips the reread, and page 120 rereads it and fails only if the file is still
// smaller. Page 0 and negative numbers are always rejected.
TVDBPageRef TVDBDiskRecordManager::GetRecordPage(int32_t sessionID, int32_t pageNo,
                                                 int expectedCount) {
  // The page count is read from the file header under its lock, so it is asked again only
  // when a page number passes the count seen last (files grow; a page beyond a file that
  // shrank meanwhile fails in GetPage below).
  if (pageNo <= 0 ||
      (pageNo >= FKnownPageCount && pageNo >= (FKnownPageCount = FPageManager.GetPageCount())))
    RaiseDamaged(pageNo, "the page number is outside the file");
  TVDBPageRef page;
  try {
    page = TVDBPageRef(&FPageManager,
                       FPageManager.GetPage(sessionID, pageNo, false, format::ptTableRecord));
  } catch (const EVDBException& e) {
    // Only page type and read errors become damage reports naming the table; any other failure
    // propagates unchanged.
    if (e.NativeError() == errors::kErrInvalidPageType ||
        e.NativeError() == errors::kErrReadingPage)
      RaiseDamaged(pageNo, e.Text());
    throw;
  }
  // A page of another object, reached through a damaged index, is reported instead of being read
  // as records.
  if (page->ObjectID() != FTableID)
    RaiseDamaged(pageNo, FormatText("the page belongs to object %d", page->ObjectID()));
  // A negative expectedCount skips the bitmap check; GetRecord passes -1 for pages it has already
  // checked.
  if (expectedCount >= 0) {
    const int held = View(*page).GetRecordCount();
    if (held != expectedCount)
      RaiseDamaged(pageNo, FormatText("its slot bitmap holds %d records, the record page index %d",
                                      held, expectedCount));
  }
  return page;
}

bool TVDBDiskRecordManager::AddRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                      TVDBPageItemID* recordID) {
  FFields.MemRecordBufferToDiskRecordBuffer(recordBuffer, FDiskScratch.data());
  const TInsertPlace last = FInsertPlace;
  // Cleared before any step that can throw, so a failed insert leaves no stale place; it is set
  // again only at the end.
  FInsertPlace.Valid = false;
  // The place holds only if nothing changed the table since the last insert of this same session,
  // because every add, update and delete bumps FTableState.
  const bool known = last.Valid && last.SessionID == sessionID && last.TableState == FTableState;
  int32_t pageNo = -1;
  int held = 0;
  bool noRoomElsewhere = false;
  bool found;
  // Example: with 40 slots per page and a remembered Count of 39, the record goes to that page and
  // Count becomes 40; the next insert finds it full and either adds a page (NoRoomElsewhere) or
  // searches the index.
  if (known && last.Count < FMaxRecordsOnPage) {
    pageNo = last.PageNo;
    held = last.Count;
    noRoomElsewhere = last.NoRoomElsewhere;
    found = true;
  } else if (known && last.NoRoomElsewhere) {
    found = false;
  } else {
    found = FPageIndex->FindPageForNewRecord(sessionID, &pageNo);
    // The index's count for the found page, passed on so GetRecordPage checks the bitmap against
    // it.
    if (found) held = FPageIndex->GetPageNumber(sessionID, pageNo);
  }
  TVDBPageRef page;
  if (found) {
    page = GetRecordPage(sessionID, pageNo, held);
  } else {
    // No page has room: a new page is allocated and tagged with the table id, so GetRecordPage
    // accepts it later.
    page = TVDBPageRef(&FPageManager, FPageManager.AddPage(sessionID, format::ptTableRecord));
    page->SetObjectID(FTableID);
    pageNo = page->PageNo();
    // The search has just found no room anywhere, so this new page is the only one with room.
    noRoomElsewhere = true;
  }
  page->SetDirty();
  const int slot = View(*page).AddRecord(FDiskScratch.data());
  page.Release();
  // Adds one to the page's listed count; for a new page this also lists it, with count 1.
  FPageIndex->AddRecord(sessionID, pageNo, 1);
  ++FRecordCount;
  ++FTableState;
  *recordID = {pageNo, static_cast<uint16_t>(slot)};
  // A new page is only remembered when it is the last listed one, where the search looks first.
  bool remember = true;
  if (!found) {
    int32_t lastPage = -1;
    int lastCount = 0;
    remember =
        FPageIndex->GetLastRecordPage(sessionID, &lastPage, &lastCount) && lastPage == pageNo;
  }
  // Count is held + 1; for a new page held is 0, giving 1.
  if (remember) FInsertPlace = {true, sessionID, FTableState, pageNo, held + 1, noRoomElsewhere};
  return true;
}

bool TVDBDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                         const TVDBPageItemID& recordID) {
  // A listed count of 0 means no record can be on that page, so false is returned without reading
  // it.
  const int listed = FPageIndex->GetPageNumber(sessionID, recordID.PageNo);
  if (listed == 0) return false;
  TVDBPageRef page = GetRecordPage(sessionID, recordID.PageNo, listed);
  // An empty slot means a deleted or never-written record; nothing is written.
  if (!View(*page).IsSlotUsed(recordID.PageItemNo)) return false;
  FFields.MemRecordBufferToDiskRecordBuffer(recordBuffer, FDiskScratch.data());
  page->SetDirty();
  View(*page).UpdateRecord(recordID.PageItemNo, FDiskScratch.data());
  // Updates leave RecordCount alone but bump TableState, so the remembered insert place and
  // GetRecord's checked pages are dropped too.
  ++FTableState;
  return true;
}

bool TVDBDiskRecordManager::DeleteRecord(int32_t sessionID, const TVDBPageItemID& recordID) {
  const int listed = FPageIndex->GetPageNumber(sessionID, recordID.PageNo);
  if (listed == 0) return false;
  TVDBPageRef page = GetRecordPage(sessionID, recordID.PageNo, listed);
  if (!View(*page).IsSlotUsed(recordID.PageItemNo)) return false;
  page->SetDirty();
  TVDBSmallRecordPage view = View(*page);
  view.DeleteRecord(recordID.PageItemNo);
  // The count is read from the bitmap after the delete and handed to the index as the page's new
  // count.
  const int remaining = view.GetRecordCount();
  page.Release();
  // Example: deleting the only record of a page leaves 0, so the page is freed and the index is
  // given 0 for it (invariant 1).
  if (remaining == 0) FPageManager.RemovePage(sessionID, recordID.PageNo);
  FPageIndex->DeleteRecord(sessionID, recordID.PageNo, remaining);
  --FRecordCount;
  ++FTableState;
  return true;
}

bool TVDBDiskRecordManager::GetRecord(int32_t sessionID, const TVDBPageItemID& recordID,
                                      uint8_t* recordBuffer) {
  // Each page is checked against the record page index once while the table and the session
  // stay the same; scans and lookups then read it without searching the index again.
  if (FTableState != FCheckedState || sessionID != FCheckedSession) {
    FCheckedPages.clear();
    FCheckedState = FTableState;
    FCheckedSession = sessionID;
  }
  const bool checked = FCheckedPages.count(recordID.PageNo) != 0;
  // For a page already checked, -1 makes GetRecordPage skip the bitmap comparison, and no index
  // lookup is made; the page's type and owner are still checked.
  const int listed = checked ? -1 : FPageIndex->GetPageNumber(sessionID, recordID.PageNo);
  if (listed == 0) return false;
  TVDBPageRef page = GetRecordPage(sessionID, recordID.PageNo, listed);
  // Added only after GetRecordPage succeeded, so a damaged page is never marked checked.
  FCheckedPages.insert(recordID.PageNo);
  // An empty slot gives false, not an error; the page itself was sound, so it stays marked
  // checked.
  if (!View(*page).GetRecordBuffer(recordID.PageItemNo, FDiskScratch.data())) return false;
  FFields.DiskRecordBufferToMemRecordBuffer(FDiskScratch.data(), recordBuffer);
  return true;
}

void TVDBDiskRecordManager::ReadRecord(int32_t sessionID, const TVDBPageItemID& recordID,
                                       std::vector<uint8_t>& recordBuffer) {
  // Sized to the memory record size and zeroed before the record is converted into it.
  recordBuffer.assign(static_cast<size_t>(FMemorySize), 0);
  // The index is asked again for the page's count so that the message shows what it lists.
  if (!GetRecord(sessionID, recordID, recordBuffer.data()))
    throw EVDBException(
        FormatText("Record not found. PageNo=%d, PageRecordCount=%d", recordID.PageNo,
                   FPageIndex->GetPageNumber(sessionID, recordID.PageNo)),
        errors::kRecordNotFoundOnPage);
}

TVDBGetRecordResult TVDBDiskRecordManager::Deliver(int32_t sessionID, TVDBPage& page, int slot,
                                                   TVDBNavigationInfo& info) {
  (void)sessionID;
  // RecordID is set even when RecordBuffer is null, so a caller can navigate by record id alone.
  info.RecordID = {page.PageNo(), static_cast<uint16_t>(slot)};
  if (info.RecordBuffer) {
    View(page).GetRecordBuffer(slot, FDiskScratch.data());
    FFields.DiskRecordBufferToMemRecordBuffer(FDiskScratch.data(), info.RecordBuffer);
  }
  return grrOK;
}

TVDBGetRecordResult TVDBDiskRecordManager::GetRecordBuffer(int32_t sessionID,
                                                           TVDBNavigationInfo& info) {
  int32_t pageNo = -1;
  int count = 0;
  // grmCurrent rereads the given record and gives grrError when it is gone, rather than moving on.
  if (info.GetRecordMode == grmCurrent) {
    const int listed = FPageIndex->GetPageNumber(sessionID, info.RecordID.PageNo);
    if (listed == 0) return grrError;
    TVDBPageRef page = GetRecordPage(sessionID, info.RecordID.PageNo, listed);
    if (!View(*page).IsSlotUsed(info.RecordID.PageItemNo)) return grrError;
    return Deliver(sessionID, *page, info.RecordID.PageItemNo, info);
  }
  // grmCurrent is already handled, so any mode other than grmNext moves backwards.
  const bool forward = info.GetRecordMode == grmNext;
  // FirstPosition matters only going forward and LastPosition only going back; for example,
  // grmPrior with LastPosition gives the last used slot of the last listed page.
  const bool fromEnd = forward ? info.FirstPosition : info.LastPosition;
  if (!fromEnd) {
    // The rest of the current page first.
    const int listed = FPageIndex->GetPageNumber(sessionID, info.RecordID.PageNo);
    // If the current page is no longer listed, for instance because its last record was deleted,
    // the search continues from its page number in the index.
    if (listed > 0) {
      TVDBPageRef page = GetRecordPage(sessionID, info.RecordID.PageNo, listed);
      const TVDBSmallRecordPage view = View(*page);
      const int slot = forward ? view.GetNextRecordID(info.RecordID.PageItemNo)
                               : view.GetPriorRecordID(info.RecordID.PageItemNo);
      if (slot >= 0) return Deliver(sessionID, *page, slot, info);
    }
  }
  bool found;
  if (fromEnd)
    found = forward ? FPageIndex->GetFirstRecordPage(sessionID, &pageNo, &count)
                    : FPageIndex->GetLastRecordPage(sessionID, &pageNo, &count);
  else
    found = forward
                ? FPageIndex->GetNextRecordPage(sessionID, info.RecordID.PageNo, &pageNo, &count)
                : FPageIndex->GetPriorRecordPage(sessionID, info.RecordID.PageNo, &pageNo, &count);
  // Past the last listed page going forward, or before the first going back.
  if (!found) return forward ? grrEOF : grrBOF;
  TVDBPageRef page = GetRecordPage(sessionID, pageNo, count);
  const TVDBSmallRecordPage view = View(*page);
  const int slot = forward ? view.GetFirstRecordID() : view.GetLastRecordID();
  // A listed page has had its bitmap checked against a count, so finding no record means the index
  // and the page disagree.
  if (slot < 0) RaiseDamaged(pageNo, "a listed page holds no record");
  return Deliver(sessionID, *page, slot, info);
}

int64_t TVDBDiskRecordManager::GetRecNo(int32_t sessionID, const TVDBPageItemID& recordID) {
  const int listed = FPageIndex->GetPageNumber(sessionID, recordID.PageNo);
  if (listed == 0) return 0;
  TVDBPageRef page = GetRecordPage(sessionID, recordID.PageNo, listed);
  const TVDBSmallRecordPage view = View(*page);
  if (!view.IsSlotUsed(recordID.PageItemNo)) return 0;
  // Example: if 120 records precede page 7 and the slot holds the page's 3rd record, the number is
  // 123.
  return FPageIndex->GetRecNoByRecord(sessionID, recordID.PageNo) +
         view.GetRecNoOnPage(recordID.PageItemNo);
}

TVDBPageItemID TVDBDiskRecordManager::SetRecNo(int32_t sessionID, int64_t recNo) {
  int32_t pageNo = -1;
  int onPage = 0;
  if (recNo < 1 || !FPageIndex->GetRecordByRecNo(sessionID, recNo, &pageNo, &onPage))
    throw EVDBException("Record not found", errors::kRecordNotFound);
  // The index count for the page is passed so that its bitmap is checked too.
  TVDBPageRef page = GetRecordPage(sessionID, pageNo, FPageIndex->GetPageNumber(sessionID, pageNo));
  // onPage is 1-based and GetRecordID is 0-based: the 3rd record on the page is GetRecordID(2).
  const int slot = View(*page).GetRecordID(onPage - 1);
  if (slot < 0) throw EVDBException("Record not found", errors::kRecordNotFoundSlot);
  return {pageNo, static_cast<uint16_t>(slot)};
}

void TVDBDiskRecordManager::FreeAllPages(int32_t sessionID) {
  std::vector<int32_t> pages;
  FPageIndex->ForEachPage(sessionID, [&](int32_t pageNo, int) {
    pages.push_back(pageNo);
    return true;
  });
  for (const int32_t pageNo : pages) FPageManager.RemovePage(sessionID, pageNo);
}

void TVDBDiskRecordManager::Empty(int32_t sessionID) {
  // The caches go first because every page they name is about to be freed.
  FCheckedPages.clear();
  FInsertPlace.Valid = false;
  FreeAllPages(sessionID);
  FPageIndex->EmptyIndex(sessionID);
  FRecordCount = 0;
  // TableState restarts at 0 here, while Delete leaves it as it is.
  FTableState = 0;
}

void TVDBDiskRecordManager::Delete(int32_t sessionID) {
  FCheckedPages.clear();
  FInsertPlace.Valid = false;
  FreeAllPages(sessionID);
  FPageIndex->DropIndex(sessionID);
  FRecordCount = 0;
}

bool TVDBDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID) {
  return FPageIndex->Validate(sessionID, FRecordCount);
}

void TVDBDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID) {
  ListRecordPages(sessionID, false);
}

void TVDBDiskRecordManager::ListRecordPages(int32_t sessionID, bool usedWhenMapUnreadable) {
  FCheckedPages.clear();
  FInsertPlace.Valid = false;
  // The listing is rebuilt from the pages themselves; no count is taken from the old index.
  FPageIndex->CreateIndex(sessionID);
  FRecordCount = 0;
  int32_t pageCount = FPageManager.GetPageCount();
  if (usedWhenMapUnreadable) {
    // The file is only read: no page lies past its end, whatever a damaged header's page count
    // says (a count of millions would otherwise be walked page by page, each read failing).
    const int64_t pagesInFile =
        (FPageManager.File().GetSize() - FPageManager.PageAddress(0)) / FPageManager.PageSize();
    // Example: a page size of 4096, page 0 at offset 512 and a 41472-byte file give 10 pages, so a
    // header count of 1000000 is cut to 10; the clamp also floors a negative result at 0.
    pageCount =
        static_cast<int32_t>(std::clamp<int64_t>(pagesInFile, 0, static_cast<int64_t>(pageCount)));
  }
  TVDBDatabaseFreeSpaceManager& fsm = FPageManager.FreeSpaceManager();
  // Page 0 is skipped, as GetRecordPage never accepts it as a record page.
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    bool used = true;
    try {
      // System pages never count as used; otherwise the free-space map decides.
      used = !fsm.IsSystemPage(pageNo) && fsm.GetPageUsageFromPFS(pageNo);
    } catch (const EVDBException&) {
      // With usedWhenMapUnreadable a map read failure leaves used true, so the page itself is
      // read.
      if (!usedWhenMapUnreadable) throw;
    }
    if (!used) continue;
    int records = 0;
    try {
      TVDBPageRef page(&FPageManager,
                       FPageManager.GetPage(sessionID, pageNo, false, format::kAnyPageType));
      // kAnyPageType lets pages of other types be read and skipped here instead of raising.
      if (page->PageType() != format::ptTableRecord || page->ObjectID() != FTableID) continue;
      records = View(*page).GetRecordCount();
    } catch (const EVDBException&) {
      continue;  // unreadable pages are skipped
    }
    // Pages with no record are not listed, keeping invariant 1.
    if (records == 0) continue;
    FPageIndex->AddRecord(sessionID, pageNo, records);
    FRecordCount += records;
  }
}

void TVDBDiskRecordManager::RebuildRecordPageIndexInMemory(int32_t sessionID) {
  FStoredListing.clear();
  const int32_t pageCount = FPageManager.GetPageCount();
  // The stored index is walked only when it has a root.
  if (FPageIndex->RootPageNo() > 0) try {
      // Page numbers must rise: a damaged tree that leads back to a page it listed ends the walk.
      int32_t last = 0;
      FPageIndex->ForEachPage(sessionID, [&](int32_t page, int count) {
        // Example: a walk yielding pages 3, 9, 5 stops at 5 and keeps 3 and 9; a page at or past
        // the file's page count also ends the walk.
        if (page <= last || page >= pageCount) return false;
        last = page;
        FStoredListing[page] = count;
        return true;
      });
    } catch (const std::exception&) {
      // What was read before the damage stays listed.
    }
  FMemoryStore = std::make_unique<TVDBMemoryIndexPageStore>(FStore.PageDataSize());
  // From here on, every index call of this manager uses the tree held in memory.
  FPageIndex = std::make_unique<TVDBBTreeRecordPageIndex>(*FMemoryStore, FMaxRecordsOnPage);
  ListRecordPages(sessionID, true);
}

std::string TVDBDiskRecordManager::CheckRecordPage(int32_t sessionID, int32_t pageNo,
                                                   int listedCount) {
  try {
    // The free-space check runs only for page numbers inside the file; others are left to
    // GetRecordPage, which reports them as outside the file.
    if (pageNo > 0 && pageNo < FPageManager.GetPageCount() &&
        !FPageManager.FreeSpaceManager().GetPageUsageFromPFS(pageNo))
      return FormatText("Table '%s', record page %d: the free-space map marks it free",
                        FTableName.c_str(), pageNo);
    GetRecordPage(sessionID, pageNo, listedCount);
  } catch (const EVDBException& e) {
    // Engine exceptions become the returned text instead of propagating.
    return e.Text();
  }
  return "";
}

}  // namespace vdb
