/*
 * Checks the page cipher layer against Crypto++ used by hand. The tests cover round trips over a
 * data area and a control block, determinism and chaining, and keys cut from RIPEMD digests to
 * each cipher's key size. They also cover the triple-DES arrangement, the partial final block and
 * password checks on the control block. TVDBPageCrypt encrypts a buffer in place for a chosen
 * algorithm. MakeBlockCipher yields the keyed block cipher that is compared with a reference.
 * BuildCryptoHeader and VerifyPassword build and test the header.
 */
#include "engine/crypto/page_crypt.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/crc32.h"

namespace vdb {
namespace {

// Every algorithm except craNone, which appears only at the end of the key test, where
// MakeBlockCipher must return nothing for it.
const TVDBCryptoAlgorithm kAll[] = {craRijndael_128, craRijndael_256, craDES_Single,  craDES_Triple,
                                    craBlowfish,     craTwofish_128,  craTwofish_256, craSquare};

// The same seed gives the same bytes, so each case is reproducible; each byte is the low 8 bits of
// one mt19937 output.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(EngineCrypto, EveryCipherRoundTripsDataAreaAndControlBlock) {
  for (const auto algorithm : kAll) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    // 4056 stands for a data area and 256 for the control block, whose ControlBlock array below
    // has that size.
    for (const size_t size : {size_t{4056}, size_t{256}}) {
      // The seed mixes size and algorithm, so every pair gets its own plain text.
      const auto plain = RandomBytes(size, static_cast<unsigned>(size + algorithm));
      TVDBPageCrypt crypt("correct horse");
      auto data = plain;
      ASSERT_TRUE(crypt.Encrypt(algorithm, data.data(), data.size()));
      EXPECT_NE(data, plain);
      // The tail after the last full block is encrypted too (8 bytes for 16-byte blocks on a
      // 4056-byte area, 16 bytes for triple DES on the control block).
      EXPECT_FALSE(std::equal(data.end() - 8, data.end(), plain.end() - 8));
      ASSERT_TRUE(crypt.Decrypt(algorithm, data.data(), data.size()));
      EXPECT_EQ(data, plain);
    }
  }
}

TEST(EngineCrypto, SamePlainGivesSameCipherTextAndChainsBlocks) {
  for (const auto algorithm : kAll) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    // Equal blocks everywhere: chaining must still make the cipher blocks differ.
    const std::vector<uint8_t> plain(4056, 0x5A);
    TVDBPageCrypt first("pw");
    TVDBPageCrypt second("pw");
    auto a = plain;
    auto b = plain;
    first.Encrypt(algorithm, a.data(), a.size());
    // Encrypting twice with the same object must give the same text, so no state carried across
    // calls may change the output.
    first.Encrypt(algorithm, b.data(), b.size());
    EXPECT_EQ(a, b);
    auto c = plain;
    second.Encrypt(algorithm, c.data(), c.size());
    EXPECT_EQ(a, c);
    // Compares the first 24 bytes with the next 24; since the plain bytes are all equal, these
    // differ only if each block's input depends on the blocks before it. 24 spans one triple-DES
    // block or several smaller ones.
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + 24, a.begin() + 24));
    // Another password gives another text.
    TVDBPageCrypt other("pW");
    auto d = plain;
    other.Encrypt(algorithm, d.data(), d.size());
    EXPECT_NE(a, d);
  }
}

// Builds the Crypto++ encryptor for Cipher from the given key bytes, used as the independent
// reference.
template <typename Cipher>
std::unique_ptr<CryptoPP::BlockTransformation> Reference(const uint8_t* key, size_t keySize) {
  return std::make_unique<typename Cipher::Encryption>(key, keySize);
}

// Each algorithm keyed by hand from the published hash and cipher: the key hash, the
// truncation of the digest and the cipher itself must match.
TEST(EngineCrypto, KeysComeFromTheRipemdDigestCutToTheCipher) {
  const std::string password = "Tr0ub4dor&3";
  const auto* pw = reinterpret_cast<const CryptoPP::byte*>(password.data());
  uint8_t d128[16];
  uint8_t d256[32];
  // Each cipher takes one of these digests whole or only its leading bytes; for example, DES takes
  // the first 8 of the 16 RIPEMD-128 bytes.
  CryptoPP::RIPEMD128().CalculateDigest(d128, pw, password.size());
  CryptoPP::RIPEMD256().CalculateDigest(d256, pw, password.size());
  // Triple DES is left out because its 24-byte block is not a single Crypto++ cipher; the next
  // test covers it.
  const struct {
    TVDBCryptoAlgorithm algorithm;
    std::unique_ptr<CryptoPP::BlockTransformation> reference;
  } cases[] = {
      {craRijndael_128, Reference<CryptoPP::Rijndael>(d128, 16)},
      {craRijndael_256, Reference<CryptoPP::Rijndael>(d256, 32)},
      {craDES_Single, Reference<CryptoPP::DES>(d128, 8)},
      {craBlowfish, Reference<CryptoPP::Blowfish>(d256, 32)},
      {craTwofish_128, Reference<CryptoPP::Twofish>(d128, 16)},
      {craTwofish_256, Reference<CryptoPP::Twofish>(d256, 32)},
      {craSquare, Reference<CryptoPP::Square>(d128, 16)},
  };
  const auto block = RandomBytes(16, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.algorithm));
    const auto cipher = MakeBlockCipher(c.algorithm, password);
    ASSERT_TRUE(cipher);
    // Block sizes are compared first, so the comparison below reads only bytes that both sides
    // wrote; every listed cipher fits the 16-byte buffers.
    ASSERT_EQ(cipher->BlockSize(), c.reference->BlockSize());
    uint8_t ours[16];
    uint8_t theirs[16];
    cipher->EncryptBlock(block.data(), ours);
    c.reference->ProcessBlock(block.data(), theirs);
    EXPECT_TRUE(std::equal(ours, ours + cipher->BlockSize(), theirs));
  }
  EXPECT_FALSE(MakeBlockCipher(craNone, password));
}

