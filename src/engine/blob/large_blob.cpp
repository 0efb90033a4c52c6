/*
 * Describes and checks the on-page layout of a large BLOB value: a header at the start of the
 * first data page, data running on through the listed pages, and a page list that follows the data
 * and may continue over chained list-only pages. LargeBlobDataPages and EndInLastPage give the
 * page count and data end implied by a size. ReadLargeBlobLayout checks a stored header and list
 * against them before returning the page numbers, and FreeLargeBlob frees the pages that a layout
 * names.
 */
#include "engine/blob/large_blob.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/blob/small_blob_page.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"

namespace vdb {

// Shares its leading fields with a small entry's header and adds the list location and page count
// at their own offsets.
TVDBLargeBlobHeader TVDBLargeBlobHeader::Decode(const uint8_t* data) {
  const TVDBBlobEntryHeader e = TVDBBlobEntryHeader::Decode(data);
  TVDBLargeBlobHeader h;
  h.NumBlocks = e.NumBlocks;
  h.DataSize = e.DataSize;
  h.UncompressedSize = e.UncompressedSize;
  h.ListPageNo = GetI32(data + format::kLbpListPageNo);
  h.ListOffset = GetU16(data + format::kLbpListOffset);
  h.PageCount = GetI32(data + format::kLbpPageCount);
  return h;
}

void TVDBLargeBlobHeader::Encode(uint8_t* data) const {
  TVDBBlobEntryHeader e;
  // This item number marks the entry as a large value.
  e.ItemNo = format::kBlobIdLargeItemNo;
  e.NumBlocks = NumBlocks;
  e.DataSize = DataSize;
  e.UncompressedSize = UncompressedSize;
  e.Encode(data);
  PutI32(data + format::kLbpListPageNo, ListPageNo);
  PutU16(data + format::kLbpListOffset, ListOffset);
  PutI32(data + format::kLbpPageCount, PageCount);
}

// With D = 1000 and kLbpDataOffset = 40 the first page holds 960 bytes: 0 or 960 bytes take 1
// page, 961 or 1960 bytes take 2, and 1961 bytes take 3.
int64_t LargeBlobDataPages(int64_t dataSize, int pageDataSize) {
  const int64_t first = pageDataSize - format::kLbpDataOffset;
  if (dataSize <= first) return 1;
  const int64_t rest = dataSize - first;
  return 1 + rest / pageDataSize + (rest % pageDataSize != 0 ? 1 : 0);
}

// A looser range check: DataSize must exceed PageCount - 2 full pages and stay below PageCount
// full pages.
bool LargeBlobHeaderFits(const TVDBLargeBlobHeader& h, int pageDataSize) {
  if (h.PageCount < 1 || h.DataSize < 0) return false;
  const int64_t d = pageDataSize;
  return h.DataSize > (static_cast<int64_t>(h.PageCount) - 2) * d &&
         h.DataSize < static_cast<int64_t>(h.PageCount) * d;
}

namespace {

// Where the stored bytes end in the last data page.
int64_t EndInLastPage(int64_t dataSize, int64_t dataPages, int pageDataSize) {
  // With D = 1000 and kLbpDataOffset = 40, 1500 bytes end at offset 540 of page 2, and 1960 bytes
  // end at 1000, filling that page.
  if (dataPages == 1) return format::kLbpDataOffset + dataSize;
  return dataSize - (pageDataSize - format::kLbpDataOffset) - (dataPages - 2) * pageDataSize;
}

}  // namespace

TVDBLargeBlobLayout ReadLargeBlobLayout(TVDBBlobPages& pages, int32_t sessionID,
                                        int32_t firstPageNo, bool checkUsed) {
  const int d = pages.PageDataSize();
  auto checkPage = [&](int32_t pageNo, const char* what) {
    if (!pages.InFile(pageNo))
      pages.RaiseDamaged(firstPageNo, FormatText("%s page %d lies outside the file", what, pageNo));
    if (checkUsed && !pages.IsUsed(pageNo))
      pages.RaiseDamaged(firstPageNo, FormatText("%s page %d is free", what, pageNo));
  };
  TVDBLargeBlobLayout layout;
  {
    checkPage(firstPageNo, "first");
    TVDBPageRef first = pages.Get(sessionID, firstPageNo);
    layout.Header = TVDBLargeBlobHeader::Decode(first->Data());
  }
  const TVDBLargeBlobHeader& h = layout.Header;
  const int64_t fileSize = pages.PageManager().GetPageCount();
  // PageCount is capped by the file's page count before it sizes the list buffer, and it must
  // equal the number of pages DataSize needs.
  if (h.DataSize < 0 || h.NumBlocks < 0 || h.UncompressedSize < 0 || h.PageCount < 1 ||
      h.PageCount > fileSize || LargeBlobDataPages(h.DataSize, d) != h.PageCount)
    pages.RaiseDamaged(
        firstPageNo,
        FormatText("large value header: DataSize %lld, NumBlocks %d, UncompressedSize %lld, "
                   "PageCount %d do not agree",
                   static_cast<long long>(h.DataSize), h.NumBlocks,
                   static_cast<long long>(h.UncompressedSize), h.PageCount));
  const int64_t end = EndInLastPage(h.DataSize, h.PageCount, d);
  const bool listOnNewPage = end >= d;
  // The list must start exactly where the data ends, or at offset 0 of a new page when the data
  // fills its last page.
  if (h.ListOffset != (listOnNewPage ? 0 : end) || h.ListOffset >= d)
    pages.RaiseDamaged(firstPageNo, FormatText("the page list starts at offset %u, the data ends "
                                               "at %lld",
                                               h.ListOffset, static_cast<long long>(end)));

  // The list: PageCount numbers read as one byte sequence over the chained list pages.
  std::vector<uint8_t> bytes(static_cast<size_t>(h.PageCount) * format::kBlobListEntrySize);
  std::unordered_set<int32_t> seen;
  int32_t listPage = h.ListPageNo;
  int offset = h.ListOffset;
  size_t done = 0;
  bool firstListPage = true;
  int32_t firstListPageNo = h.ListPageNo;
  while (done < bytes.size()) {
    checkPage(listPage, "list");
    // A chain that returns to a page it has already visited is rejected, so a loop in NextPageNo
    // cannot spin forever.
    if (!seen.insert(listPage).second)
      pages.RaiseDamaged(firstPageNo, FormatText("list page %d is chained twice", listPage));
    TVDBPageRef page = pages.Get(sessionID, listPage);
    const size_t n = std::min(bytes.size() - done, static_cast<size_t>(d - offset));
    std::memcpy(bytes.data() + done, page->Data() + offset, n);
    done += n;
    // Every list page except one shared with the data is list-only and must be freed along with
    // the data pages.
    if (!firstListPage || listOnNewPage) layout.ListOnlyPages.push_back(listPage);
    firstListPage = false;
    if (done < bytes.size()) {
      listPage = page->NextPageNo();
      offset = 0;
    }
  }
  // seen is reused for the data pages, so the check below can find list-only pages that are also
  // listed as data.
  seen.clear();
  layout.DataPages.resize(static_cast<size_t>(h.PageCount));
  for (int32_t i = 0; i < h.PageCount; ++i) {
    const int32_t pageNo = GetI32(bytes.data() + static_cast<size_t>(i) * 4);
    layout.DataPages[static_cast<size_t>(i)] = pageNo;
    checkPage(pageNo, "data");
    if (!seen.insert(pageNo).second)
      pages.RaiseDamaged(firstPageNo, FormatText("data page %d is listed twice", pageNo));
  }
  if (layout.DataPages.front() != firstPageNo)
    pages.RaiseDamaged(firstPageNo,
                       FormatText("the page list starts with page %d", layout.DataPages.front()));
  // A list that starts after the data must start on the last data page.
  if (!listOnNewPage && firstListPageNo != layout.DataPages.back())
    pages.RaiseDamaged(firstPageNo, FormatText("the page list starts on page %d, not on the last "
                                               "data page %d",
                                               firstListPageNo, layout.DataPages.back()));
  for (const int32_t p : layout.ListOnlyPages)
    if (seen.count(p))
      pages.RaiseDamaged(firstPageNo, FormatText("list page %d is also a data page", p));
  // List pages already passed Get while being read; the data pages get that type and owner check
  // only here.
  if (checkUsed) {
    // Every data page must be a BLOB page of this table before any is freed.
    for (const int32_t p : layout.DataPages) pages.Get(sessionID, p);
  }
  return layout;
}

void FreeLargeBlob(TVDBBlobPages& pages, int32_t sessionID, const TVDBLargeBlobLayout& layout) {
  // Data pages are freed first, then list-only pages; a list page shared with the data counts as a
  // data page, so it is removed only once.
  for (const int32_t p : layout.DataPages) pages.Remove(sessionID, p);
  for (const int32_t p : layout.ListOnlyPages) pages.Remove(sessionID, p);
}

}  // namespace vdb
