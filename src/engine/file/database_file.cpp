/*
 * Wraps one TVDBFile handle from a TVDBFileSystem with open and close, positioned reads and
 * writes, sync, byte-range locks and a scan for the database signature. Most handle calls go
 * through WithRecovery, which retries a failed call once after RecoverHandle has reopened the file
 * under the same name and modes and taken again each lock recorded in FHeldLocks. A failed sync
 * refuses all further reads and changes until the file is closed and opened again, because
 * ResetHandleState is what clears the refusal. The bool ReadBuffer keeps a read-ahead buffer for
 * forward scans; writes and size changes invalidate it.
 */
#include "engine/file/database_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"

namespace vdb {

namespace {

// errno values that mean the handle (or the network path behind it) is broken rather than that
// the request was refused.
bool IsBrokenHandleError(int error) {
  // Used by FlushFileBuffers, LockByte and UnlockByte to set FCriticalError, which makes the next
  // handle call reopen the file first; EIO is in the list, so a sync that fails with EIO also
  // forces a reopen.
  switch (error) {
    case EBADF:
    case EIO:
    case ESTALE:
    case ENOTCONN:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOLINK:
    case EREMOTEIO:
    case ECOMM:
      return true;
    default:
      return false;
  }
}

// RecoverHandle makes at most this many open attempts and sleeps FReopenDelayMs before each one
// after the first, so a lost file costs at most two delays.
constexpr int kReopenAttempts = 3;

}  // namespace

TVDBDatabaseFile::TVDBDatabaseFile(TVDBFileSystem* fileSystem) : FFileSystem(fileSystem) {}

TVDBDatabaseFile::~TVDBDatabaseFile() = default;

void TVDBDatabaseFile::CheckOpen(const char* operation) const {
  if (!FIsOpen) {
    throw EVDBException(
        FormatText("Cannot perform this operation (%s) on a closed file", operation),
        errors::kFileClosed);
  }
}

void TVDBDatabaseFile::CheckClosed(const char* operation) const {
  if (FIsOpen) {
    throw EVDBException(
        FormatText("Cannot perform this operation (%s) on a opened file", operation),
        errors::kFileOpened);
  }
}

std::string TVDBDatabaseFile::Describe(int error) const { return FFileSystem->ErrorText(error); }

void TVDBDatabaseFile::RaiseIo(const std::string& message, int nativeError) const {
  throw EVDBException(message, nativeError);
}

// Opens with the create flag and then truncates to zero, so an existing file is emptied. On any
// failure the new handle is a local that is released, and the object stays closed with its members
// unchanged.
void TVDBDatabaseFile::CreateAndOpenFile(const std::string& FileName) {
  CheckClosed("CreateFile");
  if (FileName.empty()) {
    throw EVDBException("Cannot create file with blank FileName", errors::kCannotCreateFile);
  }
  std::unique_ptr<TVDBFile> handle;
  int error = FFileSystem->OpenFile(FileName, amReadWrite, smExclusive, true, &handle);
  // Truncate runs only when the open succeeded; an error from either step is raised with
  // kCannotCreateFile.
  if (error == 0) error = handle->Truncate(0);
  if (error != 0) {
    RaiseIo(FormatText("Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                       FileName.c_str(), error, Describe(error).c_str()),
            errors::kCannotCreateFile);
  }
  FHandle = std::move(handle);
  FFileName = FileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FIsOpen = true;
  FCriticalError = false;
  FPosition = 0;
  // Runs after FHandle is set, so FSyncedSize takes the size of the new file.
  ResetHandleState();
}

void TVDBDatabaseFile::OpenFile(const std::string& FileName, TVDBAccessMode AccessMode,
                                TVDBShareMode ShareMode) {
  CheckClosed("OpenFile");
  // Both modes are checked before the file system is touched, so an unknown mode raises without
  // opening anything.
  if (AccessMode != amReadOnly && AccessMode != amReadWrite) {
    throw EVDBException(FormatText("Unknown Access mode: '%d'", static_cast<int>(AccessMode)),
                        errors::kUnknownAccessMode);
  }
  if (ShareMode != smExclusive && ShareMode != smShareDenyNone && ShareMode != smShareDenyWrite) {
    throw EVDBException(FormatText("Unknown Share mode: '%d'", static_cast<int>(ShareMode)),
                        errors::kUnknownShareMode);
  }
  std::unique_ptr<TVDBFile> handle;
  const int error = FFileSystem->OpenFile(FileName, AccessMode, ShareMode, false, &handle);
  if (error != 0) {
    RaiseIo(FormatText("Cannot open file:'%s' Error code: %d. ErrorMessage: %s", FileName.c_str(),
                       error, Describe(error).c_str()),
            errors::kCannotOpenFile);
  }
  FHandle = std::move(handle);
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  FIsOpen = true;
  FCriticalError = false;
  FPosition = 0;
  ResetHandleState();
}

void TVDBDatabaseFile::CloseFile() {
  CheckOpen("CloseFile");
  // Closing a POSIX handle through the interface cannot fail in a way worth reporting: the
  // destructor of the handle releases the descriptor and every lock it holds.
  FHandle.reset();
  FIsOpen = false;
  FCriticalError = false;
  ResetHandleState();
}

// Sets up the state kept for each handle. FSyncedSize becomes the current size, or -1 when there
// is no handle (after CloseFile) or the size cannot be read. Clearing FRefusedReason,
// FReadsRefused and FSyncUntrusted here is the only way out of a refusal or an untrusted sync.
void TVDBDatabaseFile::ResetHandleState() {
  FAheadValid = false;
  FLastReadEnd = -1;
  FUnsynced = false;
  uint64_t size = 0;
  FSyncedSize = FHandle && FHandle->GetSize(&size) == 0 ? static_cast<int64_t>(size) : -1;
  FSyncUntrusted = false;
  FRefusedReason.clear();
  FReadsRefused = false;
  FHeldLocks.clear();
}

// Works only while this object is closed; the name given need not be FFileName.
void TVDBDatabaseFile::DeleteFile(const std::string& FileName) {
  CheckClosed("DeleteFile");
  const int error = FFileSystem->DeleteFile(FileName);
  if (error != 0) {
    RaiseIo(FormatText("Cannot delete file: '%s' Error code: %d. ErrorMessage: %s",
                       FileName.c_str(), error, Describe(error).c_str()),
            errors::kCannotDeleteFile);
  }
}

void TVDBDatabaseFile::RenameFile(const std::string& OldFileName, const std::string& NewFileName) {
  const int error = FFileSystem->RenameFile(OldFileName, NewFileName);
  if (error != 0) {
    RaiseIo(FormatText("Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                       OldFileName.c_str(), NewFileName.c_str(), error, Describe(error).c_str()),
            errors::kCannotRenameFile);
  }
}

// Without `force`, a handle that still answers GetSize is kept, and WithRecovery then repeats the
// failed call on that same handle. With `force` the handle is always dropped and reopened. If no
// attempt succeeds, FHandle stays null and callers get EBADF. If a held lock cannot be taken
// again, writes are refused, the new handle is dropped, FCriticalError is set and the call raises
// kLocksLost.
void TVDBDatabaseFile::RecoverHandle(bool force) {
  if (!force && FHandle) {
    uint64_t size = 0;
    if (FHandle->GetSize(&size) == 0) return;  // the handle still works
  }
  FAheadValid = false;
  FHandle.reset();
  // The old handle's locks went with it; writes it made but never synced may be lost without
  // any later sync reporting it.
  if (FUnsynced) FSyncUntrusted = true;
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FReopenDelayMs));
    std::unique_ptr<TVDBFile> handle;
    if (FFileSystem->OpenFile(FFileName, FAccessMode, FShareMode, false, &handle) == 0) {
      FHandle = std::move(handle);
      FCriticalError = false;
      break;
    }
  }
  if (!FHandle) return;
  // Locks are taken again in the order they were recorded. A recorded duplicate is locked again as
  // well.
  for (const TLock& lock : FHeldLocks) {
    const int error =
        FHandle->LockRange(static_cast<uint64_t>(lock.Offset), static_cast<uint64_t>(lock.Count));
    if (error != 0) {
      const std::string reason = FormatText(
          "the connection to file '%s' was lost and its lock at %lld could not be "
          "taken again",
          FFileName.c_str(), static_cast<long long>(lock.Offset));
      RefuseWrites(reason);
      FHandle.reset();
      FCriticalError = true;
      RaiseIo(
          FormatText("Cannot continue: %s. Close the database and open it again", reason.c_str()),
          errors::kLocksLost);
    }
  }
}

