// TVDBTableCursor: one user's view of an open table - its session, the current record (memory
// image and record id), the index it navigates by (-1: natural order), its position in that
// index, and its modes: exclusive use, temporary files for temporary indexes, batch updates
// (changes are not committed per post) and repair-mode opening. Plain data owned by the caller;
// the table reads and writes it under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/btree/key_path.h"
#include "engine/lock/lock_waits.h"
#include "engine/types/page_item_id.h"

namespace vdb {

class TVDBDiskTableData;

struct TVDBTableCursor {
  int32_t SessionID = 1;
  std::string TableName;
  // The current record in its memory form; sized by the table when it is opened.
  std::vector<uint8_t> RecordBuffer;
  TVDBPageItemID CurrentRecordID;
  // Object id of the index navigated by; -1 for natural order.
  int32_t CurrentIndexID = -1;
  // Position in the current index, valid while the table's state stamp equals PathTableState.
  TVDBKeyPath SearchPath;
  int32_t PathTableState = -1;
  // Before the first / after the last record: grmNext gives the first, grmPrior the last.
  bool AtBOF = true;
  bool AtEOF = false;
  bool Exclusive = false;
  bool UseTemporaryFiles = false;
  bool BatchUpdate = false;
  bool RepairMode = false;
  // Multi-user: the cursor holds ltS for a run of reads (TVDBDiskTableData::BeginReadScan);
  // the table's counters were loaded when it was taken and no other connection can commit
  // until it is given back, so the reads in between do not load them again.
  bool ReadScan = false;
  // Multi-user: how long opening waits for the table lock (ltIS, or ltX when exclusive).
  TVDBLockWait OpenLockWait = kCursorOpenWait;
  TVDBDiskTableData* Table = nullptr;
};

}  // namespace vdb
