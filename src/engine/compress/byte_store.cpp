/*
 * One vector backs the store: reads copy only what lies before the end, writes resize it first
 * (new bytes are zero), and SetSize resizes it.
 */
#include "engine/compress/byte_store.h"

#include <algorithm>
#include <cstring>

namespace vdb {

size_t TVDBMemoryByteStore::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  if (Position < 0 || Position >= GetSize()) return 0;
  // Position is below the size here, so the subtraction cannot wrap; e.g. size 10, position 7,
  // Count 5 copies 3.
  const size_t n = std::min(Count, FBytes.size() - static_cast<size_t>(Position));
  if (n > 0) std::memcpy(Buffer, FBytes.data() + Position, n);
  return n;
}

size_t TVDBMemoryByteStore::WriteAt(int64_t Position, const void* Buffer, size_t Count) {
  const size_t end = static_cast<size_t>(Position) + Count;
  if (end > FBytes.size()) FBytes.resize(end);
  if (Count > 0) std::memcpy(FBytes.data() + Position, Buffer, Count);
  return Count;
}

void TVDBMemoryByteStore::SetSize(int64_t NewSize) { FBytes.resize(static_cast<size_t>(NewSize)); }

}  // namespace vdb
