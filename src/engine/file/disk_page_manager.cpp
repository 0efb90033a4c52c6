// Opening, creating and closing a database, and its fixed records.
#include "engine/file/disk_page_manager.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace {

uint64_t NewFileId() {
  std::random_device random;
  uint64_t id = 0;
  while (id == 0) id = (static_cast<uint64_t>(random()) << 32) ^ random();
  return id;
}

[[noreturn]] void InvalidFormat() {
  throw EVDBException("Invalid database format", errors::kInvalidDatabaseFormat);
}

}  // namespace

namespace {

// Pages fetched by one read when pages are read in ascending order.
constexpr int32_t kReadAheadPages = 16;

}  // namespace

TVDBHeaderLock::TVDBHeaderLock(TVDBDiskPageManager& owner, int lockError) : FOwner(owner) {
  if (!FOwner.LockDBHeader()) throw EVDBException("Database is locked", lockError);
}

TVDBHeaderLock::~TVDBHeaderLock() {
  try {
    FOwner.UnlockDBHeader();
  } catch (const EVDBException&) {
    // The lock went with a lost handle; there is nothing left to release.
  }
}

TVDBDiskPageManager::TVDBDiskPageManager(TVDBFileSystem* fileSystem) : FFile(fileSystem) {}

TVDBDiskPageManager::~TVDBDiskPageManager() { CloseDatabase(); }

void TVDBDiskPageManager::CheckOpened() const {
  if (!FFile.IsOpen()) {
    throw EVDBException("Error - database file is not opened.", errors::kDatabaseNotOpened);
  }
}

void TVDBDiskPageManager::ComputeOffsets(int64_t headerOffset, int16_t headerSize,
                                         int16_t lockedByteSize) {
  FOffsetToDBHeader = headerOffset;
  FOffsetToCryptoHeader = headerOffset + headerSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + format::kCryptoHeaderSize;
  FOffsetToLastObjectID = FOffsetToLockedBytes + lockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + format::kLastObjectIDSize;
}

