/*
 * Converts TVDBCryptoHeader to and from its fixed byte layout, using format.h's field offsets and
 * the byte-order helpers; neither direction checks the values.
 */
#include "engine/crypto/crypto_header.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace vdb {

using namespace format;

TVDBCryptoHeader::Bytes TVDBCryptoHeader::Encode() const {
  // Value-initialized, so any bytes that no field covers are written as zero.
  Bytes b{};
  PutI16(&b[kCryptoHeaderSizeField], CryptoHeaderSize);
  b[kCryptoAlgorithm] = CryptoAlgorithm;
  b[kCryptoMode] = CryptoMode;
  std::memcpy(&b[kCryptoControlBlock], ControlBlock.data(), kControlBlockSize);
  PutU32(&b[kCryptoControlBlockCRC], ControlBlockCRC);
  return b;
}

// Reads fields up to the CRC, so `b` must hold kCryptoHeaderSize bytes.
TVDBCryptoHeader TVDBCryptoHeader::Decode(const uint8_t* b) {
  TVDBCryptoHeader h;
  h.CryptoHeaderSize = GetI16(&b[kCryptoHeaderSizeField]);
  h.CryptoAlgorithm = b[kCryptoAlgorithm];
  h.CryptoMode = b[kCryptoMode];
  std::memcpy(h.ControlBlock.data(), &b[kCryptoControlBlock], kControlBlockSize);
  h.ControlBlockCRC = GetU32(&b[kCryptoControlBlockCRC]);
  return h;
}

}  // namespace vdb
