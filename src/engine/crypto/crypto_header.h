// TVDBCryptoHeader: the crypto header record of a database file (layout in format.h) with its
// conversion to and from bytes. Pure data; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "engine/format.h"

namespace vdb {

struct TVDBCryptoHeader {
  int16_t CryptoHeaderSize = format::kCryptoHeaderSize;
  uint8_t CryptoAlgorithm = craNone;
  uint8_t CryptoMode = 0;
  std::array<uint8_t, format::kControlBlockSize> ControlBlock{};
  uint32_t ControlBlockCRC = 0;

  using Bytes = std::array<uint8_t, format::kCryptoHeaderSize>;
  Bytes Encode() const;
  static TVDBCryptoHeader Decode(const uint8_t* bytes);
};

}  // namespace vdb
