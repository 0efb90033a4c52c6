// A save point (a document, its caret and scroll, the notebook state and a kept position of
// another section) under crashes and I/O errors on the fault file system. A crash at any write
// or sync leaves exactly the state before or after it in a file the engine's check finds sound;
// an I/O error at any write or sync fails the save point with the engine's text and leaves the
// file as it was, the kept position still kept.
#include <gtest/gtest.h>

#include <iostream>

#include "engine/chain/database_check.h"
#include "engine/chain/journal_check.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/table_check.h"
#include "store/section_document.h"
#include "support/crash_points.h"
#include "support/section_document_files.h"

namespace qp::test {
namespace {

using vdb::test::TCrashAttempt;
using vdb::test::TCrashMode;
using vdb::test::TFaultFileSystem;
using vdb::test::TFaultKind;

const QString kFile = QStringLiteral("/notes/savepoint.vik");
const std::string kEngineFile = kFile.toStdString();

void ExpectEngineCheckSound(TFaultFileSystem& fs) {
  vdb::TVDBDiskPageManager pm(&fs);
  pm.File().SetReopenDelayMs(0);
  pm.SetLockRetry(2, 0);
  bool readOnly = true, repairNeeded = false, multiUser = false;
  pm.OpenDatabase(kEngineFile, {}, readOnly, repairNeeded, false, multiUser);
  EXPECT_FALSE(repairNeeded);
  vdb::TVDBCheckReport report = vdb::CheckDatabaseStructure(pm);
  vdb::CheckTables(pm, report);
  vdb::CheckCommitJournal(pm, report);
  for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
  pm.CloseDatabase();
}

// The section left without edits keeps its position; the save point writes section 2.
TDocumentResult RunSavePoint(TNotebook& nb) {
  nb.Documents().KeepPosition(1, 111, 222);
  TSavePoint point;
  point.Tag = 2;
  point.Data = DocumentBytes(42, 40000);
  point.Position = TCaretScroll{900, 901};
  point.State = TNotebookState{2, 77};
  return nb.Documents().Save(point);
}

class SavePointFaults : public testing::Test {
 protected:
  void SetUp() override {
    TFaultFileSystem fs;
    MakeDocumentNotebook(fs, kFile, 3, 20000);
    Pristine = fs.Contents(kEngineFile);
    Before = DocumentState(fs, kEngineFile);
    {
      TNotebookFixture f(&fs);
      ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
      ASSERT_TRUE(RunSavePoint(f.Notebook).Ok());
    }
    After = DocumentState(fs, kEngineFile);
    ASSERT_NE(Before, After);
  }

  std::vector<uint8_t> Pristine;
  std::string Before, After;
};

TEST_F(SavePointFaults, CrashLeavesTheStateBeforeOrAfterInASoundFile) {
  int before = 0, after = 0;
  const int crashes =
      vdb::test::ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
        TFaultFileSystem fs;
        fs.SetContents(kEngineFile, Pristine);
        {
          TNotebookFixture f(&fs);
          EXPECT_TRUE(f.Notebook.OpenNotebook(kFile));
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          const TDocumentResult r = RunSavePoint(f.Notebook);
          if (fs.FaultsRaised() == 0) {
            EXPECT_TRUE(r.Ok());
            return TCrashAttempt::Completed;
          }
        }
        fs.SimulateCrash(mode, vdb::test::CrashSeed(n, mode));
        {
          // The notebook opens writable on what is left.
          TNotebookFixture f(&fs);
          EXPECT_TRUE(f.Notebook.OpenNotebook(kFile));
          EXPECT_FALSE(f.Notebook.ReadOnlyMode());
          f.Notebook.CloseNotebook();
        }
        ExpectEngineCheckSound(fs);
        const std::string state = DocumentState(fs, kEngineFile);
        if (state == Before) ++before;
        if (state == After) ++after;
        EXPECT_TRUE(state == Before || state == After) << "a mix:\n" << state;
        return TCrashAttempt::Crashed;
      });
  EXPECT_GT(crashes, 6);
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  std::cout << "save point: " << crashes << " crashes, " << before << " before, " << after
            << " after\n";
}

TEST_F(SavePointFaults, IoErrorFailsTheSavePointAndLeavesTheFileAsBefore) {
  int failures = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n);
      TFaultFileSystem fs;
      fs.SetContents(kEngineFile, Pristine);
      TNotebookFixture f(&fs);
      ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
      f.Events.Shown.clear();
      fs.ResetCounts();
      fs.FailAt(kind, n);
      const TDocumentResult r = RunSavePoint(f.Notebook);
      if (fs.FaultsRaised() == 0) {
        EXPECT_TRUE(r.Ok());
        break;
      }
      fs.FailAt(kind, 0);
      // An error the engine absorbs after its commit point (the journal's clean-up) leaves the
      // save point done; every other one fails it with nothing changed.
      ASSERT_TRUE(r.Status == TDocumentStatus::WriteFailed || r.Ok()) << r.Error.toStdString();
      const bool done = r.Ok();
      if (!done) {
        ++failures;
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_TRUE(f.Notebook.Documents().HasKeptPositions()) << "the kept position was lost";
        // The store reports; the caller picks the message and the mode.
        EXPECT_TRUE(f.Events.Shown.empty());
        EXPECT_FALSE(f.Notebook.ReadOnlyMode());
        // Closing would write the kept position: forget it, to see the file the save point left.
        f.Notebook.Documents().Forget();
      }
      f.Notebook.CloseNotebook();
      EXPECT_EQ(DocumentState(fs, kEngineFile), done ? After : Before);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(failures, 4);
  std::cout << "save point: " << failures << " I/O errors failed it\n";
}

}  // namespace
}  // namespace qp::test
