/*
 * Compresses and decompresses whole buffers with zlib or bzip2, and maps between compression
 * levels, modes and default BLOB block sizes. CompressBuffer and DecompressBuffer check the
 * algorithm and input, then hand the buffer to one helper per library; PPM is a known algorithm
 * value, but every compress or decompress of it raises. Compression fills a caller's vector and
 * cuts it to exactly the output; decompression fills a caller's buffer of the expected plain size
 * and raises unless exactly that many bytes come out. Every failure raises EVDBException with an
 * errors:: code.
 */
#include "engine/compress/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"

namespace vdb {

namespace {

using format::kMaxCompressionMode;
using format::kMinCompressionMode;

[[noreturn]] void ThrowCompressFailed(uint8_t algorithm, int mode, size_t inSize, size_t outSize) {
  throw EVDBException(
      FormatText("Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                 algorithm, mode, static_cast<int>(inSize), static_cast<int>(outSize)),
      errors::kCompressBuffer);
}

[[noreturn]] void ThrowDecompressFailed(uint8_t algorithm, size_t inSize, size_t outSize) {
  throw EVDBException(
      FormatText("Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d", algorithm,
                 static_cast<int>(inSize), static_cast<int>(outSize)),
      errors::kDecompressBuffer);
}

[[noreturn]] void ThrowWrongSize(size_t produced, size_t expected) {
  throw EVDBException(
      FormatText("Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                 static_cast<int>(produced), static_cast<int>(expected)),
      errors::kDecompressSize);
}

[[noreturn]] void ThrowUnknownAlgorithm(uint8_t algorithm) {
  throw EVDBException(FormatText("Unknown compression algorithm %d", algorithm),
                      errors::kUnknownCompressionAlgorithm);
}

// One finishing deflate call into a buffer that starts at (n + n / 10 + 267) rounded down to a
// multiple of 256 and grows by 256 bytes while the compressor asks for room.
void CompressZlib(int mode, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit(&zs, mode) != Z_OK) ThrowCompressFailed(acaZLIB, mode, size, 0);
  // Rounded down to whole 256-byte steps; e.g. 1000 input bytes give 1367 / 256 * 256 = 1280.
  out.resize((size + size / 10 + 267) / 256 * 256);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int result;
  // A finishing call that returns Z_OK, or Z_BUF_ERROR with no room left, means the output filled
  // up before the stream ended.
  while ((result = deflate(&zs, Z_FINISH)) == Z_OK ||
         (result == Z_BUF_ERROR && zs.avail_out == 0)) {
    const size_t used = zs.total_out;
    out.resize(out.size() + 256);
    // Resizing can move the vector, so the output pointer is rebuilt from data() and the count
    // already produced.
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(out.size() - used);
  }
  const size_t produced = zs.total_out;
  deflateEnd(&zs);
  // deflateEnd runs first so the stream's memory is freed on the raising path too; empty output is
  // refused as well.
  if (result != Z_STREAM_END || produced == 0) ThrowCompressFailed(acaZLIB, mode, size, produced);
  out.resize(produced);
}

void CompressBzip(int mode, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  // E.g. 1000 input bytes get a 1610-byte buffer; output that does not fit comes back as a result
  // other than BZ_OK and is raised.
  out.resize(size + size / 100 + 600);
  auto outSize = static_cast<unsigned int>(out.size());
  const int result =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outSize,
                               const_cast<char*>(reinterpret_cast<const char*>(data)),
                               static_cast<unsigned int>(size), mode, 0, 0);
  if (result != BZ_OK || outSize == 0) ThrowCompressFailed(acaBZIP, mode, size, outSize);
  out.resize(outSize);
}

// Inflates into exactly `expected` bytes; a stream with more to give is a size error, found by
// asking for one byte more into a scratch byte.
void DecompressZlib(const uint8_t* data, size_t size, uint8_t* out, size_t expected) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) ThrowDecompressFailed(acaZLIB, size, expected);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(expected);
  int result = inflate(&zs, Z_FINISH);
  uint8_t extra = 0;
  // A full output with Z_BUF_ERROR cannot tell a longer stream from a cut one; one more byte of
  // room settles it.
  if (result == Z_BUF_ERROR && zs.avail_out == 0) {
    zs.next_out = &extra;
    zs.avail_out = 1;
    result = inflate(&zs, Z_FINISH);
  }
  const size_t produced = zs.total_out;
  inflateEnd(&zs);
  // produced counts the scratch byte, so a stream longer than expected reports a size error before
  // the result is looked at.
  if (produced > expected) ThrowWrongSize(produced, expected);
  if (result != Z_STREAM_END) ThrowDecompressFailed(acaZLIB, size, produced);
  // A stream that ends early falls here; e.g. expected 4096, produced 4000.
  if (produced != expected) ThrowWrongSize(produced, expected);
}

