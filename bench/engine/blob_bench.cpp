// BLOB reading and checksums against their plain library calls, in one run:
// - one 20 KB English-like document stored with the notebook's setting (acaBZIP mode 7, block
//   102400), opened and read whole through a compressed BLOB stream over warm stored bytes,
//   against BZ2_bzBuffToBuffDecompress of the same compressed bytes into a buffer of its size;
// - the engine CRC-32 (zlib's crc32 with the register inverted in and out) against the byte-wise
//   table loop it replaced, over one page data area and one BLOB block.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "../../tests/engine/compress/english_text.h"
#include "engine/base/crc32.h"
#include "engine/compress/compressed_blob_stream.h"
#include "engine/format.h"

namespace {

constexpr size_t kDocumentSize = 20 * 1024;

// The document's stored bytes and descriptor, written once.
struct TStoredDocument {
  std::vector<uint8_t> Plain = vdb::test::EnglishText(kDocumentSize, 2024);
  vdb::TVDBMemoryByteStore Store;
  vdb::TVDBBLOBDescriptor Descriptor;

  TStoredDocument() {
    vdb::TVDBBLOBDescriptor settings;
    settings.CompressionAlgorithm = vdb::acaBZIP;
    settings.CompressionMode = 7;
    settings.BlockSize = vdb::format::kDefaultBlobBlockSize;
    vdb::TVDBCompressedBLOBStream stream;
    stream.Create(&Store, false, true, settings);
    stream.Write(Plain.data(), Plain.size());
    Descriptor = stream.GetDescriptor();
    if (Descriptor.NumBlocks != 1) throw std::runtime_error("expected one block");
  }
};

const TStoredDocument& Document() {
  static TStoredDocument document;
  return document;
}

void BlobStreamRead(benchmark::State& state) {
  TStoredDocument& doc = const_cast<TStoredDocument&>(Document());
  std::vector<uint8_t> out(kDocumentSize);
  for (auto _ : state) {
    vdb::TVDBCompressedBLOBStream stream;
    stream.Create(&doc.Store, false, false, doc.Descriptor);
    if (stream.Read(out.data(), out.size()) != out.size()) state.SkipWithError("short read");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != doc.Plain) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDocumentSize));
}
BENCHMARK(BlobStreamRead);

void Bzip2BuffToBuffDecompress(benchmark::State& state) {
  const TStoredDocument& doc = Document();
  // The compressor's output of the single block: the stored bytes after its 20-byte header.
  std::vector<char> packed(doc.Store.Bytes().begin() + vdb::format::kBlobBlockHeaderSize,
                           doc.Store.Bytes().end());
  std::vector<uint8_t> out(kDocumentSize);
  for (auto _ : state) {
    auto size = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size, packed.data(),
                                   static_cast<unsigned int>(packed.size()), 0, 0) != BZ_OK) {
      state.SkipWithError("bzip2 failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != doc.Plain) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDocumentSize));
}
BENCHMARK(Bzip2BuffToBuffDecompress);

uint32_t ByteWiseCrc32(const uint8_t* data, size_t size) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void EngineCrc32(benchmark::State& state) {
  const std::vector<uint8_t> data = vdb::test::EnglishText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vdb::EngineCrc32(data.data(), data.size()));
  if (vdb::EngineCrc32(data.data(), data.size()) != ByteWiseCrc32(data.data(), data.size())) {
    state.SkipWithError("different values");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EngineCrc32)->Arg(4056)->Arg(102400);

void ByteWiseTableCrc32(benchmark::State& state) {
  const std::vector<uint8_t> data = vdb::test::EnglishText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ByteWiseCrc32(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ByteWiseTableCrc32)->Arg(4056)->Arg(102400);

}  // namespace
