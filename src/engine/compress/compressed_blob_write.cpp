// Writing a compressed BLOB value: appending (the partial last block is decompressed, filled
// up, recompressed and rewritten in its place; the rest is cut into new blocks), zero-filled
// gaps and SetSize. The byte store is cut at the new end after every change (invariant 4).
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/crc32.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/compress/compressed_blob_stream.h"

namespace vdb {

namespace {

using format::kBlobBlockHeaderSize;

// The largest plain size of a value: block positions and sums stay far from overflow.
constexpr int64_t kMaxPlainSize =
    std::numeric_limits<int64_t>::max() - std::numeric_limits<int32_t>::max();

// A write refused whole: nothing of it was written.
[[noreturn]] void ThrowWriteRefused(int64_t position, int64_t size, size_t count, int error) {
  throw EVDBException(
      FormatText("Cannot write to stream. Position = %lld, Stream size = %lld, Block size = %d, "
                 "Bytes Write = 0",
                 static_cast<long long>(position), static_cast<long long>(size),
                 static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max()))),
      error);
}

}  // namespace

void TVDBCompressedBLOBStream::WriteStore(int64_t Position, const void* Buffer, size_t Count) {
  const size_t written = FStore->WriteAt(Position, Buffer, Count);
  if (written != Count) {
    throw EVDBException(
        FormatText("Cannot write to stream. Position = %lld, Stream size = %lld, Block size = %d, "
                   "Bytes Write = %d",
                   static_cast<long long>(Position), static_cast<long long>(FStore->GetSize()),
                   static_cast<int>(Count), static_cast<int>(written)),
        errors::kStreamWrite);
  }
}

void TVDBCompressedBLOBStream::CutStore() {
  if (FStore->GetSize() != FStoredEnd) FStore->SetSize(FStoredEnd);
}

// Compresses `Size` plain bytes and writes header and output at `Position`.
TVDBCompressedBLOBStream::TBlock TVDBCompressedBLOBStream::StoreBlock(int64_t Position,
                                                                      const uint8_t* Plain,
                                                                      int32_t Size) {
  CompressBuffer(FDescriptor.CompressionAlgorithm, FDescriptor.CompressionMode, Plain,
                 static_cast<size_t>(Size), FPacked);
  TVDBCompressedStreamBlockHeader header;
  header.CompressedSize = static_cast<int32_t>(FPacked.size());
  header.UncompressedSize = Size;
  header.Crc32 = EngineCrc32(Plain, static_cast<size_t>(Size));
  header.OffsetToNextHeader = kBlobBlockHeaderSize + header.CompressedSize;
  uint8_t raw[kBlobBlockHeaderSize];
  header.Encode(raw);
  WriteStore(Position, raw, sizeof raw);
  WriteStore(Position + kBlobBlockHeaderSize, FPacked.data(), FPacked.size());
  return {Position, header.CompressedSize, Size, header.Crc32};
}

void TVDBCompressedBLOBStream::Append(const uint8_t* Data, size_t Count) {
  if (Count == 0) return;
  if (!Compressed()) {
    WriteStore(FStoredEnd, Data, Count);
    FStoredEnd += static_cast<int64_t>(Count);
    FSize += static_cast<int64_t>(Count);
    CutStore();
    return;
  }
  const auto blockSize = static_cast<size_t>(FDescriptor.BlockSize);
  if (!FBlocks.empty() && static_cast<size_t>(FBlocks.back().UncompressedSize) < blockSize) {
    // Fill up the partial last block and rewrite it where it stood.
    const size_t last = FBlocks.size() - 1;
    LoadBlock(last);
    const size_t had = FPlain.size();
    const size_t take = std::min(Count, blockSize - had);
    FPlainIndex = SIZE_MAX;
    FPlain.insert(FPlain.end(), Data, Data + take);
    const TBlock old = FBlocks.back();
    const TBlock block =
        StoreBlock(old.Position, FPlain.data(), static_cast<int32_t>(FPlain.size()));
    FBlocks.back() = block;
    FPlainIndex = last;
    FCompressedTotal += block.CompressedSize - old.CompressedSize;
    FStoredEnd = block.Position + kBlobBlockHeaderSize + block.CompressedSize;
    FSize += static_cast<int64_t>(take);
    Data += take;
    Count -= take;
  }
  while (Count > 0) {
    const size_t take = std::min(Count, blockSize);
    const TBlock block = StoreBlock(FStoredEnd, Data, static_cast<int32_t>(take));
    FBlocks.push_back(block);
    FCompressedTotal += block.CompressedSize;
    FStoredEnd += kBlobBlockHeaderSize + block.CompressedSize;
    FSize += static_cast<int64_t>(take);
    if (take < blockSize) {
      // Keep the new partial block's plain bytes: the next append starts from them.
      FPlain.assign(Data, Data + take);
      FPlainIndex = FBlocks.size() - 1;
    }
    Data += take;
    Count -= take;
  }
  CutStore();
}

