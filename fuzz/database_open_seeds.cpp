// Writes a few valid notebook files (plain and encrypted, several page sizes, with tables) into
// the folder given on the command line, to start the database open fuzzer's corpus from.
#include "engine_samples.h"

int main(int argc, char** argv) {
  const char* folder = vdb::fuzz::SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  const vdb::fuzz::TSeed seeds[] = {
      {"plain-512.vik", {}},
      {"plain-4096.vik", {{}, 4096, 2, 1, 5000}},
      {"aes128-256.vik", {{"fuzz", vdb::craRijndael_128}, 256, 2, 1, 200}},
      {"tripledes-512.vik", {{"fuzz", vdb::craDES_Triple}, 512, 1, 3, 100}},
  };
  bool ok = true;
  for (const auto& seed : seeds) {
    ok = vdb::fuzz::WriteSeed(folder, seed.Name, vdb::fuzz::NotebookBytes(seed.Options)) && ok;
  }
  return ok ? 0 : 1;
}
