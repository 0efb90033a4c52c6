// Opening and reading a compressed BLOB value: the walk over the block headers and the read of
// one block (read the output, decompress, check the size and the CRC). Writing is in
// compressed_blob_write.cpp.
#include "engine/compress/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/crc32.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace {

using format::kBlobBlockHeaderSize;

[[noreturn]] void ThrowPosition(int64_t wanted, int64_t position, int64_t size, int error) {
  throw EVDBException(FormatText("Cannot set stream position to %lld. Position = %lld, Size = %lld",
                                 static_cast<long long>(wanted), static_cast<long long>(position),
                                 static_cast<long long>(size)),
                      error);
}

[[noreturn]] void ThrowTooSmall(int64_t size, int64_t atLeast, int error) {
  throw EVDBException(FormatText("Stream size = %lld too small. Should be at least = %lld",
                                 static_cast<long long>(size), static_cast<long long>(atLeast)),
                      error);
}

}  // namespace

void TVDBCompressedBLOBStream::Create(TVDBByteStore* Stream, bool Repair, bool New,
                                      const TVDBBLOBDescriptor& Descriptor) {
  // Checked before any state is touched; Read and AppendZeros divide by the block size, so 0 must
  // never get through.
  if (Descriptor.BlockSize <= 0) {
    throw EVDBException(
        FormatText("Stream block size = %d is not allowed", static_cast<int>(Descriptor.BlockSize)),
        errors::kStreamBlockSizeZero);
  }
  FStore = Stream;
  FDescriptor = Descriptor;
  // Every field is reset so an object already used can be opened again; FPlainIndex at SIZE_MAX
  // drops the decompressed block of the previous value.
  FBlocks.clear();
  FSize = 0;
  FPosition = 0;
  FCompressedTotal = 0;
  FRepaired = false;
  FPlainIndex = SIZE_MAX;
  const int64_t start = Descriptor.StartPosition;
  // The start may equal the store size, which opens an empty value at the store's end; e.g. a
  // 100-byte store accepts 0..100.
  if (start < 0 || start > FStore->GetSize()) {
    ThrowPosition(start, 0, FStore->GetSize(), errors::kStreamStartPosition);
  }
  // Until a block is found nothing is stored, so a new value or a walk that keeps no block ends
  // where it starts.
  FStoredEnd = start;
  if (New) {
    CutStore();
  } else if (Compressed()) {
    WalkBlocks(Repair);
  } else {
    OpenPlain(Repair);
  }
}

// acaNone: the plain bytes themselves, as many as the descriptor says.
void TVDBCompressedBLOBStream::OpenPlain(bool Repair) {
  const int64_t available = FStore->GetSize() - FDescriptor.StartPosition;
  int64_t size = FDescriptor.UncompressedSize;
  if (size < 0 || size > available) {
    if (!Repair) {
      if (size < 0) {
        throw EVDBException(
            FormatText("Invalid blob plain size = %lld", static_cast<long long>(size)),
            errors::kStreamPlainSizeMismatch);
      }
      ThrowTooSmall(FStore->GetSize(), FDescriptor.StartPosition + size,
                    errors::kStreamBlockPastEnd);
    }
    // E.g. a descriptor of 500 plain bytes with 300 stored after the start keeps 300; a negative
    // size becomes 0.
    size = std::clamp<int64_t>(size, 0, available);
    FRepaired = true;
  }
  FSize = size;
  FStoredEnd = FDescriptor.StartPosition + size;
}

