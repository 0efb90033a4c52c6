/*
 * Maps table and record locks onto bytes of the chain: each lock type owns M bytes, one per slot,
 * and the tests read other slots' bytes as locked regions. A record lock pairs the slot's ltU byte
 * with a six-byte id stored after the six ranges. That id is trusted only while the slot's ltU
 * byte is locked.
 */
#include "engine/lock/table_locks_file.h"

#include "engine/format.h"

namespace vdb {

TVDBTableLocksFile::TVDBTableLocksFile(TVDBDiskPageManager* PageManager)
    : FChain(PageManager, format::ptTableLocks) {}

int32_t TVDBTableLocksFile::CreateFile(int32_t aMaxSessionCount) {
  return FChain.CreateFile(format::kTableLockBytesPerSession * aMaxSessionCount);
}

void TVDBTableLocksFile::OpenFile(int32_t StartPageNo) { FChain.OpenFile(StartPageNo); }

void TVDBTableLocksFile::DeleteFile() { FChain.DeleteFile(FChain.StartPageNo()); }

int32_t TVDBTableLocksFile::TypeByte(int32_t SessionID, TVDBLockType LockType) const {
  // With M = 10, slot 3's ltS byte is 1 x 10 + 3 = 13.
  return static_cast<int32_t>(LockType) * MaxSessionCount() + SessionID;
}

bool TVDBTableLocksFile::LockTable(int32_t SessionID, TVDBLockType LockType) {
  return FChain.LockByte(TypeByte(SessionID, LockType));
}

bool TVDBTableLocksFile::UnlockTable(int32_t SessionID, TVDBLockType LockType) {
  return FChain.UnlockByte(TypeByte(SessionID, LockType));
}

bool TVDBTableLocksFile::IsTypeLockedByOtherSession(int32_t SessionID, TVDBLockType LockType) {
  const int32_t m = MaxSessionCount();
  const int32_t first = static_cast<int32_t>(LockType) * m;
  // The range of the type without the own byte, tested as at most two regions.
  if (SessionID > 0 && FChain.IsRegionLocked(first, SessionID)) return true;
  const int32_t after = SessionID + 1;
  return after < m && FChain.IsRegionLocked(first + after, m - after);
}

bool TVDBTableLocksFile::IsTableLockedByAnyOtherSession(int32_t SessionID) {
  for (int t = 0; t < kTableLockTypeRanges; ++t)
    if (IsTypeLockedByOtherSession(SessionID, static_cast<TVDBLockType>(t))) return true;
  return false;
}

bool TVDBTableLocksFile::IsTableLockAllowed(int32_t SessionID, TVDBLockType LockType,
                                            bool AllowXIRWAfterSIRW) {
  // ltX needs every range, ltU record flags included, free of other slots' bytes.
  if (LockType == ltX) return !IsTableLockedByAnyOtherSession(SessionID);
  for (int t = 0; t < kTableLockTypeRanges; ++t) {
    const auto held = static_cast<TVDBLockType>(t);
    // The row is the type another slot may hold and the column the wanted type; only incompatible
    // types are probed.
    if (IsLockCompatible(held, LockType)) continue;
    if (AllowXIRWAfterSIRW && LockType == ltXIRW && held == ltSIRW) continue;
    if (IsTypeLockedByOtherSession(SessionID, held)) return false;
  }
  return true;
}

bool TVDBTableLocksFile::LockRecord(int32_t SessionID, const TVDBPageItemID& RecordID) {
  // The id is written only after the flag is taken. If writing throws, the flag is released, so it
  // never stands over an id that was not written.
  if (!FChain.LockByte(TypeByte(SessionID, ltU))) return false;
  uint8_t id[TVDBPageItemID::kSize];
  RecordID.Write(id);
  try {
    FChain.WriteBuffer(
        id, TVDBPageItemID::kSize,
        kTableLockTypeRanges * MaxSessionCount() + TVDBPageItemID::kSize * SessionID);
  } catch (...) {
    FChain.UnlockByte(TypeByte(SessionID, ltU));
    throw;
  }
  return true;
}

bool TVDBTableLocksFile::UnlockRecord(int32_t SessionID) {
  return FChain.UnlockByte(TypeByte(SessionID, ltU));
}

bool TVDBTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t SessionID,
                                                         const TVDBPageItemID& RecordID) {
  // One region test rules out every slot before any id is read.
  if (!IsTypeLockedByOtherSession(SessionID, ltU)) return false;
  const int32_t m = MaxSessionCount();
  uint8_t id[TVDBPageItemID::kSize];
  for (int32_t slot = 0; slot < m; ++slot) {
    if (slot == SessionID || !FChain.IsByteLocked(TypeByte(slot, ltU))) continue;
    // With M = 10, slot 3's id starts at 6 x 10 + 6 x 3 = 78.
    FChain.ReadBuffer(id, TVDBPageItemID::kSize,
                      kTableLockTypeRanges * m + TVDBPageItemID::kSize * slot);
    if (TVDBPageItemID::Read(id) == RecordID) return true;
  }
  return false;
}

}  // namespace vdb
