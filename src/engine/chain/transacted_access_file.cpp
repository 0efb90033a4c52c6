/*
 * Stores a byte buffer as a linked chain of pages. The first page begins with a chain header
 * giving the stored size, the plain size and the compression algorithm; the stored bytes follow it
 * and run on through the later pages, each page naming the next, with -1 ending the chain.
 * WriteFile compresses when asked, resizes the chain through SetFileSize and then copies the bytes
 * page by page. ReadFile and ReadAll read the header, bound the declared sizes against the file
 * and against the chain before allocating, gather the stored bytes and decompress them. OpenFile
 * or CreateFile sets the start page that every other call requires.
 */
#include "engine/chain/transacted_access_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"
#include "engine/compress/compression.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

namespace {

// Chain contents go through the engine's one set of compression entry points; their errors
// are reported as chain errors (a failed decompression with the coder's text appended).
std::vector<uint8_t> Compress(const uint8_t* data, int32_t size, int mode, uint8_t algorithm) {
  std::vector<uint8_t> out;
  try {
    // The strength is clamped to the supported range before compressing. Any compression error is
    // replaced by a single chain error that drops the coder's text.
    CompressBuffer(algorithm,
                   std::clamp(mode, format::kMinCompressionMode, format::kMaxCompressionMode), data,
                   static_cast<size_t>(size), out);
  } catch (const EVDBException&) {
    throw EVDBException("Table file compression error", errors::kErrChainCompression);
  }
  return out;
}

void Decompress(const std::vector<uint8_t>& stored, int32_t plainSize, uint8_t algorithm,
                uint8_t* plain) {
  try {
    DecompressBuffer(algorithm, stored.data(), stored.size(), plain,
                     static_cast<size_t>(plainSize));
  } catch (const EVDBException& e) {
    throw EVDBException(FormatText("Table file decompression error. Possible table corruption (%s)",
                                   e.Text().c_str()),
                        errors::kErrChainDecompression);
  }
}

// The most zlib expands its output: about 1032 to 1, plus a small header allowance. bzip2 can
// expand far more (its run coding turns a few bytes into thousands), so a bzip2 chain may also
// declare anything up to kBzipPlainFloor; beyond both it is damaged. The writer never stores
// more than this allows.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr int64_t kBzipPlainFloor = int64_t{64} << 20;
int64_t MaxPlainSize(uint8_t algorithm, int32_t storedSize) {
  // With 100 stored bytes, zlib allows at most 100 * 1032 + 64 = 103264 plain bytes. Under bzip2
  // the 64 MiB floor (67108864) is larger, so it applies instead.
  const int64_t byRatio = int64_t{storedSize} * kMaxInflateRatio + 64;
  return algorithm == acaBZIP ? std::max(byRatio, kBzipPlainFloor) : byRatio;
}

// Refuses chain header sizes the chain cannot hold, before any buffer is sized by them.
void CheckChainSizes(const TVDBInternalDBTransactedAccessFile::TFileSize& size, size_t pageCount,
                     int32_t dataSize, int32_t startPageNo) {
  // The first page's data area also holds the header. For example, 3 pages of 4000 data bytes give
  // 12000 minus the header size for stored bytes.
  const int64_t capacity = static_cast<int64_t>(pageCount) * dataSize - kChainHeaderSize;
  const bool compressed = size.Algorithm != acaNone;
  const char* why = nullptr;
  // The checks run in order, and the first one that fails names the damage. Uncompressed content
  // is kept as is, so its two sizes must be equal.
  if (size.StoredSize < 0 || size.PlainSize < 0)
    why = "negative size";
  else if (size.StoredSize > capacity)
    why = "stored size larger than its pages";
  else if (!compressed && size.PlainSize != size.StoredSize)
    why = "plain size differs from the stored size";
  else if (compressed && size.PlainSize > MaxPlainSize(size.Algorithm, size.StoredSize))
    why = "plain size out of reach of its stored size";
  if (why)
    throw EVDBException(FormatText("Page chain starting at page %d is damaged: %s (stored %d, "
                                   "plain %d, %zu pages)",
                                   startPageNo, why, size.StoredSize, size.PlainSize, pageCount),
                        errors::kErrChainDamaged);
}

}  // namespace

TVDBInternalDBTransactedAccessFile::TVDBInternalDBTransactedAccessFile(
    TVDBDiskPageManager* PageManager, uint16_t PageTypeID)
    : FPageManager(PageManager), FPageTypeID(PageTypeID) {}

