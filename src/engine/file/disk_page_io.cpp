// Page addressing, page I/O with encryption, page states, file growth, locks and object ids
// of TVDBDiskPageManager.
#include <cassert>
#include <random>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/crc32.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

void TVDBDiskPageManager::CheckPageNo(int32_t PageNo) const {
  if (PageNo < 0) {
    throw EVDBException(FormatText("Invalid PageNo = %d", PageNo), errors::kInvalidPageNo);
  }
}

int64_t TVDBDiskPageManager::PageAddress(int32_t PageNo) const {
  CheckPageNo(PageNo);
  return FOffsetToFirstPage + static_cast<int64_t>(PageNo) * FPageSize;
}

bool TVDBDiskPageManager::IsFreeSpacePage(int32_t PageNo) const {
  return FFreeSpaceManager && FFreeSpaceManager->IsSystemPage(PageNo);
}

TVDBDatabaseFreeSpaceManager& TVDBDiskPageManager::FreeSpaceManager() {
  CheckOpened();
  return *FFreeSpaceManager;
}

void TVDBDiskPageManager::ReadPageRegion(void* Buffer, int32_t PageNo, int32_t Offset,
                                         int32_t Count) {
  CheckOpened();
  if (Offset < 0 || Count < 0 || Offset + Count > FPageSize) {
    throw EVDBException(
        FormatText("Error - invalid page offset = %d, page size = %d", Offset, FPageSize),
        errors::kInvalidReadPageOffset);
  }
  FFile.ReadBuffer(Buffer, errors::kReadPage, PageAddress(PageNo) + Offset, Count);
}

void TVDBDiskPageManager::WritePageRegion(const void* Buffer, int32_t PageNo, int32_t Offset,
                                          int32_t Count) {
  CheckOpened();
  if (Offset < 0 || Count < 0 || Offset + Count > FPageSize) {
    throw EVDBException(
        FormatText("Error - invalid page offset = %d, page size = %d", Offset, FPageSize),
        errors::kInvalidWritePageOffset);
  }
  FFile.WriteBuffer(Buffer, errors::kWritePage, PageAddress(PageNo) + Offset, Count);
}

void TVDBDiskPageManager::EncryptPage(TVDBPage& aPage) {
  uint8_t* buffer = aPage.Buffer();
  uint8_t* data = buffer + FPageHeaderSize;
  buffer[format::kPgCipherType] = FPassword.CryptoAlgorithm;
  PutU32(buffer + format::kPgCRC32, EngineCrc32(data, static_cast<size_t>(FPageDataSize)));
  FCrypt->Encrypt(FPassword.CryptoAlgorithm, data, static_cast<size_t>(FPageDataSize));
}

void TVDBDiskPageManager::DecryptPage(TVDBPage& aPage, bool checkCRC) {
  uint8_t* buffer = aPage.Buffer();
  uint8_t* data = buffer + FPageHeaderSize;
  // The page names the algorithm it was written with. An unknown value leaves the data as it
  // is, and the checksum below then reports the damage.
  const auto algorithm = static_cast<TVDBCryptoAlgorithm>(buffer[format::kPgCipherType]);
  FCrypt->Decrypt(algorithm, data, static_cast<size_t>(FPageDataSize));
  if (checkCRC &&
      EngineCrc32(data, static_cast<size_t>(FPageDataSize)) != GetU32(buffer + format::kPgCRC32)) {
    throw EVDBException(
        FormatText("Decrypt page error. Check CRC failed. PageNo: %d", aPage.PageNo()),
        errors::kDecryptPageCRC);
  }
}

bool TVDBDiskPageManager::InternalReadPage(TVDBPage& aPage) {
  CheckOpened();
  const int64_t address = PageAddress(aPage.PageNo());
  if (aPage.BufferSize() != static_cast<size_t>(FPageSize)) {
    aPage.AllocateBuffer(static_cast<size_t>(FPageSize));
  }
  if (!FFile.ReadBuffer(aPage.Buffer(), address, FPageSize)) {
    PutI32(aPage.Buffer() + format::kPgState, format::kPageStateFreed);
    return false;
  }
  FinishPageRead(aPage);
  return true;
}

