// Crash safety of commits: for several multi-page operations, the process "dies" at every write
// and at every sync in turn, the unsynced writes are dropped or torn or garbled, and the file is
// opened again. It must open without repair, pass the structure check and hold exactly the
// state before or the state after the operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_check.h"
#include "engine/chain/transacted_access_file.h"
#include "support/crash_points.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_tables.h"

namespace vdb {
namespace {

using test::TCrashMode;
using test::TFaultFileSystem;
using test::TFaultKind;
using test::TTestDatabase;

const char kName[] = "/db/crash.vik";

using test::AddTable;
using test::Content;
using test::DropTable;
using test::RewriteTable;
using test::Snapshot;

struct TScenario {
  const char* Name;
  std::function<void(TTestDatabase&)> Operation;  // changes and commits
};

class EngineCommitCrash : public ::testing::TestWithParam<int> {
 protected:
  // The starting file: three small tables and one of 25 pages.
  static std::vector<uint8_t> Pristine() {
    TFaultFileSystem fs;
    TTestDatabase db(&fs, kName);
    db.Create();
    AddTable(db, 1, "data", Content("data", 300));
    AddTable(db, 2, "config", Content("config", 50));
    AddTable(db, 3, "attach", Content("attach", 120));
    AddTable(db, 4, "icons", Content("icons", 25 * 4000));
    db.Pm->ApplyChanges(kSchemaSessionID);
    db.Close();
    return fs.Contents(kName);
  }

  static const std::vector<TScenario>& Scenarios() {
    static const std::vector<TScenario> scenarios = {
        {"table list grows to two pages",
         [](TTestDatabase& db) {
           for (int i = 0; i < 12; ++i) {
             AddTable(db, 10 + i, "extra" + std::to_string(i), Content("x", 40));
           }
           db.Structure->TableList().RenameTable("config", "settings");
           db.Pm->ApplyChanges(kSchemaSessionID);
         }},
        {"chain grows from one to three pages",
         [](TTestDatabase& db) {
           RewriteTable(db, "data", Content("grown", 10000));
           db.Pm->ApplyChanges(kSchemaSessionID);
         }},
        {"page allocation grows the file",
         [](TTestDatabase& db) {
           RewriteTable(db, "attach", Content("big", 30 * 4000));
           db.Pm->ApplyChanges(kSchemaSessionID);
         }},
        {"freeing pages shrinks the file",
         [](TTestDatabase& db) {
           DropTable(db, "icons");
           RewriteTable(db, "data", Content("after", 200));
           db.Pm->ApplyChanges(kSchemaSessionID);
         }},
    };
    return scenarios;
  }
};

TEST_P(EngineCommitCrash, EveryWriteAndSync) {
  const TScenario& scenario = Scenarios()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(scenario.Name);
  const std::vector<uint8_t> pristine = Pristine();

  // The states before and after the operation, without faults.
  std::string before;
  std::string after;
  {
    TFaultFileSystem fs;
    fs.SetContents(kName, pristine);
    TTestDatabase db(&fs, kName);
    db.Open();
    before = Snapshot(db);
    scenario.Operation(db);
    db.Open();
    after = Snapshot(db);
    ASSERT_NE(before, after);
  }

  const int crashes = test::ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
    TFaultFileSystem fs;
    fs.SetContents(kName, pristine);
    {
      TTestDatabase db(&fs, kName);
      db.Open();
      // Opening probes whether the file can be written by rewriting its first byte; that
      // happened long before the crash.
      db.Pm->File().FlushFileBuffers();
      fs.ResetCounts();
      fs.CrashAt(kind, n);
      try {
        scenario.Operation(db);
      } catch (const EVDBException&) {
      }
      if (!fs.Crashed()) return test::TCrashAttempt::Completed;
    }
    fs.SimulateCrash(mode, test::CrashSeed(n, mode));
    TTestDatabase db(&fs, kName);
    try {
      EXPECT_FALSE(db.Open()) << "the file needs repair";
      const TVDBCheckReport report = CheckDatabaseStructure(*db.Pm);
      for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
      const std::string state = Snapshot(db);
      EXPECT_TRUE(state == before || state == after) << "a mix of both states";
    } catch (const EVDBException& e) {
      ADD_FAILURE() << e.what();
    }
    return test::TCrashAttempt::Crashed;
  });
  EXPECT_GT(crashes, 10);
}

