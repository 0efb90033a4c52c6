// Fuzzes opening a database file: the input becomes the whole file, which is opened (with and
// without a password), its first pages read and one page allocated and freed again. Any outcome
// but success or EVDBException is a fault.
#include <cstdint>
#include <string>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "fuzz_input_file.h"

namespace {

void Exercise(const std::string& name, const vdb::TVDBPassword& password) {
  vdb::TVDBDiskPageManager manager;
  manager.SetLockRetry(1, 0);
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  try {
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    const int32_t total = manager.GetDBHeader().TotalPageCount;
    for (int32_t p = 0; p < total && p < 8; ++p) {
      vdb::TVDBPage page(p);
      try {
        manager.InternalReadPage(page);
      } catch (const vdb::EVDBException&) {
      }
    }
    manager.GetNextObjectID();
    auto& map = manager.FreeSpaceManager();
    map.FreePage(map.GetPage(-1));
  } catch (const vdb::EVDBException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qp::fuzz::TFuzzInputFile input("vdb-open-fuzz");
  if (!input.Write(data, size)) return 0;
  Exercise(input.Name(), {});
  Exercise(input.Name(), {"fuzz", vdb::craRijndael_128});
  input.Remove();
  return 0;
}
