// The compressed BLOB stream on damaged and hostile stored bytes: every damage is an engine
// error naming its condition (never wrong bytes), repair keeps the complete blocks, and no
// size read from the bytes makes the stream ask for more than the store holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "blob_stream_test.h"
#include "engine/base/byte_order.h"
#include "engine/base/native_errors.h"
#include "english_text.h"
#include "support/error_of.h"

namespace vdb {
namespace {

using test::EnglishText;
using test::ReadValue;
using test::Settings;
using test::WriteValue;

constexpr int32_t kBlock = 600;

// A memory store that remembers the largest read it was asked for.
class TWatchedStore final : public TVDBByteStore {
 public:
  explicit TWatchedStore(std::vector<uint8_t> bytes) : FStore(std::move(bytes)) {}
  int64_t GetSize() const override { return FStore.GetSize(); }
  size_t ReadAt(int64_t position, void* buffer, size_t count) override {
    FLargestRead = std::max(FLargestRead, count);
    return FStore.ReadAt(position, buffer, count);
  }
  size_t WriteAt(int64_t position, const void* buffer, size_t count) override {
    return FStore.WriteAt(position, buffer, count);
  }
  void SetSize(int64_t size) override { FStore.SetSize(size); }
  size_t LargestRead() const { return FLargestRead; }

 private:
  TVDBMemoryByteStore FStore;
  size_t FLargestRead = 0;
};

// Opens and reads the whole value; returns the native error, or 0 with the bytes read.
int OpenAndRead(TVDBByteStore& store, const TVDBBLOBDescriptor& d, std::vector<uint8_t>& out) {
  try {
    TVDBCompressedBLOBStream stream;
    stream.Create(&store, false, false, d);
    out.assign(static_cast<size_t>(stream.GetSize()), 0);
    stream.Read(out.data(), out.size());
    return 0;
  } catch (const EVDBException& e) {
    return e.NativeError();
  }
}

TEST(CompressedBlobStreamDamage, AWrongChecksumFailsOnlyItsBlock) {
  const std::vector<uint8_t> plain = EnglishText(3 * kBlock + 10, 11);
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    TVDBMemoryByteStore store;
    const TVDBBLOBDescriptor d = WriteValue(store, Settings(algorithm, 5, kBlock), plain);
    // The second block's header: skip the first block.
    const size_t second = 20 + GetI32(store.Bytes().data());
    store.Bytes()[second + 8] ^= 0x01;
    TVDBCompressedBLOBStream stream;
    stream.Create(&store, false, false, d);
    std::vector<uint8_t> got(kBlock);
    ASSERT_EQ(stream.Read(got.data(), kBlock), size_t{kBlock});  // block 0 still reads
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
    try {
      stream.Read(got.data(), 1);
      ADD_FAILURE() << "damaged block read";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kDecompressChecksum);
      EXPECT_EQ(std::string(e.what()).rfind("Decompress buffer failed. CheckSum = ", 0), 0u);
    }
    stream.Seek(2 * kBlock, soBeginning);  // block 2 still reads
    ASSERT_EQ(stream.Read(got.data(), kBlock), size_t{kBlock});
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + 2 * kBlock));
  }
}

// Each single flipped byte anywhere in the stored bytes is reported as one of the stream's
// errors, or (where a coder does not need the byte) leaves the value reading correctly.
TEST(CompressedBlobStreamDamage, EveryFlippedByteIsCaughtOrHarmless) {
  const std::set<int> expectedErrors = {
      errors::kStreamBlockPastEnd,     errors::kStreamHeaderPastEnd, errors::kStreamBlockHeader,
      errors::kDecompressBuffer,       errors::kDecompressSize,      errors::kDecompressChecksum,
      errors::kStreamPlainSizeMismatch};
  const std::vector<uint8_t> plain = EnglishText(2 * kBlock + 33, 12);
  for (uint8_t algorithm : {acaZLIB, acaBZIP}) {
    TVDBMemoryByteStore sound;
    const TVDBBLOBDescriptor d = WriteValue(sound, Settings(algorithm, 9, kBlock), plain);
    std::set<int> seen;
    for (size_t i = 0; i < sound.Bytes().size(); ++i) {
      TVDBMemoryByteStore store(sound.Bytes());
      store.Bytes()[i] ^= 0x10;
      std::vector<uint8_t> got;
      const int error = OpenAndRead(store, d, got);
      if (error == 0) {
        EXPECT_EQ(got, plain) << "byte " << i;
      } else {
        EXPECT_TRUE(expectedErrors.count(error)) << "byte " << i << " error " << error;
      }
      seen.insert(error);
    }
    // The loop reached the header checks, the coder's own checks and the checksum.
    EXPECT_TRUE(seen.count(errors::kStreamBlockHeader));
    EXPECT_TRUE(seen.count(errors::kDecompressBuffer));
    EXPECT_TRUE(seen.count(errors::kDecompressChecksum));
  }
}

