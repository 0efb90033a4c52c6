// Writes valid commit journals into the folder given on the command line, to start the commit
// journal fuzzer's corpus from: the journals that commits of a few sizes leave when a crash
// cuts them off, each a journal the engine itself wrote.
#include <cstdio>

#include "engine_samples.h"

int main(int argc, char** argv) {
  const char* folder = vdb::fuzz::SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  const vdb::fuzz::TSeed seeds[] = {
      {"journal-default", {}},  // the notebook the harness puts beside every input
      {"journal-one-table", {{}, 512, 2, 1, 40}},
      {"journal-three-tables", {{}, 512, 4, 3, 900}},
  };
  bool ok = true;
  int written = 0;
  for (const auto& seed : seeds) {
    const auto hot = vdb::fuzz::FirstHotJournal(seed.Options);
    if (hot.Journal.empty()) continue;
    ok = vdb::fuzz::WriteSeed(folder, seed.Name, hot.Journal) && ok;
    ++written;
  }
  if (written == 0) std::fprintf(stderr, "no commit left a journal behind a crash\n");
  return ok && written > 0 ? 0 : 1;
}