// Appends `Count` zero bytes, a block boundary at a time so no block is compressed twice.
void TVDBCompressedBLOBStream::AppendZeros(int64_t Count) {
  const int64_t blockSize = FDescriptor.BlockSize;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min(Count, blockSize)), 0);
  while (Count > 0) {
    const int64_t room = blockSize - FSize % blockSize;
    const int64_t take = std::min({Count, room, static_cast<int64_t>(zeros.size())});
    Append(zeros.data(), static_cast<size_t>(take));
    Count -= take;
  }
}

size_t TVDBCompressedBLOBStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return 0;
  if (FPosition < FSize) ThrowWriteRefused(FPosition, FSize, Count, errors::kStreamWriteBeforeEnd);
  if (Count > static_cast<size_t>(kMaxPlainSize) ||
      FPosition > kMaxPlainSize - static_cast<int64_t>(Count)) {
    ThrowWriteRefused(FPosition, FSize, Count, errors::kStreamWriteTooLarge);
  }
  if (FPosition > FSize) AppendZeros(FPosition - FSize);
  Append(static_cast<const uint8_t*>(Buffer), Count);
  FPosition += static_cast<int64_t>(Count);
  return Count;
}

void TVDBCompressedBLOBStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) {
    throw EVDBException(
        FormatText("Cannot set stream position to %lld. Position = %lld, Size = %lld",
                   static_cast<long long>(NewSize), static_cast<long long>(FPosition),
                   static_cast<long long>(FSize)),
        errors::kStreamSetSizeNegative);
  }
  if (NewSize > FSize) {
    if (NewSize > kMaxPlainSize) {
      throw EVDBException(
          FormatText("Invalid extension size. NewSize = %lld, UncompressedSize = %lld, "
                     "ExtensionSize = %lld",
                     static_cast<long long>(NewSize), static_cast<long long>(FSize),
                     static_cast<long long>(NewSize - FSize)),
          errors::kStreamExtensionSize);
    }
    AppendZeros(NewSize - FSize);
    return;
  }
  if (NewSize == FSize) return;
  if (!Compressed() || NewSize == 0) {
    FBlocks.clear();
    FCompressedTotal = 0;
    FPlainIndex = SIZE_MAX;
    FStoredEnd = FDescriptor.StartPosition + (Compressed() ? 0 : NewSize);
  } else {
    // Keep the blocks up to the one that holds the new end; recompress its part kept.
    const auto index = static_cast<size_t>((NewSize - 1) / FDescriptor.BlockSize);
    const auto keep =
        static_cast<int32_t>(NewSize - static_cast<int64_t>(index) * FDescriptor.BlockSize);
    if (keep < FBlocks[index].UncompressedSize) {
      LoadBlock(index);
      FPlainIndex = SIZE_MAX;
      FPlain.resize(static_cast<size_t>(keep));
      FBlocks[index] = StoreBlock(FBlocks[index].Position, FPlain.data(), keep);
      FPlainIndex = index;
    }
    FBlocks.resize(index + 1);
    if (FPlainIndex != SIZE_MAX && FPlainIndex > index) FPlainIndex = SIZE_MAX;
    FCompressedTotal = 0;
    for (const TBlock& b : FBlocks) FCompressedTotal += b.CompressedSize;
    FStoredEnd = FBlocks.back().Position + kBlobBlockHeaderSize + FBlocks.back().CompressedSize;
  }
  FSize = NewSize;
  CutStore();
  FPosition = std::min(FPosition, NewSize);
}

}  // namespace vdb
