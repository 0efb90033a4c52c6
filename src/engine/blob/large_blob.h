// A large BLOB value: its own BLOB pages (layout in format.h) - the first page's header and
// list descriptor, the stored bytes from offset 32 of the first page on, and the page list
// after the data. Reading the layout checks everything before anything is sized or freed:
// the header's sizes against the page count, every listed page inside the file, a BLOB page of
// the table and listed once, the list pages chained within the file. Runs under the owning
// table's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/blob/blob_pages.h"

namespace vdb {

struct TVDBLargeBlobHeader {
  int32_t NumBlocks = 0;
  int64_t DataSize = 0;
  int64_t UncompressedSize = 0;
  int32_t ListPageNo = -1;
  uint16_t ListOffset = 0;
  int32_t PageCount = 0;

  // From / into the data area of the first page.
  static TVDBLargeBlobHeader Decode(const uint8_t* data);
  void Encode(uint8_t* data) const;
};

// Data pages that hold `dataSize` stored bytes starting at offset 32 of the first page.
int64_t LargeBlobDataPages(int64_t dataSize, int pageDataSize);
// Whether the header's data size fits its page count the way a large value's does: strictly
// between (PageCount - 2) * D and PageCount * D. Decides how item number 255 is read.
bool LargeBlobHeaderFits(const TVDBLargeBlobHeader& header, int pageDataSize);

struct TVDBLargeBlobLayout {
  TVDBLargeBlobHeader Header;
  std::vector<int32_t> DataPages;
  // Pages that hold the list and nothing else (a first list page that is also the last data
  // page is not among them).
  std::vector<int32_t> ListOnlyPages;
};

// Reads and checks the layout of the large value whose first page is `firstPageNo`. With
// `checkUsed` every page must also be marked used by the free-space map (before freeing).
// Raises kDamagedBlobStorage naming the page that does not check out.
TVDBLargeBlobLayout ReadLargeBlobLayout(TVDBBlobPages& pages, int32_t sessionID,
                                        int32_t firstPageNo, bool checkUsed);
// Frees every page of the value: data pages, then the list pages.
void FreeLargeBlob(TVDBBlobPages& pages, int32_t sessionID, const TVDBLargeBlobLayout& layout);

}  // namespace vdb
