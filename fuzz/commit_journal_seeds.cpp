// Writes valid commit journals into the folder given on the command line, to start the commit
// journal fuzzer's corpus from: the journals that commits of a few sizes leave when a crash
// cuts them off, each a journal the engine itself wrote.
#include <cstdio>
#include <string>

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
      {"journal-default", {}},  // the notebook the harness puts beside every input
      {"journal-one-table", {{}, 512, 2, 1, 40}},
      {"journal-three-tables", {{}, 512, 4, 3, 900}},
  };
  bool ok = true;
  int written = 0;
  for (const auto& seed : seeds) {
    const auto hot = vdb::fuzz::FirstHotJournal(seed.options);
    if (hot.Journal.empty()) continue;
    ok = vdb::fuzz::WriteSeed(argv[1], seed.name, hot.Journal) && ok;
    ++written;
  }
  if (written == 0) std::fprintf(stderr, "no commit left a journal behind a crash\n");
  return ok && written > 0 ? 0 : 1;
}
