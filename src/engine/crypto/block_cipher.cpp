/*
 * Turns a TVDBCryptoAlgorithm and a password into a keyed block cipher. KeyDigest hashes the
 * password, and MakeBlockCipher cuts that digest to the cipher's key size. It then wraps a
 * Crypto++ cipher in TCryptoppCipher, or builds TTripleDes24 from three single-DES key schedules.
 * ChainingStartBlock gives the chaining code the fixed first feedback block for the cipher's block
 * size. A cipher object holds the key schedules for both directions and nothing else.
 */
#include "engine/crypto/block_cipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <cstring>

namespace vdb {

namespace {

// A Crypto++ block cipher keyed once for both directions.
template <typename Cipher>
class TCryptoppCipher : public TVDBBlockCipher {
 public:
  // Both directions get the same key bytes. Crypto++ raises when the cipher rejects keySize, and
  // TVDBPageCrypt turns that into a false result.
  TCryptoppCipher(const uint8_t* key, size_t keySize) : FEnc(key, keySize), FDec(key, keySize) {}
  size_t BlockSize() const override { return Cipher::BLOCKSIZE; }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override { FEnc.ProcessBlock(in, out); }
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override { FDec.ProcessBlock(in, out); }

 private:
  typename Cipher::Encryption FEnc;
  typename Cipher::Decryption FDec;
};

// Triple DES over a 24-byte block: three single-DES blocks S0, S1, S2 processed with K1, then
// bytes 4-7 and 8-11 exchanged, then K2 in the other direction, exchanged again, then K3.
// Databases written with it depend on exactly this arrangement.
class TTripleDes24 : public TVDBBlockCipher {
 public:
  explicit TTripleDes24(const uint8_t key[24])
      : FEnc1(key, 8),
        FDec1(key, 8),
        FEnc2(key + 8, 8),
        FDec2(key + 8, 8),
        FEnc3(key + 16, 8),
        FDec3(key + 16, 8) {}
  size_t BlockSize() const override { return 24; }

  // Each 8-byte third is DES-encrypted under key bytes 0-7. Then bytes 4-7 trade places with bytes
  // 8-11, and each third is DES-decrypted under key bytes 8-15. The same exchange is made again,
  // and each third is encrypted under key bytes 16-23. Copying first lets every step work in place
  // on `out`.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override {
    if (out != in) std::memcpy(out, in, 24);
    Each(FEnc1, out);
    Exchange(out);
    Each(FDec2, out);
    Exchange(out);
    Each(FEnc3, out);
  }

  // Runs EncryptBlock's steps backwards with each direction swapped. Exchange undoes itself, so
  // the two methods are exact inverses.
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override {
    if (out != in) std::memcpy(out, in, 24);
    Each(FDec3, out);
    Exchange(out);
    Each(FEnc2, out);
    Exchange(out);
    Each(FDec1, out);
  }

 private:
  static void Each(const CryptoPP::BlockTransformation& des, uint8_t* block) {
    // The one-argument ProcessBlock transforms each 8-byte third in place.
    for (int i = 0; i < 3; ++i) des.ProcessBlock(block + 8 * i);
  }
  // Swaps the second half of the first DES block with the first half of the second; doing it twice
  // restores the block.
  static void Exchange(uint8_t* block) { std::swap_ranges(block + 4, block + 8, block + 8); }

  CryptoPP::DES::Encryption FEnc1;
  CryptoPP::DES::Decryption FDec1;
  CryptoPP::DES::Encryption FEnc2;
  CryptoPP::DES::Decryption FDec2;
  CryptoPP::DES::Encryption FEnc3;
  CryptoPP::DES::Decryption FDec3;
};

bool UsesRipemd256(TVDBCryptoAlgorithm algorithm) {
  // These three take the 32-byte RIPEMD-256 digest as key material; every other algorithm gets the
  // 16-byte RIPEMD-128 digest.
  return algorithm == craRijndael_256 || algorithm == craBlowfish || algorithm == craTwofish_256;
}

}  // namespace

size_t KeyDigest(TVDBCryptoAlgorithm algorithm, std::string_view password, uint8_t digest[32]) {
  const auto* data = reinterpret_cast<const CryptoPP::byte*>(password.data());
  if (UsesRipemd256(algorithm)) {
    CryptoPP::RIPEMD256().CalculateDigest(digest, data, password.size());
    return CryptoPP::RIPEMD256::DIGESTSIZE;
  }
  CryptoPP::RIPEMD128().CalculateDigest(digest, data, password.size());
  return CryptoPP::RIPEMD128::DIGESTSIZE;
}

std::unique_ptr<TVDBBlockCipher> MakeBlockCipher(TVDBCryptoAlgorithm algorithm,
                                                 std::string_view password) {
  // Values at or above craNone have no cipher, so the switch below only sees known values.
  if (algorithm >= craNone) return nullptr;
  uint8_t digest[32] = {};
  const size_t digestSize = KeyDigest(algorithm, password, digest);
  // The key is the digest cut to the cipher's largest key size.
  const auto key = [&](size_t largest) { return std::min(digestSize, largest); };
  // Resulting key lengths: Rijndael_128, Twofish_128 and Square use 16 bytes; Rijndael_256,
  // Twofish_256 and Blowfish use 32; DES uses the first 8 of 16 digest bytes.
  switch (algorithm) {
    case craRijndael_128:
    case craRijndael_256:
      return std::make_unique<TCryptoppCipher<CryptoPP::Rijndael>>(digest, key(32));
    case craDES_Single:
      return std::make_unique<TCryptoppCipher<CryptoPP::DES>>(digest, key(8));
    case craDES_Triple: {
      // 16 digest bytes followed by 8 zero bytes: the third DES key is zero.
      uint8_t key24[24] = {};
      // key(24) is 16 here because craDES_Triple hashes with RIPEMD-128, so only K1 and K2 come
      // from the digest.
      std::memcpy(key24, digest, key(24));
      return std::make_unique<TTripleDes24>(key24);
    }
    case craBlowfish:
      return std::make_unique<TCryptoppCipher<CryptoPP::Blowfish>>(digest, key(56));
    case craTwofish_128:
    case craTwofish_256:
      return std::make_unique<TCryptoppCipher<CryptoPP::Twofish>>(digest, key(32));
    case craSquare:
      return std::make_unique<TCryptoppCipher<CryptoPP::Square>>(digest, key(16));
    case craNone:
      break;
  }
  return nullptr;
}

// Any size other than 8 or 16 gets the 24-byte block, the triple-DES size.
const uint8_t* ChainingStartBlock(size_t blockSize) {
  switch (blockSize) {
    case 8:
      return format::kChainingStart8;
    case 16:
      return format::kChainingStart16;
    default:
      return format::kChainingStart24;
  }
}

}  // namespace vdb
