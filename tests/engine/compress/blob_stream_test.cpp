// The compressed BLOB stream on sound values: round trips at every setting and size, writing in
// pieces, appending after reopening, gaps, SetSize, seeking and the errors of misuse.
#include "blob_stream_test.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/crc32.h"
#include "engine/base/native_errors.h"
#include "english_text.h"
#include "support/error_of.h"

namespace vdb {
namespace {

using test::EnglishText;
using test::ExpectError;
using test::ReadValue;
using test::Settings;
using test::WriteValue;

// Every setting below uses this block size, so a value of 7 * kBlock + 123 = 7123 bytes is stored
// as eight blocks: seven holding 1000 plain bytes each and a last one holding 123.
constexpr int32_t kBlock = 1000;

// Builds one acaNone entry (mode 0) followed by modes 1 through 9 for each of the two coders, 19
// descriptors in all, each with the same kBlock.
std::vector<TVDBBLOBDescriptor> AllSettings() {
  std::vector<TVDBBLOBDescriptor> all{Settings(acaNone, 0, kBlock)};
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    for (int mode = 1; mode <= 9; ++mode) all.push_back(Settings(algorithm, mode, kBlock));
  }
  return all;
}

// The sizes sit around the block edge: empty, one byte, one short of a block, exactly a block, one
// past it, and a multi-block value whose last block is partial.
const std::vector<size_t> kSizes = {0, 1, kBlock - 1, kBlock, kBlock + 1, 7 * kBlock + 123};

// Walks the stored blocks by hand and checks them against the format: back-to-back headers,
// every block but the last full, the CRC of the plain bytes.
void ExpectStoredBlocks(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& plain,
                        const TVDBBLOBDescriptor& d) {
  // pos walks the stored bytes and plainPos the plain bytes. Both must land exactly on their ends
  // after the last block, so trailing or missing bytes are caught.
  size_t pos = 0;
  size_t plainPos = 0;
  for (int64_t k = 0; k < d.NumBlocks; ++k) {
    // Stops before decoding a header that would run past the stored bytes. A failed ASSERT returns
    // only from this helper, so the caller's loop goes on to the next case.
    ASSERT_LE(pos + 20, stored.size());
    const auto h = TVDBCompressedStreamBlockHeader::Decode(stored.data() + pos);
    // The next header follows straight after this block's compressed bytes, with 20 being the
    // header length that this walk counts.
    EXPECT_EQ(h.OffsetToNextHeader, 20 + h.CompressedSize);
    // Only the last block may be short. For example, 7123 bytes give seven 1000-byte blocks and a
    // final 123-byte one.
    EXPECT_EQ(h.UncompressedSize,
              k + 1 < d.NumBlocks ? kBlock : static_cast<int32_t>(plain.size() - plainPos));
    // The checksum covers the block's plain bytes, not its compressed form.
    EXPECT_EQ(h.Crc32, EngineCrc32(plain.data() + plainPos, h.UncompressedSize));
    pos += 20 + h.CompressedSize;
    plainPos += h.UncompressedSize;
  }
  EXPECT_EQ(pos, stored.size());
  EXPECT_EQ(plainPos, plain.size());
}

TEST(CompressedBlobStream, RoundTripsEverySettingAndSize) {
  for (const TVDBBLOBDescriptor& settings : AllSettings()) {
    for (size_t size : kSizes) {
      SCOPED_TRACE(testing::Message() << "algorithm " << int(settings.CompressionAlgorithm)
                                      << " mode " << settings.CompressionMode << " size " << size);
      // Seeding the text with the size gives each size its own text.
      const std::vector<uint8_t> plain = EnglishText(size, static_cast<uint32_t>(size));
      TVDBMemoryByteStore store;
      const TVDBBLOBDescriptor d = WriteValue(store, settings, plain);
      EXPECT_EQ(d.UncompressedSize, static_cast<int64_t>(size));
      // acaNone stores the value as it is: the descriptor counts no blocks and the store holds
      // exactly the plain bytes.
      if (settings.CompressionAlgorithm == acaNone) {
        EXPECT_EQ(d.NumBlocks, 0);
        EXPECT_EQ(store.Bytes(), plain);  // plain bytes, no blocks
      } else {
        // Ceiling division: 1001 bytes give (1001 + 999) / 1000 = 2 blocks, and 0 bytes give 0
        // blocks.
        EXPECT_EQ(d.NumBlocks, static_cast<int64_t>((size + kBlock - 1) / kBlock));
        ExpectStoredBlocks(store.Bytes(), plain, d);
      }
      EXPECT_EQ(ReadValue(store, d), plain);
      TVDBCompressedBLOBStream stream;
      stream.Create(&store, false, false, d);
      // This value starts at position 0, so its compressed size is the whole store, block headers
      // included.
      EXPECT_EQ(stream.GetCompressedSize(), static_cast<int64_t>(store.Bytes().size()));
      // The rate bound is checked only past one block, where the English text compresses well.
      // acaNone reports 0, and small compressed values are left unchecked.
      if (settings.CompressionAlgorithm != acaNone && size > kBlock) {
        EXPECT_GT(stream.GetCompressionRate(), 30.0);
      } else if (settings.CompressionAlgorithm == acaNone) {
        EXPECT_EQ(stream.GetCompressionRate(), 0.0);
      }
    }
  }
}

// Compression is deterministic, so writing in pieces (each append recompressing the partial
// last block), appending after reopening, a zero-filled gap or growing with SetSize must store
// exactly the bytes one write stores.
TEST(CompressedBlobStream, PiecesAppendsAndSetSizeStoreTheSameBytesAsOneWrite) {
  // 5321 bytes make five full blocks and a 321-byte tail, so every pattern below leaves a partial
  // last block.
  const std::vector<uint8_t> plain = EnglishText(5 * kBlock + 321, 9);
  // WriteValue repeats the last size, so {1} writes byte by byte. In the second pattern, 7 + 993
  // ends exactly on the first block edge, and 1 + 999 ends on the second.
  const std::vector<std::vector<size_t>> piecePatterns = {
      {1}, {7, 993, 1, 999, 1001}, {kBlock - 1}, {kBlock + 1}, {3 * kBlock}};
  for (const TVDBBLOBDescriptor& settings :
       {Settings(acaNone, 0, kBlock), Settings(acaZLIB, 6, kBlock), Settings(acaBZIP, 1, kBlock)}) {
    SCOPED_TRACE(int(settings.CompressionAlgorithm));
    TVDBMemoryByteStore whole;
    const TVDBBLOBDescriptor wholeD = WriteValue(whole, settings, plain);
    for (const auto& pieces : piecePatterns) {
      if (pieces.size() == 1 && pieces[0] == 1 && settings.CompressionAlgorithm == acaBZIP) {
        continue;  // one bzip2 run per byte is slow and adds nothing over the other patterns
      }
      TVDBMemoryByteStore store;
      const TVDBBLOBDescriptor d = WriteValue(store, settings, plain, pieces);
      // Equality with the single write shows that each append rewrote the partial last block and
      // added no extra short block.
      EXPECT_EQ(store.Bytes(), whole.Bytes()) << pieces[0];
      EXPECT_EQ(d.NumBlocks, wholeD.NumBlocks);
    }
    // Splits after one byte, exactly at a block edge, and inside the third block, so reopening
    // starts from a partial, a full and a later partial last block.
    for (size_t split : {size_t{1}, size_t{kBlock}, size_t{2 * kBlock + 17}}) {
      TVDBMemoryByteStore store;
      const std::vector<uint8_t> head(plain.begin(), plain.begin() + split);
      const TVDBBLOBDescriptor first = WriteValue(store, settings, head);
      TVDBCompressedBLOBStream stream;
      stream.Create(&store, false, false, first);
      // Seeking to the end returns the plain size written before and places the following write as
      // an append.
      EXPECT_EQ(stream.Seek(0, soEnd), static_cast<int64_t>(split));
      stream.Write(plain.data() + split, plain.size() - split);
      EXPECT_EQ(store.Bytes(), whole.Bytes()) << split;
      EXPECT_EQ(stream.GetDescriptor().NumBlocks, wholeD.NumBlocks);
    }
    // A gap is zero bytes, written like any others.
    std::vector<uint8_t> gapped(plain.begin(), plain.begin() + 1500);
    // The gap runs from 1500 to 4200, the 2700 bytes that the stream below skips with a relative
    // seek.
    gapped.resize(4200, 0);
    gapped.insert(gapped.end(), plain.begin(), plain.begin() + 10);
    TVDBMemoryByteStore expected;
    WriteValue(expected, settings, gapped);
    TVDBMemoryByteStore store;
    TVDBCompressedBLOBStream stream;
    stream.Create(&store, false, true, settings);
    stream.Write(plain.data(), 1500);
    // Seeking 2700 past the end and then writing must store the skipped range as zeros, exactly as
    // in the gapped value.
    stream.Seek(2700, soCurrent);
    stream.Write(plain.data(), 10);
    EXPECT_EQ(store.Bytes(), expected.Bytes());
    TVDBMemoryByteStore grown;
    TVDBCompressedBLOBStream growing;
    growing.Create(&grown, false, true, settings);
    growing.Write(plain.data(), 1500);
    // The following seek to the end places the ten bytes after the 4200 that SetSize made,
    // matching the gapped value.
    growing.SetSize(4200);
    growing.Seek(0, soEnd);
    growing.Write(plain.data(), 10);
    EXPECT_EQ(grown.Bytes(), expected.Bytes());
  }
}

TEST(CompressedBlobStream, ShrinkingKeepsThePrefixAsOneWriteWouldStoreIt) {
  const std::vector<uint8_t> plain = EnglishText(4 * kBlock + 50, 3);
  for (const TVDBBLOBDescriptor& settings :
       {Settings(acaNone, 0, kBlock), Settings(acaZLIB, 9, kBlock), Settings(acaBZIP, 9, kBlock)}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{kBlock - 1}, size_t{kBlock},
                        size_t{kBlock + 1}, size_t{3 * kBlock + 7}, plain.size()}) {
      SCOPED_TRACE(testing::Message() << int(settings.CompressionAlgorithm) << " " << size);
      const std::vector<uint8_t> prefix(plain.begin(), plain.begin() + size);
      TVDBMemoryByteStore expected;
      const TVDBBLOBDescriptor expectedD = WriteValue(expected, settings, prefix);
      TVDBMemoryByteStore store;
      TVDBCompressedBLOBStream stream;
      // Uses the same Create flags as WriteValue, which starts a new value in the empty store.
      stream.Create(&store, false, true, settings);
      stream.Write(plain.data(), plain.size());
      // Shrinking to 3007 leaves the fourth block with seven bytes. That block must be stored
      // exactly as a 7-byte last block from a single write would be.
      stream.SetSize(static_cast<int64_t>(size));
      // The position moves back to the new end, so the Write below appends there without a seek.
      EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(size));
      EXPECT_EQ(store.Bytes(), expected.Bytes());
      EXPECT_EQ(stream.GetDescriptor().NumBlocks, expectedD.NumBlocks);
      // The shrunk value reads back and takes more bytes after its new end.
      stream.Write(plain.data() + size, plain.size() - size);
      EXPECT_EQ(ReadValue(store, stream.GetDescriptor()), plain);
    }
  }
}