TEST(EngineCrypto, TripleDesIsTheComposedSingleDesArrangement) {
  const std::string password = "triple";
  uint8_t digest[16];
  CryptoPP::RIPEMD128().CalculateDigest(
      digest, reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
  const uint8_t zero[8] = {};
  CryptoPP::DES::Encryption e1(digest, 8), e3(zero, 8);
  CryptoPP::DES::Decryption d2(digest + 8, 8);
  const auto plain = RandomBytes(24, 11);

  // Written out step by step.
  std::vector<uint8_t> expected = plain;
  // Stage one encrypts each 8-byte third with DES keyed by digest bytes 0..7.
  for (int i = 0; i < 3; ++i) e1.ProcessBlock(&expected[8 * i]);
  // Swaps bytes 4..7 with bytes 8..11, which mixes the first two DES blocks between stages.
  std::swap_ranges(expected.begin() + 4, expected.begin() + 8, expected.begin() + 8);
  // Stage two decrypts with digest bytes 8..15, and stage three encrypts with the key held in
  // `zero`.
  for (int i = 0; i < 3; ++i) d2.ProcessBlock(&expected[8 * i]);
  std::swap_ranges(expected.begin() + 4, expected.begin() + 8, expected.begin() + 8);
  for (int i = 0; i < 3; ++i) e3.ProcessBlock(&expected[8 * i]);

  const auto cipher = MakeBlockCipher(craDES_Triple, password);
  ASSERT_EQ(cipher->BlockSize(), 24u);
  std::vector<uint8_t> ours(24);
  cipher->EncryptBlock(plain.data(), ours.data());
  EXPECT_EQ(ours, expected);
  std::vector<uint8_t> back(24);
  // DecryptBlock must undo all three stages and both swaps in reverse order.
  cipher->DecryptBlock(ours.data(), back.data());
  EXPECT_EQ(back, plain);
}

// The chaining written out with single DES over two full blocks and a 4-byte tail.
TEST(EngineCrypto, ChainingWithFinalPartialBlock) {
  const std::string password = "chain";
  uint8_t digest[16];
  CryptoPP::RIPEMD128().CalculateDigest(
      digest, reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
  CryptoPP::DES::Encryption des(digest, 8);
  const auto plain = RandomBytes(20, 5);

  std::vector<uint8_t> expected(20);
  // The feedback register f starts from format::kChainingStart8.
  uint8_t f[8];
  std::copy(format::kChainingStart8, format::kChainingStart8 + 8, f);
  for (int blk = 0; blk < 2; ++blk) {
    uint8_t t[8];
    // For each block: XOR the plain bytes with f, encrypt, then XOR the cipher text into f, so f
    // accumulates rather than being replaced.
    for (int i = 0; i < 8; ++i) t[i] = plain[8 * blk + i] ^ f[i];
    des.ProcessBlock(t, &expected[8 * blk]);
    for (int i = 0; i < 8; ++i) f[i] ^= expected[8 * blk + i];
  }
  uint8_t k[8];
  // The 4-byte tail is not enciphered as a block. Instead f is encrypted into a key stream k, and
  // the tail is XORed with its first 4 bytes, so the output stays 20 bytes.
  des.ProcessBlock(f, k);
  for (int i = 0; i < 4; ++i) expected[16 + i] = plain[16 + i] ^ k[i];

  TVDBPageCrypt crypt(password);
  auto data = plain;
  crypt.Encrypt(craDES_Single, data.data(), data.size());
  EXPECT_EQ(data, expected);
}

TEST(EngineCrypto, ControlBlockVerifiesOnlyTheRightPassword) {
  for (const auto algorithm : kAll) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const auto header = BuildCryptoHeader({"Secret1", algorithm});
    EXPECT_EQ(header.CryptoAlgorithm, algorithm);
    EXPECT_NE(header.ControlBlock, (std::array<uint8_t, 256>{}));
    EXPECT_TRUE(VerifyPassword(header, "Secret1"));
    EXPECT_FALSE(VerifyPassword(header, "Secret2"));
    // Passwords are compared case-sensitively, and an empty password is rejected once a password
    // was set.
    EXPECT_FALSE(VerifyPassword(header, "secret1"));
    EXPECT_FALSE(VerifyPassword(header, ""));
  }
  // With an empty password the header stays all zero, CRC included.
  const auto plain = BuildCryptoHeader({"", craBlowfish});
  EXPECT_EQ(plain.ControlBlock, (std::array<uint8_t, 256>{}));
  EXPECT_EQ(plain.ControlBlockCRC, 0u);
}

}  // namespace
}  // namespace vdb