// Power fails just after the operation's commit returned: whatever was not synced is dropped,
// torn or garbled, and the file holds the state after.
TEST_P(EngineCommitCrash, PowerLossAfterTheCommitReturned) {
  const TScenario& scenario = Scenarios()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(scenario.Name);
  const std::vector<uint8_t> pristine = Pristine();
  for (const TCrashMode mode :
       {TCrashMode::DropUnsynced, TCrashMode::TornSectors, TCrashMode::GarbleSectors}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TFaultFileSystem fs;
    fs.SetContents(kName, pristine);
    std::string after;
    {
      TTestDatabase db(&fs, kName);
      db.Open();
      scenario.Operation(db);
      after = Snapshot(db);
      fs.SimulateCrash(mode, 5);
    }
    TTestDatabase db(&fs, kName);
    EXPECT_FALSE(db.Open()) << "the file needs repair";
    const TVDBCheckReport report = CheckDatabaseStructure(*db.Pm);
    for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
    EXPECT_EQ(Snapshot(db), after) << "a returned commit was undone";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineCommitCrash, ::testing::Range(0, 4));

// A process commits in a loop and reports each finished commit through a pipe; it is killed
// with SIGKILL at a random moment, a few hundred times over. Every reported commit must be in
// the file when it is opened again, and the file must need no repair.
TEST(EngineCommitCrashKill, AcknowledgedCommitsSurviveSigkill) {
  test::TTempDir dir;
  const std::string name = dir.File("killed.vik");
  {
    TTestDatabase db(TVDBFileSystem::Default(), name);
    db.Create();
    AddTable(db, 1, "counter", "0");
    db.Pm->ApplyChanges(kSchemaSessionID);
  }
  std::mt19937 random(12345);
  int64_t acknowledged = 0;
  int rounds = 0;
  for (; rounds < 300; ++rounds) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      try {
        TTestDatabase db(TVDBFileSystem::Default(), name);
        db.Open();
        TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
        chain.OpenFile(db.Structure->TableList().OpenTable("counter").MetaDataFilePageNo);
        const std::vector<uint8_t> bytes = chain.ReadAll(kSchemaSessionID);
        int64_t value = std::stoll(std::string(bytes.begin(), bytes.end()));
        for (;;) {
          ++value;
          // Long enough to span several pages, so that a commit writes more than one.
          const std::string text = std::to_string(value) + std::string(9000, ' ');
          chain.WriteFile(kSchemaSessionID, text.data(), 0, acaNone,
                          static_cast<int32_t>(text.size()));
          db.Pm->ApplyChanges(kSchemaSessionID);
          if (::write(pipeFds[1], &value, sizeof value) != sizeof value) ::_exit(3);
        }
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(pipeFds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + random() % 60000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the committing process failed: " << status;
    int64_t value = 0;
    while (::read(pipeFds[0], &value, sizeof value) == sizeof value) acknowledged = value;
    ::close(pipeFds[0]);

    TTestDatabase db(TVDBFileSystem::Default(), name);
    ASSERT_FALSE(db.Open()) << "the file needs repair after round " << rounds;
    TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
    chain.OpenFile(db.Structure->TableList().OpenTable("counter").MetaDataFilePageNo);
    const std::vector<uint8_t> bytes = chain.ReadAll(kSchemaSessionID);
    const int64_t stored = std::stoll(std::string(bytes.begin(), bytes.end()));
    // The commit in flight at the kill may or may not have made it.
    ASSERT_TRUE(stored == acknowledged || stored == acknowledged + 1)
        << "stored " << stored << ", acknowledged " << acknowledged << ", round " << rounds;
    acknowledged = stored;
  }
  EXPECT_GT(acknowledged, rounds / 2) << "the loop hardly committed anything";
  const TVDBCheckReport report = [&] {
    TTestDatabase db(TVDBFileSystem::Default(), name);
    db.Open();
    return CheckDatabaseStructure(*db.Pm);
  }();
  for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace vdb