void TVDBInternalDBTransactedAccessFile::CheckOpen() const {
  // A start page of -1 marks a file that is not opened, or one deleted by DeleteFile.
  if (FStartPageNo < 0) {
    throw EVDBException("Internal file is not opened", errors::kErrChainNotOpen);
  }
}

TVDBPage* TVDBInternalDBTransactedAccessFile::GetChainPage(int32_t SessionID, int32_t PageNo,
                                                           bool SynchronizeAllowed) {
  return FPageManager->GetPage(SessionID, PageNo, SynchronizeAllowed, FPageTypeID);
}

int32_t TVDBInternalDBTransactedAccessFile::CreateFile(int32_t SessionID) {
  TVDBPageRef page(FPageManager, FPageManager->AddPage(SessionID, FPageTypeID));
  TVDBChainHeader{}.Encode(page->Data());
  page->SetDirty();
  // Records the new page as the start, so the file is open right after creation.
  FStartPageNo = page->PageNo();
  return FStartPageNo;
}

void TVDBInternalDBTransactedAccessFile::OpenFile(int32_t StartPageNo) {
  // Only records the start page; nothing is read until a later call.
  FStartPageNo = StartPageNo;
}

std::vector<int32_t> TVDBInternalDBTransactedAccessFile::PageNumbers(int32_t SessionID,
                                                                     bool SynchronizeAllowed) {
  CheckOpen();
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  int32_t pageNo = FStartPageNo;
  while (pageNo != -1) {
    // A page seen twice means the next links form a cycle, which would otherwise loop forever. For
    // example, the walk 5 -> 9 -> 5 raises on the second 5.
    if (!seen.insert(pageNo).second) {
      throw EVDBException(
          FormatText("Page chain starting at page %d loops back to page %d", FStartPageNo, pageNo),
          errors::kErrChainDamaged);
    }
    pages.push_back(pageNo);
    TVDBPageRef page(FPageManager, GetChainPage(SessionID, pageNo, SynchronizeAllowed));
    // Each page is fetched only to read its next link; -1 ends the walk.
    pageNo = page->NextPageNo();
  }
  return pages;
}

void TVDBInternalDBTransactedAccessFile::DeleteFile(int32_t SessionID, int32_t StartPageNo) {
  // -1 deletes the chain already open; any other value first switches to that chain. Either way,
  // the file is left closed.
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
  // The whole chain is walked before any page is removed, so removal never reads a link from a
  // removed page.
  for (const int32_t pageNo : PageNumbers(SessionID)) FPageManager->RemovePage(SessionID, pageNo);
  FStartPageNo = -1;
}

TVDBInternalDBTransactedAccessFile::TFileSize TVDBInternalDBTransactedAccessFile::GetFileSize(
    int32_t SessionID, bool SynchronizeAllowed) {
  CheckOpen();
  TVDBPageRef page(FPageManager, GetChainPage(SessionID, FStartPageNo, SynchronizeAllowed));
  const TVDBChainHeader header = TVDBChainHeader::Decode(page->Data());
  // Only the first page is read; the sizes come from its header.
  return {header.StoredSize, header.PlainSize, header.Algorithm, page->Reloaded()};
}

int32_t TVDBInternalDBTransactedAccessFile::GetSize(int32_t SessionID) {
  return GetFileSize(SessionID).PlainSize;
}

void TVDBInternalDBTransactedAccessFile::SetFileSize(int32_t SessionID, int32_t NewSize,
                                                     uint8_t Algorithm, int32_t PlainSize) {
  CheckOpen();
  const int32_t dataSize = FPageManager->PageDataSize();
  const std::vector<int32_t> pages = PageNumbers(SessionID);
  const int32_t oldCount = static_cast<int32_t>(pages.size());
  // The page count depends on the stored size, not the plain size, since the stored bytes are what
  // occupy the pages.
  const int32_t newCount = ChainPageCount(NewSize, dataSize);
  if (newCount > oldCount) {
    // New pages are linked one by one after the current last page, each becoming the last in turn.
    TVDBPageRef last(FPageManager, GetChainPage(SessionID, pages.back(), false));
    for (int32_t i = oldCount; i < newCount; ++i) {
      TVDBPageRef added(FPageManager, FPageManager->AddPage(SessionID, FPageTypeID));
      last->SetNextPageNo(added->PageNo());
      last->SetDirty();
      last = std::move(added);
    }
  } else if (newCount < oldCount) {
    // The pages after the cut stay allocated, outside any chain, until the database is
    // compacted.
    TVDBPageRef last(FPageManager, GetChainPage(SessionID, pages[newCount - 1], false));
    last->SetNextPageNo(-1);
    last->SetDirty();
  }
  TVDBPageRef first(FPageManager, GetChainPage(SessionID, FStartPageNo, false));
  // The header goes on the first page, which resizing never replaces, so the start page stays
  // valid.
  TVDBChainHeader{NewSize, PlainSize, Algorithm}.Encode(first->Data());
  first->SetDirty();
}

void TVDBInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Buffer,
                                                   int CompressionMode,
                                                   uint8_t CompressionAlgorithm, int32_t Size) {
  const uint8_t* plain = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> compressed;
  const uint8_t* stored = plain;
  int32_t storedSize = Size;
  // Empty content is stored uncompressed, whatever algorithm was asked for.
  uint8_t algorithm = Size > 0 ? CompressionAlgorithm : uint8_t{acaNone};
  if (algorithm != acaNone) {
    compressed = Compress(plain, Size, CompressionMode, algorithm);
    // Content so repetitive that its bzip2 form would pass the reader's bound is kept in zlib,
    // whose expansion always fits it; the header names the algorithm used.
    if (Size > MaxPlainSize(algorithm, static_cast<int32_t>(compressed.size()))) {
      // For example, 100 MiB of one repeated byte may compress under bzip2 to so few bytes that
      // both the ratio bound and the 64 MiB floor fall below 100 MiB, so it is compressed again
      // with zlib.
      algorithm = acaZLIB;
      compressed = Compress(plain, Size, CompressionMode, algorithm);
    }
    stored = compressed.data();
    storedSize = static_cast<int32_t>(compressed.size());
  }
  // The chain is resized and its header written before the bytes are copied, so the page walk
  // below sees exactly the pages the stored size needs.
  SetFileSize(SessionID, storedSize, algorithm, Size);

  const int32_t dataSize = FPageManager->PageDataSize();
  int32_t done = 0;
  // The first page's data begins after the chain header; every following page is filled from
  // offset 0.
  int32_t offset = kChainHeaderSize;
  for (const int32_t pageNo : PageNumbers(SessionID)) {
    if (done >= storedSize) break;
    // Taking 4000 data bytes per page and a 16-byte header as an example, 10000 stored bytes are
    // split into pieces of 3984, 4000 and 2016.
    const int32_t piece = std::min(dataSize - offset, storedSize - done);
    TVDBPageRef page(FPageManager, GetChainPage(SessionID, pageNo, false));
    std::memcpy(page->Data() + offset, stored + done, static_cast<size_t>(piece));
    page->SetDirty();
    done += piece;
    offset = 0;
  }
}

void TVDBInternalDBTransactedAccessFile::CheckDeclaredSize(const TFileSize& size) {
  // A damaged first page may declare any size; nothing is allocated for it before it is known
  // to fit in the pages the file holds (and, compressed, in what those bytes can inflate to).
  const int64_t pages = (FPageManager->File().GetSize() - FPageManager->OffsetToFirstPage()) /
                        FPageManager->PageSize();
  // This bounds the declared size by every page the file holds, before the chain is walked. The
  // walk and CheckChainSizes then bound it by the chain's own pages.
  const int64_t capacity = std::max<int64_t>(pages, 0) * FPageManager->PageDataSize();
  const bool compressed = size.Algorithm != acaNone;
  // Uncompressed content is bounded by the capacity itself; compressed content is bounded by what
  // its stored size can inflate to.
  const int64_t plainLimit = compressed ? MaxPlainSize(size.Algorithm, size.StoredSize) : capacity;
  if (size.StoredSize < 0 || size.PlainSize < 0 || size.StoredSize > capacity ||
      size.PlainSize > plainLimit) {
    throw EVDBException(
        FormatText("Page chain starting at page %d is damaged: it declares %d bytes (%d stored) "
                   "in a file of %lld pages",
                   FStartPageNo, size.PlainSize, size.StoredSize, static_cast<long long>(pages)),
        errors::kErrChainDamaged);
  }
}

void TVDBInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Buffer,
                                                  bool SynchronizeAllowed, int32_t Size) {
  const TFileSize size = GetFileSize(SessionID, SynchronizeAllowed);
  CheckDeclaredSize(size);
  // Reading fewer bytes than the content holds is allowed; asking for more raises.
  if (Size > size.PlainSize) {
    throw EVDBException(
        FormatText("Cannot Read internal file. FileSize=%d. ReadSize=%d", size.PlainSize, Size),
        errors::kErrChainReadSize);
  }
  const bool compressed = size.Algorithm != acaNone;
  // Compressed content must be read whole to be decompressed, while plain content needs only its
  // first Size bytes.
  const int32_t wanted = compressed ? size.StoredSize : Size;
  const int32_t dataSize = FPageManager->PageDataSize();
  const std::vector<int32_t> pages = PageNumbers(SessionID, SynchronizeAllowed);
  CheckChainSizes(size, pages.size(), dataSize, FStartPageNo);
  std::vector<uint8_t> stored(static_cast<size_t>(wanted));
  int32_t done = 0;
  int32_t offset = kChainHeaderSize;
  for (const int32_t pageNo : pages) {
    if (done >= wanted) break;
    const int32_t piece = std::min(dataSize - offset, wanted - done);
    TVDBPageRef page(FPageManager, GetChainPage(SessionID, pageNo, SynchronizeAllowed));
    std::memcpy(stored.data() + done, page->Data() + offset, static_cast<size_t>(piece));
    done += piece;
    offset = 0;
  }
  // Fewer bytes than wanted means the chain ended before its declared size.
  if (done < wanted) {
    throw EVDBException(
        FormatText("Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                   size.StoredSize, wanted, done),
        errors::kErrChainReadShort);
  }
  if (compressed) {
    // When the whole content is wanted, it decompresses straight into Buffer. Otherwise it goes
    // into a temporary of the full plain size, from which the first Size bytes are copied.
    if (Size == size.PlainSize) {
      Decompress(stored, size.PlainSize, size.Algorithm, static_cast<uint8_t*>(Buffer));
    } else {
      std::vector<uint8_t> plain(static_cast<size_t>(size.PlainSize));
      Decompress(stored, size.PlainSize, size.Algorithm, plain.data());
      std::memcpy(Buffer, plain.data(), static_cast<size_t>(Size));
    }
  } else if (Size > 0) {
    std::memcpy(Buffer, stored.data(), static_cast<size_t>(Size));
  }
}

std::vector<uint8_t> TVDBInternalDBTransactedAccessFile::ReadAll(int32_t SessionID,
                                                                 bool SynchronizeAllowed) {
  const TFileSize size = GetFileSize(SessionID, SynchronizeAllowed);
  // The sizes are checked here as well as in ReadFile because content is allocated from PlainSize
  // before ReadFile runs.
  CheckDeclaredSize(size);
  CheckChainSizes(size, PageNumbers(SessionID, SynchronizeAllowed).size(),
                  FPageManager->PageDataSize(), FStartPageNo);
  std::vector<uint8_t> content(static_cast<size_t>(size.PlainSize));
  ReadFile(SessionID, content.data(), SynchronizeAllowed, static_cast<int32_t>(content.size()));
  return content;
}

void TVDBInternalDBTransactedAccessFile::InitFileHeader(int32_t SessionID) {
  CheckOpen();
  // Checksum errors are ignored only while reading this page. The previous setting is restored on
  // both the success path and the error path.
  const bool ignored = FPageManager->IgnoreCRCErrors();
  FPageManager->SetIgnoreCRCErrors(true);
  TVDBPageRef page;
  try {
    // Any page type is accepted, so a first page of the wrong type can still be reset.
    page = TVDBPageRef(FPageManager,
                       FPageManager->GetPage(SessionID, FStartPageNo, false, format::kAnyPageType));
  } catch (...) {
    FPageManager->SetIgnoreCRCErrors(ignored);
    throw;
  }
  FPageManager->SetIgnoreCRCErrors(ignored);
  // State and page type are carried over InitPage; everything else on the page is reset before the
  // empty header is written.
  const int32_t state = page->State();
  const uint16_t type = page->PageType();
  page->InitPage();
  page->SetState(state);
  page->SetPageType(type);
  TVDBChainHeader{}.Encode(page->Data());
  page->SetDirty();
}

bool TVDBInternalDBTransactedAccessFile::LockFile() {
  CheckOpen();
  // Locking and unlocking both need an open chain, since they address its first page.
  return FPageManager->LockPageByte(FStartPageNo, 0);
}

bool TVDBInternalDBTransactedAccessFile::UnlockFile() {
  CheckOpen();
  return FPageManager->UnlockPageByte(FStartPageNo, 0);
}

}  // namespace vdb
