// The copy statement copying BLOB values in several batches, with a crash at every write and
// every sync: the source stays as it was, and the target opens without repair with the copied
// table absent or complete, each BLOB value equal to the source's, and no scratch table left.
#include <gtest/gtest.h>

#include "engine/interface/copy_source.h"
#include "engine/interface/query.h"
#include "maintenance/table_ops_fixture.h"
#include "support/crash_points.h"

namespace vdb::test {
namespace {

// Target database file the statement copies into; the source is the database at kMaintBook, and
// both sit on the same fault file system.
const char kBackup[] = "/notes/backup.vik";
const std::vector<std::string> kFields = {"Idx", "Name", "Data", "Note"};

// Executes the copy statement into target. The first callback answers any destination name with
// target's data and session. The second opens the named source file on fs with no reopen delay and
// with lock retries set to 2 and 0.
void RunCopy(TVDBDatabase& target, TVDBFileSystem& fs) {
  TVDBQuery query(
      [&target](const std::string&) {
        return TVDBCopyTarget{&target.Data(), target.SessionID()};
      },
      [&fs](const std::string& fileName, const std::string& password) {
        return OpenCopySourceFile(&fs, fileName, password, [](TVDBDiskPageManager& pm) {
          pm.File().SetReopenDelayMs(0);
          pm.SetLockRetry(2, 0);
        });
      });
  query.SetDatabaseName("Backup");
  query.SetBatchLimits(10, 1u << 20);
  // The result table is named Copied, which the check after each crash expects as the target's
  // only table. The source is read with an empty password.
  query.SetSQL(std::string("SELECT * INTO Copied FROM '") + kMaintBook + "'.data PASSWORD ''");
  query.ExecSQL();
}

TEST(CopyStatementBlobCrash, EveryWriteAndSyncLeavesTargetCompleteOrAbsent) {
  std::vector<uint8_t> source;
  std::vector<uint8_t> emptyTarget;
  std::vector<std::string> rows;
  {
    TFaultFileSystem fs;
    auto db = MaintDatabase(fs, "book");
    db->CreateDatabase();
    db->Open();
    CreateMaintTable(*db, "data", 30);
    rows = MaintRows(*db, "data", kFields);
    db->Close();
    auto target = MaintDatabase(fs, "Backup", kBackup);
    target->CreateDatabase();
    source = fs.Contents(kMaintBook);
    emptyTarget = fs.Contents(kBackup);
  }
  int complete = 0;
  const int crashes = ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
    TFaultFileSystem fs;
    fs.SetContents(kMaintBook, source);
    fs.SetContents(kBackup, emptyTarget);
    {
      auto target = MaintDatabase(fs, "Backup", kBackup);
      target->Open();
      // Counts restart after opening, so crash point n falls among the copy's own writes and
      // syncs.
      fs.ResetCounts();
      fs.CrashAt(kind, n);
      try {
        RunCopy(*target, fs);
      } catch (const std::exception&) {
      }
    }
    // No fault fired means the statement ran to its end; only then must Copied be found.
    const bool completed = !fs.Crashed();
    fs.SimulateCrash(mode, CrashSeed(n, mode));
    EXPECT_EQ(fs.Contents(kMaintBook), source) << "the source changed";
    auto target = MaintDatabase(fs, "reopened", kBackup);
    target->SetSilentMode(false);
    bool asked = false;
    target->OnNeedRepair = [&asked](TVDBDatabase&, bool&) { asked = true; };
    try {
      target->Open();
      EXPECT_FALSE(asked) << "the target needs repair";
      std::vector<std::string> tables;
      target->GetTablesList(tables);
      if (tables.empty()) {
        EXPECT_FALSE(completed) << "the statement returned without its table";
      } else {
        EXPECT_EQ(tables, std::vector<std::string>{"Copied"});
        EXPECT_EQ(MaintRows(*target, "Copied", kFields), rows);
        ++complete;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return completed ? TCrashAttempt::Completed : TCrashAttempt::Crashed;
  });
  EXPECT_GT(crashes, 20);
  EXPECT_GT(complete, 1);
}

}  // namespace
}  // namespace vdb::test