void TVDBDatabaseFile::RefuseWrites(const std::string& reason) {
  // Only the first reason is kept. CheckReadable also prints this field, so after RefuseAccess the
  // message may give an earlier write refusal as the reason.
  if (FRefusedReason.empty()) FRefusedReason = reason;
}

void TVDBDatabaseFile::RefuseAccess(const std::string& reason) {
  RefuseWrites(reason);
  FReadsRefused = true;
}

void TVDBDatabaseFile::CheckWritable() const {
  if (FRefusedReason.empty()) return;
  throw EVDBException(
      FormatText("Database file '%s' refuses changes because %s; close it and open it again",
                 FFileName.c_str(), FRefusedReason.c_str()),
      errors::kWritesRefused);
}

void TVDBDatabaseFile::CheckReadable() const {
  if (!FReadsRefused) return;
  throw EVDBException(
      FormatText("Database file '%s' refuses reads and changes because %s; close it and open it "
                 "again",
                 FFileName.c_str(), FRefusedReason.c_str()),
      errors::kWritesRefused);
}

// With FCriticalError set, the first try runs on a freshly reopened handle. Any nonzero result,
// including the -1 the read lambdas return for a short read, gets one more try after
// RecoverHandle(false). A read past the end therefore runs twice and still returns -1.
template <typename Call>
int TVDBDatabaseFile::WithRecovery(Call call) {
  if (FCriticalError) RecoverHandle(true);
  int error = FHandle ? call(*FHandle) : EBADF;
  if (error == 0) return 0;
  RecoverHandle(false);
  return FHandle ? call(*FHandle) : EBADF;
}

