/*
 * Implements a page chain whose bytes serve as lock targets. CreateFile allocates the chain in the
 * schema session, and OpenFile walks an existing chain on disk. The read, write and lock methods
 * all turn a content position into a page and an offset through Locate, splitting any range that
 * crosses a page end into one piece per page. FStartPageNo, FPages and FSize are the shared state.
 * FStartPageNo stays -1 until CreateFile or OpenFile sets it, and CheckOpen refuses every access
 * before then.
 */
#include "engine/chain/direct_access_file.h"

#include <algorithm>
#include <unordered_set>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

TVDBInternalDBDirectAccessFile::TVDBInternalDBDirectAccessFile(TVDBDiskPageManager* PageManager,
                                                               uint16_t PageTypeID)
    : FPageManager(PageManager), FPageTypeID(PageTypeID) {}

void TVDBInternalDBDirectAccessFile::CheckOpen() const {
  if (FStartPageNo < 0) {
    throw EVDBException("Internal file is not opened", errors::kErrChainNotOpen);
  }
}

int32_t TVDBInternalDBDirectAccessFile::CreateFile(int32_t Size) {
  const int32_t dataSize = FPageManager->PageDataSize();
  // OpenFile later refuses a chain with fewer pages than ChainPageCount gives for the stored size,
  // so creation allocates exactly that many.
  const int32_t count = ChainPageCount(Size, dataSize);
  std::vector<int32_t> pages;
  TVDBPageRef first(FPageManager, FPageManager->AddPage(kSchemaSessionID, FPageTypeID));
  // Encryption is switched off on each page because later access reads and writes raw page
  // regions, which never pass through a cipher.
  first->SetEncryptionEnabled(false);
  // The chain header at the start of the first page's data holds the size that OpenFile reads back
  // as StoredSize.
  TVDBChainHeader{Size, Size, acaNone}.Encode(first->Data());
  pages.push_back(first->PageNo());
  TVDBPageRef last;
  for (int32_t i = 1; i < count; ++i) {
    TVDBPageRef added(FPageManager, FPageManager->AddPage(kSchemaSessionID, FPageTypeID));
    added->SetEncryptionEnabled(false);
    (last ? last : first)->SetNextPageNo(added->PageNo());
    pages.push_back(added->PageNo());
    // Moving the reference keeps the page held for the next pass, where its next-page number is
    // set.
    last = std::move(added);
  }
  FStartPageNo = pages.front();
  FPages = std::move(pages);
  FSize = Size;
  return FStartPageNo;
}

void TVDBInternalDBDirectAccessFile::OpenFile(int32_t StartPageNo) {
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  uint8_t header[format::kPageHeaderSize];
  int32_t pageNo = StartPageNo;
  while (pageNo != -1) {
    // The set of visited pages stops a chain whose next-page numbers form a cycle, which would
    // otherwise be walked forever.
    if (!seen.insert(pageNo).second) {
      throw EVDBException(
          FormatText("Page chain starting at page %d loops back to page %d", StartPageNo, pageNo),
          errors::kErrChainDamaged);
    }
    FPageManager->ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
    const uint16_t type = GetU16(header + format::kPgPageType);
    // Every page must carry this file's page type, so a chain that strays into another file's
    // pages is refused.
    if (type != FPageTypeID) {
      throw EVDBException(FormatText("Invalid PageType found: %d but expecting: %d",
                                     static_cast<int>(type), static_cast<int>(FPageTypeID)),
                          errors::kErrChainPageType);
    }
    pages.push_back(pageNo);
    pageNo = GetI32(header + format::kPgNextPageNo);
  }
  uint8_t chainHeader[kChainHeaderSize];
  // The chain header lies in the first page, just past the page header.
  FPageManager->ReadPageRegion(chainHeader, StartPageNo, format::kPageHeaderSize, kChainHeaderSize);
  const TVDBChainHeader decoded = TVDBChainHeader::Decode(chainHeader);
  const int32_t dataSize = FPageManager->PageDataSize();
  // A chain with more pages than its size needs is accepted. Only a negative size or too few pages
  // fails.
  if (decoded.StoredSize < 0 ||
      ChainPageCount(decoded.StoredSize, dataSize) > static_cast<int32_t>(pages.size())) {
    throw EVDBException(FormatText("Page chain starting at page %d holds %d pages, too few for "
                                   "its size %d",
                                   StartPageNo, static_cast<int>(pages.size()), decoded.StoredSize),
                        errors::kErrChainDamaged);
  }
  // The members change only after every check has passed, so a failed open leaves the earlier
  // state in place.
  FStartPageNo = StartPageNo;
  FPages = std::move(pages);
  FSize = decoded.StoredSize;
}