// Normal memory mode; the output buffer holds exactly the expected size, so a longer stream
// stops with BZ_OUTBUFF_FULL before anything is written past it.
void DecompressBzip(const uint8_t* data, size_t size, uint8_t* out, size_t expected) {
  auto outSize = static_cast<unsigned int>(expected);
  const int result =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &outSize,
                                 const_cast<char*>(reinterpret_cast<const char*>(data)),
                                 static_cast<unsigned int>(size), 0, 0);
  // The true length is unknown, so the message shows one byte past the expected size.
  if (result == BZ_OUTBUFF_FULL) ThrowWrongSize(expected + 1, expected);
  if (result != BZ_OK) ThrowDecompressFailed(acaBZIP, size, outSize);
  if (outSize != expected) ThrowWrongSize(outSize, expected);
}

}  // namespace

// Each level maps to a mode that CompressionLevelOfMode maps back to it; e.g. aclNormal gives 5
// and 5 gives aclNormal.
int CompressionModeOfLevel(TVDBCompressionLevel Level) {
  switch (Level) {
    case aclNone:
      return 0;
    case aclFastest:
      return 1;
    case aclNormal:
      return 5;
    case aclMaximum:
      return 9;
  }
  return 0;
}

TVDBCompressionLevel CompressionLevelOfMode(int Mode) {
  // Bands: 0 or less none, 1..3 fastest, 4..6 normal, 7 and up maximum; e.g. mode 4 gives
  // aclNormal.
  if (Mode <= 0) return aclNone;
  if (Mode <= 3) return aclFastest;
  if (Mode <= 6) return aclNormal;
  return aclMaximum;
}

TVDBCompression MakeCompression(TVDBCompressionAlgorithm Algorithm, int Mode) {
  // acaNone always reports aclNone, whatever mode it carries.
  return {Algorithm, Mode, Algorithm == acaNone ? aclNone : CompressionLevelOfMode(Mode)};
}

int32_t BlockSizeForMode(int Mode) {
  if (Mode <= 0) return format::kBlobBlockSizeMode0;
  if (Mode <= 3) return format::kBlobBlockSizeModes1To3;
  if (Mode <= 6) return format::kBlobBlockSizeModes4To6;
  return format::kBlobBlockSizeModes7To9;
}

int32_t EffectiveBlockSize(int32_t BlockSize, int Mode) {
  // A block size of 0 or less stands for the mode's default.
  return BlockSize > 0 ? BlockSize : BlockSizeForMode(Mode);
}

void CheckBlobCompressionSettings(uint8_t Algorithm, int Mode, const std::string& FieldName,
                                  const std::string& TableName) {
  // Tested before the acaNone return, so an unknown value is refused even when no mode is needed.
  if (Algorithm > acaPPM) ThrowUnknownAlgorithm(Algorithm);
  if (Algorithm == acaNone) return;
  if (Mode < kMinCompressionMode || Mode > kMaxCompressionMode) {
    throw EVDBException(FormatText("Invalid BlobCompressionMode (must be in 1..9 range) for blob "
                                   "field '%s'. Cannot create table '%s'",
                                   FieldName.c_str(), TableName.c_str()),
                        errors::kInvalidBlobCompressionMode);
  }
  // PPM passes the mode check but is refused when the table is created.
  if (Algorithm == acaPPM) {
    throw EVDBException(FormatText("PPM compression is not available for blob field '%s'. Cannot "
                                   "create table '%s'",
                                   FieldName.c_str(), TableName.c_str()),
                        errors::kBlobCompressionUnsupported);
  }
}

void CompressBuffer(uint8_t Algorithm, int Mode, const uint8_t* Data, size_t Size,
                    std::vector<uint8_t>& Out) {
  if (Algorithm == acaPPM) throw EVDBException("PPM Compression error", errors::kPPMCompression);
  if (Algorithm != acaZLIB && Algorithm != acaBZIP) ThrowUnknownAlgorithm(Algorithm);
  // Empty input and a mode outside the allowed range are refused before either library is called.
  if (Size == 0 || Mode < kMinCompressionMode || Mode > kMaxCompressionMode) {
    ThrowCompressFailed(Algorithm, Mode, Size, 0);
  }
  if (Algorithm == acaZLIB) {
    CompressZlib(Mode, Data, Size, Out);
  } else {
    CompressBzip(Mode, Data, Size, Out);
  }
}

void DecompressBuffer(uint8_t Algorithm, const uint8_t* Data, size_t Size, uint8_t* Out,
                      size_t ExpectedSize) {
  if (Algorithm == acaPPM) {
    throw EVDBException("PPM Decompression error", errors::kPPMDecompression);
  }
  if (Algorithm != acaZLIB && Algorithm != acaBZIP) ThrowUnknownAlgorithm(Algorithm);
  if (Size == 0) ThrowDecompressFailed(Algorithm, Size, 0);
  if (Algorithm == acaZLIB) {
    DecompressZlib(Data, Size, Out, ExpectedSize);
  } else {
    DecompressBzip(Data, Size, Out, ExpectedSize);
  }
}

}  // namespace vdb