TEST(CompressedBlobStream, ReadsAnyRangeAfterSeeking) {
  // 6005 bytes make six full blocks and a five-byte tail.
  const std::vector<uint8_t> plain = EnglishText(6 * kBlock + 5, 4);
  TVDBMemoryByteStore store;
  const TVDBBLOBDescriptor d = WriteValue(store, Settings(acaZLIB, 3, kBlock), plain);
  TVDBCompressedBLOBStream stream;
  stream.Create(&store, false, false, d);
  // Each seek may depend on where the previous read stopped. The first read ends at 6005, so -3000
  // from the current position lands at 3005, and reading 2500 ends at 5505.
  const struct {
    int64_t offset;
    TVDBSeekOrigin origin;
    size_t count;
  } reads[] = {{5500, soBeginning, 1200}, {-3000, soCurrent, 2500},       {-10, soEnd, 50},
               {999, soBeginning, 2},     {0, soBeginning, plain.size()}, {7000, soBeginning, 5}};
  for (const auto& r : reads) {
    const int64_t at = stream.Seek(r.offset, r.origin);
    std::vector<uint8_t> got(r.count);
    const size_t n = stream.Read(got.data(), got.size());
    // Past the end a read returns 0; otherwise it is cut at the end. For example, 50 bytes asked
    // at 5995 give 10.
    const size_t want = at >= static_cast<int64_t>(plain.size())
                            ? 0
                            : std::min(r.count, plain.size() - static_cast<size_t>(at));
    ASSERT_EQ(n, want) << at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, plain.begin() + at)) << at;
    EXPECT_EQ(stream.GetPosition(), at + static_cast<int64_t>(n));
  }
}

