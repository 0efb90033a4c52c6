// The crash loop of the table-level crash tests: an operation runs on a copy of a pristine file
// with the process "dying" at its n-th write, then at its n-th sync, for n = 1, 2, ... until it
// completes without reaching the fault; each crash drops, tears or garbles the unsynced writes,
// and `verify` then opens what is left. The caller checks the count returned: it proves the
// faults were reached.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/table/database_data.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb::test {

// A database file with the table layer on top, opened again by each Open.
struct TCrashDb {
  TCrashDb(TFaultFileSystem& fs, const std::string& name) : Db(&fs, name) {}
  ~TCrashDb() { Data.reset(); }
  // Returns whether the file needs repair.
  bool Open() {
    Data.reset();
    const bool repair = Db.Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
    return repair;
  }
  TTestDatabase Db;
  std::unique_ptr<TVDBDiskDatabaseData> Data;
};

// Returns the number of crashes made; stops at the first test failure.
inline int CrashAtEveryWriteAndSync(const std::string& name, const std::vector<uint8_t>& pristine,
                                    const std::function<void(TCrashDb&)>& operation,
                                    const std::function<void(TCrashDb&)>& verify) {
  const TCrashMode modes[] = {TCrashMode::DropUnsynced, TCrashMode::TornSectors,
                              TCrashMode::GarbleSectors};
  int crashes = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    bool completed = false;
    for (uint64_t n = 1; !completed; ++n) {
      for (const TCrashMode mode : modes) {
        SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n
                                        << ", mode " << static_cast<int>(mode));
        TFaultFileSystem fs;
        fs.SetContents(name, pristine);
        {
          TCrashDb db(fs, name);
          db.Open();
          db.Db.Pm->File().FlushFileBuffers();
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          try {
            operation(db);
          } catch (const EVDBException&) {
          }
          if (!fs.Crashed()) {
            completed = true;
            break;
          }
        }
        ++crashes;
        fs.SimulateCrash(mode, static_cast<uint32_t>(n * 7 + static_cast<int>(mode)));
        TCrashDb db(fs, name);
        try {
          EXPECT_FALSE(db.Open()) << "the file needs repair";
          verify(db);
        } catch (const EVDBException& e) {
          ADD_FAILURE() << e.what();
        }
        if (::testing::Test::HasFailure()) return crashes;
      }
    }
  }
  return crashes;
}

}  // namespace vdb::test
