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
#include "engine/table/table_check.h"
#include "support/crash_points.h"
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

// The states `snapshot` reads before and after `operation` runs on the pristine file without
// faults; `inspect` (when given) looks at the file after it.
struct TStatesAround {
  std::string Before;
  std::string After;
};
inline TStatesAround StatesAround(const std::string& name, const std::vector<uint8_t>& pristine,
                                  const std::function<void(TCrashDb&)>& operation,
                                  const std::function<std::string(TCrashDb&)>& snapshot,
                                  const std::function<void(TCrashDb&)>& inspect = {}) {
  TFaultFileSystem fs;
  fs.SetContents(name, pristine);
  TCrashDb db(fs, name);
  db.Open();
  TStatesAround states;
  states.Before = snapshot(db);
  operation(db);
  db.Open();
  states.After = snapshot(db);
  EXPECT_NE(states.Before, states.After);
  if (inspect) inspect(db);
  return states;
}

// After a crash: the structure, table and BLOB checks find nothing wrong, and the file holds
// the state before or the state after (as `snapshot` reads it).
inline void ExpectSoundBeforeOrAfter(TCrashDb& db,
                                     const std::function<std::string(TCrashDb&)>& snapshot,
                                     const std::string& before, const std::string& after) {
  TVDBCheckReport report = CheckDatabaseStructure(*db.Db.Pm);
  CheckTables(*db.Db.Pm, report);
  for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
  const std::string state = snapshot(db);
  EXPECT_TRUE(state == before || state == after) << "a mix of both states:\n" << state;
}

// Returns the number of crashes made; stops at the first test failure.
inline int CrashAtEveryWriteAndSync(const std::string& name, const std::vector<uint8_t>& pristine,
                                    const std::function<void(TCrashDb&)>& operation,
                                    const std::function<void(TCrashDb&)>& verify) {
  return ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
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
      if (!fs.Crashed()) return TCrashAttempt::Completed;
    }
    fs.SimulateCrash(mode, CrashSeed(n, mode));
    TCrashDb db(fs, name);
    try {
      EXPECT_FALSE(db.Open()) << "the file needs repair";
      verify(db);
    } catch (const EVDBException& e) {
      ADD_FAILURE() << e.what();
    }
    return TCrashAttempt::Crashed;
  });
}

}  // namespace vdb::test
