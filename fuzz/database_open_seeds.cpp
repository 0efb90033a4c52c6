// Writes a few valid notebook files (plain and encrypted, several page sizes, with tables) into
// the folder given on the command line, to start the database open fuzzer's corpus from.
#include <cstdio>

#include "engine_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  using vdb::fuzz::TNotebookOptions;
  const struct {
    const char* name;
    TNotebookOptions options;
  } seeds[] = {
      {"plain-512.vik", {}},
      {"plain-4096.vik", {{}, 4096, 2, 1, 5000}},
      {"aes128-256.vik", {{"fuzz", vdb::craRijndael_128}, 256, 2, 1, 200}},
      {"tripledes-512.vik", {{"fuzz", vdb::craDES_Triple}, 512, 1, 3, 100}},
  };
  bool ok = true;
  for (const auto& seed : seeds) {
    ok = vdb::fuzz::WriteSeed(argv[1], seed.name, vdb::fuzz::NotebookBytes(seed.options)) && ok;
  }
  return ok ? 0 : 1;
}