void TVDBInternalDBDirectAccessFile::DeleteFile(int32_t StartPageNo) {
  // The chain is walked again when another start page or no page list is held, so the pages
  // removed are the ones linked on disk.
  if (StartPageNo != FStartPageNo || FPages.empty()) OpenFile(StartPageNo);
  for (const int32_t pageNo : FPages) FPageManager->RemovePage(kSchemaSessionID, pageNo);
  FStartPageNo = -1;
  FPages.clear();
  FSize = 0;
}

void TVDBInternalDBDirectAccessFile::Locate(int32_t Position, int32_t* pageNo,
                                            int32_t* offset) const {
  const int32_t dataSize = FPageManager->PageDataSize();
  // The chain header's size is added because content byte 0 follows the chain header. With data
  // size D and header size H, position P is on page index (P+H)/D at offset (P+H)%D plus the page
  // header size. The sum is done in 64 bits so that P near the int32 limit cannot overflow.
  const int64_t at = static_cast<int64_t>(Position) + kChainHeaderSize;
  *pageNo = FPages[static_cast<size_t>(at / dataSize)];
  *offset = static_cast<int32_t>(at % dataSize) + format::kPageHeaderSize;
}

void TVDBInternalDBDirectAccessFile::ReadBuffer(void* Buffer, int32_t Count, int32_t Position) {
  CheckOpen();
  // A position equal to FSize is allowed, so a zero-byte read at the end succeeds without touching
  // any page.
  if (Position < 0 || Position > FSize) {
    throw EVDBException(FormatText("Seek position bigger then file size. FileSize=%d. Position=%d",
                                   FSize, Position),
                        errors::kErrChainSeek);
  }
  // Comparing against FSize - Position instead of Position + Count avoids an int32 overflow in the
  // sum.
  if (Count < 0 || Count > FSize - Position) {
    throw EVDBException(FormatText("Cannot read after end of file. FileSize=%d. Position=%d, "
                                   "Count=%d",
                                   FSize, Position, Count),
                        errors::kErrChainReadAfterEnd);
  }
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  const int32_t pageEnd = FPageManager->PageSize();
  while (Count > 0) {
    int32_t pageNo = 0;
    int32_t offset = 0;
    Locate(Position, &pageNo, &offset);
    // Each piece stops at the end of the current page, and the next pass locates the advanced
    // position afresh.
    const int32_t piece = std::min(Count, pageEnd - offset);
    FPageManager->ReadPageRegion(out, pageNo, offset, piece);
    out += piece;
    Position += piece;
    Count -= piece;
  }
}

void TVDBInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, int32_t Count,
                                                 int32_t Position) {
  CheckOpen();
  if (Position < 0 || Position > FSize) {
    throw EVDBException(FormatText("Seek position bigger then file size. FileSize=%d. Position=%d",
                                   FSize, Position),
                        errors::kErrChainSeek);
  }
  if (Count < 0 || Count > FSize - Position) {
    throw EVDBException(FormatText("Cannot write after end of file. FileSize=%d. Position=%d, "
                                   "Count=%d",
                                   FSize, Position, Count),
                        errors::kErrChainWriteAfterEnd);
  }
  const uint8_t* in = static_cast<const uint8_t*>(Buffer);
  const int32_t pageEnd = FPageManager->PageSize();
  while (Count > 0) {
    int32_t pageNo = 0;
    int32_t offset = 0;
    Locate(Position, &pageNo, &offset);
    const int32_t piece = std::min(Count, pageEnd - offset);
    FPageManager->WritePageRegion(in, pageNo, offset, piece);
    in += piece;
    Position += piece;
    Count -= piece;
  }
}

