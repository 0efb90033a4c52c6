// A crash at any write or sync of the data upgrade: the file is still there and keeps every
// section whole, and the next opening finishes the upgrade.
#include <gtest/gtest.h>

#include <iostream>

#include "old_layouts.h"
#include "store_fixture.h"
#include "support/crash_points.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

// One path serves every attempt, since each attempt gets a file system of its own.
const std::string kFile = "/notes/old.vik";

TEST(UpgradeCrash, KeepsEverySectionAndTheNextOpeningFinishesTheUpgrade) {
  // MissingFrom 0 leaves out every field the data upgrade adds, starting with Tag, so the upgrade
  // has the most to write and the most points at which to crash.
  const TOldLayout layout{.Name = "MissingFromTag", .MissingFrom = 0};
  std::vector<uint8_t> pristine;
  {
    TFaultFileSystem fs;
    WriteOldNotebook(fs, kFile, layout);
    // The old file is written once, and each attempt copies these bytes in, so every crash starts
    // from the same untouched notebook.
    pristine = fs.Contents(kFile);
  }
  int finished = 0, upgradedFiles = 0;
  // The checks at the end treat the returned count as the number of attempts that returned
  // Crashed, because `finished` and `upgradedFiles` only grow in those attempts.
  const int crashes = vdb::test::ForEachCrashPoint(
      [&](vdb::test::TFaultKind kind, uint64_t n, vdb::test::TCrashMode mode) {
        TFaultFileSystem fs;
        fs.SetContents(kFile, pristine);
        {
          TNotebookFixture f(&fs);
          // The counts are reset after the fixture is built, so `n` counts only the opening's
          // writes or syncs.
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          f.Notebook.OpenNotebook(QString::fromStdString(kFile));
          // With no fault raised, the opening ended before its n-th write or sync of this kind, so
          // this point is past the last one.
          if (fs.FaultsRaised() == 0) return vdb::test::TCrashAttempt::Completed;
        }
        // The crash is simulated after the first fixture is gone, and the seed comes from `n` and
        // `mode`, so each attempt's outcome repeats from run to run.
        fs.SimulateCrash(mode, vdb::test::CrashSeed(n, mode));
        EXPECT_TRUE(fs.FileExists(kFile));
        {
          TNotebookFixture f(&fs);
          const bool opened = f.Notebook.OpenNotebook(QString::fromStdString(kFile));
          EXPECT_TRUE(opened) << "crash at " << n << " of kind " << static_cast<int>(kind)
                              << ", mode " << static_cast<int>(mode);
          if (opened) ++finished;
          f.Notebook.CloseNotebook();
        }
        // Every section is there whole, in the upgraded layout.
        auto db = OpenDatabase(fs, kFile);
        auto data = OpenTable(*db, "data", "Primary");
        // The old layout has no Time field, so finding one shows that the upgrade reached the
        // file.
        const bool upgraded = data->FindField("Time") != nullptr;
        EXPECT_TRUE(upgraded);
        if (upgraded) {
          ++upgradedFiles;
          ExpectDeclaredSchema(*db);
        }
        EXPECT_EQ(data->RecordCount(), static_cast<int64_t>(OldSections().size()));
        int32_t idx = 0;
        for (data->First(); !data->Eof(); data->Next()) {
          const TOldSection& s = OldSections()[static_cast<size_t>(idx++)];
          // `idx` was already incremented on the line above, so the first row is checked against
          // 1.
          EXPECT_EQ(data->FieldByName("Idx").AsInteger(), idx);
          EXPECT_EQ(data->FieldByName("Name").AsWideString(), s.Name);
          EXPECT_EQ(data->FieldByName("Level").AsInteger(), s.Level);
          if (upgraded) {
            // When the upgrade adds Tag, each section's Tag is its position.
            EXPECT_EQ(data->FieldByName("Tag").AsInteger(), idx);
            EXPECT_FALSE(data->FieldByName("Time").IsNull());
            EXPECT_FALSE(data->FieldByName("BColor").IsNull());
          }
        }
        return vdb::test::TCrashAttempt::Crashed;
      });
  EXPECT_GT(crashes, 30);
  EXPECT_EQ(finished, crashes);
  EXPECT_EQ(upgradedFiles, crashes);
  std::cout << crashes << " crashes; the next opening finished the upgrade after " << finished
            << ", " << upgradedFiles << " files upgraded\n";
}

}  // namespace
}  // namespace qp::test