// A value cut at every length: a normal open refuses it, repair keeps the complete blocks
// before the cut (and nothing of a partial one), and the repaired value takes appends.
TEST(CompressedBlobStreamDamage, RepairKeepsTheCompleteBlocksOfACutValue) {
  const std::vector<uint8_t> plain = EnglishText(4 * kBlock + 70, 13);
  TVDBMemoryByteStore sound;
  const TVDBBLOBDescriptor d = WriteValue(sound, Settings(acaZLIB, 2, kBlock), plain);
  std::vector<size_t> blockEnds;
  for (size_t pos = 0; pos < sound.Bytes().size();) {
    pos += 20 + static_cast<size_t>(GetI32(sound.Bytes().data() + pos));
    blockEnds.push_back(pos);
  }
  ASSERT_EQ(blockEnds.size(), 5u);
  for (size_t cut = 0; cut < sound.Bytes().size(); ++cut) {
    const size_t complete = static_cast<size_t>(
        std::upper_bound(blockEnds.begin(), blockEnds.end(), cut) - blockEnds.begin());
    TVDBMemoryByteStore store(
        std::vector<uint8_t>(sound.Bytes().begin(), sound.Bytes().begin() + cut));
    std::vector<uint8_t> got;
    const int error = OpenAndRead(store, d, got);
    EXPECT_TRUE(error == errors::kStreamHeaderPastEnd || error == errors::kStreamBlockPastEnd)
        << cut << " " << error;

    TVDBCompressedBLOBStream stream;
    stream.Create(&store, true, false, d);
    EXPECT_TRUE(stream.WasRepaired());
    ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(complete * kBlock)) << cut;
    std::vector<uint8_t> kept(static_cast<size_t>(stream.GetSize()));
    stream.Read(kept.data(), kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), plain.begin())) << cut;
    if (cut % 97 == 0) {
      // Appending the rest stores what one write of the whole value stores.
      stream.Write(plain.data() + kept.size(), plain.size() - kept.size());
      EXPECT_EQ(store.Bytes(), sound.Bytes()) << cut;
    }
  }
}

TEST(CompressedBlobStreamDamage, HostileSizesFailBeforeAnythingIsAllocated) {
  const std::vector<uint8_t> plain = EnglishText(2 * kBlock, 14);
  TVDBMemoryByteStore sound;
  const TVDBBLOBDescriptor d = WriteValue(sound, Settings(acaBZIP, 1, kBlock), plain);
  const auto patched = [&](int offset, uint64_t value, int width) {
    std::vector<uint8_t> bytes = sound.Bytes();
    if (width == 4) {
      PutU32(bytes.data() + offset, static_cast<uint32_t>(value));
    } else {
      PutU64(bytes.data() + offset, value);
    }
    return bytes;
  };
  const auto with = [&](auto change) {
    TVDBBLOBDescriptor x = d;
    change(x);
    return x;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    TVDBBLOBDescriptor descriptor;
    int error;
  } cases[] = {
      {"huge compressed size", patched(0, 0x7FFFFFF0, 4), d, errors::kStreamBlockHeader},
      {"negative compressed size", patched(0, 0xFFFFFFF0, 4), d, errors::kStreamBlockHeader},
      {"plain size above the block", patched(4, kBlock + 1, 4), d, errors::kStreamBlockHeader},
      {"huge plain size", patched(4, 0x7FFFFFFF, 4), d, errors::kStreamBlockHeader},
      {"zero plain size", patched(4, 0, 4), d, errors::kStreamBlockHeader},
      {"next header far away", patched(12, 0x7FFFFFFFFFFFFFF0ull, 8), d,
       errors::kStreamBlockHeader},
      {"a short block before the last", patched(4, kBlock - 1, 4), d, errors::kStreamBlockHeader},
      {"endless block count", sound.Bytes(),
       with([](TVDBBLOBDescriptor& x) { x.NumBlocks = INT64_MAX; }), errors::kStreamHeaderPastEnd},
      {"negative block count", sound.Bytes(), with([](TVDBBLOBDescriptor& x) { x.NumBlocks = -1; }),
       errors::kStreamPlainSizeMismatch},
      {"plain size that the blocks do not hold", sound.Bytes(),
       with([](TVDBBLOBDescriptor& x) { x.UncompressedSize = INT64_MAX; }),
       errors::kStreamPlainSizeMismatch},
      {"uncompressed value longer than its bytes", sound.Bytes(), with([](TVDBBLOBDescriptor& x) {
         x.CompressionAlgorithm = acaNone;
         x.UncompressedSize = INT64_MAX / 2;
       }),
       errors::kStreamBlockPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWatchedStore store(c.bytes);
    std::vector<uint8_t> got;
    EXPECT_EQ(OpenAndRead(store, c.descriptor, got), c.error);
    EXPECT_LE(store.LargestRead(), c.bytes.size());
    // Repair mode opens the same bytes without raising and keeps only what checks out.
    TVDBCompressedBLOBStream repaired;
    repaired.Create(&store, true, false, c.descriptor);
    EXPECT_LE(repaired.GetSize(), static_cast<int64_t>(plain.size()));
  }
  // A block that decompresses to more than its header says stops at the header's size.
  std::vector<uint8_t> bomb = sound.Bytes();
  PutI32(bomb.data() + 4, 10);
  TVDBBLOBDescriptor one = d;
  one.NumBlocks = 1;
  one.UncompressedSize = 10;
  TVDBMemoryByteStore bombStore(
      std::vector<uint8_t>(bomb.begin(), bomb.begin() + 20 + GetI32(bomb.data())));
  std::vector<uint8_t> got;
  EXPECT_EQ(OpenAndRead(bombStore, one, got), errors::kDecompressSize);
}

}  // namespace
}  // namespace vdb
