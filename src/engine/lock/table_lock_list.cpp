/*
 * Also names the lock types. The list is a plain vector searched linearly, and its entries are
 * told apart by address.
 */
#include "engine/lock/table_lock_list.h"

#include <algorithm>

namespace vdb {

const char* LockTypeName(TVDBLockType type) {
  static constexpr const char* kNames[kLockTypeCount] = {"ltIS", "ltS", "ltSIRW", "ltXIRW",
                                                         "ltRW", "ltU", "ltX"};
  // Values past ltX, which the enum cannot name, yield "?".
  return type < kLockTypeCount ? kNames[type] : "?";
}

TVDBTableLockEntry* TVDBTableLockList::Find(int32_t LocksFilePageNo, TVDBLockType LockType) {
  for (auto& entry : FEntries)
    if (entry.LocksFilePageNo == LocksFilePageNo && entry.LockType == LockType) return &entry;
  return nullptr;
}

bool TVDBTableLockList::HoldsAtLeastAsStrong(int32_t LocksFilePageNo, TVDBLockType LockType,
                                             const TVDBTableLockEntry* except,
                                             bool physicalOnly) const {
  for (const auto& entry : FEntries) {
    // `except` is matched by address, so the caller can ask whether anything besides a given entry
    // covers the lock.
    if (&entry == except || entry.LocksFilePageNo != LocksFilePageNo) continue;
    if (physicalOnly && !entry.Physical) continue;
    // Record lock entries stand for a record, not for a table lock.
    if (entry.LockType == ltU) continue;
    // ltX is compatible with nothing, so it covers every type. ltIS does not cover ltS, since ltRW
    // is compatible with ltIS but not with ltS.
    if (IsLockAtLeastAsStrong(entry.LockType, LockType)) return true;
  }
  return false;
}

TVDBTableLockEntry& TVDBTableLockList::Add(const TVDBTableLockEntry& entry) {
  FEntries.push_back(entry);
  // The reference points into the vector and is invalidated by the next Add or Remove.
  return FEntries.back();
}

void TVDBTableLockList::Remove(const TVDBTableLockEntry* entry) {
  FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                [&](const TVDBTableLockEntry& e) { return &e == entry; }),
                 FEntries.end());
}

std::vector<int32_t> TVDBTableLockList::TablesWith(TVDBLockType LockType) const {
  std::vector<int32_t> tables;
  for (const auto& entry : FEntries)
    if (entry.LockType == LockType &&
        std::find(tables.begin(), tables.end(), entry.LocksFilePageNo) == tables.end())
      tables.push_back(entry.LocksFilePageNo);
  return tables;
}

}  // namespace vdb
