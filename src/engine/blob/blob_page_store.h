// TVDBBlobPageStore: the stored bytes of a large BLOB value as a byte store over its data
// pages, read and written through the page cache one page at a time (no page is held between
// calls, nothing but the page list is kept in memory). Position p lies at offset 32 + p of the
// first page while p < D - 32, then at offset 0 of the next data pages in list order.
//
// A store opened over a stored value is read-only. A new store allocates BLOB pages of the
// session as it grows; Finish writes the page list and the first page's header, after which
// the pages are a stored large value. Pages of a new store that is not finished are freed by
// FreePages (or at the latest by the session's rollback). Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/blob/blob_pages.h"
#include "engine/compress/byte_store.h"

namespace vdb {

class TVDBBlobPageStore final : public TVDBByteStore {
 public:
  // Read-only, over a stored value's data pages.
  TVDBBlobPageStore(TVDBBlobPages& pages, int32_t sessionID, std::vector<int32_t> dataPages,
                    int64_t size);
  // New and empty, allocating pages in the session.
  TVDBBlobPageStore(TVDBBlobPages& pages, int32_t sessionID);

  int64_t GetSize() const override { return FSize; }
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override;
  size_t WriteAt(int64_t Position, const void* Buffer, size_t Count) override;
  void SetSize(int64_t NewSize) override;

  // Writes the page list and the header; returns the first page. The store becomes read-only.
  int32_t Finish(int32_t numBlocks, int64_t uncompressedSize);
  // Frees every page of a new store that was not finished.
  void FreePages();
  const std::vector<int32_t>& DataPages() const { return FPages; }
  bool Writable() const { return FWritable; }

 private:
  // Page index and offset in that page's data area of stored byte `position`.
  void Locate(int64_t position, size_t* page, int* offset) const;
  void EnsurePages(size_t count);
  void Zero(int64_t from, int64_t to);

  TVDBBlobPages& FPages_;
  int32_t FSessionID;
  std::vector<int32_t> FPages;
  int64_t FSize = 0;
  bool FWritable;
};

}  // namespace vdb
