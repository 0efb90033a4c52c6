// Fuzzes the database check: the input becomes the whole file, which is probed, opened
// read-only (with and without a password) and checked as `quillpad-cli check` does. Any outcome
// but a report, a probe sentence or EVDBException is a fault; the check must also never write.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/chain/database_check.h"
#include "engine/file/disk_page_manager.h"
#include "fuzz_input_file.h"

namespace {

std::vector<std::uint8_t> ReadBack(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return bytes;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  return bytes;
}

void Exercise(const std::string& name, const vdb::TVDBPassword& password) {
  try {
    if (!vdb::ProbeDatabaseFile(vdb::TVDBFileSystem::Default(), name).empty()) return;
    vdb::TVDBDiskPageManager manager;
    manager.SetLockRetry(1, 0);
    bool readOnly = true;
    bool repair = false;
    bool multiUser = false;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    vdb::CheckDatabaseStructure(manager);
  } catch (const vdb::EVDBException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qp::fuzz::TFuzzInputFile input("vdb-check-fuzz");
  if (!input.Write(data, size)) return 0;
  Exercise(input.Name(), {});
  Exercise(input.Name(), {"fuzz", vdb::craRijndael_128});
  const std::vector<std::uint8_t> after = ReadBack(input.Name());
  if (after.size() != size || (size != 0 && !std::equal(after.begin(), after.end(), data))) {
    std::fprintf(stderr, "the check changed the file\n");
    std::abort();
  }
  input.Remove();
  return 0;
}
