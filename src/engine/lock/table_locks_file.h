// TVDBTableLocksFile: the lock bytes of one table - a direct page chain of page type 7 whose
// content holds 12 bytes per connection slot (M = content size / 12). Layout of the content:
//
//   T x M + S        T = 0..5: locked by the connection in slot S while it holds a lock of
//                    type T on the table
//   5 x M + S        (the ltU range) the record-lock flag of slot S: locked while S holds a
//                    record lock on the table; the ltU bytes serve only as these flags
//   6 x M + 6 x S    6 bytes: the record id (TVDBPageItemID) slot S locked, written when the
//                    lock is taken; it counts only while the flag of S is locked
//
// `ltX` has no byte: it is held by keeping the chain's file lock (byte 0 of its first page),
// which otherwise serialises every test-and-lock of the table's bytes across processes. Every
// member but LockFile/UnlockFile expects that lock to be held by the caller.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/chain/direct_access_file.h"
#include "engine/format.h"
#include "engine/lock/lock_type.h"
#include "engine/types/page_item_id.h"

namespace vdb {

class TVDBDiskPageManager;

// The byte ranges of lock types ltIS .. ltU come first, one per type.
inline constexpr int32_t kTableLockTypeRanges = 6;

class TVDBTableLocksFile {
 public:
  explicit TVDBTableLocksFile(TVDBDiskPageManager* PageManager);
  TVDBTableLocksFile(const TVDBTableLocksFile&) = delete;
  TVDBTableLocksFile& operator=(const TVDBTableLocksFile&) = delete;

  // Allocates the chain for aMaxSessionCount slots in the schema session; returns its first
  // page (the table list's LocksFilePageNo).
  int32_t CreateFile(int32_t aMaxSessionCount);
  void OpenFile(int32_t StartPageNo);
  // Frees the chain at the schema session's next commit.
  void DeleteFile();
  int32_t StartPageNo() const { return FChain.StartPageNo(); }
  // The slots the file has room for.
  int32_t MaxSessionCount() const { return FChain.GetSize() / format::kTableLockBytesPerSession; }

  // The own byte of a lock type other than ltX.
  bool LockTable(int32_t SessionID, TVDBLockType LockType);
  bool UnlockTable(int32_t SessionID, TVDBLockType LockType);
  // Whether any other slot holds a byte of any lock type.
  bool IsTableLockedByAnyOtherSession(int32_t SessionID);
  // Whether every lock another slot holds is compatible with LockType (ltXIRW may go over
  // another's ltSIRW when AllowXIRWAfterSIRW is set; ltX needs no other lock at all).
  bool IsTableLockAllowed(int32_t SessionID, TVDBLockType LockType, bool AllowXIRWAfterSIRW);
  // Whether another slot holds a byte of this type.
  bool IsTypeLockedByOtherSession(int32_t SessionID, TVDBLockType LockType);

  // Record locks: the flag byte and the record id of the slot.
  bool LockRecord(int32_t SessionID, const TVDBPageItemID& RecordID);
  bool UnlockRecord(int32_t SessionID);
  bool IsRecordLockedByAnyOtherSession(int32_t SessionID, const TVDBPageItemID& RecordID);

  bool LockFile() { return FChain.LockFile(); }
  bool UnlockFile() { return FChain.UnlockFile(); }

 private:
  int32_t TypeByte(int32_t SessionID, TVDBLockType LockType) const;

  TVDBInternalDBDirectAccessFile FChain;
};

}  // namespace vdb
