// CopyTable into another file with a crash at every write and every sync, in the three crash
// modes: into a new name and over an existing table (overwriting). The destination opens
// without repair and holds under the name the former table (or none) or the complete copy -
// never a part of it, never a scratch or aside table - and the source keeps every row.
#include <gtest/gtest.h>

#include "maintenance/table_ops_fixture.h"
#include "support/crash_points.h"

namespace vdb::test {
namespace {

const char kOther[] = "/notes/other.vik";
const std::vector<std::string> kFields = {"Idx", "Name", "Data", "Note"};

// The parameter is overwrite: true puts a 5-row table named data in the destination first, false
// leaves the destination without tables.
class CopyTableCrash : public ::testing::TestWithParam<bool> {};

TEST_P(CopyTableCrash, EveryWriteAndSyncLeavesTheFormerTableOrTheCompleteCopy) {
  const bool overwrite = GetParam();
  // Built once; each crash attempt copies its files, so every attempt starts from the same bytes.
  TFaultFileSystem clean;
  std::vector<std::string> rows, former;
  {
    auto db = MaintDatabase(clean, "book");
    db->CreateDatabase();
    db->Open();
    CreateMaintTable(*db, "data", 40);
    rows = MaintRows(*db, "data", kFields);
    db->Close();
    auto other = MaintDatabase(clean, "other", kOther);
    other->CreateDatabase();
    other->Open();
    if (overwrite) {
      CreateMaintTable(*other, "data", 5, 500);
      former = MaintRows(*other, "data", kFields);
    }
    other->Close();
  }
  int copies = 0;
  int formers = 0;
  const int crashes =
      ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) -> TCrashAttempt {
        TFaultFileSystem fs;
        fs.CopyFilesFrom(clean);
        {
          auto db = MaintDatabase(fs, "book");
          db->Open();
          auto t = MaintTable(*db, "data");
          std::string log;
          bool go = true;
          // Counts restart after the source is opened, so crash point n counts only CopyTable's
          // writes and syncs.
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          try {
            // Copies data into kOther under the same name, with indexes, not ignoring errors and
            // with an empty password. The thrown fault is swallowed and the outcome is judged from
            // the files.
            t->CopyTable("data", log, 100, 0, true, overwrite, false, "", kOther, go);
          } catch (const std::exception&) {
          }
        }
        const bool completed = !fs.Crashed();
        // A crashed run may have raised only one fault before the copy stopped.
        if (!completed) {
          EXPECT_EQ(fs.FaultsRaised(), 1u);
        }
        // The crash seed comes from n and the mode, so each attempt repeats the same way.
        fs.SimulateCrash(mode, CrashSeed(n, mode));

        auto other = MaintDatabase(fs, "reopened", kOther);
        other->SetSilentMode(false);
        bool asked = false;
        other->OnNeedRepair = [&asked](TVDBDatabase&, bool&) { asked = true; };
        try {
          other->Open();
          EXPECT_FALSE(asked) << "the destination needs repair";
          std::vector<std::string> tables;
          other->GetTablesList(tables);
          if (tables.empty()) {
            EXPECT_FALSE(overwrite) << "the former table is gone";
            EXPECT_FALSE(completed) << "CopyTable returned without its table";
          } else {
            EXPECT_EQ(tables, std::vector<std::string>{"data"});
            const std::vector<std::string> found = MaintRows(*other, "data", kFields);
            // Any table that is not the complete copy must be the former one, and then CopyTable
            // must not have returned.
            if (found == rows) {
              ++copies;
            } else {
              EXPECT_EQ(found, former) << "neither the former table nor the complete copy";
              EXPECT_FALSE(completed) << "CopyTable returned without its copy";
              ++formers;
            }
          }
          other->Close();
          // The source is reopened to check that neither the copy nor the crash lost its rows.
          auto db = MaintDatabase(fs, "book again");
          db->Open();
          EXPECT_EQ(MaintRows(*db, "data", kFields), rows) << "the source lost rows";
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
        return completed ? TCrashAttempt::Completed : TCrashAttempt::Crashed;
      });
  EXPECT_GT(crashes, 20);
  EXPECT_GT(copies, 1);
  // Without overwrite there is no former table to find, so formers is only checked with it.
  if (overwrite) {
    EXPECT_GT(formers, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyTableCrash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Overwrite" : "NewTable"; });

}  // namespace
}  // namespace vdb::test
