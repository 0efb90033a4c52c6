// TVDBTemporaryStream: where the stored bytes of a BLOB value being written are held until its
// record is posted. Up to 1 MiB (kBlobMemoryLimit) they stay in memory; a write that would take
// them past it moves them into new BLOB pages of the session (laid out as a large value's data,
// so that posting only adds the page list) and the stream continues there. The pages go through
// the page cache like every page: encrypted, spilled to the file ahead of the commit when the
// session's changes outgrow the cache, and given back by a rollback. Never a temporary file.
// Pages not handed over (TakePageStore) are freed when the stream is destroyed.
#pragma once

#include <memory>

#include "engine/blob/blob_page_store.h"
#include "engine/compress/byte_store.h"

namespace vdb {

class TVDBTemporaryStream final : public TVDBByteStore {
 public:
  // `pages` null: memory only (values that cannot be large, tests).
  TVDBTemporaryStream(TVDBBlobPages* pages, int32_t sessionID, int64_t memoryLimit);
  ~TVDBTemporaryStream() override;
  TVDBTemporaryStream(const TVDBTemporaryStream&) = delete;
  TVDBTemporaryStream& operator=(const TVDBTemporaryStream&) = delete;

  int64_t GetSize() const override;
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override;
  size_t WriteAt(int64_t Position, const void* Buffer, size_t Count) override;
  void SetSize(int64_t NewSize) override;

  bool InPages() const { return FPageStore != nullptr; }
  // The memory bytes. REQUIRES: !InPages().
  const std::vector<uint8_t>& MemoryBytes() const { return FMemory.Bytes(); }
  // Hands the page store over (for posting as a large value). REQUIRES: InPages().
  std::unique_ptr<TVDBBlobPageStore> TakePageStore() { return std::move(FPageStore); }
  // Forgets the pages without freeing them (the session's rollback gave them back already).
  void Abandon() { FPageStore.reset(); }
  int32_t SessionID() const { return FSessionID; }

 private:
  void MoveToPages();

  TVDBBlobPages* FPages;
  int32_t FSessionID;
  int64_t FMemoryLimit;
  TVDBMemoryByteStore FMemory;
  std::unique_ptr<TVDBBlobPageStore> FPageStore;
};

}  // namespace vdb
