// TVDBTableLockList: the table locks one connection holds, as the lock manager records them.
// An entry is a lock type on one table (named by its locks file's first page) with a count
// (taking the same lock again only counts up), whether a byte or file lock is really held for
// it (physical) - a lock taken while a stronger one of the same table is held needs none - and
// whether ltXIRW was granted over another connection's ltSIRW. A record lock is an ltU entry
// carrying the record id.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lock/lock_type.h"
#include "engine/types/page_item_id.h"

namespace vdb {

struct TVDBTableLockEntry {
  TVDBLockType LockType = ltIS;
  int32_t LocksFilePageNo = -1;
  int Count = 1;
  bool Physical = false;
  bool AllowXIRWAfterSIRW = false;
  TVDBPageItemID RecordID;
};

class TVDBTableLockList {
 public:
  TVDBTableLockEntry* Find(int32_t LocksFilePageNo, TVDBLockType LockType);
  // Whether some entry of the table other than `except` is at least as strong as LockType
  // (`physicalOnly`: only entries that hold their byte).
  bool HoldsAtLeastAsStrong(int32_t LocksFilePageNo, TVDBLockType LockType,
                            const TVDBTableLockEntry* except = nullptr,
                            bool physicalOnly = false) const;
  TVDBTableLockEntry& Add(const TVDBTableLockEntry& entry);
  void Remove(const TVDBTableLockEntry* entry);
  // The tables (locks file pages) on which some entry has this type.
  std::vector<int32_t> TablesWith(TVDBLockType LockType) const;
  std::vector<TVDBTableLockEntry>& Entries() { return FEntries; }
  bool Empty() const { return FEntries.empty(); }

 private:
  std::vector<TVDBTableLockEntry> FEntries;
};

}  // namespace vdb
