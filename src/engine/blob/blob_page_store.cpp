/*
 * Maps the stored bytes of a large BLOB value onto its data pages and moves them one page at a
 * time through TVDBBlobPages, whose Get checks every page it fetches. Locate alone turns a byte
 * position into a page index and offset, and ReadAt, WriteAt, SetSize and Finish all go through
 * it, so its layout matches the page count that LargeBlobDataPages computes for a size. A new
 * store adds session pages in EnsurePages as it grows and fills gaps with zeros. Finish appends
 * the page list after the data, writes the header into the first page and makes the store
 * read-only, after which FreePages does nothing.
 */
#include "engine/blob/blob_page_store.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/blob/large_blob.h"
#include "engine/format.h"

namespace vdb {

// Opens a stored value read-only: `dataPages` is the page list in byte order and `size` the count
// of stored bytes, so reads stop at `size` even when the last page holds more.
TVDBBlobPageStore::TVDBBlobPageStore(TVDBBlobPages& pages, int32_t sessionID,
                                     std::vector<int32_t> dataPages, int64_t size)
    : FPages_(pages),
      FSessionID(sessionID),
      FPages(std::move(dataPages)),
      FSize(size),
      FWritable(false) {}

TVDBBlobPageStore::TVDBBlobPageStore(TVDBBlobPages& pages, int32_t sessionID)
    : FPages_(pages), FSessionID(sessionID), FWritable(true) {}

// The first page holds D - kLbpDataOffset bytes after its header, and every later page holds a
// full D. Taking D = 1000 and kLbpDataOffset = 40 as an example: position 959 is page 0, offset
// 999; 960 is page 1, offset 0; 2000 is page 2, offset 40.
void TVDBBlobPageStore::Locate(int64_t position, size_t* page, int* offset) const {
  const int d = FPages_.PageDataSize();
  const int64_t first = d - format::kLbpDataOffset;
  if (position < first) {
    *page = 0;
    *offset = static_cast<int>(format::kLbpDataOffset + position);
  } else {
    *page = static_cast<size_t>(1 + (position - first) / d);
    *offset = static_cast<int>((position - first) % d);
  }
}

// A position outside [0, size) reads nothing, and the count is clamped to the bytes left, so a
// read never runs past the stored end.
size_t TVDBBlobPageStore::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  if (Position < 0 || Position >= FSize) return 0;
  Count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), FSize - Position));
  auto* out = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    size_t index = 0;
    int offset = 0;
    Locate(Position + static_cast<int64_t>(done), &index, &offset);
    // A position that maps beyond the list means the size and the list disagree; the error names
    // the value's first page, or -1 when the list is empty.
    if (index >= FPages.size())
      FPages_.RaiseDamaged(FPages.empty() ? -1 : FPages.front(),
                           "the stored bytes run past the listed pages");
    TVDBPageRef page = FPages_.Get(FSessionID, FPages[index]);
    // n stops at the end of this page's data area, and the next turn of the loop continues on the
    // following page.
    const size_t n = std::min(Count - done, static_cast<size_t>(FPages_.PageDataSize() - offset));
    std::memcpy(out + done, page->Data() + offset, n);
    done += n;
  }
  return done;
}

void TVDBBlobPageStore::EnsurePages(size_t count) {
  while (FPages.size() < count) {
    TVDBPageRef page = FPages_.Add(FSessionID);
    FPages.push_back(page->PageNo());
  }
}

size_t TVDBBlobPageStore::WriteAt(int64_t Position, const void* Buffer, size_t Count) {
  if (!FWritable)
    throw EVDBException(FormatText("Table '%s': a stored BLOB value is written only through a "
                                   "new value",
                                   FPages_.TableName().c_str()),
                        errors::kBlobStreamMode);
  // An empty write neither extends the value nor zero-fills a gap.
  if (Count == 0) return 0;
  // A gap before Position is zeroed first; Zero's own WriteAt calls start at the current size, so
  // they do not recurse again.
  if (Position > FSize) Zero(FSize, Position);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  size_t lastIndex = 0;
  int lastOffset = 0;
  // Every page up to the one holding the last byte is allocated before any byte is copied.
  Locate(Position + static_cast<int64_t>(Count) - 1, &lastIndex, &lastOffset);
  EnsurePages(lastIndex + 1);
  size_t done = 0;
  while (done < Count) {
    size_t index = 0;
    int offset = 0;
    Locate(Position + static_cast<int64_t>(done), &index, &offset);
    TVDBPageRef page = FPages_.Get(FSessionID, FPages[index]);
    page->SetDirty();
    const size_t n = std::min(Count - done, static_cast<size_t>(FPages_.PageDataSize() - offset));
    std::memcpy(page->Data() + offset, in + done, n);
    done += n;
  }
  FSize = std::max(FSize, Position + static_cast<int64_t>(Count));
  return Count;
}