// Walks the expected number of headers from the start position, checking each against the
// bytes that remain and the block size before anything is read or allocated from it.
void TVDBCompressedBLOBStream::WalkBlocks(bool Repair) {
  const int64_t storeSize = FStore->GetSize();
  const int64_t expected = FDescriptor.NumBlocks;
  const int32_t blockSize = FDescriptor.BlockSize;
  int64_t pos = FDescriptor.StartPosition;
  // Each block takes at least 21 stored bytes, so the loop ends within the store's size.
  for (int64_t k = 0; k < expected; ++k) {
    // Tested before the header read, so a short store is reported here rather than as a failed
    // read.
    if (storeSize - pos < kBlobBlockHeaderSize) {
      if (Repair) break;
      ThrowTooSmall(storeSize, pos + kBlobBlockHeaderSize, errors::kStreamHeaderPastEnd);
    }
    uint8_t raw[kBlobBlockHeaderSize];
    ReadStore(pos, raw, sizeof raw);
    const auto header = TVDBCompressedStreamBlockHeader::Decode(raw);
    const bool last = k == expected - 1;
    // The offset must equal header plus output exactly, so blocks lie back to back and the next
    // header starts at end.
    const bool sane =
        header.CompressedSize >= 1 && header.UncompressedSize >= 1 &&
        header.UncompressedSize <= blockSize &&
        header.OffsetToNextHeader == int64_t{kBlobBlockHeaderSize} + header.CompressedSize;
    // A short block before the last is kept in repair mode as the new last block.
    const bool full = last || header.UncompressedSize == blockSize;
    if (!sane || (!full && !Repair)) {
      if (Repair) break;
      throw EVDBException(
          FormatText("Invalid blob block header at position %lld: CompressedSize = %d, "
                     "UncompressedSize = %d, OffsetToNextHeader = %lld, Block size = %d",
                     static_cast<long long>(pos), header.CompressedSize, header.UncompressedSize,
                     static_cast<long long>(header.OffsetToNextHeader), blockSize),
          errors::kStreamBlockHeader);
    }
    // Checked before the block is kept, so every kept block's output lies wholly inside the store.
    const int64_t end = pos + kBlobBlockHeaderSize + header.CompressedSize;
    if (end > storeSize) {
      if (Repair) break;
      ThrowTooSmall(storeSize, end, errors::kStreamBlockPastEnd);
    }
    FBlocks.push_back({pos, header.CompressedSize, header.UncompressedSize, header.Crc32});
    FSize += header.UncompressedSize;
    FCompressedTotal += header.CompressedSize;
    pos = end;
    // Read finds a block by position / block size, which holds only while every earlier block is
    // full, so nothing may follow a short block.
    if (!full) break;
  }
  // The store is not cut here; in repair mode bytes past the kept blocks stay until a write or
  // SetSize calls CutStore.
  FStoredEnd = pos;
  // E.g. three blocks of 4096 expected but the third header runs past the store: repair keeps two,
  // FSize becomes 8192, and this check marks the value repaired.
  if (static_cast<int64_t>(FBlocks.size()) != expected || FSize != FDescriptor.UncompressedSize) {
    if (!Repair) {
      throw EVDBException(
          FormatText("Blob blocks hold %lld plain bytes in %lld blocks, expected %lld in %lld",
                     static_cast<long long>(FSize), static_cast<long long>(FBlocks.size()),
                     static_cast<long long>(FDescriptor.UncompressedSize),
                     static_cast<long long>(expected)),
          errors::kStreamPlainSizeMismatch);
    }
    FRepaired = true;
  }
}

void TVDBCompressedBLOBStream::ReadStore(int64_t Position, void* Buffer, size_t Count) {
  // Unlike ReadAt, any short read is an error, so callers may use the whole buffer without
  // checking a count.
  const size_t got = FStore->ReadAt(Position, Buffer, Count);
  if (got != Count) {
    throw EVDBException(
        FormatText("Cannot read from stream. Position = %lld, Stream size = %lld, Block size = %d, "
                   "Bytes Read = %d",
                   static_cast<long long>(Position), static_cast<long long>(FStore->GetSize()),
                   static_cast<int>(Count), static_cast<int>(got)),
        errors::kStreamRead);
  }
}

