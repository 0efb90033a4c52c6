// Fuzzes opening a database file: the input becomes the whole file, which is opened (with and
// without a password), its first pages read and one page allocated and freed again. Any outcome
// but success or EVDBException is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"

namespace {

std::string FuzzFileName() {
  const char* base = std::getenv("TMPDIR");
  return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vdb-open-fuzz-" +
         std::to_string(getpid()) + ".vik";
}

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
  static const std::string name = FuzzFileName();
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  Exercise(name, {});
  Exercise(name, {"fuzz", vdb::craRijndael_128});
  std::remove(name.c_str());
  return 0;
}
