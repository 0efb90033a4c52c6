/*
 * Exercises CompressBuffer and DecompressBuffer for zlib and bzip2 against the libraries' own
 * one-shot functions, so the stored bytes stay in each library's standard stream format.
 * Decompression is given an exact output size and must fail with a size error when the stream
 * holds more or fewer bytes, and with the coder's error on cut or garbage input. Bad modes,
 * unknown or unavailable algorithms and empty input must raise their named native errors with
 * exact messages. The last tests pin how a mode maps to a default block size and level, and the
 * field settings check used when a table is created.
 */
#include "engine/compress/compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "engine/base/native_errors.h"
#include "english_text.h"
#include "support/error_of.h"

namespace vdb {
namespace {

using test::EnglishText;
using test::ExpectError;

// Turns CompressBuffer's output parameter into a return value, so each test can hold the stored
// bytes as a const.
std::vector<uint8_t> Compressed(uint8_t algorithm, int mode, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out;
  CompressBuffer(algorithm, mode, plain.data(), plain.size(), out);
  return out;
}

// Every mode of both coders round-trips, writes the stream format a standard tool reads and
// records the mode where the format carries it.
TEST(Compression, EveryModeRoundTripsThroughTheStandardFormat) {
  const std::vector<uint8_t> plain = EnglishText(30000);
  for (int mode = 1; mode <= 9; ++mode) {
    SCOPED_TRACE(mode);
    const auto z = Compressed(acaZLIB, mode, plain);
    // 30000 bytes of English text must compress to under half their size at every mode.
    ASSERT_LT(z.size(), plain.size() / 2);
    std::vector<uint8_t> back(plain.size());
    // uncompress reads backSize as the room in back and sets it to the count it produced.
    uLongf backSize = back.size();
    ASSERT_EQ(uncompress(back.data(), &backSize, z.data(), z.size()), Z_OK);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(z[0], 0x78);  // zlib header (deflate, 32 KiB window), not raw deflate

    const auto b = Compressed(acaBZIP, mode, plain);
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "BZh");
    EXPECT_EQ(b[3], '0' + mode);  // blockSize100k = mode
    // bzip2's one-shot decompressor likewise takes the room and returns the produced length in
    // bSize. The buffer is zeroed first so that bytes left over from the zlib check cannot pass as
    // output.
    unsigned int bSize = static_cast<unsigned int>(back.size());
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &bSize,
                                         const_cast<char*>(reinterpret_cast<const char*>(b.data())),
                                         static_cast<unsigned int>(b.size()), 0, 0),
              BZ_OK);
    EXPECT_EQ(back, plain);

    // The engine's own decompressor must read the same standard streams back.
    for (const auto& [algorithm, stored] : {std::pair{acaZLIB, z}, std::pair{acaBZIP, b}}) {
      std::vector<uint8_t> ours(plain.size());
      DecompressBuffer(algorithm, stored.data(), stored.size(), ours.data(), ours.size());
      EXPECT_EQ(ours, plain);
    }
  }
}

TEST(Compression, IncompressibleBytesRoundTrip) {
  std::vector<uint8_t> noise(70000);
  uint32_t x = 12345;
  // Pseudo-random bytes from a linear congruential step, keeping the top eight bits, so the coders
  // get input they cannot shrink.
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    const auto stored = Compressed(algorithm, 9, noise);
    std::vector<uint8_t> back(noise.size());
    DecompressBuffer(algorithm, stored.data(), stored.size(), back.data(), back.size());
    EXPECT_EQ(back, noise);
  }
}

// Output is written only into the expected size: a longer stream is a size error, a shorter
// one too, and damage is the coder's error. The output vectors are exactly the expected size,
// so the sanitizer catches any write past them.
TEST(Compression, DecompressionNeverPassesTheExpectedSize) {
  const std::vector<uint8_t> plain = EnglishText(5000);
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    const auto stored = Compressed(algorithm, 6, plain);
    // One byte short: the message reports the 5000 bytes the stream holds against the 4999 given.
    std::vector<uint8_t> small(4999);
    ExpectError(
        [&] { DecompressBuffer(algorithm, stored.data(), stored.size(), small.data(), 4999); },
        errors::kDecompressSize,
        "Decompress buffer failed. UncompSize = 5000, Header.UncompSize = 4999 - Native "
        "error: 10088");
    // One byte over: a stream that ends before filling the room is also a size error, not a
    // partial success.
    std::vector<uint8_t> large(5001);
    ExpectError(
        [&] { DecompressBuffer(algorithm, stored.data(), stored.size(), large.data(), 5001); },
        errors::kDecompressSize,
        "Decompress buffer failed. UncompSize = 5000, Header.UncompSize = 5001 - Native "
        "error: 10088");
    std::vector<uint8_t> out(5000);
    // Keeps only half the stream. Only the message prefix is compared, since the rest varies with
    // the coder.
    const auto cut = std::vector<uint8_t>(stored.begin(), stored.begin() + stored.size() / 2);
    EXPECT_EQ(test::ErrorOf([&] {
                DecompressBuffer(algorithm, cut.data(), cut.size(), out.data(), out.size());
              }).rfind("Decompress buffer failed. CompAlg = ", 0),
              0u);
    // 100 repeated bytes are not a valid stream for either coder, so the coder's own check fails.
    const std::vector<uint8_t> garbage(100, 0x5A);
    try {
      DecompressBuffer(algorithm, garbage.data(), garbage.size(), out.data(), out.size());
      ADD_FAILURE() << "garbage decompressed";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kDecompressBuffer);
    }
  }
}

