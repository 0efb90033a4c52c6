// The chain header of every page chain (layout in format.h) and the file types of the system
// directory; chain contents use the compression algorithms of compress/. Header only; any thread.
#pragma once

#include <cstdint>

#include "engine/base/byte_order.h"
#include "engine/compress/compression.h"
#include "engine/format.h"

namespace vdb {

using format::kChainHdrAlgorithm;
using format::kChainHdrPlainSize;
using format::kChainHdrSize;
using format::kChainHdrStoredSize;
using format::kChainHeaderSize;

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
