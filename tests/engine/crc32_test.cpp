#include "engine/base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <string>
#include <vector>

namespace vdb {
namespace {

// Bit-at-a-time form of the same checksum, written independently of the table in the engine.
uint32_t BitwiseCrc(const std::vector<uint8_t>& data) {
  uint32_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
  }
  return crc;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(EngineCrc32, MatchesFixedVectors) {
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  const struct {
    std::vector<uint8_t> data;
    uint32_t expected;
  } cases[] = {
      {{}, 0x00000000u},  {Bytes("a"), 0x3AB551CEu},   {Bytes("123456789"), 0x2DFD2D88u},
      {all, 0x2493092Bu}, {{0, 0, 0, 0}, 0x00000000u},  // no initial register: leading zeros leave
                                                        // it at 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EngineCrc32(c.data.data(), c.data.size()), c.expected);
    EXPECT_EQ(BitwiseCrc(c.data), c.expected);
  }
}

TEST(EngineCrc32, DiffersFromZlibByInitialAndFinalInversion) {
  std::vector<uint8_t> data(4056);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t ours = EngineCrc32(data.data(), data.size());
  EXPECT_EQ(ours, BitwiseCrc(data));
  // zlib starts at 0xFFFFFFFF and inverts at the end; seeding zlib with the inverted register
  // and inverting its result gives our value.
  const auto zlibRaw =
      static_cast<uint32_t>(crc32(0xFFFFFFFFul, data.data(), static_cast<uInt>(data.size())));
  EXPECT_EQ(ours, zlibRaw ^ 0xFFFFFFFFu);
  EXPECT_NE(ours, static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
}

TEST(EngineCrc32, ContinuesAcrossPieces) {
  const auto data = Bytes("The quick brown fox jumps over the lazy dog");
  const uint32_t whole = EngineCrc32(data.data(), data.size());
  const uint32_t first = EngineCrc32(data.data(), 10);
  EXPECT_EQ(EngineCrc32(data.data() + 10, data.size() - 10, first), whole);
}

// The byte-wise table loop the engine used before it called zlib: pins that every length and
// every starting register give the same values, so stored page and block checksums still match.
TEST(EngineCrc32, MatchesTheByteWiseTableLoop) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  std::vector<uint8_t> data(5000);
  uint32_t x = 99;
  for (auto& b : data) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 0x2DFD2D88u}) {
    for (size_t length : {0, 1, 3, 4, 7, 8, 15, 16, 31, 64, 255, 1000, 4056, 5000}) {
      uint32_t expected = seed;
      for (size_t i = 0; i < length; ++i)
        expected = table[(expected ^ data[i]) & 0xFF] ^ (expected >> 8);
      EXPECT_EQ(EngineCrc32(data.data(), length, seed), expected) << seed << " " << length;
    }
  }
}

}  // namespace
}  // namespace vdb
