/*
 * Chains whole buffers through a block cipher and checks passwords against the crypto header.
 * TVDBPageCrypt builds each algorithm's cipher on first use and runs EncryptChained or
 * DecryptChained with it. BuildCryptoHeader takes the CRC of a random control block, then encrypts
 * the block. VerifyPassword decrypts a copy of the block and compares its CRC.
 */
#include "engine/crypto/page_crypt.h"

#include <cryptopp/osrng.h>

#include <cstring>
#include <exception>

#include "engine/base/code_page.h"
#include "engine/base/crc32.h"

namespace vdb {

namespace {

// The 24-byte triple-DES block is the largest made here, so these buffers fit every cipher.
constexpr size_t kMaxBlock = 24;

void XorInto(uint8_t* target, const uint8_t* source, size_t size) {
  for (size_t i = 0; i < size; ++i) target[i] ^= source[i];
}

}  // namespace

TVDBPassword TVDBPassword::FromText(std::string_view utf8, TVDBCryptoAlgorithm algorithm) {
  return TVDBPassword{ToSystemCodePage(utf8), algorithm};
}

void EncryptChained(const TVDBBlockCipher& cipher, uint8_t* data, size_t size) {
  const size_t b = cipher.BlockSize();
  uint8_t f[kMaxBlock];
  uint8_t block[kMaxBlock];
  std::memcpy(f, ChainingStartBlock(b), b);
  size_t pos = 0;
  // Only full blocks go through this loop: 40 bytes under a 16-byte cipher leave pos at 32 and 8
  // bytes for the tail.
  for (; pos + b <= size; pos += b) {
    // C = E(P xor F); F = C xor F
    std::memcpy(block, data + pos, b);
    XorInto(block, f, b);
    cipher.EncryptBlock(block, data + pos);
    XorInto(f, data + pos, b);
  }
  // The tail is a keystream step, so the cipher text keeps the plain size. A buffer shorter than
  // one block is only xored with E(start block).
  if (pos < size) {
    // Final partial block: the plain bytes xor the start of E(F).
    cipher.EncryptBlock(f, block);
    XorInto(data + pos, block, size - pos);
  }
}

void DecryptChained(const TVDBBlockCipher& cipher, uint8_t* data, size_t size) {
  const size_t b = cipher.BlockSize();
  uint8_t f[kMaxBlock];
  uint8_t c[kMaxBlock];
  std::memcpy(f, ChainingStartBlock(b), b);
  size_t pos = 0;
  for (; pos + b <= size; pos += b) {
    // P = D(C) xor F; F = C xor F
    std::memcpy(c, data + pos, b);
    // C is copied first because DecryptBlock overwrites it in `data`, and the feedback needs it to
    // stay in step with EncryptChained.
    cipher.DecryptBlock(c, data + pos);
    XorInto(data + pos, f, b);
    XorInto(f, c, b);
  }
  if (pos < size) {
    // The tail uses EncryptBlock here too, since xoring the same E(F) again undoes it.
    cipher.EncryptBlock(f, c);
    XorInto(data + pos, c, size - pos);
  }
}

const TVDBBlockCipher* TVDBPageCrypt::Cipher(TVDBCryptoAlgorithm algorithm) {
  if (algorithm >= craNone) return nullptr;
  // There is one slot per algorithm value below craNone. When MakeBlockCipher returns null, the
  // slot stays empty and the next call tries again.
  auto& slot = FCiphers[algorithm];
  if (!slot) slot = MakeBlockCipher(algorithm, FPassword);
  return slot.get();
}

bool TVDBPageCrypt::Encrypt(TVDBCryptoAlgorithm algorithm, uint8_t* data, size_t size) {
  try {
    const TVDBBlockCipher* cipher = Cipher(algorithm);
    if (cipher == nullptr) return false;
    EncryptChained(*cipher, data, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TVDBPageCrypt::Decrypt(TVDBCryptoAlgorithm algorithm, uint8_t* data, size_t size) {
  try {
    const TVDBBlockCipher* cipher = Cipher(algorithm);
    if (cipher == nullptr) return false;
    DecryptChained(*cipher, data, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TVDBCryptoHeader BuildCryptoHeader(const TVDBPassword& password) {
  TVDBCryptoHeader header;
  header.CryptoAlgorithm = password.CryptoAlgorithm;
  // With an empty password, the control block and its CRC stay zero.
  if (password.Password.empty()) return header;
  CryptoPP::AutoSeededRandomPool random;
  random.GenerateBlock(header.ControlBlock.data(), header.ControlBlock.size());
  // The CRC covers the plain bytes; VerifyPassword accepts a password only if decryption brings
  // those bytes back.
  header.ControlBlockCRC = EngineCrc32(header.ControlBlock.data(), header.ControlBlock.size());
  TVDBPageCrypt crypt(password.Password);
  crypt.Encrypt(password.CryptoAlgorithm, header.ControlBlock.data(), header.ControlBlock.size());
  return header;
}

bool VerifyPassword(const TVDBCryptoHeader& header, std::string_view password) {
  auto block = header.ControlBlock;
  TVDBPageCrypt crypt{std::string(password)};
  if (!crypt.Decrypt(static_cast<TVDBCryptoAlgorithm>(header.CryptoAlgorithm), block.data(),
                     block.size())) {
    return false;
  }
  return EngineCrc32(block.data(), block.size()) == header.ControlBlockCRC;
}

}  // namespace vdb
