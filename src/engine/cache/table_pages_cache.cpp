/*
 * Tracks, per connection and table, the lock counts and loaded change counters that decide whether
 * a cached page is current. TableLocked and TableUnlocked bracket a lock period. Within it,
 * CountersLoaded records the TableState once NeedsCounters asked for it. StampPage copies the
 * latest working table's generation and state into a page, and IsPageCurrent compares a page's
 * stamp against the entry. Working is the gate for the last four: outside a lock period it yields
 * nothing.
 */
#include "engine/cache/table_pages_cache.h"

#include <algorithm>

namespace vdb {

namespace {

// Pages that belong to one table and change only under its write locks. The table list, the
// free-space map and the lock bytes' chains change under other locks and are never stamped.
bool IsTablePageType(uint16_t type) {
  return type == format::ptTableMetaData || type == format::ptTableMostUpdated ||
         type == format::ptTableRecord || type == format::ptTableBlob ||
         type == format::ptTableIndex;
}

}  // namespace

void TVDBDiskTablePagesCacheManager::TableLocked(int32_t SessionID, int32_t TableID,
                                                 bool readLock) {
  // operator[] creates the session and table entries on the first lock, so TableID must be set
  // here.
  TVDBDTPCSessionInfo& session = FSessions[SessionID];
  TVDBDTPCTableInfo& table = session.Tables[TableID];
  table.TableID = TableID;
  const bool starts = table.TableSLockCount == 0 && table.TableRWLockCount == 0;
  ++(readLock ? table.TableSLockCount : table.TableRWLockCount);
  // Only the first lock of a period lists the table. An ltS followed by an ltRW on it pushes it
  // once.
  if (starts) session.WorkingTables.push_back(TableID);
}

void TVDBDiskTablePagesCacheManager::TableUnlocked(int32_t SessionID, int32_t TableID,
                                                   bool readLock) {
  const auto s = FSessions.find(SessionID);
  if (s == FSessions.end()) return;
  const auto t = s->second.Tables.find(TableID);
  if (t == s->second.Tables.end()) return;
  TVDBDTPCTableInfo& table = t->second;
  int32_t& count = readLock ? table.TableSLockCount : table.TableRWLockCount;
  // An unmatched unlock leaves the count at 0 instead of going negative.
  if (count > 0) --count;
  if (table.TableSLockCount > 0 || table.TableRWLockCount > 0) return;
  // The entry stays in the map with its generation moved on. Erasing it would restart Generation
  // at 0, and old stamps could match again.
  table.IsMostUpdatedLoaded = false;
  table.TableState = -1;
  ++table.Generation;
  auto& working = s->second.WorkingTables;
  working.erase(std::remove(working.begin(), working.end(), TableID), working.end());
}

const TVDBDTPCTableInfo* TVDBDiskTablePagesCacheManager::Working(int32_t SessionID,
                                                                 int32_t TableID) const {
  const auto s = FSessions.find(SessionID);
  if (s == FSessions.end()) return nullptr;
  const auto t = s->second.Tables.find(TableID);
  if (t == s->second.Tables.end()) return nullptr;
  const TVDBDTPCTableInfo& table = t->second;
  return table.TableSLockCount > 0 || table.TableRWLockCount > 0 ? &table : nullptr;
}

bool TVDBDiskTablePagesCacheManager::NeedsCounters(int32_t SessionID, int32_t TableID) const {
  const TVDBDTPCTableInfo* table = Working(SessionID, TableID);
  // True outside a lock period as well as before CountersLoaded.
  return table == nullptr || !table->IsMostUpdatedLoaded;
}

void TVDBDiskTablePagesCacheManager::CountersLoaded(int32_t SessionID, int32_t TableID,
                                                    int32_t TableState) {
  const auto s = FSessions.find(SessionID);
  // Counters reported outside a lock period are dropped. Inside one the entry exists, so
  // operator[] creates nothing.
  if (s == FSessions.end() || Working(SessionID, TableID) == nullptr) return;
  TVDBDTPCTableInfo& table = s->second.Tables[TableID];
  table.IsMostUpdatedLoaded = true;
  table.TableState = TableState;
}

bool TVDBDiskTablePagesCacheManager::IsPageCurrent(int32_t SessionID, const TVDBPage& aPage) const {
  const TVDBPageTableStateInfo* stamp = aPage.TableStateFor(SessionID);
  if (stamp == nullptr || !stamp->IsTableStateValueAssigned) return false;
  const TVDBDTPCTableInfo* table = Working(SessionID, stamp->TableID);
  // A stamp of generation 3 and state 5 stops counting once an unlock moves the generation to 4,
  // or once the state changes.
  return table != nullptr && table->Generation == stamp->Generation &&
         table->TableState == stamp->TableState;
}

void TVDBDiskTablePagesCacheManager::StampPage(int32_t SessionID, TVDBPage& aPage) const {
  const auto s = FSessions.find(SessionID);
  if (s == FSessions.end() || s->second.WorkingTables.empty()) return;
  // The most recently locked table of the connection is the one the page is stamped for.
  const TVDBDTPCTableInfo* table = Working(SessionID, s->second.WorkingTables.back());
  if (table == nullptr || !IsTablePageType(aPage.PageType())) return;
  TVDBPageTableStateInfo& stamp = aPage.TableStateSlot(SessionID);
  stamp.TableID = table->TableID;
  stamp.Generation = table->Generation;
  // Before CountersLoaded this copies -1, which stops matching once CountersLoaded stores another
  // state.
  stamp.TableState = table->TableState;
  stamp.IsTableStateValueAssigned = true;
}

}  // namespace vdb
