// Fuzzes the database check (what `quillpad-cli check` does): the input is the whole file, put
// on the in-memory file system of the engine tests, which is probed, opened read-only (without
// a password and with one) and checked. The file system refuses files beyond
// kFuzzFileSizeLimit with EFBIG, as a disk does at its largest file size.
//
// Faults: a sanitizer report, a crash, an exception other than EVDBException (a probe sentence
// or a report are the expected outcomes), a time-out or running out of memory; a check that
// changes the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/base/exception.h"
#include "engine/chain/database_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine_samples.h"
#include "size_limited_file_system.h"
#include "support/fault_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const vdb::TVDBPassword passwords[] = {{}, {"fuzz", vdb::craRijndael_128}};
  for (const vdb::TVDBPassword& password : passwords) {
    vdb::test::TFaultFileSystem fs;
    fs.SetContents(vdb::fuzz::kNotebookName, bytes);
    vdb::fuzz::TSizeLimitedFileSystem disk(&fs, vdb::fuzz::kFuzzFileSizeLimit);
    try {
      if (vdb::ProbeDatabaseFile(&disk, vdb::fuzz::kNotebookName).empty()) {
        const auto manager = vdb::fuzz::NewManager(&disk);
        vdb::fuzz::OpenNotebook(*manager, password, true);
        vdb::CheckDatabaseStructure(*manager);
      }
    } catch (const vdb::EVDBException&) {
    }
    if (fs.Contents(vdb::fuzz::kNotebookName) != bytes) {
      std::fprintf(stderr, "the check changed the file\n");
      std::abort();
    }
  }
  return 0;
}
