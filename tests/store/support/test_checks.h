// Shared pieces of the store tests: the engine's own check of a notebook file after a crash,
// and the names of table-driven cases (their `Name` with every other character made '_').
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/chain/database_check.h"
#include "engine/chain/journal_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/table_check.h"
#include "support/fault_file_system.h"

namespace qp::test {

// Opens `file` read-only at the page level and fails the test for every fault the engine's
// structure, table and journal checks find, or when the file asks for repair.
inline void ExpectEngineCheckSound(vdb::test::TFaultFileSystem& fs, const std::string& file) {
  vdb::TVDBDiskPageManager pm(&fs);
  pm.File().SetReopenDelayMs(0);
  pm.SetLockRetry(2, 0);
  bool readOnly = true, repairNeeded = false, multiUser = false;
  pm.OpenDatabase(file, {}, readOnly, repairNeeded, false, multiUser);
  EXPECT_FALSE(repairNeeded);
  vdb::TVDBCheckReport report = vdb::CheckDatabaseStructure(pm);
  vdb::CheckTables(pm, report);
  vdb::CheckCommitJournal(pm, report);
  for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
  pm.CloseDatabase();
}

// INSTANTIATE_TEST_SUITE_P's name generator for case structs with a `const char* Name`.
struct TCaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    std::string name;
    for (const char* p = info.param.Name; *p; ++p)
      name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
  }
};

}  // namespace qp::test