void TVDBBlobPageStore::Zero(int64_t from, int64_t to) {
  // One shared 64 KiB buffer of zeros is written in chunks of at most that size.
  static const std::vector<uint8_t> zeros(65536, 0);
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(to - from, 65536));
    WriteAt(from, zeros.data(), n);
    from += static_cast<int64_t>(n);
  }
}

void TVDBBlobPageStore::SetSize(int64_t NewSize) {
  if (!FWritable)
    throw EVDBException(FormatText("Table '%s': a stored BLOB value is written only through a "
                                   "new value",
                                   FPages_.TableName().c_str()),
                        errors::kBlobStreamMode);
  if (NewSize > FSize) {
    Zero(FSize, NewSize);
    return;
  }
  // Pages past the new end are freed; the kept tail of the last page is zeroed so that a later
  // gap reads as zero bytes.
  const size_t keep =
      NewSize == 0 ? 0 : static_cast<size_t>(LargeBlobDataPages(NewSize, FPages_.PageDataSize()));
  // keep is 0 only for an empty value, because LargeBlobDataPages counts one page for size 0.
  // Surplus pages are removed from the back of the list.
  while (FPages.size() > keep) {
    FPages_.Remove(FSessionID, FPages.back());
    FPages.pop_back();
  }
  if (keep > 0) {
    size_t index = 0;
    int offset = 0;
    Locate(NewSize, &index, &offset);
    // When NewSize ends exactly on a page boundary, it maps to the page after the kept ones and
    // there is no tail to zero. For example, with D = 1000 and kLbpDataOffset = 40, NewSize 960
    // keeps one page and maps to page 1.
    if (index < FPages.size()) {
      TVDBPageRef page = FPages_.Get(FSessionID, FPages[index]);
      page->SetDirty();
      std::memset(page->Data() + offset, 0, static_cast<size_t>(FPages_.PageDataSize() - offset));
    }
  }
  FSize = NewSize;
}

int32_t TVDBBlobPageStore::Finish(int32_t numBlocks, int64_t uncompressedSize) {
  const int d = FPages_.PageDataSize();
  // Ensures there is a first page for the header even when nothing was written.
  EnsurePages(1);
  // The list is one byte sequence right after the data, or from 0 of a new page when the data
  // fills its last page; further list pages are chained through NextPageNo.
  std::vector<uint8_t> list(FPages.size() * format::kBlobListEntrySize);
  // Holds only the data page numbers in order; pages added below for the list itself are not among
  // them.
  for (size_t i = 0; i < FPages.size(); ++i) PutI32(list.data() + i * 4, FPages[i]);
  size_t index = 0;
  int offset = 0;
  Locate(FSize, &index, &offset);
  TVDBPageRef page;
  // The data ends exactly at the end of its last page, so the list starts at offset 0 of a new
  // page that is not a data page.
  if (index >= FPages.size()) {
    page = FPages_.Add(FSessionID);
    offset = 0;
  } else {
    page = FPages_.Get(FSessionID, FPages[index]);
    page->SetDirty();
  }
  TVDBLargeBlobHeader h;
  h.NumBlocks = numBlocks;
  h.DataSize = FSize;
  h.UncompressedSize = uncompressedSize;
  h.ListPageNo = page->PageNo();
  h.ListOffset = static_cast<uint16_t>(offset);
  // PageCount counts data pages only, which is the count ReadLargeBlobLayout checks against
  // DataSize.
  h.PageCount = static_cast<int32_t>(FPages.size());
  size_t done = 0;
  while (true) {
    const size_t n = std::min(list.size() - done, static_cast<size_t>(d - offset));
    std::memcpy(page->Data() + offset, list.data() + done, n);
    done += n;
    // List bytes that do not fit continue at offset 0 of a new page chained from the current one.
    if (done == list.size()) break;
    TVDBPageRef next = FPages_.Add(FSessionID);
    page->SetNextPageNo(next->PageNo());
    page = std::move(next);
    offset = 0;
  }
  // The list page is released before the first page is fetched; they are the same page when a
  // one-page value's list follows its data.
  page.Release();
  TVDBPageRef first = FPages_.Get(FSessionID, FPages.front());
  first->SetDirty();
  // The header fills the first kLbpDataOffset bytes of the first page, which Locate never assigns
  // to data.
  h.Encode(first->Data());
  // From here on WriteAt and SetSize raise and FreePages does nothing, so the finished pages are
  // never freed by this store.
  FWritable = false;
  return FPages.front();
}

void TVDBBlobPageStore::FreePages() {
  // A finished or read-only store frees nothing, because its pages belong to a stored value.
  if (!FWritable) return;
  for (const int32_t p : FPages) FPages_.Remove(FSessionID, p);
  FPages.clear();
  FSize = 0;
}

}  // namespace vdb
