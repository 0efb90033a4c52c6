// TVDBCompressedBLOBStream: a BLOB value's plain bytes as a stream over its stored bytes in a
// byte store (block format in format.h). Reads decompress only the block that holds the
// position; writes only append. One thread at a time.
//
// Invariants:
//   1. FBlocks describes the stored blocks in order, back to back from the start position to
//      FStoredEnd; every block but the last holds exactly the block size of plain bytes, and
//      FSize is the sum of their plain sizes. With acaNone there are no blocks and the stored
//      bytes are the FSize plain bytes.
//   2. Every header in FBlocks was checked before use: CompressedSize >= 1 and within the stored
//      bytes, UncompressedSize in 1..block size, OffsetToNextHeader = 20 + CompressedSize. So no
//      buffer is ever sized from a header beyond the block size or the bytes that remain.
//   3. At most one block is held decompressed (FPlain, block FPlainIndex) and one compressed
//      (FPacked); each is at most the block size (plus coder slack).
//   4. After a write or SetSize the byte store ends at FStoredEnd.
//   5. A failed write leaves the stored bytes undefined: the caller discards the value (a
//      record's BLOB changes are dropped with the failed post).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/compress/blob_block.h"
#include "engine/compress/byte_store.h"

namespace vdb {

enum TVDBSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TVDBCompressedBLOBStream {
 public:
  TVDBCompressedBLOBStream() = default;
  TVDBCompressedBLOBStream(const TVDBCompressedBLOBStream&) = delete;
  TVDBCompressedBLOBStream& operator=(const TVDBCompressedBLOBStream&) = delete;

  // Opens the value whose stored bytes start at Descriptor.StartPosition of `Stream`. New: the
  // value starts empty (the store is cut at the start position). Otherwise the block headers are
  // walked and checked; Repair keeps the complete blocks of a cut or damaged value instead of
  // raising. Raises 20149 for a block size of 0 or less, 10103 for a start position outside the
  // store, 10082/10081 for stored bytes that end early, 10084 for a header that cannot be right,
  // 10090 when the blocks' plain size differs from the descriptor's.
  // REQUIRES: `Stream` outlives this object and is changed only through it.
  void Create(TVDBByteStore* Stream, bool Repair, bool New, const TVDBBLOBDescriptor& Descriptor);

  // Reads up to `Count` plain bytes at the position; returns how many (0 at or past the end).
  // Raises the block read errors 10086..10089.
  size_t Read(void* Buffer, size_t Count);
  // Appends `Count` bytes at the position, which must be at or past the end (a gap is filled
  // with zero bytes first); a write before the end raises "Cannot write to stream..." (10097).
  size_t Write(const void* Buffer, size_t Count);
  // Returns the new position; a position before 0 raises 10079/10080/10083.
  int64_t Seek(int64_t Offset, TVDBSeekOrigin Origin);
  // Shrinks (recompressing the part kept of the block that holds the new end) or grows with
  // zero bytes. The position moves back to the new end when it was past it.
  void SetSize(int64_t NewSize);

  int64_t GetSize() const { return FSize; }
  int64_t GetPosition() const { return FPosition; }
  // All stored bytes of the value, block headers included.
  int64_t GetCompressedSize() const { return FStoredEnd - FDescriptor.StartPosition; }
  // (1 - compressor output bytes / plain bytes) * 100; 0 when uncompressed or empty.
  double GetCompressionRate() const;
  // The descriptor with the value's current block count and plain size.
  TVDBBLOBDescriptor GetDescriptor() const;
  // True when Create in repair mode dropped blocks or bytes that did not check out.
  bool WasRepaired() const { return FRepaired; }

 private:
  struct TBlock {
    int64_t Position = 0;  // of the header in the store
    int32_t CompressedSize = 0;
    int32_t UncompressedSize = 0;
    uint32_t Crc32 = 0;
  };

  bool Compressed() const { return FDescriptor.CompressionAlgorithm != acaNone; }
  void WalkBlocks(bool Repair);
  void OpenPlain(bool Repair);
  const uint8_t* LoadBlock(size_t Index);
  size_t ReadPlain(uint8_t* Buffer, size_t Count);
  void Append(const uint8_t* Data, size_t Count);
  void AppendZeros(int64_t Count);
  TBlock StoreBlock(int64_t Position, const uint8_t* Plain, int32_t Size);
  void CutStore();
  void ReadStore(int64_t Position, void* Buffer, size_t Count);
  void WriteStore(int64_t Position, const void* Buffer, size_t Count);

  TVDBByteStore* FStore = nullptr;
  TVDBBLOBDescriptor FDescriptor;
  std::vector<TBlock> FBlocks;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  int64_t FStoredEnd = 0;
  int64_t FCompressedTotal = 0;  // sum of CompressedSize over FBlocks
  bool FRepaired = false;
  std::vector<uint8_t> FPlain;
  size_t FPlainIndex = SIZE_MAX;  // block held in FPlain, SIZE_MAX for none
  std::vector<uint8_t> FPacked;
};

}  // namespace vdb
