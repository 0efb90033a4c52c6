// TVDBDiskTablePagesCacheManager: what each connection knows about the tables it works on in
// multi-user mode, so that a cached page is trusted without looking at the file only while
// nothing can have changed it.
//
// A lock period of a table for a connection runs from its first ltS or ltRW on the table to the
// release of the last one (TableSLockCount and TableRWLockCount back at 0). Within it:
//   - the table's change counters are reloaded once (NeedsCounters / CountersLoaded), giving the
//     TableState other processes' commits left;
//   - a page of a table (metadata, counters, record, BLOB or index page) the connection checked
//     against the file is stamped with (table, entry generation, TableState: -1 before the
//     counters are loaded); a page carrying the stamp of a table the connection is working on,
//     of the entry's generation and with the entry's TableState, is current without reading
//     the file. No other process can commit to the table while the lock period lasts, so a page
//     checked in it stays current to its end; the counters' pages are checked again once after
//     loading them, since their stamp then names the state -1.
// When both counts drop to 0 the entry is reset (not loaded, state -1) and its generation moves
// on, which drops every stamp naming the table: TableState restarts at 0 when a table is
// emptied and freed pages return in other tables, so an old stamp with an equal number could
// otherwise vouch for a stale page. Single-user connections keep no entries (every cached page
// is current). Called under the page cache's lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/cache/page.h"

namespace vdb {

struct TVDBDTPCTableInfo {
  int32_t TableID = -1;
  int32_t TableSLockCount = 0;
  int32_t TableRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  int32_t TableState = -1;
  // Moves on at every reset; stamps of an older generation are dropped.
  uint32_t Generation = 0;
};

struct TVDBDTPCSessionInfo {
  std::map<int32_t, TVDBDTPCTableInfo> Tables;
  // The tables the connection is working on at the moment (inside a lock period), the latest
  // last: pages taken are stamped for it.
  std::vector<int32_t> WorkingTables;
};

class TVDBDiskTablePagesCacheManager {
 public:
  // A lock period starts (or nests) on taking ltS (readLock) or ltRW.
  void TableLocked(int32_t SessionID, int32_t TableID, bool readLock);
  // The end of one ltS or ltRW; the last one resets the table's entry.
  void TableUnlocked(int32_t SessionID, int32_t TableID, bool readLock);
  // Whether the counters must be reloaded before a read, update or delete (always outside a
  // lock period).
  bool NeedsCounters(int32_t SessionID, int32_t TableID) const;
  void CountersLoaded(int32_t SessionID, int32_t TableID, int32_t TableState);
  // Whether the page carries for this connection the stamp of a table it works on, at the
  // TableState loaded for it in this lock period.
  bool IsPageCurrent(int32_t SessionID, const TVDBPage& aPage) const;
  // After the page was checked against the file: stamps it with the table the connection
  // works on (nothing outside a lock period or before the counters are loaded).
  void StampPage(int32_t SessionID, TVDBPage& aPage) const;
  // The connection is gone: its entries go.
  void ForgetSession(int32_t SessionID) { FSessions.erase(SessionID); }
  void Clear() { FSessions.clear(); }

 private:
  const TVDBDTPCTableInfo* Working(int32_t SessionID, int32_t TableID) const;

  std::map<int32_t, TVDBDTPCSessionInfo> FSessions;
};

}  // namespace vdb