void TVDBDiskPageManager::SynchronizePage(TVDBPage& aPage, int32_t /*SessionID*/) {
  // A page in use was current when it was taken; its holder keeps that view.
  if (aPage.InUse() || !FMultiUser) return;
  const int32_t onDisk = InternalReadPageState(aPage.PageNo());
  if (onDisk == aPage.State()) return;
  if (!InternalReadPage(aPage))
    throw EVDBException(FormatText("Error reading database file page. Page No: %d", aPage.PageNo()),
                        errors::kErrReadingPage);
}

void TVDBDiskPageManager::FinishPageRead(TVDBPage& aPage) {
  if (GetEncrypted() && aPage.EncryptionEnabled() && !IsFreeSpacePage(aPage.PageNo())) {
    DecryptPage(aPage, !FIgnoreCRCErrors);
  }
  aPage.SetReloaded(true);
}

bool TVDBDiskPageManager::InternalSaveOriginals(int32_t SessionID,
                                                const std::vector<int32_t>& PageNumbers) {
  CheckOpened();
  if (FReadOnly || FMultiUser) return false;
  // Without the journal the pages are simply written ahead: the file is discarded on failure.
  if (FJournalOff) return true;
  if (FSpillSession != kInvalidSessionID && FSpillSession != SessionID) return false;
  FFile.CheckWritable();
  std::vector<TVDBJournalRange> ranges;
  for (const int32_t pageNo : PageNumbers) {
    ranges.push_back(
        {static_cast<uint64_t>(PageAddress(pageNo)), static_cast<uint64_t>(FPageSize)});
  }
  if (FSpillSession == SessionID) {
    FJournal.SaveAhead(FFile, ranges, FileIdentity());
    return true;
  }
  // The header lock is held while the journal is open, as during a commit: no other process
  // may take the journal for the remains of an interrupted commit meanwhile.
  if (!LockDBHeader()) return false;
  try {
    // The journal names the length on disk.
    if (FFile.LengthUnsynced()) FFile.FlushFileBuffers();
    FJournal.SaveAhead(FFile, ranges, FileIdentity());
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  FSpillSession = SessionID;
  return true;
}

bool TVDBDiskPageManager::InternalReadOriginalPage(TVDBPage& aPage) {
  CheckOpened();
  FFile.CheckReadable();
  if (aPage.BufferSize() != static_cast<size_t>(FPageSize)) {
    aPage.AllocateBuffer(static_cast<size_t>(FPageSize));
  }
  if (!FJournal.ReadSaved(FFile, static_cast<uint64_t>(PageAddress(aPage.PageNo())), aPage.Buffer(),
                          static_cast<size_t>(FPageSize))) {
    return false;
  }
  FinishPageRead(aPage);
  return true;
}

void TVDBDiskPageManager::InternalRestoreOriginals(int32_t SessionID) {
  if (FSpillSession != SessionID || !FFile.IsOpen()) return;
  try {
    FJournal.RollBackOpenTransaction(FFile);
  } catch (...) {
    EndOpenTransaction();
    throw;
  }
  EndOpenTransaction();
}

void TVDBDiskPageManager::EndOpenTransaction() {
  if (FSpillSession == kInvalidSessionID) return;
  FSpillSession = kInvalidSessionID;
  try {
    UnlockDBHeader();
  } catch (const EVDBException&) {
    // The lock went with a lost handle; there is nothing left to release.
  }
  if (FCutPending && !FFile.WritesRefused() && !FJournal.Active()) CutFileToHeader();
}

void TVDBDiskPageManager::InternalWritePage(TVDBPage& aPage) {
  CheckOpened();
  const int64_t address = PageAddress(aPage.PageNo());
  if (aPage.BufferSize() != static_cast<size_t>(FPageSize)) {
    throw EVDBException(FormatText("Invalid page buffer. PageNo: %d", aPage.PageNo()),
                        errors::kWritePage);
  }
  uint8_t* buffer = aPage.Buffer();
  int64_t state = static_cast<int64_t>(GetI32(buffer + format::kPgState)) + 1;
  if (state >= format::kPageStateWrap || state < 0) state = 0;
  PutI32(buffer + format::kPgState, static_cast<int32_t>(state));

  const bool encrypt =
      GetEncrypted() && aPage.EncryptionEnabled() && !IsFreeSpacePage(aPage.PageNo());
  if (!encrypt) {
    FFile.WriteBuffer(buffer, errors::kWritePage, address, FPageSize);
    return;
  }
  // The cached copy stays plain: the page is encrypted into a scratch copy, which is written
  // (instead of encrypting the cached page in place and decrypting it again after the write).
  // Its header gets the cipher and checksum the written page carries.
  uint8_t* data = buffer + FPageHeaderSize;
  buffer[format::kPgCipherType] = FPassword.CryptoAlgorithm;
  PutU32(buffer + format::kPgCRC32, EngineCrc32(data, static_cast<size_t>(FPageDataSize)));
  thread_local std::vector<uint8_t> scratch;
  scratch.assign(buffer, buffer + FPageSize);
  FCrypt->Encrypt(FPassword.CryptoAlgorithm, scratch.data() + FPageHeaderSize,
                  static_cast<size_t>(FPageDataSize));
  FFile.WriteBuffer(scratch.data(), errors::kWritePage, address, FPageSize);
}

void TVDBDiskPageManager::InternalAddPage(TVDBPage& aPage) {
  CheckOpened();
  const int32_t pageNo = FFreeSpaceManager->GetPage(-1);
  aPage.SetPageNo(pageNo);
  aPage.AllocateBuffer(static_cast<size_t>(FPageSize));
  InitializePageBuffer(aPage.Buffer(), FPageSize);
}

void TVDBDiskPageManager::InternalRemovePage(int32_t PageNo) {
  CheckOpened();
  FFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  InternalWritePageState(PageNo, format::kPageStateFreed);
  FFreeSpaceManager->FreePage(PageNo);
}

int32_t TVDBDiskPageManager::InternalReadPageState(int32_t PageNo) {
  CheckOpened();
  uint8_t bytes[4];
  if (!FFile.ReadBuffer(bytes, PageAddress(PageNo) + format::kPgState, 4)) {
    return format::kPageStateFreed;
  }
  return GetI32(bytes);
}

void TVDBDiskPageManager::InternalWritePageState(int32_t PageNo, int32_t PageState) {
  CheckOpened();
  uint8_t bytes[4];
  PutI32(bytes, PageState);
  FFile.WriteBuffer(bytes, errors::kWritePage, PageAddress(PageNo) + format::kPgState, 4);
}

void TVDBDiskPageManager::ExtendFile(int32_t PageCount) {
  CheckOpened();
  if (PageCount <= 0) return;
  const int64_t grown = static_cast<int64_t>(FDBHeader.TotalPageCount) + PageCount;
  if (grown > format::kMaxPageCount) {
    throw EVDBException(
        FormatText("Database file cannot grow. TotalPageCount=%d", FDBHeader.TotalPageCount),
        errors::kDatabaseFull);
  }
  const auto total = static_cast<int32_t>(grown);
  // A file whose cut still waits is already long enough; it never shrinks here.
  const int64_t length = FOffsetToFirstPage + static_cast<int64_t>(total) * FPageSize;
  if (FFile.GetSize() < length) FFile.SetSize(length);
  FDBHeader.TotalPageCount = total;
}

void TVDBDiskPageManager::TruncateFile(int32_t PageCount) {
  CheckOpened();
  if (PageCount < 0 || FDBHeader.TotalPageCount - PageCount < 0) return;
  // The header counts fewer pages first; the file is cut only once that header is durable.
  // Cut first, a crash could leave a header counting pages - map pages among them - that the
  // next open would bring back as zeros.
  FDBHeader.TotalPageCount -= PageCount;
  WriteDBHeader();
  FCutPending = true;
  // A commit cuts the file after its commit point; an open transaction when it ends.
  if (FJournal.Active() || FSpillSession != kInvalidSessionID) return;
  assert(!FJournal.Pending() || !FFile.WritesRefused());
  FFile.FlushFileBuffers();
  CutFileToHeader();
}

void TVDBDiskPageManager::CutFileToHeader() {
  FCutPending = false;
  try {
    // The header on disk, not a copy: another process may have grown the file meanwhile.
    TVDBHeaderLock lock(*this, errors::kDatabaseLockedFreePage);
    ReadDBHeader();
    const int64_t length =
        FOffsetToFirstPage + static_cast<int64_t>(FDBHeader.TotalPageCount) * FPageSize;
    if (FFile.GetSize() > length) FFile.SetSize(length);
  } catch (const EVDBException&) {
    // The file stays longer than its pages; the next growth or cut overwrites the rest.
  }
}

bool TVDBDiskPageManager::LockTables() {
  CheckOpened();
  const int64_t offset = FOffsetToLockedBytes + format::kTablesByte;
  if (!RetryLock([&] { return FFile.LockByte(1, offset); }, format::kTablesLockRetryCount)) {
    return false;
  }
  // The table list is read under this lock: a dead writer's half-written list goes back first.
  try {
    CheckHotJournal();
  } catch (...) {
    FFile.UnlockByte(1, offset);
    throw;
  }
  return true;
}

bool TVDBDiskPageManager::UnlockTables() {
  CheckOpened();
  return FFile.UnlockByte(1, FOffsetToLockedBytes + format::kTablesByte);
}

bool TVDBDiskPageManager::LockDBHeader() {
  CheckOpened();
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  const int64_t offset = FOffsetToLockedBytes + format::kDBHeaderByte;
  if (!RetryLock([&] { return FFile.LockByte(1, offset); }, FLockRetryCount)) return false;
  FLockDBHeaderCount = 1;
  // This process's own journal is valid only while it holds the lock without a break.
  if (FWatchJournal && !FJournal.Active() && !FJournal.OpenTransaction()) {
    try {
      RollBackHotJournal();
    } catch (...) {
      FLockDBHeaderCount = 0;
      FFile.UnlockByte(1, offset);
      throw;
    }
  }
  return true;
}

bool TVDBDiskPageManager::UnlockDBHeader() {
  if (FLockDBHeaderCount == 0 || !FFile.IsOpen()) return false;
  if (--FLockDBHeaderCount > 0) return true;
  return FFile.UnlockByte(1, FOffsetToLockedBytes + format::kDBHeaderByte);
}

bool TVDBDiskPageManager::LockLastObjectID() {
  CheckOpened();
  return RetryLock([&] { return FFile.LockByte(1, FOffsetToLastObjectID); }, FLockRetryCount);
}

bool TVDBDiskPageManager::UnlockLastObjectID() {
  CheckOpened();
  return FFile.UnlockByte(1, FOffsetToLastObjectID);
}

bool TVDBDiskPageManager::LockPageByte(int32_t PageNo, int32_t Offset) {
  CheckOpened();
  return FFile.LockByte(1, PageAddress(PageNo) + Offset);
}

bool TVDBDiskPageManager::UnlockPageByte(int32_t PageNo, int32_t Offset) {
  CheckOpened();
  return FFile.UnlockByte(1, PageAddress(PageNo) + Offset);
}

bool TVDBDiskPageManager::IsPageByteLocked(int32_t PageNo, int32_t Offset) {
  CheckOpened();
  return FFile.IsByteLocked(PageAddress(PageNo) + Offset);
}

bool TVDBDiskPageManager::IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count) {
  CheckOpened();
  return FFile.IsRegionLocked(Count, PageAddress(PageNo) + Offset);
}

