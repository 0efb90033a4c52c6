// Writes the BLOB pages fuzzer's starting inputs: the fixture's BLOB pages unchanged, and with
// the large value's pages only.
#include <cstdio>

#include "blob_pages_input.h"
#include "engine_samples.h"

int main(int argc, char** argv) {
  const char* folder = vdb::fuzz::SeedFolder(argc, argv);
  if (!folder) return 2;
  const qp::fuzz::TBlobFixture fixture = qp::fuzz::MakeBlobFixture();
  const std::vector<uint8_t> pages = qp::fuzz::BlobPagesOf(fixture);
  const std::vector<uint8_t> firstPage(pages.begin(),
                                       pages.begin() + std::min<size_t>(pages.size(), 600));
  return vdb::fuzz::WriteSeed(folder, "blob-pages", pages) &&
                 vdb::fuzz::WriteSeed(folder, "blob-first-pages", firstPage)
             ? 0
             : 1;
}
