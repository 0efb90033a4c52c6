// The chain header at the start of the first page's data area of every page chain, and the
// page arithmetic of chains. Header only; any thread.
//
//   offset size  field
//   0      1     header size, always 10
//   1      4     stored size (signed): content bytes stored in the chain
//   5      4     plain size (signed): content size before compression
//   9      1     compression algorithm of the content (0 = none, 1 = zlib)
//
// Content follows the header in the first page and starts at byte 0 of the data area of every
// later page; S stored bytes need ceil((S + 10) / PageDataSize) pages, at least one.
#pragma once

#include <cstdint>

#include "engine/base/byte_order.h"

namespace vdb {

inline constexpr int kChainHeaderSize = 10;
inline constexpr int kChainHdrSize = 0;
inline constexpr int kChainHdrStoredSize = 1;
inline constexpr int kChainHdrPlainSize = 5;
inline constexpr int kChainHdrAlgorithm = 9;

// Compression algorithms of chain contents and BLOB fields.
enum TVDBCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// File types of the system directory.
enum TVDBDBFileType : uint8_t { dbftTablesList = 1, dbftActiveSessionsList = 2 };

struct TVDBChainHeader {
  int32_t StoredSize = 0;
  int32_t PlainSize = 0;
  uint8_t Algorithm = acaNone;

  static TVDBChainHeader Decode(const uint8_t* data) {
    return {GetI32(data + kChainHdrStoredSize), GetI32(data + kChainHdrPlainSize),
            data[kChainHdrAlgorithm]};
  }
  void Encode(uint8_t* data) const {
    data[kChainHdrSize] = kChainHeaderSize;
    PutI32(data + kChainHdrStoredSize, StoredSize);
    PutI32(data + kChainHdrPlainSize, PlainSize);
    data[kChainHdrAlgorithm] = Algorithm;
  }
};

// Pages a chain of `storedSize` content bytes occupies.
inline int32_t ChainPageCount(int64_t storedSize, int32_t pageDataSize) {
  const int64_t pages = (storedSize + kChainHeaderSize + pageDataSize - 1) / pageDataSize;
  return static_cast<int32_t>(pages < 1 ? 1 : pages);
}

}  // namespace vdb
