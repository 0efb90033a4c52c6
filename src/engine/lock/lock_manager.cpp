#include "engine/lock/lock_manager.h"

#include <chrono>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

namespace {

[[noreturn]] void Raise(const char* message, int error) { throw EVDBException(message, error); }

void CheckSlot(int32_t SessionID, TVDBTableLocksFile& file) {
  if (SessionID < 0 || SessionID >= file.MaxSessionCount())
    Raise(
        "Cannot set table lock. Try to repair database or to increase number of allowed "
        "connections",
        errors::kTableLockSlotOutsideFile);
}

// Sleeps with the manager's lock released, so that other threads can release locks meanwhile.
void SleepUnlocked(std::unique_lock<std::mutex>& guard, int delayMs, bool randomised) {
  guard.unlock();
  if (randomised)
    SleepBetweenTries(delayMs);
  else
    SleepFor(delayMs);
  guard.lock();
}

// Runs `attempt` up to wait.TryCount times, sleeping unlocked between failures.
template <typename Attempt>
bool RetryUnlocked(std::unique_lock<std::mutex>& guard, const TVDBLockWait& wait, Attempt attempt) {
  for (int i = 0; i < wait.TryCount; ++i) {
    if (attempt()) return true;
    if (i + 1 < wait.TryCount) SleepUnlocked(guard, wait.DelayMs, false);
  }
  return false;
}

// Whether a record lock entry is covered by a table lock under which nobody else can edit.
bool RecordLockCovered(TVDBTableLockList& list, int32_t LocksFilePageNo, bool physicalOnly) {
  for (const auto& entry : list.Entries()) {
    if (entry.LocksFilePageNo != LocksFilePageNo || (physicalOnly && !entry.Physical)) continue;
    if (entry.LockType == ltX || (entry.LockType == ltXIRW && !entry.AllowXIRWAfterSIRW))
      return true;
  }
  return false;
}

// Whether the list holds an entry of the table that has no byte of its own.
bool HasNonPhysicalEntry(TVDBTableLockList& list, int32_t LocksFilePageNo) {
  for (const auto& entry : list.Entries())
    if (entry.LocksFilePageNo == LocksFilePageNo && !entry.Physical) return true;
  return false;
}

}  // namespace

TVDBDatabaseTableLockManager::TVDBDatabaseTableLockManager(TVDBDiskPageManager* PageManager,
                                                           bool active)
    : FPageManager(PageManager), FActive(active) {}

TVDBDatabaseTableLockManager::~TVDBDatabaseTableLockManager() = default;

TVDBTableLocksFile& TVDBDatabaseTableLockManager::LocksFile(int32_t LocksFilePageNo) {
  auto& file = FFiles[LocksFilePageNo];
  if (!file) {
    auto opened = std::make_unique<TVDBTableLocksFile>(FPageManager);
    opened->OpenFile(LocksFilePageNo);
    file = std::move(opened);
  }
  return *file;
}

void TVDBDatabaseTableLockManager::ForgetTable(int32_t LocksFilePageNo) {
  std::lock_guard guard(FLock);
  for (auto& [slot, list] : FLists) {
    auto& entries = list.Entries();
    for (size_t i = entries.size(); i-- > 0;)
      if (entries[i].LocksFilePageNo == LocksFilePageNo) entries.erase(entries.begin() + i);
  }
  FFiles.erase(LocksFilePageNo);
}

bool TVDBDatabaseTableLockManager::LockTable(int32_t SessionID, TVDBLockType LockType,
                                             bool AllowXIRWAfterSIRW, const TVDBLockWait& wait,
                                             int32_t LocksFilePageNo) {
  if (!FActive) return true;
  std::unique_lock guard(FLock);
  bool physical = false;
  if (!DoLockTable(guard, SessionID, LockType, AllowXIRWAfterSIRW, wait, LocksFilePageNo,
                   &physical)) {
    return false;
  }
  guard.unlock();
  // A new lock period: what the table's pages hold is read only after the remains of a writer
  // that died in its commit were rolled back (its locks went with it, letting this one in).
  if (physical && FPageManager != nullptr) {
    try {
      FPageManager->CheckHotJournal();
    } catch (...) {
      UnlockTable(SessionID, LockType, LocksFilePageNo);
      throw;
    }
  }
  return true;
}

