// Writes a few valid stored BLOB values (every algorithm, small blocks, several blocks) with
// their fuzz input prefix into the folder given on the command line, to start the blob stream
// fuzzer's corpus from.
#include <cstdio>
#include <string>
#include <vector>

#include "blob_stream_input.h"
#include "engine/compress/compressed_blob_stream.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  // The seed values are cut from copies of this 88-character text.
  const std::string text =
      "The notebook keeps every word of every note, and a note is never lost when power fails. ";
  const struct {
    uint8_t algorithm;
    int mode;
    int32_t blockSize;
    size_t size;
  } seeds[] = {{vdb::acaNone, 0, 256, 300},
               {vdb::acaZLIB, 1, 256, 700},
               {vdb::acaZLIB, 9, 1000, 999},
               {vdb::acaBZIP, 1, 300, 650},
               {vdb::acaBZIP, 9, 4096, 100}};
  int n = 0;
  for (const auto& seed : seeds) {
    std::vector<uint8_t> plain;
    while (plain.size() < seed.size) plain.insert(plain.end(), text.begin(), text.end());
    plain.resize(seed.size);
    qp::fuzz::TBlobFuzzInput in;
    in.Descriptor.CompressionAlgorithm = seed.algorithm;
    in.Descriptor.CompressionMode = seed.mode;
    in.Descriptor.BlockSize = seed.blockSize;
    vdb::TVDBMemoryByteStore store;
    vdb::TVDBCompressedBLOBStream stream;
    stream.Create(&store, false, true, in.Descriptor);
    stream.Write(plain.data(), plain.size());
    // Read back after Write, so the prefix's block count and size describe what the store now
    // holds.
    in.Descriptor = stream.GetDescriptor();
    in.AppendCount = 100;
    // The harness then appends 100 bytes and cuts to 200/255 of the total: 300 + 100 = 400 becomes
    // 313.
    in.CutAt = 200;
    std::vector<uint8_t> bytes = qp::fuzz::EncodeBlobInput(in);
    // The prefix comes first and the stored bytes after, the layout the harness decodes.
    bytes.insert(bytes.end(), store.Bytes().begin(), store.Bytes().end());
    const std::string name = std::string(argv[1]) + "/blob-" + std::to_string(++n);
    FILE* f = std::fopen(name.c_str(), "wb");
    // A failed open or short write ends with 1; seeds already written stay.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
