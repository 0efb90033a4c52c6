// TVDBDiskRecordManager: the record pages of one table and the record page index that lists
// them with their record counts. Adds, updates and deletes records in slots, navigates them in
// natural order (record id order: page number, then slot) and numbers them.
//
// Invariants:
//  1. Every record page of the table is listed in the record page index exactly once, with the
//     number of set bits of its slot bitmap; a page with no record is freed and unlisted.
//  2. RecordCount is the sum of the listed counts; TableState grows by one per record added,
//     updated or deleted.
//  3. A record page's header names the table (ObjectID = TableID).
// Pages read from the file are checked against 1-3 as they are visited; a disagreement raises
// a clear error naming the table and the page. Pages are marked changed before they change, so
// a failure half way leaves every touched page among the session's changes for the caller to
// discard. Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/btree/cached_page_store.h"
#include "engine/btree/page_index.h"
#include "engine/btree/record_index.h"
#include "engine/cache/page_manager.h"
#include "engine/types/page_item_id.h"

namespace vdb {

class TVDBDiskPageManager;
class TVDBBaseFieldManager;
class TVDBSmallRecordPage;

enum TVDBGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };
enum TVDBGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };

struct TVDBNavigationInfo {
  TVDBGetRecordMode GetRecordMode = grmCurrent;
  int32_t IndexID = -1;             // -1: natural order
  TVDBPageItemID RecordID;          // in: the current record; out: the record found
  uint8_t* RecordBuffer = nullptr;  // out: the record's memory image (may be null)
  bool FirstPosition = false;       // in: before the first record (grmNext gives the first)
  bool LastPosition = false;        // in: after the last record (grmPrior gives the last)
};

class TVDBDiskRecordManager : public TVDBRecordReader {
 public:
  TVDBDiskRecordManager(TVDBDiskPageManager& pageManager, TVDBBaseFieldManager& fields,
                        int32_t tableID);
  ~TVDBDiskRecordManager() override;

  // Computes MaxRecordsOnPage; raises "Cannot create table. Record is too large ..." (20174)
  // when not even one record fits on a page. Zeroes RecordCount and TableState.
  void Init(int recordBufferSize, int diskRecordBufferSize, int fieldCount);
  int MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int DiskRecordBufferSize() const { return FDiskSize; }

  int64_t RecordCount() const { return FRecordCount; }
  int32_t TableState() const { return FTableState; }
  void SetCounters(int64_t recordCount, int32_t tableState) {
    FRecordCount = recordCount;
    FTableState = tableState;
    FCheckedPages.clear();
    FInsertPlace.Valid = false;
  }

