// The blob stream fuzzer's input: a 16-byte prefix that sets up the value's descriptor and what
// to do after reading it, then the stored bytes. Shared by the harness and its seeds program.
//   0   1  compression algorithm (any byte; above 3 is an unknown algorithm)
//   1   1  compression mode
//   2   2  block size (unsigned 16-bit; 0 is refused)
//   4   1  flags: bit 0 opens in repair mode
//   5   4  NumBlocks (signed 32-bit)
//   9   4  UncompressedSize (signed 32-bit)
//   13  2  bytes to append after reading (unsigned 16-bit, at most 4095 used)
//   15  1  where to cut the value afterwards, in 256ths of its size
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/compress/blob_block.h"

namespace qp::fuzz {

inline constexpr size_t kBlobInputPrefixSize = 16;

struct TBlobFuzzInput {
  vdb::TVDBBLOBDescriptor Descriptor;
  bool Repair = false;
  uint32_t AppendCount = 0;
  uint8_t CutAt = 255;
};

inline TBlobFuzzInput DecodeBlobInput(const uint8_t* p) {
  TBlobFuzzInput in;
  in.Descriptor.CompressionAlgorithm = p[0];
  in.Descriptor.CompressionMode = p[1];
  in.Descriptor.BlockSize = vdb::GetU16(p + 2);
  in.Repair = (p[4] & 1) != 0;
  in.Descriptor.NumBlocks = vdb::GetI32(p + 5);
  in.Descriptor.UncompressedSize = vdb::GetI32(p + 9);
  in.AppendCount = vdb::GetU16(p + 13) % 4096;
  in.CutAt = p[15];
  return in;
}

inline std::vector<uint8_t> EncodeBlobInput(const TBlobFuzzInput& in) {
  std::vector<uint8_t> p(kBlobInputPrefixSize);
  p[0] = in.Descriptor.CompressionAlgorithm;
  p[1] = static_cast<uint8_t>(in.Descriptor.CompressionMode);
  vdb::PutU16(p.data() + 2, static_cast<uint16_t>(in.Descriptor.BlockSize));
  p[4] = in.Repair ? 1 : 0;
  vdb::PutI32(p.data() + 5, static_cast<int32_t>(in.Descriptor.NumBlocks));
  vdb::PutI32(p.data() + 9, static_cast<int32_t>(in.Descriptor.UncompressedSize));
  vdb::PutU16(p.data() + 13, static_cast<uint16_t>(in.AppendCount));
  p[15] = in.CutAt;
  return p;
}

}  // namespace qp::fuzz