bool TVDBInternalDBDirectAccessFile::LockFile() {
  CheckOpen();
  // Offset 0 lies in the page header, which Locate never returns for a content byte, so this lock
  // never overlaps a LockByte target.
  return FPageManager->LockPageByte(FStartPageNo, 0);
}

bool TVDBInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen();
  return FPageManager->UnlockPageByte(FStartPageNo, 0);
}

bool TVDBInternalDBDirectAccessFile::LockByte(int32_t ByteNo) {
  CheckOpen();
  int32_t pageNo = 0;
  int32_t offset = 0;
  Locate(ByteNo, &pageNo, &offset);
  return FPageManager->LockPageByte(pageNo, offset);
}

bool TVDBInternalDBDirectAccessFile::UnlockByte(int32_t ByteNo) {
  CheckOpen();
  int32_t pageNo = 0;
  int32_t offset = 0;
  Locate(ByteNo, &pageNo, &offset);
  return FPageManager->UnlockPageByte(pageNo, offset);
}

bool TVDBInternalDBDirectAccessFile::IsByteLocked(int32_t ByteNo) {
  CheckOpen();
  int32_t pageNo = 0;
  int32_t offset = 0;
  Locate(ByteNo, &pageNo, &offset);
  return FPageManager->IsPageByteLocked(pageNo, offset);
}

bool TVDBInternalDBDirectAccessFile::LockRegion(int32_t ByteNo, int32_t ByteCount) {
  CheckOpen();
  const int32_t pageEnd = FPageManager->PageSize();
  int32_t done = 0;
  while (done < ByteCount) {
    int32_t pageNo = 0;
    int32_t offset = 0;
    Locate(ByteNo + done, &pageNo, &offset);
    const int32_t piece = std::min(ByteCount - done, pageEnd - offset);
    // Each piece is locked with the file's own byte lock at the page's file address plus the
    // offset.
    if (!FPageManager->File().LockByte(piece, FPageManager->PageAddress(pageNo) + offset)) {
      // Pieces already locked are released, so a failed call leaves no part of the range held.
      if (done > 0) UnlockRegion(ByteNo, done);
      return false;
    }
    done += piece;
  }
  return true;
}

bool TVDBInternalDBDirectAccessFile::UnlockRegion(int32_t ByteNo, int32_t ByteCount) {
  CheckOpen();
  const int32_t pageEnd = FPageManager->PageSize();
  bool all = true;
  while (ByteCount > 0) {
    int32_t pageNo = 0;
    int32_t offset = 0;
    Locate(ByteNo, &pageNo, &offset);
    const int32_t piece = std::min(ByteCount, pageEnd - offset);
    // The unlock call comes before && so that it runs even after an earlier piece failed. The
    // result is false if any piece failed.
    all = FPageManager->File().UnlockByte(piece, FPageManager->PageAddress(pageNo) + offset) && all;
    ByteNo += piece;
    ByteCount -= piece;
  }
  return all;
}

bool TVDBInternalDBDirectAccessFile::IsRegionLocked(int32_t ByteNo, int32_t ByteCount) {
  CheckOpen();
  const int32_t pageEnd = FPageManager->PageSize();
  while (ByteCount > 0) {
    int32_t pageNo = 0;
    int32_t offset = 0;
    Locate(ByteNo, &pageNo, &offset);
    const int32_t piece = std::min(ByteCount, pageEnd - offset);
    // The scan returns at the first piece found locked.
    if (FPageManager->IsPageRegionLocked(pageNo, offset, piece)) return true;
    ByteNo += piece;
    ByteCount -= piece;
  }
  return false;
}

}  // namespace vdb
