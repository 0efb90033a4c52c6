// The engine CRC-32: the reflected table of polynomial 0xEDB88320 run with an initial register
// of 0 and no final inversion (unlike zlib's crc32). Used for page data areas, the password
// control block and BLOB blocks. Computed with zlib's crc32 (the register inverted in and out).
// Pure function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdb {

// Continues a checksum: pass the previous result as `crc` to checksum data in pieces.
uint32_t EngineCrc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace vdb
