// TVDBDatabaseFile: the operating-system file of a database, with access and share modes,
// 64-bit positions, raising and non-raising reads, writes, flush, size, rename, delete,
// one-byte and region locks, and recovery of a lost handle (the file is reopened, every lock
// held through the old handle is taken again, and the failed call is repeated once). All disk
// access goes through a TVDBFileSystem. One thread at a time.
//
// Invariants:
//  1. A sync is never repeated: on Linux a failed fsync reports a writeback error once and may
//     drop the pages it could not write, so a repeated sync would succeed over lost data. A
//     failed sync refuses every later read, write, size change and sync until the file is
//     closed: the kernel may have dropped pages that no cache holds any more.
//  2. A sync through a handle opened after the loss of an older one cannot vouch for writes
//     made before the loss; such a sync also fails and refuses further writes.
//  3. Every byte lock this object reports as held is held through the current handle: after a
//     reopen all of them are taken again before the failed call is repeated; when one cannot
//     be taken, that call fails and writes are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/file_system.h"

namespace vdb {

class TVDBDatabaseFile {
 public:
  explicit TVDBDatabaseFile(TVDBFileSystem* fileSystem = TVDBFileSystem::Default());
  TVDBDatabaseFile(const TVDBDatabaseFile&) = delete;
  TVDBDatabaseFile& operator=(const TVDBDatabaseFile&) = delete;
  ~TVDBDatabaseFile();

  // Creates the file or replaces an existing one (its content is cut to nothing), and opens it
  // for reading and writing, sharing nothing.
  void CreateAndOpenFile(const std::string& FileName);
  void OpenFile(const std::string& FileName, TVDBAccessMode AccessMode, TVDBShareMode ShareMode);
  // A failure to close is reported, but the file counts as closed afterwards.
  void CloseFile();
  // REQUIRES: this object has no file open.
  void DeleteFile(const std::string& FileName);
  void RenameFile(const std::string& OldFileName, const std::string& NewFileName);

  int64_t GetSize();
  // Moves the position to `Size` and makes that the end of the file.
  void SetSize(int64_t Size);
  int64_t GetPosition();
  void SetPosition(int64_t Position);

  // Reads exactly `Count` bytes at `Position`; raises with native error `ErrorCode` otherwise.
  void ReadBuffer(void* Buffer, int ErrorCode, int64_t Position, int32_t Count);
  // Reads exactly `Count` bytes at `Position`; false instead of raising. With read-ahead on, a
  // read just after the previous one fetches the following bytes too, and later reads inside
  // them are served from memory until anything writes, resizes or reopens the file.
  bool ReadBuffer(void* Buffer, int64_t Position, int32_t Count);
  // Read-ahead for the non-raising reads, in `bytes` steps (0: off). Only for a file no other
  // process writes while it is open.
  void SetReadAhead(int32_t bytes);
  void WriteBuffer(const void* Buffer, int ErrorCode, int64_t Position, int32_t Count);
  // Makes every write durable. Never repeated after a failure (see invariant 1).
  void FlushFileBuffers();
  // Refuses every later write, size change and sync until the file is closed, with `reason` in
  // the error text. Used when a commit can no longer vouch for what reached the disk.
  void RefuseWrites(const std::string& reason);
  // As RefuseWrites, and refuses reads too (after a failed sync: what the file returns may no
  // longer be what was written).
  void RefuseAccess(const std::string& reason);
  bool WritesRefused() const { return !FRefusedReason.empty(); }
  bool ReadsRefused() const { return FReadsRefused; }
  // Raises when writes (reads) are refused.
  void CheckWritable() const;
  void CheckReadable() const;
  // Whether writes were made since the last successful sync.
  bool HasUnsyncedWrites() const { return FUnsynced; }
  // Whether the file length differs from its length at the last sync (or at opening).
  bool LengthUnsynced() { return GetSize() != FSyncedSize; }

  // Byte-range locks; each returns whether the lock was obtained (released). A failure caused
  // by a broken handle counts as success and makes the next call reopen the file; LockByte
  // raises (kLocksLost) when that reopening fails.
  bool LockByte(int64_t Count, int64_t Offset);
  bool UnlockByte(int64_t Count, int64_t Offset);
  // Tests by taking and at once releasing the lock; a range counts as locked when that fails,
  // including ranges locked through this very object.
  bool IsByteLocked(int64_t Offset);
  bool IsRegionLocked(int64_t Count, int64_t Offset);

  // Locates the database header: at 0 when the file starts with it, else the first position
  // in the file where the signature is followed by the header size 76. Returns false (and
  // Offset 0) when there is none. The file position is left unchanged.
  bool FindSignature(int64_t& Offset);

  bool IsOpen() const { return FIsOpen; }
  const std::string& FileName() const { return FFileName; }
  TVDBAccessMode AccessMode() const { return FAccessMode; }
  TVDBShareMode ShareMode() const { return FShareMode; }
  TVDBFileSystem* FileSystem() const { return FFileSystem; }
  // Pause between attempts to reopen a lost handle (1000 ms unless changed).
  void SetReopenDelayMs(int delayMs) { FReopenDelayMs = delayMs; }
  int ReopenDelayMs() const { return FReopenDelayMs; }

 private:
  void CheckOpen(const char* operation) const;
  void CheckClosed(const char* operation) const;
  // Runs `call` (which returns 0 or an errno value); on failure recovers a lost handle and
  // runs it once more. Returns the final result.
  template <typename Call>
  int WithRecovery(Call call);
  // Reopens the file when its handle no longer works (or after a critical error) and takes
  // every held lock again; raises when a lock cannot be taken again.
  void RecoverHandle(bool force);
  // Clears the per-handle state when a file is opened or closed.
  void ResetHandleState();
  [[noreturn]] void RaiseIo(const std::string& message, int nativeError) const;
  std::string Describe(int error) const;

  TVDBFileSystem* FFileSystem;
  std::unique_ptr<TVDBFile> FHandle;
  // Read-ahead: FAhead holds the file's bytes from FAheadStart while FAheadValid.
  int32_t FReadAheadBytes = 0;
  bool FAheadValid = false;
  int64_t FAheadStart = 0;
  std::vector<uint8_t> FAhead;
  int64_t FLastReadEnd = -1;
  std::string FFileName;
  TVDBAccessMode FAccessMode = amReadOnly;
  TVDBShareMode FShareMode = smExclusive;
  bool FIsOpen = false;
  bool FCriticalError = false;
  bool FUnsynced = false;       // writes since the last successful sync
  int64_t FSyncedSize = -1;     // length at the last successful sync or at opening
  bool FSyncUntrusted = false;  // the handle was replaced while writes were unsynced
  std::string FRefusedReason;   // non-empty: writes are refused
  bool FReadsRefused = false;   // reads too
  struct TLock {
    int64_t Offset;
    int64_t Count;
  };
  std::vector<TLock> FHeldLocks;  // byte locks held through this object
  int64_t FPosition = 0;
  int FReopenDelayMs = 1000;
};

}  // namespace vdb
