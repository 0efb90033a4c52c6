// Fuzzes opening a notebook file: the input is the whole file, put on the in-memory file system
// of the engine tests. It is opened without a password and with one, for writing and read-only;
// whatever opens is read as the program reads a notebook (system files, table list, each
// table's content chain, the structure check) and a page is allocated and freed. The file
// system refuses files beyond kFuzzFileSizeLimit with EFBIG, as a disk does at its largest file
// size, so a header that asks for terabytes meets that error.
//
// Faults: a sanitizer report, a crash, an exception other than EVDBException (the engine's
// error for a damaged file), a time-out or running out of memory. A read-only open that
// changes the file is a fault too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "engine_samples.h"
#include "size_limited_file_system.h"
#include "support/fault_file_system.h"

namespace {

void Exercise(vdb::TVDBFileSystem* fs, const vdb::TVDBPassword& password, bool readOnly) {
  const auto manager = vdb::fuzz::NewManager(fs);
  try {
    vdb::fuzz::OpenNotebook(*manager, password, readOnly);
    vdb::fuzz::WalkNotebook(*manager);
  } catch (const vdb::EVDBException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const vdb::TVDBPassword passwords[] = {{}, {"fuzz", vdb::craRijndael_128}};
  for (const vdb::TVDBPassword& password : passwords) {
    vdb::test::TFaultFileSystem fs;
    fs.SetContents(vdb::fuzz::kNotebookName, bytes);
    vdb::fuzz::TSizeLimitedFileSystem disk(&fs, vdb::fuzz::kFuzzFileSizeLimit);
    Exercise(&disk, password, true);
    if (fs.Contents(vdb::fuzz::kNotebookName) != bytes) std::abort();  // read-only open wrote
    Exercise(&disk, password, false);
  }
  return 0;
}
