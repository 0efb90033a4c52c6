// Helpers for the compressed BLOB stream tests: writing a value into a memory store in one go
// or in pieces, and reading one back whole. Header only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/compress/compressed_blob_stream.h"

namespace vdb::test {

inline TVDBBLOBDescriptor Settings(uint8_t algorithm, int mode, int32_t blockSize) {
  TVDBBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  d.BlockSize = blockSize;
  return d;
}

// Writes `plain` as a new value in pieces of the given sizes (the last repeated) and returns
// the value's descriptor.
inline TVDBBLOBDescriptor WriteValue(TVDBByteStore& store, TVDBBLOBDescriptor settings,
                                     const std::vector<uint8_t>& plain,
                                     const std::vector<size_t>& pieces = {}) {
  TVDBCompressedBLOBStream stream;
  stream.Create(&store, false, true, settings);
  size_t done = 0;
  for (size_t i = 0; done < plain.size(); ++i) {
    size_t take = plain.size() - done;
    if (!pieces.empty()) take = std::min(take, pieces[std::min(i, pieces.size() - 1)]);
    EXPECT_EQ(stream.Write(plain.data() + done, take), take);
    done += take;
  }
  return stream.GetDescriptor();
}

// Opens the value and reads all of it in one call.
inline std::vector<uint8_t> ReadValue(TVDBByteStore& store, const TVDBBLOBDescriptor& d,
                                      bool repair = false) {
  TVDBCompressedBLOBStream stream;
  stream.Create(&store, repair, false, d);
  std::vector<uint8_t> plain(static_cast<size_t>(stream.GetSize()));
  EXPECT_EQ(stream.Read(plain.data(), plain.size()), plain.size());
  uint8_t more;
  EXPECT_EQ(stream.Read(&more, 1), 0u);
  return plain;
}

}  // namespace vdb::test