int32_t TVDBDiskPageManager::GetNextObjectID(int /*TryCount*/, int /*DelayMS*/) {
  CheckOpened();
  // The retry loop of the lock governs; callers' own counts are not used.
  if (!LockLastObjectID()) {
    throw EVDBException("Cannot get NextObjectID. File area is Locked.",
                        errors::kCannotGetNextObjectID);
  }
  int32_t result = 0;
  try {
    uint8_t bytes[4];
    FFile.ReadBuffer(bytes, errors::kReadHeader, FOffsetToLastObjectID, 4);
    result = static_cast<int32_t>(GetU32(bytes) + 1u);
    if (!FReadOnly) {
      PutI32(bytes, result);
      FFile.WriteBuffer(bytes, errors::kWriteHeader, FOffsetToLastObjectID, 4);
    } else {
      // A read-only file cannot record the id; a random offset keeps ids of separate
      // read-only sessions apart.
      static thread_local std::mt19937 random{std::random_device{}()};
      result = static_cast<int32_t>(static_cast<uint32_t>(result) +
                                    std::uniform_int_distribution<uint32_t>(0, 9999)(random));
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
  return result;
}

void TVDBDiskPageManager::InitObjectID(int /*TryCount*/, int /*DelayMS*/) {
  CheckOpened();
  if (!LockLastObjectID()) {
    throw EVDBException("Cannot get NextObjectID. File area is Locked.",
                        errors::kCannotGetNextObjectID);
  }
  try {
    if (!FReadOnly) {
      const uint8_t zero[4] = {0, 0, 0, 0};
      FFile.WriteBuffer(zero, errors::kWriteHeader, FOffsetToLastObjectID, 4);
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
}

}  // namespace vdb
