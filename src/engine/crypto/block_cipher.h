// The block ciphers of page encryption behind one small interface, and the key setup of each
// TVDBCryptoAlgorithm: the 8-bit password is hashed with RIPEMD-128 or RIPEMD-256 and the
// digest cut to the cipher's largest key size. Triple DES is our 24-byte arrangement of three
// single-DES blocks. A cipher object keeps no state between blocks; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/format.h"

namespace vdb {

class TVDBBlockCipher {
 public:
  TVDBBlockCipher() = default;
  TVDBBlockCipher(const TVDBBlockCipher&) = delete;
  TVDBBlockCipher& operator=(const TVDBBlockCipher&) = delete;
  virtual ~TVDBBlockCipher() = default;

  virtual size_t BlockSize() const = 0;
  // Encrypts or decrypts one block of BlockSize() bytes; `in` and `out` may be the same.
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;
};

// The cipher of `algorithm` keyed from `password` (8-bit bytes, full length). Returns null for
// craNone and for values outside the table.
std::unique_ptr<TVDBBlockCipher> MakeBlockCipher(TVDBCryptoAlgorithm algorithm,
                                                 std::string_view password);

// The digest of the algorithm's key hash over the password (16 or 32 bytes).
size_t KeyDigest(TVDBCryptoAlgorithm algorithm, std::string_view password, uint8_t digest[32]);

// The fixed starting block for ciphers of `blockSize` bytes (8, 16 or 24).
const uint8_t* ChainingStartBlock(size_t blockSize);

}  // namespace vdb
