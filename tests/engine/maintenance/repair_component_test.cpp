// The database component's repair: its events and cancel, the named-target form, and a crash
// at every write and sync index of an in-place repair in the three crash modes - the name holds
// the complete original or the complete repaired file.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/chain/journal_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine/interface/database.h"
#include "engine/maintenance/repair_database.h"
#include "engine/table/table_check.h"
#include "support/crash_points.h"
#include "support/fault_file_system.h"
#include "support/notebook_file.h"

namespace vdb::test {
namespace {

const std::string kName = "/nb/small.vik";

TNotebookShape SmallShape() {
  TNotebookShape shape;
  shape.Sections = 12;
  shape.Attachments = 3;
  shape.Icons = 2;
  shape.MaxDocumentSize = 3000;
  return shape;
}

std::vector<std::string> AllRows(TVDBFileSystem* fs, const std::string& name) {
  std::vector<std::string> all;
  for (const auto& [table, rows] : ReadNotebookRows(fs, name, ""))
    for (const TNotebookRow& row : rows) all.push_back(table + ":" + row.Text());
  return all;
}

void ExpectSound(TVDBFileSystem* fs, const std::string& name) {
  TVDBDiskPageManager pm(fs);
  pm.File().SetReopenDelayMs(0);
  bool ro = true, repair = false, mu = false;
  pm.OpenDatabase(name, {}, ro, repair, false, mu);
  EXPECT_FALSE(repair);
  TVDBCheckReport report = CheckDatabaseStructure(pm);
  CheckTables(pm, report);
  CheckCommitJournal(pm, report);
  for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
}

struct TComponent {
  explicit TComponent(TFaultFileSystem& fs) {
    Db.SetDatabaseName("RepairTest");
    Db.SetFileSystem(&fs);
    Db.SetDatabaseFileName(kName);
    Db.SetFileWaits(2, 0, 0);
  }
  TVDBDatabase Db;
};

TEST(RepairComponent, EventsProgressAndTheNamedTarget) {
  TFaultFileSystem fs;
  CreateNotebookFile(&fs, kName, SmallShape());
  const std::vector<uint8_t> before = fs.Contents(kName);
  const auto rows = AllRows(&fs, kName);
  TComponent c(fs);
  std::vector<std::string> events;
  std::vector<double> progress;
  c.Db.BeforeRepair = [&](TVDBDatabase&) { events.push_back("before"); };
  c.Db.AfterRepair = [&](TVDBDatabase&) { events.push_back("after"); };
  c.Db.OnRepairProgress = [&](TVDBDatabase&, double percent, bool&) {
    progress.push_back(percent);
  };
  std::string log = "old text";
  ASSERT_TRUE(c.Db.RepairDatabase("/nb/copy.vik", log));
  EXPECT_EQ(log, "");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  // Four tables: each starts at i * 100 / 4, and the last report is 100.
  for (double start : {0.0, 25.0, 50.0, 75.0})
    EXPECT_NE(std::find(progress.begin(), progress.end(), start), progress.end()) << start;
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100.0);
  EXPECT_EQ(fs.Contents(kName), before) << "the source is only read";
  EXPECT_EQ(AllRows(&fs, "/nb/copy.vik"), rows);
  ExpectSound(&fs, "/nb/copy.vik");
}

TEST(RepairComponent, CancelLeavesTheFileAsItWas) {
  TFaultFileSystem fs;
  CreateNotebookFile(&fs, kName, SmallShape());
  const std::vector<uint8_t> before = fs.Contents(kName);
  TComponent c(fs);
  int afters = 0;
  c.Db.AfterRepair = [&](TVDBDatabase&) { ++afters; };
  c.Db.OnRepairProgress = [&](TVDBDatabase&, double percent, bool& go) { go = percent < 50; };
  std::string log;
  EXPECT_FALSE(c.Db.RepairDatabase(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(afters, 1);
  EXPECT_EQ(fs.Contents(kName), before);
  EXPECT_FALSE(fs.FileExists(kName + ".tmp"));
  EXPECT_FALSE(fs.FileExists(kName + ".tmp-journal"));
}

TEST(RepairComponent, RefusedWhileOpenAndForAMissingFile) {
  TFaultFileSystem fs;
  CreateNotebookFile(&fs, kName, SmallShape());
  TComponent c(fs);
  std::string log;
  c.Db.Open();
  EXPECT_THROW(c.Db.RepairDatabase(log), std::exception);
  c.Db.Close();
  c.Db.SetDatabaseFileName("/nb/none.vik");
  EXPECT_THROW(c.Db.RepairDatabase(log), std::exception);
  EXPECT_FALSE(fs.FileExists("/nb/none.vik"));
}

// A crash anywhere in an in-place repair leaves under the name the complete original or the
// complete repaired file: it opens without repair, passes the check and has every row. A
// stale ".tmp" left by the crash is removed by the next repair.
TEST(RepairComponent, CrashAtEveryWriteAndSyncLeavesOneCompleteFile) {
  TFaultFileSystem clean;
  TNotebookShape shape = SmallShape();
  shape.Sections = 4;
  shape.Attachments = 1;
  shape.Icons = 1;
  shape.MaxDocumentSize = 1500;
  CreateNotebookFile(&clean, kName, shape);
  const auto rows = AllRows(&clean, kName);
  const std::vector<uint8_t> original = clean.Contents(kName);
  const int crashes = ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
    TFaultFileSystem fs;
    fs.CopyFilesFrom(clean);
    fs.ResetCounts();
    fs.CrashAt(kind, n);
    {
      TComponent c(fs);
      std::string log;
      try {
        c.Db.RepairDatabase(log);
      } catch (const std::exception&) {
      }
    }
    if (!fs.Crashed()) {
      EXPECT_EQ(AllRows(&fs, kName), rows);
      return TCrashAttempt::Completed;
    }
    EXPECT_EQ(fs.FaultsRaised(), 1u);
    fs.SimulateCrash(mode, CrashSeed(n, mode));
    EXPECT_TRUE(fs.FileExists(kName));
    EXPECT_EQ(AllRows(&fs, kName), rows);
    if (n % 8 == 1) {
      ExpectSound(&fs, kName);
      // The next repair starts over (a stale ".tmp" is removed) and succeeds.
      TComponent again(fs);
      std::string log;
      EXPECT_TRUE(again.Db.RepairDatabase(log));
      EXPECT_EQ(log, "");
      EXPECT_FALSE(fs.FileExists(kName + ".tmp"));
    }
    return TCrashAttempt::Crashed;
  });
  EXPECT_GT(crashes, 10);
  (void)original;
}

}  // namespace
}  // namespace vdb::test
