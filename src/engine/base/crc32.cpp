#include "engine/base/crc32.h"

#include <zlib.h>

namespace vdb {

// zlib's crc32 runs the same reflected table but inverts the register on entry and on exit;
// passing the inverted register in and inverting the result leaves the plain register
// arithmetic, so pieces chain exactly as with a byte-wise loop.
uint32_t EngineCrc32(const void* data, size_t size, uint32_t crc) {
  if (size == 0) return crc;  // zlib answers 0 for a null buffer, whatever the register
  const auto* p = static_cast<const Bytef*>(data);
  return static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFul, p, size)) ^ 0xFFFFFFFFu;
}

}  // namespace vdb
