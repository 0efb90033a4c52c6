/*
 * Holds a value's bytes in a memory store until a write or resize would pass the limit, then
 * copies them once into a page store. Every later call is served from the page store. Which store
 * answers depends only on whether FPageStore is set; nothing moves bytes back to memory.
 */
#include "engine/blob/temporary_stream.h"

namespace vdb {

TVDBTemporaryStream::TVDBTemporaryStream(TVDBBlobPages* pages, int32_t sessionID,
                                         int64_t memoryLimit)
    : FPages(pages), FSessionID(sessionID), FMemoryLimit(memoryLimit) {}

TVDBTemporaryStream::~TVDBTemporaryStream() {
  // Null when the bytes never left memory, or after TakePageStore or Abandon.
  if (!FPageStore) return;
  try {
    FPageStore->FreePages();
  } catch (...) {
    // The pages were allocated in the session since its last commit: its rollback frees them.
  }
}

int64_t TVDBTemporaryStream::GetSize() const {
  return FPageStore ? FPageStore->GetSize() : FMemory.GetSize();
}

size_t TVDBTemporaryStream::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  return FPageStore ? FPageStore->ReadAt(Position, Buffer, Count)
                    : FMemory.ReadAt(Position, Buffer, Count);
}

void TVDBTemporaryStream::MoveToPages() {
  auto store = std::make_unique<TVDBBlobPageStore>(*FPages, FSessionID);
  // If the copy fails, the new pages are freed and the stream stays in memory, unchanged.
  try {
    const auto& bytes = FMemory.Bytes();
    if (!bytes.empty()) store->WriteAt(0, bytes.data(), bytes.size());
  } catch (...) {
    store->FreePages();
    throw;
  }
  FPageStore = std::move(store);
  // Memory is released only once the page store holds the bytes.
  FMemory.Bytes().clear();
  FMemory.Bytes().shrink_to_fit();
}

size_t TVDBTemporaryStream::WriteAt(int64_t Position, const void* Buffer, size_t Count) {
  // Example: limit 1 MiB, with 1 MiB - 10 bytes held, a 20-byte write at the end moves the bytes
  // first. Without FPages the stream stays in memory at any size.
  if (!FPageStore && FPages && Position + static_cast<int64_t>(Count) > FMemoryLimit) MoveToPages();
  return FPageStore ? FPageStore->WriteAt(Position, Buffer, Count)
                    : FMemory.WriteAt(Position, Buffer, Count);
}

void TVDBTemporaryStream::SetSize(int64_t NewSize) {
  if (!FPageStore && FPages && NewSize > FMemoryLimit) MoveToPages();
  if (FPageStore)
    FPageStore->SetSize(NewSize);
  else
    FMemory.SetSize(NewSize);
}

}  // namespace vdb