bool TVDBDatabaseTableLockManager::DoLockTable(std::unique_lock<std::mutex>& guard,
                                               int32_t SessionID, TVDBLockType LockType,
                                               bool AllowXIRWAfterSIRW, const TVDBLockWait& wait,
                                               int32_t LocksFilePageNo, bool* physical) {
  if (TVDBTableLockEntry* held = List(SessionID).Find(LocksFilePageNo, LockType)) {
    if (LockType == ltSIRW) return false;
    ++held->Count;
    return true;
  }
  if (List(SessionID).HoldsAtLeastAsStrong(LocksFilePageNo, LockType)) {
    List(SessionID).Add({LockType, LocksFilePageNo, 1, false, AllowXIRWAfterSIRW, {}});
    return true;
  }
  TVDBTableLocksFile& file = LocksFile(LocksFilePageNo);
  CheckSlot(SessionID, file);
  for (int i = 0; i < wait.TryCount; ++i) {
    if (file.LockFile()) {
      if (file.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW)) {
        // ltX is the file lock itself; other types hold their own byte.
        if (LockType != ltX) {
          const bool locked = file.LockTable(SessionID, LockType);
          file.UnlockFile();
          if (!locked) Raise("Cannot set table lock", errors::kCannotSetTableLock);
        }
        List(SessionID).Add({LockType, LocksFilePageNo, 1, true, AllowXIRWAfterSIRW, {}});
        if (physical != nullptr) *physical = true;
        return true;
      }
      file.UnlockFile();
    }
    if (i + 1 < wait.TryCount) SleepUnlocked(guard, wait.DelayMs, true);
  }
  return false;
}

bool TVDBDatabaseTableLockManager::HoldsTableLock(int32_t SessionID, TVDBLockType LockType,
                                                  int32_t LocksFilePageNo) {
  std::lock_guard guard(FLock);
  return List(SessionID).Find(LocksFilePageNo, LockType) != nullptr;
}

void TVDBDatabaseTableLockManager::UnlockTable(int32_t SessionID, TVDBLockType LockType,
                                               int32_t LocksFilePageNo) {
  if (!FActive) return;
  std::unique_lock guard(FLock);
  DoUnlockTable(guard, SessionID, LockType, LocksFilePageNo);
}

void TVDBDatabaseTableLockManager::DoUnlockTable(std::unique_lock<std::mutex>& guard,
                                                 int32_t SessionID, TVDBLockType LockType,
                                                 int32_t LocksFilePageNo) {
  TVDBTableLockEntry* entry = List(SessionID).Find(LocksFilePageNo, LockType);
  if (!entry) Raise("Cannot remove table lock. Lock not found", errors::kTableLockNotFound);
  if (--entry->Count > 0) return;
  RemoveEntry(guard, SessionID, entry);
}

void TVDBDatabaseTableLockManager::RemoveEntry(std::unique_lock<std::mutex>& guard,
                                               int32_t SessionID, TVDBTableLockEntry* entry) {
  const TVDBTableLockEntry removed = *entry;
  TVDBTableLockList& list = List(SessionID);
  list.Remove(entry);
  if (!removed.Physical) return;
  TVDBTableLocksFile& file = LocksFile(removed.LocksFilePageNo);
  if (removed.LockType == ltU) {
    if (!RetryUnlocked(guard, kUnlockWait, [&] { return file.UnlockRecord(SessionID); }))
      Raise("Cannot unlock record", errors::kCannotUnlockRecord);
    return;
  }
  // With no weaker entry of the table left to take its own byte, releasing the byte is one
  // atomic step that others judge under their file lock: no file lock is needed here (a read
  // takes and releases ltS for every record, so this is the common case).
  if (removed.LockType != ltX && !HasNonPhysicalEntry(list, removed.LocksFilePageNo)) {
    if (!RetryUnlocked(guard, kUnlockWait,
                       [&] { return file.UnlockTable(SessionID, removed.LockType); }))
      Raise("Cannot unlock table", errors::kCannotUnlockTable);
    return;
  }
  // ltX is the file lock, held already; other bytes change under it.
  if (removed.LockType != ltX &&
      !RetryUnlocked(guard, kUnlockWait, [&] { return file.LockFile(); }))
    Raise("Cannot unlock table", errors::kCannotUnlockTable);
  bool promoted = true;
  // Weaker entries that no other physical entry covers take their own bytes before the
  // stronger lock goes, so that no other connection can slip in between.
  for (auto& other : List(SessionID).Entries()) {
    if (other.LocksFilePageNo != removed.LocksFilePageNo || other.Physical) continue;
    if (other.LockType == ltU) {
      if (RecordLockCovered(list, removed.LocksFilePageNo, true)) continue;
      other.Physical = file.LockRecord(SessionID, other.RecordID);
    } else {
      if (list.HoldsAtLeastAsStrong(removed.LocksFilePageNo, other.LockType, &other, true))
        continue;
      other.Physical = other.LockType != ltX && file.LockTable(SessionID, other.LockType);
    }
    promoted = promoted && other.Physical;
  }
  bool released = true;
  if (removed.LockType != ltX) {
    released = RetryUnlocked(guard, kUnlockWait,
                             [&] { return file.UnlockTable(SessionID, removed.LockType); });
  }
  const bool fileReleased = RetryUnlocked(guard, kUnlockWait, [&] { return file.UnlockFile(); });
  if (!released || !fileReleased) Raise("Cannot unlock table", errors::kCannotUnlockTable);
  if (!promoted) Raise("Cannot set table lock", errors::kCannotSetTableLock);
}

