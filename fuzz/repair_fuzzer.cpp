// Fuzzes repairing a notebook file: the input is the whole (damaged) file, put on the engine's
// in-memory file system; it is repaired without a password and with one into a second file.
// Whatever the repair writes must be a sound database: it opens without needing repair and the
// structure and table check finds no fault. The source must be left byte for byte as it was.
//
// Faults: a sanitizer report, a crash, an exception other than EVDBException (the engine's error
// for a file it cannot read at all), a time-out or running out of memory, a repaired file the
// check faults, a source that changed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/chain/database_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine/io/memory_file_system.h"
#include "engine/maintenance/repair_database.h"
#include "engine/table/table_check.h"
#include "engine_samples.h"
#include "size_limited_file_system.h"

namespace {

const std::string kRepairedName = "/fuzz/repaired.vik";

std::vector<uint8_t> ReadAll(vdb::TVDBFileSystem* fs, const std::string& name) {
  std::unique_ptr<vdb::TVDBFile> file;
  if (fs->OpenFile(name, vdb::amReadOnly, vdb::smShareDenyNone, false, &file) != 0) return {};
  uint64_t size = 0;
  file->GetSize(&size);
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  if (size > 0) file->ReadAt(0, bytes.data(), bytes.size(), &done);
  bytes.resize(done);
  return bytes;
}

void CheckRepaired(vdb::TVDBFileSystem* fs, const std::string& password) {
  vdb::TVDBDiskPageManager pm(fs);
  pm.File().SetReopenDelayMs(0);
  bool readOnly = true, repairNeeded = false, multiUser = false;
  vdb::TVDBPassword key;
  key.Password = password;
  pm.OpenDatabase(kRepairedName, key, readOnly, repairNeeded, false, multiUser);
  if (repairNeeded) std::abort();
  vdb::TVDBCheckReport report = vdb::CheckDatabaseStructure(pm);
  vdb::CheckTables(pm, report);
  if (!report.Consistent()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  for (const std::string password : {"", "fuzz"}) {
    vdb::TVDBMemoryFileSystem memory;
    vdb::fuzz::TSizeLimitedFileSystem fs(&memory, vdb::fuzz::kFuzzFileSizeLimit);
    {
      std::unique_ptr<vdb::TVDBFile> file;
      if (fs.OpenFile(vdb::fuzz::kNotebookName, vdb::amReadWrite, vdb::smShareDenyNone, true,
                      &file) != 0 ||
          (size > 0 && file->WriteAt(0, data, size) != 0))
        return 0;
    }
    vdb::TVDBRepairRequest request;
    request.FileSystem = &fs;
    request.FileName = vdb::fuzz::kNotebookName;
    request.Password = password;
    request.TargetFileName = kRepairedName;
    request.BatchRows = 50;
    std::string log;
    bool repaired = false;
    try {
      repaired = vdb::RepairDatabaseFile(request, log);
    } catch (const vdb::EVDBException&) {
    }
    if (ReadAll(&fs, vdb::fuzz::kNotebookName) != bytes) std::abort();  // the source was written
    if (repaired) CheckRepaired(&fs, password);
  }
  return 0;
}