// The plain bytes of block `Index`, decompressed and checked; kept until another block is
// needed.
const uint8_t* TVDBCompressedBLOBStream::LoadBlock(size_t Index) {
  // Sequential reads inside one block decompress it only once.
  if (FPlainIndex == Index) return FPlain.data();
  // Cleared before the buffers change so that if the read, the decompression or the CRC check
  // throws, a half-filled FPlain is never taken for a block later.
  FPlainIndex = SIZE_MAX;
  const TBlock& block = FBlocks[Index];
  FPacked.resize(static_cast<size_t>(block.CompressedSize));
  ReadStore(block.Position + kBlobBlockHeaderSize, FPacked.data(), FPacked.size());
  FPlain.resize(static_cast<size_t>(block.UncompressedSize));
  // DecompressBuffer raises unless exactly UncompressedSize bytes come out, so FPlain is fully
  // written on return.
  DecompressBuffer(FDescriptor.CompressionAlgorithm, FPacked.data(), FPacked.size(), FPlain.data(),
                   FPlain.size());
  // The CRC over the plain bytes catches damage the decompressor itself accepts.
  const uint32_t crc = EngineCrc32(FPlain.data(), FPlain.size());
  if (crc != block.Crc32) {
    throw EVDBException(FormatText("Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                                   static_cast<int32_t>(crc), static_cast<int32_t>(block.Crc32)),
                        errors::kDecompressChecksum);
  }
  FPlainIndex = Index;
  return FPlain.data();
}

size_t TVDBCompressedBLOBStream::Read(void* Buffer, size_t Count) {
  if (FPosition >= FSize || Count == 0) return 0;
  // E.g. FSize 100, FPosition 90, Count 50 reads 10.
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), FSize - FPosition));
  auto* out = static_cast<uint8_t*>(Buffer);
  if (!Compressed()) {
    ReadStore(FDescriptor.StartPosition + FPosition, out, n);
    FPosition += static_cast<int64_t>(n);
    return n;
  }
  const int64_t blockSize = FDescriptor.BlockSize;
  size_t done = 0;
  while (done < n) {
    // Every block but the last is full, so block and offset follow from the position; e.g. block
    // size 4096 and position 10000 give block 2, offset 1808.
    const auto index = static_cast<size_t>(FPosition / blockSize);
    const auto offset = static_cast<size_t>(FPosition % blockSize);
    const uint8_t* plain = LoadBlock(index);
    // Limited to the rest of this block, so a read across a boundary loops into the next one; n
    // never exceeds FSize - FPosition, so index stays inside FBlocks.
    const size_t take =
        std::min(n - done, static_cast<size_t>(FBlocks[index].UncompressedSize) - offset);
    std::memcpy(out + done, plain + offset, take);
    done += take;
    FPosition += static_cast<int64_t>(take);
  }
  return n;
}

int64_t TVDBCompressedBLOBStream::Seek(int64_t Offset, TVDBSeekOrigin Origin) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t base = 0;
  int error = errors::kStreamSeekFromBeginning;
  switch (Origin) {
    case soBeginning:
      break;
    case soCurrent:
      base = FPosition;
      error = errors::kStreamSeekFromCurrent;
      break;
    case soEnd:
      base = FSize;
      error = errors::kStreamSeekFromEnd;
      break;
    default:
      ThrowPosition(Offset, FPosition, FSize, errors::kStreamSeekOrigin);
  }
  // Overflow is tested before adding; a negative offset cannot overflow, since the base is never
  // negative.
  if (Offset > 0 && base > kMax - Offset) ThrowPosition(kMax, FPosition, FSize, error);
  const int64_t wanted = base + Offset;
  if (wanted < 0) ThrowPosition(wanted, FPosition, FSize, error);
  // A position past the end is kept: Read then returns 0 and Write fills the gap with zero bytes.
  FPosition = wanted;
  return FPosition;
}

double TVDBCompressedBLOBStream::GetCompressionRate() const {
  if (!Compressed() || FSize == 0) return 0.0;
  // Header bytes are not counted; e.g. 10000 plain bytes stored as 2500 output bytes give 75.0,
  // and output larger than the input gives a negative rate.
  return (1.0 - static_cast<double>(FCompressedTotal) / static_cast<double>(FSize)) * 100.0;
}

TVDBBLOBDescriptor TVDBCompressedBLOBStream::GetDescriptor() const {
  TVDBBLOBDescriptor d = FDescriptor;
  // Taken from the blocks walked or written, so after a repair or writes the descriptor matches
  // what is stored.
  d.NumBlocks = static_cast<int64_t>(FBlocks.size());
  d.UncompressedSize = FSize;
  return d;
}

}  // namespace vdb
