// Fuzzes the compressed BLOB stream over stored bytes from outside (blob_stream_input.h): open
// (normal or repair), read everything in uneven pieces, append, cut, then reopen the result
// and check it reads back as exactly the bytes read plus the bytes appended, cut. Any outcome
// but that or an EVDBException is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blob_stream_input.h"
#include "engine/base/exception.h"
#include "engine/compress/compressed_blob_stream.h"

namespace {

// Values larger than this are only read, to keep each input fast.
constexpr int64_t kMaxRewrittenSize = 1 << 20;

std::vector<uint8_t> ReadAll(vdb::TVDBCompressedBLOBStream& stream) {
  std::vector<uint8_t> plain(static_cast<size_t>(stream.GetSize()));
  size_t done = 0;
  for (size_t piece = 1; done < plain.size(); piece = piece * 3 + 1) {
    const size_t n = stream.Read(plain.data() + done, std::min(piece, plain.size() - done));
    if (n == 0) std::abort();  // the stream said it held more
    done += n;
  }
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < qp::fuzz::kBlobInputPrefixSize) return 0;
  const qp::fuzz::TBlobFuzzInput in = qp::fuzz::DecodeBlobInput(data);
  vdb::TVDBMemoryByteStore store(
      std::vector<uint8_t>(data + qp::fuzz::kBlobInputPrefixSize, data + size));
  std::vector<uint8_t> expected;
  vdb::TVDBBLOBDescriptor written;
  try {
    vdb::TVDBCompressedBLOBStream stream;
    stream.Create(&store, in.Repair, false, in.Descriptor);
    if (stream.GetSize() > kMaxRewrittenSize) {
      uint8_t buffer[4096];
      while (stream.Read(buffer, sizeof buffer) > 0) {
      }
      return 0;
    }
    expected = ReadAll(stream);
    // At most 64 new blocks, so tiny block sizes do not make one input take seconds.
    const size_t blockSize = static_cast<size_t>(in.Descriptor.BlockSize);
    std::vector<uint8_t> extra(std::min<size_t>(in.AppendCount, 64 * blockSize));
    for (size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<uint8_t>(i * 31 + 7);
    stream.Seek(0, vdb::soEnd);
    stream.Write(extra.data(), extra.size());
    expected.insert(expected.end(), extra.begin(), extra.end());
    const auto cut = static_cast<int64_t>(expected.size() * in.CutAt / 255);
    stream.SetSize(cut);
    expected.resize(static_cast<size_t>(cut));
    written = stream.GetDescriptor();
  } catch (const vdb::EVDBException&) {
    return 0;
  }
  // What was written must read back exactly, without repair.
  vdb::TVDBCompressedBLOBStream again;
  again.Create(&store, false, false, written);
  if (ReadAll(again) != expected) std::abort();
  return 0;
}