int64_t TVDBDatabaseFile::GetSize() {
  CheckOpen("GetSize");
  uint64_t size = 0;
  const int error = WithRecovery([&](TVDBFile& f) { return f.GetSize(&size); });
  if (error != 0) {
    RaiseIo(FormatText("Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                       FFileName.c_str(), error, Describe(error).c_str()),
            errors::kCannotGetFileSize);
  }
  return static_cast<int64_t>(size);
}

void TVDBDatabaseFile::SetSize(int64_t Size) {
  CheckOpen("SetSize");
  CheckWritable();
  FAheadValid = false;
  // Set before the truncate, so even a failed truncate counts as unsynced. A later handle loss
  // then marks the sync untrusted.
  FUnsynced = true;
  const int error =
      Size < 0 ? EINVAL
               : WithRecovery([&](TVDBFile& f) { return f.Truncate(static_cast<uint64_t>(Size)); });
  if (error != 0) {
    RaiseIo(
        FormatText("Cannot Truncate File '%s' to %lld bytes. ErrorCode:%d. ErrorMessage: %s",
                   FFileName.c_str(), static_cast<long long>(Size), error, Describe(error).c_str()),
        errors::kCannotTruncateFile);
  }
  // The position follows the new end of the file, as a write leaves it after its last byte.
  FPosition = Size;
}

int64_t TVDBDatabaseFile::GetPosition() {
  CheckOpen("GetPosition");
  return FPosition;
}

void TVDBDatabaseFile::SetPosition(int64_t Position) {
  CheckOpen("SetPosition");
  if (Position < 0) {
    // Building the message calls GetSize, which can itself raise kCannotGetFileSize instead of
    // kCannotSetFilePosition.
    RaiseIo(FormatText("Cannot Set File Position to %lld. FileName='%s'. FilePosition = %lld, "
                       "FileSize = %lld",
                       static_cast<long long>(Position), FFileName.c_str(),
                       static_cast<long long>(FPosition), static_cast<long long>(GetSize())),
            errors::kCannotSetFilePosition);
  }
  FPosition = Position;
}

// Read-ahead is used only when FReadAheadBytes exceeds the read size, so zero or a negative value
// turns it off. The buffer's memory is released here.
void TVDBDatabaseFile::SetReadAhead(int32_t bytes) {
  FReadAheadBytes = bytes;
  FAheadValid = false;
  FAhead.clear();
  FAhead.shrink_to_fit();
}

// Reports failure by returning false, never by raising an I/O error. Negative arguments, I/O
// errors and short reads all give false, though the two checks at the top can still raise.
bool TVDBDatabaseFile::ReadBuffer(void* Buffer, int64_t Position, int32_t Count) {
  CheckOpen("ReadBuffer");
  CheckReadable();
  if (Position < 0 || Count < 0) return false;
  if (FReadAheadBytes > Count && Count > 0) {
    const int64_t end = Position + Count;
    if (FAheadValid && Position >= FAheadStart &&
        end <= FAheadStart + static_cast<int64_t>(FAhead.size())) {
      std::memcpy(Buffer, FAhead.data() + (Position - FAheadStart), static_cast<size_t>(Count));
      FPosition = FLastReadEnd = end;
      return true;
    }
    // Reading forward from the last read (a scan): fetch the following bytes with this read.
    const bool forward = FLastReadEnd >= 0 && Position >= FLastReadEnd &&
                         Position - FLastReadEnd <= 4 * static_cast<int64_t>(Count);
    // Updated on every eligible read, hit or not, so the next read can be judged as forward.
    FLastReadEnd = end;
    // The read-ahead goes to FHandle directly, without WithRecovery or the FCriticalError reopen.
    // Its failure only falls through to the plain read.
    if (forward && FHandle) {
      FAheadValid = false;
      FAhead.resize(static_cast<size_t>(FReadAheadBytes));
      size_t done = 0;
      const int error =
          FHandle->ReadAt(static_cast<uint64_t>(Position), FAhead.data(), FAhead.size(), &done);
      // A short read-ahead is accepted when it covers Count; FAhead is cut to the bytes actually
      // read, so later hits never go past them.
      if (error == 0 && done >= static_cast<size_t>(Count)) {
        FAhead.resize(done);
        FAheadStart = Position;
        FAheadValid = true;
        std::memcpy(Buffer, FAhead.data(), static_cast<size_t>(Count));
        FPosition = end;
        return true;
      }
      // Anything else is left to the plain read below, with its recovery and errors.
    }
  }
  size_t done = 0;
  const int error = WithRecovery([&](TVDBFile& f) {
    const int e =
        f.ReadAt(static_cast<uint64_t>(Position), Buffer, static_cast<size_t>(Count), &done);
    return e != 0 ? e : (done == static_cast<size_t>(Count) ? 0 : -1);
  });
  // The position advances by the bytes actually read, even when the read fails.
  FPosition = Position + static_cast<int64_t>(done);
  return error == 0;
}

// Raises the caller's ErrorCode on failure. A short read (-1) is reported as "Unexpected end of
// file" with error code 0. FPosition moves only on success.
void TVDBDatabaseFile::ReadBuffer(void* Buffer, int ErrorCode, int64_t Position, int32_t Count) {
  CheckOpen("ReadBuffer");
  CheckReadable();
  size_t done = 0;
  int error = EINVAL;
  if (Position >= 0 && Count >= 0) {
    error = WithRecovery([&](TVDBFile& f) {
      const int e =
          f.ReadAt(static_cast<uint64_t>(Position), Buffer, static_cast<size_t>(Count), &done);
      return e != 0 ? e : (done == static_cast<size_t>(Count) ? 0 : -1);
    });
  }
  if (error != 0) {
    uint64_t size = 0;
    // Used only for the message; if GetSize fails, the size shown is 0.
    if (FHandle) FHandle->GetSize(&size);
    const std::string text = error < 0 ? "Unexpected end of file" : Describe(error);
    RaiseIo(FormatText("Cannot Read from file: '%s' Position = %lld, Count = %d, FilePosition = "
                       "%lld, FileSize = %llu, ErrorCode:%d. ErrorMessage: %s",
                       FFileName.c_str(), static_cast<long long>(Position), Count,
                       static_cast<long long>(Position + static_cast<int64_t>(done)),
                       static_cast<unsigned long long>(size), error < 0 ? 0 : error, text.c_str()),
            ErrorCode);
  }
  FPosition = Position + Count;
}

void TVDBDatabaseFile::WriteBuffer(const void* Buffer, int ErrorCode, int64_t Position,
                                   int32_t Count) {
  CheckOpen("WriteBuffer");
  CheckWritable();
  // The read-ahead buffer may hold the bytes being overwritten, so it is dropped before the write.
  FAheadValid = false;
  FUnsynced = true;
  int error = EINVAL;
  if (Position >= 0 && Count >= 0) {
    error = WithRecovery([&](TVDBFile& f) {
      return f.WriteAt(static_cast<uint64_t>(Position), Buffer, static_cast<size_t>(Count));
    });
  }
  if (error != 0) {
    uint64_t size = 0;
    if (FHandle) FHandle->GetSize(&size);
    // The FilePosition in this message is the position before the failed write, unlike the read
    // message, which shows Position plus the bytes done.
    RaiseIo(FormatText("Cannot Write to file: '%s' Position = %lld, Count = %d, FilePosition = "
                       "%lld, FileSize = %llu, ErrorCode:%d. ErrorMessage: %s",
                       FFileName.c_str(), static_cast<long long>(Position), Count,
                       static_cast<long long>(FPosition), static_cast<unsigned long long>(size),
                       error, Describe(error).c_str()),
            ErrorCode);
  }
  FPosition = Position + Count;
}

void TVDBDatabaseFile::FlushFileBuffers() {
  CheckOpen("FlushFileBuffers");
  CheckWritable();
  // The sync is never retried through WithRecovery; only a handle already known to be broken is
  // replaced first.
  if (FCriticalError) RecoverHandle(true);
  // Never repeated: a second sync after a failed one would report success over lost pages.
  int error = FHandle ? FHandle->Sync() : EBADF;
  // After a handle loss with unsynced writes, a successful sync still reports EIO. EIO counts as a
  // broken handle, so the next call reopens the file.
  if (error == 0 && FSyncUntrusted) error = EIO;
  if (error != 0) {
    if (IsBrokenHandleError(error)) FCriticalError = true;
    const std::string text =
        FSyncUntrusted ? "writes made before the handle was lost may not have reached the disk"
                       : Describe(error);
    // From here on, reads, writes and flushes raise until ResetHandleState runs on close or open.
    // FlushFileBuffers itself starts with CheckWritable, so it is refused as well.
    RefuseAccess("a flush to disk failed");
    RaiseIo(FormatText("Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                       FFileName.c_str(), error, text.c_str()),
            errors::kCannotFlushFile);
  }
  FUnsynced = false;
  uint64_t size = 0;
  // FHandle is non-null here because a null handle yields EBADF above. The size recorded is the
  // file length at the last good sync.
  FSyncedSize = FHandle->GetSize(&size) == 0 ? static_cast<int64_t>(size) : -1;
}

// Returns false for bad arguments and for a range another holder keeps. Every success is appended
// to FHeldLocks, so locking the same range twice records it twice.
bool TVDBDatabaseFile::LockByte(int64_t Count, int64_t Offset) {
  CheckOpen("LockByte");
  if (Count <= 0 || Offset < 0) return false;
  if (FCriticalError) RecoverHandle(true);
  // A handle that is lost and cannot be opened again is no lock held by someone else: waiting
  // and trying again would only hold the caller in its retry loop.
  if (!FHandle)
    RaiseIo(FormatText("Cannot lock file '%s': the connection to it was lost and it could not be "
                       "opened again",
                       FFileName.c_str()),
            errors::kLocksLost);
  const int error = FHandle->LockRange(static_cast<uint64_t>(Offset), static_cast<uint64_t>(Count));
  if (error == 0 || IsBrokenHandleError(error)) {
    // With a broken handle the lock counts as held: the next call reopens the file and takes it
    // there, or fails.
    FHeldLocks.push_back({Offset, Count});
    if (error != 0) FCriticalError = true;
    return true;
  }
  return false;
}

// Removes only the first record with exactly this offset and count. A range never recorded still
// unlocks and returns true.
bool TVDBDatabaseFile::UnlockByte(int64_t Count, int64_t Offset) {
  CheckOpen("UnlockByte");
  if (Count <= 0 || Offset < 0) return false;
  const auto held = std::find_if(FHeldLocks.begin(), FHeldLocks.end(), [&](const TLock& lock) {
    return lock.Offset == Offset && lock.Count == Count;
  });
  // A broken handle took its locks with it: nothing to reopen for, and nothing to release.
  const int error = FCriticalError || !FHandle ? EBADF
                                               : FHandle->UnlockRange(static_cast<uint64_t>(Offset),
                                                                      static_cast<uint64_t>(Count));
  if (error == 0 || IsBrokenHandleError(error)) {
    if (held != FHeldLocks.end()) FHeldLocks.erase(held);
    if (error != 0) FCriticalError = true;
    return true;
  }
  return false;
}

bool TVDBDatabaseFile::IsByteLocked(int64_t Offset) {
  CheckOpen("IsByteLocked");
  return IsRegionLocked(1, Offset);
}

// Probes by taking the range and releasing it at once. True when it cannot be taken, and also when
// the handle is lost and cannot be reopened.
bool TVDBDatabaseFile::IsRegionLocked(int64_t Count, int64_t Offset) {
  CheckOpen("IsRegionLocked");
  if (Count <= 0 || Offset < 0) return false;
  if (FCriticalError) RecoverHandle(true);
  if (!FHandle) return true;
  const auto offset = static_cast<uint64_t>(Offset);
  const auto count = static_cast<uint64_t>(Count);
  if (FHandle->LockRange(offset, count) != 0) return true;
  FHandle->UnlockRange(offset, count);
  return false;
}

// Looks for the format signature followed by the two bytes of kDBHeaderSize, low byte first. On a
// match, Offset holds where it starts; otherwise Offset is 0. PositionKeeper restores FPosition on
// every exit, including exceptions, since ReadBuffer moves it.
bool TVDBDatabaseFile::FindSignature(int64_t& Offset) {
  CheckOpen("ReadBuffer");
  Offset = 0;
  struct PositionKeeper {
    int64_t& position;
    int64_t saved;
    ~PositionKeeper() { position = saved; }
  } keeper{FPosition, FPosition};
  const auto matchesAt = [](const uint8_t* p) {
    return std::memcmp(p, format::kSignature, format::kSignatureSize) == 0 &&
           p[format::kSignatureSize] == (format::kDBHeaderSize & 0xFF) &&
           p[format::kSignatureSize + 1] == (format::kDBHeaderSize >> 8);
  };
  constexpr int kMatchSize = format::kSignatureSize + 2;
  const int64_t size = GetSize();
  std::vector<uint8_t> window(format::kSignatureScanWindow);
  if (size >= kMatchSize) {
    const auto probe = static_cast<int32_t>(std::min<int64_t>(size, format::kSignatureProbeSize));
    // Fast path for a file that starts with the signature. A failed or short probe just falls
    // through to the full scan, which covers offset 0 again.
    if (ReadBuffer(window.data(), 0, probe) && matchesAt(window.data())) return true;
  }
  // Windows overlap by one byte less than a match, so a match across a window edge is seen.
  const int64_t step = format::kSignatureScanWindow - (kMatchSize - 1);
  for (int64_t start = 0; start + kMatchSize <= size; start += step) {
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(size - start, format::kSignatureScanWindow));
    // A read error ends the scan with false and Offset left at 0.
    if (!ReadBuffer(window.data(), start, count)) return false;
    for (int32_t i = 0; i + kMatchSize <= count; ++i) {
      // The first byte is compared before the full match to skip most positions cheaply.
      if (window[i] == static_cast<uint8_t>(format::kSignature[0]) && matchesAt(&window[i])) {
        Offset = start + i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace vdb