void TVDBDiskPageManager::CreateAndOpenDatabase(const std::string& DatabaseFileName,
                                                const TVDBPassword& Password,
                                                uint16_t ExtentPageCount, uint16_t PageSize) {
  if (FFile.IsOpen()) {
    throw EVDBException(FormatText("Error - database file %s is in use.", DatabaseFileName.c_str()),
                        errors::kDatabaseInUseCreate);
  }
  const bool encrypted = !Password.Password.empty();
  if (encrypted && Password.CryptoAlgorithm >= craNone) {
    throw EVDBException(
        FormatText("Invalid crypto algorithm: %d", static_cast<int>(Password.CryptoAlgorithm)),
        errors::kInvalidCreateParameters);
  }
  if (PageSize < format::kMinPageSize || !TVDBDatabaseFreeSpaceManager::ValidGeometry(
                                             PageSize - format::kPageHeaderSize, ExtentPageCount)) {
    throw EVDBException(FormatText("Invalid page size (%d) or extent page count (%d)",
                                   static_cast<int>(PageSize), static_cast<int>(ExtentPageCount)),
                        errors::kInvalidCreateParameters);
  }
  FPageSize = PageSize;
  FPageHeaderSize = format::kPageHeaderSize;
  FPageDataSize = FPageSize - FPageHeaderSize;

  FFile.CreateAndOpenFile(DatabaseFileName);
  ResetCache();
  try {
    // A journal left beside an earlier file of this name must never be applied to this one.
    TVDBCommitJournal::Discard(FFile);
    FDBHeader = TVDBDBHeader::Fresh(PageSize, ExtentPageCount, encrypted);
    FLockedBytes = TVDBLockedBytes();
    FLockedBytes.FileId = NewFileId();
    FCryptoHeader = BuildCryptoHeader(Password);
    ComputeOffsets(0, format::kDBHeaderSize, format::kLockedByteSize);

    const auto header = FDBHeader.Encode();
    const auto crypto = FCryptoHeader.Encode();
    const auto locked = FLockedBytes.Encode();
    FFile.WriteBuffer(header.data(), errors::kWriteHeader, FOffsetToDBHeader,
                      static_cast<int32_t>(header.size()));
    FFile.WriteBuffer(crypto.data(), errors::kWriteHeader, FOffsetToCryptoHeader,
                      static_cast<int32_t>(crypto.size()));
    FFile.WriteBuffer(locked.data(), errors::kWriteHeader, FOffsetToLockedBytes,
                      static_cast<int32_t>(locked.size()));

    FPassword = Password;
    FCrypt = encrypted ? std::make_unique<TVDBPageCrypt>(Password.Password) : nullptr;
    FReadOnly = false;
    FMultiUser = false;
    FExclusive = true;
    InitObjectID();
    FFreeSpaceManager =
        std::make_unique<TVDBDatabaseFreeSpaceManager>(*this, FPageDataSize, ExtentPageCount);
    FFile.SetReadAhead(kReadAheadPages * FPageSize);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

void TVDBDiskPageManager::OpenDatabase(const std::string& DatabaseFileName,
                                       const TVDBPassword& Password, bool& ReadOnly,
                                       bool& RepairNeeded, bool Exclusive, bool& aMultiUser) {
  if (FFile.IsOpen()) {
    throw EVDBException(FormatText("Error - database file %s is in use.", DatabaseFileName.c_str()),
                        errors::kDatabaseInUseOpen);
  }
  FPassword = Password;
  TVDBFileSystem* fs = FFile.FileSystem();
  if (!ReadOnly && fs->FileExists(DatabaseFileName)) {
    if (fs->IsReadOnlyFile(DatabaseFileName)) {
      ReadOnly = true;
      aMultiUser = false;
    } else {
      // Probe whether the file can be written: open it for writing and write its first byte
      // back unchanged.
      TVDBDatabaseFile probe(fs);
      probe.SetReopenDelayMs(FFile.ReopenDelayMs());
      try {
        probe.OpenFile(DatabaseFileName, amReadWrite, aMultiUser ? smShareDenyNone : smExclusive);
        uint8_t first = 0;
        if (probe.ReadBuffer(&first, 0, 1)) {
          probe.WriteBuffer(&first, errors::kWriteHeader, 0, 1);
        }
      } catch (const EVDBException&) {
        ReadOnly = true;
      }
    }
  }
  TVDBShareMode share = smShareDenyNone;
  if (!ReadOnly && Exclusive) {
    share = smExclusive;
    aMultiUser = false;
  }
  FFile.OpenFile(DatabaseFileName, ReadOnly ? amReadOnly : amReadWrite, share);
  try {
    FReadOnly = ReadOnly;
    FMultiUser = aMultiUser;
    FExclusive = Exclusive && !ReadOnly;
    RepairNeeded = false;
    VerifyOpenedHeader(RepairNeeded);
    FFreeSpaceManager = std::make_unique<TVDBDatabaseFreeSpaceManager>(*this, FPageDataSize,
                                                                       FDBHeader.PageCountInExtent);
    // Pages are read ahead only where no other process writes the file meanwhile.
    FFile.SetReadAhead(!FReadOnly && !FMultiUser ? kReadAheadPages * FPageSize : 0);
    FWatchJournal = !FExclusive && (FMultiUser || FReadOnly);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// Locates and checks the header, the crypto header (with the password) and the lock bytes.
void TVDBDiskPageManager::VerifyOpenedHeader(bool& RepairNeeded) {
  int64_t headerOffset = 0;
  FFile.FindSignature(headerOffset);
  ComputeOffsets(headerOffset, format::kDBHeaderSize, format::kLockedByteSize);
  {
    TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
    // An interrupted commit is undone before anything reads the file; a journal made for
    // another file or another state of this one is removed unread.
    FJournalRecovery = TVDBCommitJournal::Recover(FFile, FReadOnly, ReadIdentity(headerOffset));
    // A file shorter than the header is read as far as it goes, so that the signature check
    // below names what the file starts with.
    uint8_t bytes[format::kDBHeaderSize] = {};
    const int64_t available = FFile.GetSize() - headerOffset;
    const auto count = static_cast<int32_t>(std::min<int64_t>(available, format::kDBHeaderSize));
    if (count > 0) FFile.ReadBuffer(bytes, errors::kReadHeader, headerOffset, count);
    FDBHeader = TVDBDBHeader::Decode(bytes);
    RepairNeeded = FDBHeader.WriteChangesState != format::kWriteChangesDone ||
                   FDBHeader.Version < format::kMinVersionWithoutRepair;
  }
  if (std::memcmp(FDBHeader.Signature.data(), format::kSignature, format::kSignatureSize) != 0) {
    const auto* sig = reinterpret_cast<const char*>(FDBHeader.Signature.data());
    const std::string found(sig, strnlen(sig, format::kSignatureSize));
    throw EVDBException(FormatText("Invalid file format. Found signature: '%s', expected: '%s'",
                                   found.c_str(), format::kSignature),
                        errors::kInvalidFileFormat);
  }
  // Values that would make page addressing or the free-space map meaningless.
  if (FDBHeader.HeaderSize != format::kDBHeaderSize || FDBHeader.PageSize < format::kMinPageSize ||
      !TVDBDatabaseFreeSpaceManager::ValidGeometry(FDBHeader.PageSize - format::kPageHeaderSize,
                                                   FDBHeader.PageCountInExtent) ||
      FDBHeader.TotalPageCount < 0 || FDBHeader.LastUsedPageNo < -1 ||
      FDBHeader.LastUsedPageNo >= FDBHeader.TotalPageCount) {
    InvalidFormat();
  }
  FPageSize = FDBHeader.PageSize;
  FPageHeaderSize = format::kPageHeaderSize;
  FPageDataSize = FPageSize - FPageHeaderSize;

  uint8_t crypto[format::kCryptoHeaderSize];
  FFile.ReadBuffer(crypto, errors::kReadHeader, FOffsetToCryptoHeader, format::kCryptoHeaderSize);
  FCryptoHeader = TVDBCryptoHeader::Decode(crypto);
  if (FDBHeader.Encrypted != 0) {
    // The algorithm stored in the file wins over the caller's.
    const auto algorithm = static_cast<TVDBCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    if (algorithm >= craNone) InvalidFormat();
    if (!VerifyPassword(FCryptoHeader, FPassword.Password)) {
      throw EVDBException("Cannot open database - incorrect password", errors::kIncorrectPassword);
    }
    FPassword.CryptoAlgorithm = algorithm;
    FCrypt = std::make_unique<TVDBPageCrypt>(FPassword.Password);
  }
  if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes) {
    InvalidFormat();
  }
  uint8_t lockedSize[2];
  FFile.ReadBuffer(lockedSize, errors::kReadHeader, FOffsetToLockedBytes, 2);
  FLockedBytes.LockedByteSize = GetI16(lockedSize);
  // The tables and header lock bytes must lie inside the lock-byte area.
  if (FLockedBytes.LockedByteSize <= format::kDBHeaderByte) InvalidFormat();
  ComputeOffsets(headerOffset, format::kDBHeaderSize, FLockedBytes.LockedByteSize);
  if (FLockedBytes.HasFileId()) {
    uint8_t id[format::kLockedFileIdSize];
    FFile.ReadBuffer(id, errors::kReadHeader, FOffsetToLockedBytes + format::kLockedFileId,
                     format::kLockedFileIdSize);
    FLockedBytes.FileId = GetU64(id);
    if (FLockedBytes.FileId == 0 && !FReadOnly) EnsureFileId();
  }
  // A file growth interrupted after its header write but before the new size reached the disk
  // leaves the file short of pages that were never used; give them back their room. Under the
  // header lock, with the header as it is now: another process may be growing or cutting it.
  if (FReadOnly) return;
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
  ReadDBHeader();
  const int64_t needed =
      FOffsetToFirstPage + static_cast<int64_t>(FDBHeader.TotalPageCount) * FPageSize;
  if (FDBHeader.TotalPageCount > 0 && FFile.GetSize() < needed) FFile.SetSize(needed);
}

void TVDBDiskPageManager::RollBackHotJournal() {
  const TVDBCommitJournal::TRecovery result =
      TVDBCommitJournal::RollBackHot(FFile, FReadOnly, FileIdentity());
  if (result != TVDBCommitJournal::TRecovery::Restored) return;
  ++FHotJournalsRestored;
  // The header went back with the rest.
  ReadDBHeader();
}

void TVDBDiskPageManager::CheckHotJournal() {
  if (!FWatchJournal || !FFile.IsOpen()) return;
  std::lock_guard guard(CacheLock());
  // Held already: the journal was judged when it was taken.
  if (FLockDBHeaderCount > 0 || !TVDBCommitJournal::MayBeHot(FFile, &FJournalWatch)) return;
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
}

TVDBJournalIdentity TVDBDiskPageManager::ReadIdentity(int64_t headerOffset) {
  // Read raw: the header may be damaged or missing, and the offsets not yet known.
  TVDBJournalIdentity identity;
  identity.Length = static_cast<uint64_t>(FFile.GetSize());
  uint8_t state[4];
  if (FFile.ReadBuffer(state, headerOffset + format::kHdrState, 4)) identity.State = GetI32(state);
  const int64_t locked = headerOffset + format::kDBHeaderSize + format::kCryptoHeaderSize;
  uint8_t size[2];
  uint8_t id[format::kLockedFileIdSize];
  if (FFile.ReadBuffer(size, locked, 2) &&
      GetI16(size) >= format::kLockedFileId + format::kLockedFileIdSize &&
      FFile.ReadBuffer(id, locked + format::kLockedFileId, format::kLockedFileIdSize)) {
    identity.FileId = GetU64(id);
  }
  return identity;
}

TVDBJournalIdentity TVDBDiskPageManager::FileIdentity() {
  CheckOpened();
  return ReadIdentity(FOffsetToDBHeader);
}

TVDBJournalStatus TVDBDiskPageManager::InspectJournal() {
  CheckOpened();
  return TVDBCommitJournal::Inspect(FFile, FileIdentity());
}

void TVDBDiskPageManager::EnsureFileId() {
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
  uint8_t id[format::kLockedFileIdSize];
  FFile.ReadBuffer(id, errors::kReadHeader, FOffsetToLockedBytes + format::kLockedFileId,
                   format::kLockedFileIdSize);
  FLockedBytes.FileId = GetU64(id);
  if (FLockedBytes.FileId != 0) return;  // another process was first
  FLockedBytes.FileId = NewFileId();
  PutU64(id, FLockedBytes.FileId);
  FFile.WriteBuffer(id, errors::kWriteHeader, FOffsetToLockedBytes + format::kLockedFileId,
                    format::kLockedFileIdSize);
  // Durable before any journal names it.
  FFile.FlushFileBuffers();
}

void TVDBDiskPageManager::FlushDatabase() {
  CheckOpened();
  if (FReadOnly) return;
  if (FFile.HasUnsyncedWrites()) FFile.FlushFileBuffers();
  FJournal.SyncPending(FFile);
}

void TVDBDiskPageManager::CloseDatabase() {
  if (FFile.IsOpen()) {
    try {
      if (!FReadOnly && !FFile.WritesRefused() && !FJournal.Active()) {
        // Changed pages written ahead of a commit that never came get their committed bytes
        // back; when that fails the journal stays for the next open.
        if (FSpillSession != kInvalidSessionID) {
          FJournal.RollBackOpenTransaction(FFile);
          EndOpenTransaction();
        }
        FlushDatabase();
        if (FCutPending) CutFileToHeader();
        TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
        FJournal.Close(FFile);
      }
    } catch (const EVDBException&) {
      // The file keeps what a crash at this point would leave; opening it again copes.
    }
    FJournal.Abandon();
    try {
      FFile.CloseFile();
    } catch (const EVDBException&) {
      // A failure to close only clears the open state.
    }
  }
  FJournal.Reset();
  FWatchJournal = false;
  FJournalWatch.File.reset();
  FHotJournalsRestored = 0;
  FFile.SetReadAhead(0);
  FCutPending = false;
  FSpillSession = kInvalidSessionID;
  FFreeSpaceManager.reset();
  FCrypt.reset();
  FLockDBHeaderCount = 0;
  ResetCache();
}

void TVDBDiskPageManager::TruncateDatabase() {
  CheckOpened();
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
  ReadDBHeader();
  const int32_t unused = FDBHeader.TotalPageCount - (FDBHeader.LastUsedPageNo + 1);
  if (unused > 0) TruncateFile(unused);
}

void TVDBDiskPageManager::ReadDBHeader() {
  CheckOpened();
  uint8_t bytes[format::kDBHeaderSize];
  FFile.ReadBuffer(bytes, errors::kReadHeader, FOffsetToDBHeader, format::kDBHeaderSize);
  FDBHeader = TVDBDBHeader::Decode(bytes);
}

void TVDBDiskPageManager::WriteDBHeader() {
  CheckOpened();
  const auto bytes = FDBHeader.Encode();
  FFile.WriteBuffer(bytes.data(), errors::kWriteHeader, FOffsetToDBHeader,
                    static_cast<int32_t>(bytes.size()));
}

TVDBDBHeader TVDBDiskPageManager::GetDBHeader() {
  CheckOpened();
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedOpen);
  ReadDBHeader();
  return FDBHeader;
}

int32_t TVDBDiskPageManager::GetPageCount() { return GetDBHeader().TotalPageCount; }

void TVDBDiskPageManager::CommitUnderHeaderProtocol(const std::function<void()>& writePages) {
  CheckOpened();
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedCommit);
  ReadDBHeader();
  FDBHeader.WriteChangesState = format::kWriteChangesInProgress;
  WriteDBHeader();
  // A failure here leaves WriteChangesState 1 on disk: the next open reports RepairNeeded.
  writePages();
  // Page allocation and freeing may have changed the header meanwhile.
  ReadDBHeader();
  FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1u);
  FDBHeader.WriteChangesState = format::kWriteChangesDone;
  WriteDBHeader();
}

bool TVDBDiskPageManager::RetryLock(const std::function<bool()>& attempt, int tryCount) const {
  for (int i = 0; i < tryCount; ++i) {
    if (attempt()) return true;
    if (i + 1 < tryCount) std::this_thread::sleep_for(std::chrono::milliseconds(FLockRetryDelayMs));
  }
  return false;
}

void TVDBDiskPageManager::SetLockRetry(int tryCount, int delayMs) {
  FLockRetryCount = tryCount;
  FLockRetryDelayMs = delayMs;
}

}  // namespace vdb