bool TVDBDatabaseTableLockManager::LockRecord(int32_t SessionID, int32_t LocksFilePageNo,
                                              const TVDBLockWait& wait,
                                              const TVDBPageItemID& RecordID) {
  if (!FActive) return true;
  std::unique_lock guard(FLock);
  TVDBTableLockList& list = List(SessionID);
  if (list.Find(LocksFilePageNo, ltU)) return false;
  if (RecordLockCovered(list, LocksFilePageNo, false)) {
    list.Add({ltU, LocksFilePageNo, 1, false, false, RecordID});
    return true;
  }
  TVDBTableLocksFile& file = LocksFile(LocksFilePageNo);
  CheckSlot(SessionID, file);
  using TClock = std::chrono::steady_clock;
  const auto deadline =
      TClock::now() + std::chrono::milliseconds(ScaledDelayMs(wait.DelayMs) * wait.TryCount);
  for (int i = 0; i < wait.TryCount; ++i) {
    if (file.LockFile()) {
      bool locked = false;
      bool free = false;
      try {
        free = !file.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
        if (free) locked = file.LockRecord(SessionID, RecordID);
      } catch (...) {
        file.UnlockFile();
        throw;
      }
      file.UnlockFile();
      if (free) {
        if (!locked) Raise("Cannot lock record", errors::kCannotLockRecord);
        List(SessionID).Add({ltU, LocksFilePageNo, 1, true, false, RecordID});
        return true;
      }
    }
    if (i + 1 >= wait.TryCount || TClock::now() >= deadline) break;
    SleepUnlocked(guard, wait.DelayMs, false);
  }
  return false;
}

void TVDBDatabaseTableLockManager::UnlockRecord(int32_t SessionID, int32_t LocksFilePageNo) {
  if (!FActive) return;
  std::unique_lock guard(FLock);
  TVDBTableLockEntry* entry = List(SessionID).Find(LocksFilePageNo, ltU);
  if (!entry) Raise("Cannot remove table lock. Lock not found", errors::kTableLockNotFound);
  RemoveEntry(guard, SessionID, entry);
}

bool TVDBDatabaseTableLockManager::HoldsRecordLock(int32_t SessionID, int32_t LocksFilePageNo) {
  std::lock_guard guard(FLock);
  return List(SessionID).Find(LocksFilePageNo, ltU) != nullptr;
}

bool TVDBDatabaseTableLockManager::IsRecordLocked(int32_t SessionID, int32_t LocksFilePageNo,
                                                  const TVDBPageItemID& RecordID) {
  if (!FActive) return false;
  std::unique_lock guard(FLock);
  TVDBTableLocksFile& file = LocksFile(LocksFilePageNo);
  // A file lock that stays taken means somebody holds the table exclusively.
  if (!RetryUnlocked(guard, kRecordLockWait, [&] { return file.LockFile(); })) return true;
  bool locked = false;
  try {
    locked = file.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
  } catch (...) {
    file.UnlockFile();
    throw;
  }
  file.UnlockFile();
  return locked;
}

void TVDBDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t SessionID) {
  if (!FActive) return;
  std::unique_lock guard(FLock);
  std::vector<int32_t> taken;
  for (const int32_t table : List(SessionID).TablesWith(ltXIRW)) {
    if (List(SessionID).HoldsAtLeastAsStrong(table, ltRW)) continue;
    if (DoLockTable(guard, SessionID, ltRW, false, kCommitWait, table)) {
      taken.push_back(table);
      continue;
    }
    bool stillHeld = false;
    for (const int32_t done : taken) {
      try {
        DoUnlockTable(guard, SessionID, ltRW, done);
      } catch (const EVDBException&) {
        stillHeld = true;
      }
    }
    if (stillHeld) Raise("Some table locks still exist", errors::kTableLocksStillExist);
    Raise("Cannot commit changes. Locks of modified tables failed", errors::kCommitLocksFailed);
  }
}

void TVDBDatabaseTableLockManager::ClearTransactionLocks(int32_t SessionID) {
  if (!FActive) return;
  std::unique_lock guard(FLock);
  // A record still locked keeps its table's edit lock of the kind outside a transaction.
  for (const int32_t table : List(SessionID).TablesWith(ltU))
    if (!List(SessionID).Find(table, ltSIRW))
      DoLockTable(guard, SessionID, ltSIRW, false, kEditWait, table);
  for (const TVDBLockType type : {ltRW, ltXIRW}) {
    for (const int32_t table : List(SessionID).TablesWith(type)) {
      if (TVDBTableLockEntry* entry = List(SessionID).Find(table, type))
        RemoveEntry(guard, SessionID, entry);
    }
  }
}

void TVDBDatabaseTableLockManager::ClearSession(int32_t SessionID) {
  if (!FActive) return;
  std::unique_lock guard(FLock);
  // Record locks first, then weakest first, so that nothing turns physical on the way out.
  for (const TVDBLockType type : {ltU, ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltX}) {
    for (const int32_t table : List(SessionID).TablesWith(type)) {
      if (TVDBTableLockEntry* entry = List(SessionID).Find(table, type)) {
        try {
          RemoveEntry(guard, SessionID, entry);
        } catch (const EVDBException&) {
          // The slot goes with the connection; the process's end releases the bytes at the
          // latest.
        }
      }
    }
  }
  FLists.erase(SessionID);
}

}  // namespace vdb
