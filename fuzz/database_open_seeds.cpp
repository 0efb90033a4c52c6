// Writes a few valid database files (plain and encrypted, small and default pages) into the
// folder given on the command line, to start the database open fuzzer's corpus from.
#include <cstdio>
#include <string>

#include "engine/file/disk_page_manager.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    vdb::TVDBPassword password;
    uint16_t pageSize;
  } seeds[] = {
      {"plain-128.vik", {}, 128},
      {"plain-512.vik", {}, 512},
      {"aes128-page256.vik", {"fuzz", vdb::craRijndael_128}, 256},
      {"tripledes-512.vik", {"fuzz", vdb::craDES_Triple}, 512},
  };
  for (const auto& seed : seeds) {
    vdb::TVDBDiskPageManager manager;
    manager.CreateAndOpenDatabase(folder + "/" + seed.name, seed.password, 8, seed.pageSize);
    for (int i = 0; i < 12; ++i) {
      vdb::TVDBPage page;
      manager.InternalAddPage(page);
      page.Buffer()[60] = static_cast<uint8_t>(i);
      manager.InternalWritePage(page);
    }
  }
  return 0;
}
