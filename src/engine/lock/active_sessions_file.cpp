#include "engine/lock/active_sessions_file.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/lock/lock_waits.h"

namespace vdb {

class TVDBActiveSessionsFile::TFileLock {
 public:
  explicit TFileLock(TVDBInternalDBDirectAccessFile& chain) : FChain(chain) {
    if (!RetryFor(kSlotsFileWait, [&] { return FChain.LockFile(); }))
      throw EVDBException("Cannot lock sessions file", errors::kSessionsFileLocked);
  }
  // Releases the lock; raises 20093 when that fails.
  void Release() {
    if (!FHeld) return;
    FHeld = false;
    if (!RetryFor(kUnlockWait, [&] { return FChain.UnlockFile(); }))
      throw EVDBException("Cannot unlock sessions file", errors::kCannotUnlockSessionsFile);
  }
  ~TFileLock() {
    if (FHeld) FChain.UnlockFile();
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  TVDBInternalDBDirectAccessFile& FChain;
  bool FHeld = true;
};

int32_t TVDBActiveSessionsFile::CreateFile(int32_t aMaxSessionCount) {
  return FChain.CreateFile(aMaxSessionCount);
}

void TVDBActiveSessionsFile::OpenFile(int32_t StartPageNo) { FChain.OpenFile(StartPageNo); }

void TVDBActiveSessionsFile::CloseFile() {
  if (FOwner) SingleUserDisconnect();
}

int32_t TVDBActiveSessionsFile::MultiUserConnect() {
  TFileLock lock(FChain);
  const int32_t count = MaxSessionCount();
  for (int32_t slot = 0; slot < count; ++slot) {
    // Testing and locking happen under the file lock, so no other process races for the byte.
    if (FChain.LockByte(slot)) {
      lock.Release();
      return slot;
    }
  }
  lock.Release();
  throw EVDBException(
      "Cannot connect session. Maximum connections quantity exceeded or database is open in "
      "single-user mode",
      errors::kMaxConnectionsExceeded);
}

// Releasing slots needs no file lock (an unlock never races with another process's test and
// lock) and is tried once: a handle that refuses it will not accept it later either, and its
// locks go when it closes. A file that is being closed after a failure must not wait here.
void TVDBActiveSessionsFile::MultiUserDisconnect(int32_t SessionID) {
  const bool released =
      SessionID >= 0 && SessionID < MaxSessionCount() && FChain.UnlockByte(SessionID);
  if (!released) throw EVDBException("Cannot disconnect session", errors::kCannotDisconnectSession);
}

bool TVDBActiveSessionsFile::SingleUserConnect() {
  TFileLock lock(FChain);
  const int32_t count = MaxSessionCount();
  FOwner = count > 0 && !FChain.IsRegionLocked(0, count) && FChain.LockRegion(0, count);
  lock.Release();
  return FOwner;
}

void TVDBActiveSessionsFile::SingleUserDisconnect() {
  if (!FOwner) return;
  FOwner = false;
  if (!FChain.UnlockRegion(0, MaxSessionCount()))
    throw EVDBException("Cannot disconnect session", errors::kCannotDisconnectSession);
}

int TVDBActiveSessionsFile::GetDBFileConnectionsCount() {
  // A single-user owner holds every slot: the answer needs no look at the file (and no wait
  // for its lock, which a failing file would make as long as the whole retry loop).
  if (FOwner) return MaxSessionCount();
  TFileLock lock(FChain);
  int count = 0;
  for (int32_t slot = 0; slot < MaxSessionCount(); ++slot)
    if (FChain.IsByteLocked(slot)) ++count;
  lock.Release();
  return count;
}

}  // namespace vdb