TEST(CompressedBlobStream, RefusesMisuseWithItsErrors) {
  const std::vector<uint8_t> plain = EnglishText(2500, 5);
  TVDBMemoryByteStore store;
  const TVDBBLOBDescriptor d = WriteValue(store, Settings(acaBZIP, 2, kBlock), plain);
  // Kept so that a refused write can be shown to leave the store untouched.
  const std::vector<uint8_t> before = store.Bytes();
  TVDBCompressedBLOBStream stream;
  stream.Create(&store, false, false, d);
  // Position 100 lies inside the 2500-byte value; a write there is refused rather than overwriting
  // stored blocks.
  stream.Seek(100, soBeginning);
  ExpectError([&] { stream.Write(plain.data(), 10); }, errors::kStreamWriteBeforeEnd,
              "Cannot write to stream. Position = 100, Stream size = 2500, Block size = 10, "
              "Bytes Write = 0 - Native error: 10097");
  EXPECT_EQ(store.Bytes(), before);
  EXPECT_EQ(ReadValue(store, d), plain);
  ExpectError([&] { stream.Seek(-1, soBeginning); }, errors::kStreamSeekFromBeginning,
              "Cannot set stream position to -1. Position = 100, Size = 2500 - Native error: "
              "10079");
  ExpectError([&] { stream.Seek(-101, soCurrent); }, errors::kStreamSeekFromCurrent,
              "Cannot set stream position to -1. Position = 100, Size = 2500 - Native error: "
              "10080");
  ExpectError([&] { stream.Seek(-2501, soEnd); }, errors::kStreamSeekFromEnd,
              "Cannot set stream position to -1. Position = 100, Size = 2500 - Native error: "
              "10083");
  ExpectError([&] { stream.SetSize(-5); }, errors::kStreamSetSizeNegative,
              "Cannot set stream position to -5. Position = 100, Size = 2500 - Native error: "
              "10102");
  // The refused seeks and SetSize left the position where it was.
  EXPECT_EQ(stream.GetPosition(), 100);
  ExpectError([&] { stream.Seek(0, static_cast<TVDBSeekOrigin>(7)); }, errors::kStreamSeekOrigin,
              "Cannot set stream position to 0. Position = 100, Size = 2500 - Native error: 10099");
  // Sizes past the largest a value may have are refused before any zero is written.
  ExpectError([&] { stream.SetSize(INT64_MAX); }, errors::kStreamExtensionSize,
              "Invalid extension size. NewSize = 9223372036854775807, UncompressedSize = 2500, "
              "ExtensionSize = 9223372036854773307 - Native error: 10098");
  // Seeking far past the end is accepted. The write from there is refused because the position
  // plus the 10-byte count passes INT64_MAX.
  stream.Seek(INT64_MAX - 4, soBeginning);
  ExpectError([&] { stream.Write(plain.data(), 10); }, errors::kStreamWriteTooLarge,
              "Cannot write to stream. Position = 9223372036854775803, Stream size = 2500, Block "
              "size = 10, Bytes Write = 0 - Native error: 10100");
  EXPECT_EQ(store.Bytes(), before);
  stream.Seek(100, soBeginning);

  // A fresh stream, so the zero block size is refused by Create itself.
  TVDBCompressedBLOBStream zero;
  ExpectError([&] { zero.Create(&store, false, false, Settings(acaZLIB, 5, 0)); },
              errors::kStreamBlockSizeZero,
              "Stream block size = 0 is not allowed - Native error: 20149");
  TVDBBLOBDescriptor outside = d;
  // One past the store's end, so the value would start outside the bytes the store holds.
  outside.StartPosition = static_cast<int64_t>(store.Bytes().size()) + 1;
  EXPECT_EQ(test::ErrorOf([&] {
              zero.Create(&store, false, false, outside);
            }).rfind("Cannot set stream position to ", 0),
            0u);
  // A value named as PPM cannot be read (there is no PPM coder), with its own message.
  TVDBBLOBDescriptor ppm = d;
  ppm.CompressionAlgorithm = acaPPM;
  TVDBCompressedBLOBStream ppmStream;
  ppmStream.Create(&store, false, false, ppm);
  uint8_t byte;
  ExpectError([&] { ppmStream.Read(&byte, 1); }, errors::kPPMDecompression,
              "PPM Decompression error - Native error: 10092");
}

// A value stored after other bytes of its store leaves those bytes alone.
TEST(CompressedBlobStream, KeepsBytesBeforeTheStartPosition) {
  // 77 filler bytes that the value must leave as they are.
  const std::vector<uint8_t> head(77, 0xEE);
  const std::vector<uint8_t> plain = EnglishText(3 * kBlock, 6);
  TVDBMemoryByteStore store(head);
  TVDBBLOBDescriptor settings = Settings(acaZLIB, 4, kBlock);
  settings.StartPosition = 77;
  const TVDBBLOBDescriptor d = WriteValue(store, settings, plain);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), store.Bytes().begin()));
  EXPECT_EQ(ReadValue(store, d), plain);
  TVDBCompressedBLOBStream stream;
  stream.Create(&store, false, false, d);
  // The compressed size counts from StartPosition, so the 77 leading bytes are not included.
  EXPECT_EQ(stream.GetCompressedSize(), static_cast<int64_t>(store.Bytes().size()) - 77);
  // Shrinking to zero cuts the store back to StartPosition, leaving exactly the head.
  stream.SetSize(0);
  EXPECT_EQ(store.Bytes(), head);
}

}  // namespace
}  // namespace vdb