TEST(Compression, RefusesWhatItCannotCompress) {
  const std::vector<uint8_t> plain = EnglishText(100);
  std::vector<uint8_t> out;
  // Zero input bytes are refused even with a valid algorithm and mode.
  ExpectError([&] { CompressBuffer(acaZLIB, 5, plain.data(), 0, out); }, errors::kCompressBuffer,
              "Compress buffer failed. CompAlg = 1, CompMode = 5, InSize = 0, OutSize = 0 - Native "
              "error: 10085");
  // Modes 0 and 10 lie outside 1..9 and are refused by both coders.
  ExpectError([&] { CompressBuffer(acaBZIP, 0, plain.data(), plain.size(), out); },
              errors::kCompressBuffer,
              "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 100, OutSize = 0 - "
              "Native error: 10085");
  ExpectError([&] { CompressBuffer(acaZLIB, 10, plain.data(), plain.size(), out); },
              errors::kCompressBuffer,
              "Compress buffer failed. CompAlg = 1, CompMode = 10, InSize = 100, OutSize = 0 - "
              "Native error: 10085");
  // acaPPM has no coder here in either direction, and each direction has its own error.
  ExpectError([&] { CompressBuffer(acaPPM, 5, plain.data(), plain.size(), out); },
              errors::kPPMCompression, "PPM Compression error - Native error: 10091");
  ExpectError([&] { DecompressBuffer(acaPPM, plain.data(), plain.size(), out.data(), 0); },
              errors::kPPMDecompression, "PPM Decompression error - Native error: 10092");
  // An algorithm value outside the known ones gets its own error, which names the value.
  ExpectError([&] { CompressBuffer(7, 5, plain.data(), plain.size(), out); },
              errors::kUnknownCompressionAlgorithm,
              "Unknown compression algorithm 7 - Native error: 10093");
}

TEST(Compression, TableCreationChecksTheFieldSettings) {
  for (int mode = 0; mode <= 12; ++mode) {
    // acaNone accepts any mode, 0 through 12 included, since nothing is compressed.
    EXPECT_EQ(test::ErrorOf([&] { CheckBlobCompressionSettings(acaNone, mode, "Data", "T"); }), "");
  }
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    for (int mode = 1; mode <= 9; ++mode) {
      EXPECT_EQ(test::ErrorOf([&] { CheckBlobCompressionSettings(algorithm, mode, "Data", "T"); }),
                "");
    }
    // -1 shows that negative modes are refused as well as 0 and 10.
    for (int mode : {0, 10, -1}) {
      ExpectError([&] { CheckBlobCompressionSettings(algorithm, mode, "Data", "Sections"); },
                  errors::kInvalidBlobCompressionMode,
                  "Invalid BlobCompressionMode (must be in 1..9 range) for blob field 'Data'. "
                  "Cannot create table 'Sections' - Native error: 20257");
    }
  }
  ExpectError([&] { CheckBlobCompressionSettings(acaPPM, 5, "Icon", "Sections"); },
              errors::kBlobCompressionUnsupported,
              "PPM compression is not available for blob field 'Icon'. Cannot create table "
              "'Sections' - Native error: 20258");
}

TEST(Compression, BlockSizeAndLevelFollowTheMode) {
  const struct {
    int mode;
    int32_t blockSize;
    TVDBCompressionLevel level;
  } cases[] = {{0, 102400, aclNone},    {1, 524288, aclFastest}, {3, 524288, aclFastest},
               {4, 1048576, aclNormal}, {6, 1048576, aclNormal}, {7, 1572864, aclMaximum},
               {9, 1572864, aclMaximum}};
  for (const auto& c : cases) {
    EXPECT_EQ(BlockSizeForMode(c.mode), c.blockSize) << c.mode;
    // A zero block size takes the mode's default, while a given one, 4096 here, is kept.
    EXPECT_EQ(EffectiveBlockSize(0, c.mode), c.blockSize) << c.mode;
    EXPECT_EQ(EffectiveBlockSize(4096, c.mode), 4096) << c.mode;
    EXPECT_EQ(CompressionLevelOfMode(c.mode), c.level) << c.mode;
    // Going from level to mode and back must give the same level for every group.
    EXPECT_EQ(CompressionLevelOfMode(CompressionModeOfLevel(c.level)), c.level);
  }
  const TVDBCompression setting = MakeCompression(acaBZIP, 7);
  EXPECT_EQ(setting.CompressionLevel, aclMaximum);
  // Under acaNone the level is aclNone whatever mode is passed.
  EXPECT_EQ(MakeCompression(acaNone, 7).CompressionLevel, aclNone);
}

}  // namespace
}  // namespace vdb