  int32_t CreateRecordPageIndex(int32_t sessionID);
  void OpenRecordPageIndex(int32_t rootPageNo);
  int32_t RecordPageIndexRoot() const { return FPageIndex->RootPageNo(); }
  TVDBBTreeRecordPageIndex& PageIndex() { return *FPageIndex; }

  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TVDBPageItemID* recordID);
  bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TVDBPageItemID& recordID);
  bool DeleteRecord(int32_t sessionID, const TVDBPageItemID& recordID);
  // The memory image of a record; false when the slot holds none.
  bool GetRecord(int32_t sessionID, const TVDBPageItemID& recordID, uint8_t* recordBuffer);
  void ReadRecord(int32_t sessionID, const TVDBPageItemID& recordID,
                  std::vector<uint8_t>& recordBuffer) override;

  TVDBGetRecordResult GetRecordBuffer(int32_t sessionID, TVDBNavigationInfo& info);
  static int CompareRecordID(const TVDBPageItemID& a, const TVDBPageItemID& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
  }
  // 1-based number in natural order; 0 when the record does not exist.
  int64_t GetRecNo(int32_t sessionID, const TVDBPageItemID& recordID);
  // Raises "Record not found" (20144) when the table holds fewer records.
  TVDBPageItemID SetRecNo(int32_t sessionID, int64_t recNo);

  // Frees every record page; the index keeps its root as an empty leaf.
  void Empty(int32_t sessionID);
  // Frees every record page and the whole record page index.
  void Delete(int32_t sessionID);
  // True when the listed counts add up to RecordCount.
  bool ValidateRecordPageIndex(int32_t sessionID);
  // Repair: a new index listing every readable page whose header names the table and that the
  // free-space map marks used; RecordCount becomes the number of records found.
  void RebuildRecordPageIndex(int32_t sessionID);
  // Repair of a file opened only for reading: the same rebuild, but the new index lives in
  // process memory, so nothing is allocated in the file (its free-space map may be damaged) or
  // written to it. A page whose free-space map entry cannot be read counts as used. Before the
  // switch, the pages the stored index lists are kept with their counts, as far as that index
  // can be read (StoredPageListing): they tell how many records an unreadable page held.
  void RebuildRecordPageIndexInMemory(int32_t sessionID);
  const std::map<int32_t, int>& StoredPageListing() const { return FStoredListing; }
  // Checks one listed page: type, owner, used in the map, slot bitmap against the count.
  // Returns "" when sound, else what is wrong.
  std::string CheckRecordPage(int32_t sessionID, int32_t pageNo, int listedCount);

  void SetTableName(const std::string& name) { FTableName = name; }

 private:
  // The page, checked to be a record page of this table whose bitmap holds `expectedCount`
  // records (when not negative).
  TVDBPageRef GetRecordPage(int32_t sessionID, int32_t pageNo, int expectedCount);
  TVDBSmallRecordPage View(TVDBPage& page) const;
  [[noreturn]] void RaiseDamaged(int32_t pageNo, const std::string& why) const;
  TVDBGetRecordResult Deliver(int32_t sessionID, TVDBPage& page, int slot,
                              TVDBNavigationInfo& info);
  void FreeAllPages(int32_t sessionID);
  // A new index of every readable page whose header names the table and that the free-space
  // map marks used (or, with usedWhenMapUnreadable, whose map entry cannot be read).
  void ListRecordPages(int32_t sessionID, bool usedWhenMapUnreadable);

  TVDBDiskPageManager& FPageManager;
  TVDBBaseFieldManager& FFields;
  int32_t FTableID;
  std::string FTableName;
  TVDBCachedIndexPageStore FStore;
  // The store of an index rebuilt in memory (repair of a read-only file); declared before the
  // index so that it outlives it.
  std::unique_ptr<TVDBIndexPageStore> FMemoryStore;
  std::unique_ptr<TVDBBTreeRecordPageIndex> FPageIndex;
  std::map<int32_t, int> FStoredListing;
  int FMaxRecordsOnPage = 0;
  int FMemorySize = 0;
  int FDiskSize = 0;
  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  std::vector<uint8_t> FDiskScratch;
  // Pages GetRecord has checked, valid while TableState and the session stay the same.
  std::unordered_set<int32_t> FCheckedPages;
  int32_t FCheckedState = 0;
  int32_t FCheckedSession = 0;
  // Where the last insert put its record, valid while TableState and the session stay the same
  // (nothing else changed any page's count since). The next insert goes to the same page while
  // it has room, which is the page FindPageForNewRecord would pick; with NoRoomElsewhere (that
  // search found no page with room, and the page was then added as the last listed one) a full
  // page means a new page, as the search would find nothing either. Saves two descents of the
  // record page index per insert, and the leaf scans of a search that finds no room.
  struct TInsertPlace {
    bool Valid = false;
    int32_t SessionID = 0;
    int32_t TableState = 0;
    int32_t PageNo = -1;
    int Count = 0;
    bool NoRoomElsewhere = false;
  };
  TInsertPlace FInsertPlace;
  // The file's page count as last read (see GetRecordPage).
  int32_t FKnownPageCount = 0;
};

}  // namespace vdb
