// TVDBDatabaseTableLockManager: the table and record locks of every connection of one open
// file in this process. Entries live in one TVDBTableLockList per connection slot; the bytes
// behind physical entries are operating-system locks on the tables' locks files, so that they
// exclude other processes and vanish when this process ends.
//
// Taking table lock T (LockTable):
//   1. Single-user or exclusive opens succeed at once and touch nothing.
//   2. T already held: ltSIRW fails (one edit at a time); any other type counts up.
//   3. A lock at least as strong as T held on the table: a non-physical entry.
//   4. Else up to N tries: under the locks file's file lock, grant T when every lock another
//      slot holds is compatible with it (ltXIRW may go over ltSIRW when asked); lock the own
//      byte (ltX keeps the file lock instead) and record a physical entry. Between tries sleep
//      a random D/2 .. D-1 ms with the manager's own lock released.
//   5. A slot beyond the table's locks file fails with 20200.
// Releasing (UnlockTable) counts down; the last release of a physical entry first makes
// weaker entries of the table physical that no other physical entry covers, then releases
// the byte (or the file lock), so that no other connection can slip in between.
// Record locks: one per connection and table; under ltX or a plain ltXIRW no other connection
// can edit the table and the lock stays non-physical.
// A physical table lock starts a lock period: before the table is read under it, a journal
// left by a writer that died in its commit is rolled back (the page manager's CheckHotJournal).
// Thread-safe: the manager's lock is never held while it sleeps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "engine/lock/lock_type.h"
#include "engine/lock/lock_waits.h"
#include "engine/lock/table_lock_list.h"
#include "engine/lock/table_locks_file.h"

namespace vdb {

class TVDBDiskPageManager;

class TVDBDatabaseTableLockManager {
 public:
  // `active`: the file is open in multi-user mode (not single-user, not exclusive).
  TVDBDatabaseTableLockManager(TVDBDiskPageManager* PageManager, bool active);
  TVDBDatabaseTableLockManager(const TVDBDatabaseTableLockManager&) = delete;
  TVDBDatabaseTableLockManager& operator=(const TVDBDatabaseTableLockManager&) = delete;
  ~TVDBDatabaseTableLockManager();

  bool Active() const { return FActive; }

  // Returns false when the lock was not granted within wait.TryCount tries (or, for ltSIRW,
  // when it is held already). Raises 20200 and 20203.
  bool LockTable(int32_t SessionID, TVDBLockType LockType, bool AllowXIRWAfterSIRW,
                 const TVDBLockWait& wait, int32_t LocksFilePageNo);
  // Raises 20202 when the lock is not held, 20204 when its byte cannot be released.
  void UnlockTable(int32_t SessionID, TVDBLockType LockType, int32_t LocksFilePageNo);
  // Whether the connection holds this lock (physical or not).
  bool HoldsTableLock(int32_t SessionID, TVDBLockType LockType, int32_t LocksFilePageNo);
  // Returns false when the connection holds a record lock on the table already or another
  // connection holds the record after the tries. Raises 20205.
  bool LockRecord(int32_t SessionID, int32_t LocksFilePageNo, const TVDBLockWait& wait,
                  const TVDBPageItemID& RecordID);
  // Raises 20202 when no record lock is held on the table, 20206 when its flag cannot be
  // released.
  void UnlockRecord(int32_t SessionID, int32_t LocksFilePageNo);
  bool HoldsRecordLock(int32_t SessionID, int32_t LocksFilePageNo);
  // Whether another connection (of any process) holds this record.
  bool IsRecordLocked(int32_t SessionID, int32_t LocksFilePageNo, const TVDBPageItemID& RecordID);
  // Before a transaction's commit: ltRW on every table the connection edits inside it (ltXIRW)
  // unless it holds at least that already. Raises 20233 when one is not granted (after
  // releasing those taken; 20234 when one of them cannot be released).
  void AddRWLocksBeforeCommit(int32_t SessionID);
  // After a transaction: ltSIRW kept under remaining record locks, every ltXIRW and ltRW
  // released.
  void ClearTransactionLocks(int32_t SessionID);
  // Releases everything the connection holds (it disconnects); errors are swallowed, since the
  // slot goes with it and the locks with the process at the latest.
  void ClearSession(int32_t SessionID);
  // The table is deleted: its locks file object goes.
  void ForgetTable(int32_t LocksFilePageNo);
  // The lock bytes of a table (opened on first use).
  TVDBTableLocksFile& LocksFile(int32_t LocksFilePageNo);

 private:
  TVDBTableLockList& List(int32_t SessionID) { return FLists[SessionID]; }
  // LockTable and UnlockTable with the manager's lock held (released while sleeping).
  bool DoLockTable(std::unique_lock<std::mutex>& guard, int32_t SessionID, TVDBLockType LockType,
                   bool AllowXIRWAfterSIRW, const TVDBLockWait& wait, int32_t LocksFilePageNo,
                   bool* physical = nullptr);
  void DoUnlockTable(std::unique_lock<std::mutex>& guard, int32_t SessionID, TVDBLockType LockType,
                     int32_t LocksFilePageNo);
  // Removes the entry whatever its count; a physical one releases its byte (or file lock)
  // after making weaker entries of the table physical that nothing else covers.
  void RemoveEntry(std::unique_lock<std::mutex>& guard, int32_t SessionID,
                   TVDBTableLockEntry* entry);

  TVDBDiskPageManager* FPageManager;
  bool FActive;
  std::mutex FLock;
  std::map<int32_t, TVDBTableLockList> FLists;
  std::map<int32_t, std::unique_ptr<TVDBTableLocksFile>> FFiles;
};

}  // namespace vdb
