// The engine's compression entry points: one block of bytes compressed or decompressed with
// zlib or bzip2, used by BLOB blocks and page chains, plus the checks table creation makes on a
// BLOB field's compression settings. Pure functions; any thread.
//
// Invariants:
//   1. acaZLIB output is one zlib-format stream (header and Adler-32 trailer) at level = mode,
//      produced in one finishing call; acaBZIP output is one bzip2 stream with
//      blockSize100k = mode, verbosity 0 and the default work factor.
//   2. Decompression writes at most the expected plain size: output beyond it is a size error,
//      never a larger buffer. Memory used is the expected size plus the coder's own state.
//   3. acaPPM has no coder: compressing with it raises "PPM Compression error", decompressing
//      "PPM Decompression error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

// Compression algorithms of BLOB fields and chain contents (stored as one byte).
enum TVDBCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// The strength of a setting in words, for callers that do not pick a mode.
enum TVDBCompressionLevel : uint8_t { aclNone = 0, aclFastest = 1, aclNormal = 2, aclMaximum = 3 };

struct TVDBCompression {
  TVDBCompressionAlgorithm CompressionAlgorithm = acaNone;
  int CompressionMode = 0;
  TVDBCompressionLevel CompressionLevel = aclNone;
};

// The mode a level stands for: aclNone 0, aclFastest 1, aclNormal 5, aclMaximum 9.
int CompressionModeOfLevel(TVDBCompressionLevel Level);
// The level a mode falls in: 0 aclNone, 1..3 aclFastest, 4..6 aclNormal, 7..9 aclMaximum.
TVDBCompressionLevel CompressionLevelOfMode(int Mode);
// A whole setting from an algorithm and a mode (the level follows from the mode; acaNone has
// level aclNone).
TVDBCompression MakeCompression(TVDBCompressionAlgorithm Algorithm, int Mode);

// The block size the block format uses when none is given (0): mode 0 -> 102400,
// 1..3 -> 524288, 4..6 -> 1048576, 7..9 -> 1572864 (modes above 9 count as 9).
int32_t BlockSizeForMode(int Mode);
// `BlockSize` when above 0, else the size the mode gives.
int32_t EffectiveBlockSize(int32_t BlockSize, int Mode);

// Table creation's check of a BLOB field's settings: an algorithm other than acaNone needs a
// mode in 1..9 ("Invalid BlobCompressionMode ...", 20257); acaPPM has no coder and is refused
// (20258); an algorithm value above acaPPM is unknown (10093).
void CheckBlobCompressionSettings(uint8_t Algorithm, int Mode, const std::string& FieldName,
                                  const std::string& TableName);

// Compresses `Size` plain bytes into `Out` (resized to the output). Raises "Compress buffer
// failed. ..." (10085) for an empty input, a mode outside 1..9, a coder failure or empty output;
// "PPM Compression error" for acaPPM; 10093 for an unknown algorithm.
// REQUIRES: Algorithm != acaNone, Size <= INT32_MAX.
void CompressBuffer(uint8_t Algorithm, int Mode, const uint8_t* Data, size_t Size,
                    std::vector<uint8_t>& Out);

// Decompresses `Size` stored bytes into exactly `ExpectedSize` bytes at `Out`. Raises
// "Decompress buffer failed. CompAlg = ..." (10087) when the coder reports damage or the input
// ends early, "Decompress buffer failed. UncompSize = ..." (10088) when the output is shorter or
// would be longer than expected (the larger count reported is the expected size + 1: nothing past
// it is produced), "PPM Decompression error" for acaPPM, 10093 for an unknown algorithm.
// REQUIRES: Algorithm != acaNone, Size and ExpectedSize <= INT32_MAX.
void DecompressBuffer(uint8_t Algorithm, const uint8_t* Data, size_t Size, uint8_t* Out,
                      size_t ExpectedSize);

}  // namespace vdb
