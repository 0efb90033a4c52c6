// The header of one block of a compressed BLOB value and the memory-only descriptor of a value
// (layout in format.h). Header only; any thread.
#pragma once

#include <cstdint>

#include "engine/base/byte_order.h"
#include "engine/compress/compression.h"
#include "engine/format.h"

namespace vdb {

struct TVDBCompressedStreamBlockHeader {
  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  int64_t OffsetToNextHeader = 0;

  static TVDBCompressedStreamBlockHeader Decode(const uint8_t* data) {
    return {GetI32(data + format::kBbhCompressedSize), GetI32(data + format::kBbhUncompressedSize),
            GetU32(data + format::kBbhCrc32),
            static_cast<int64_t>(GetU64(data + format::kBbhOffsetToNextHeader))};
  }
  void Encode(uint8_t* data) const {
    PutI32(data + format::kBbhCompressedSize, CompressedSize);
    PutI32(data + format::kBbhUncompressedSize, UncompressedSize);
    PutU32(data + format::kBbhCrc32, Crc32);
    PutU64(data + format::kBbhOffsetToNextHeader, static_cast<uint64_t>(OffsetToNextHeader));
  }
};

// Where a value's stored bytes lie in their byte store and how they were written. The
// compression settings are the field's; NumBlocks and UncompressedSize are the value's.
struct TVDBBLOBDescriptor {
  int32_t BlockSize = format::kDefaultBlobBlockSize;
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  uint8_t CompressionAlgorithm = acaNone;
  int CompressionMode = 0;
};

}  // namespace vdb
