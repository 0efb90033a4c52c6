// The tree operations under crashes and I/O errors on the fault file system, in a notebook of
// 300 sections: a drop of a subtree, a move up, a move down and a subtree delete. A crash at any
// write or sync leaves exactly the tree before or the tree after (attachments included) in a
// file the engine's check finds sound; an I/O error at any write or sync leaves the mirror and
// the table as they were, and reports message 13.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "store/quietly.h"
#include "store/section_tree.h"
#include "store_fixture.h"
#include "support/crash_points.h"
#include "support/section_tree_files.h"
#include "support/test_checks.h"

namespace qp::test {
namespace {

using vdb::test::TCrashAttempt;
using vdb::test::TCrashMode;
using vdb::test::TFaultFileSystem;
using vdb::test::TFaultKind;

const std::string kFile = "/notes/crash.vik";

// 30 top-level sections with 9 children each; every seventh section has attachments.
std::vector<TSectionRow> Sections() {
  std::vector<TSectionRow> rows;
  int32_t tag = 0;
  for (int top = 0; top < 30; ++top) {
    ++tag;
    rows.push_back(MakeRow(1, tag, tag % 7 == 0));
    for (int child = 0; child < 9; ++child, ++tag)
      rows.push_back(MakeRow(2, tag + 1, (tag + 1) % 7 == 0));
  }
  return Numbered(rows);
}

struct TTreeOp {
  const char* Name;
  std::function<TTreeResult(TSectionTree&)> Run;
};

const TTreeOp kOps[] = {
    {"drop of a subtree", [](TSectionTree& t) { return t.DropSection(21, 251, TDropKind::Below); }},
    {"move up", [](TSectionTree& t) { return t.MoveSectionUp(191); }},
    {"move down", [](TSectionTree& t) { return t.MoveSectionDown(41); }},
    {"subtree delete", [](TSectionTree& t) { return t.DeleteSection(61); }},
};

// The rows and attachment owners of the file as text.
std::string FileState(TFaultFileSystem& fs) {
  auto db = OpenDatabase(fs, kFile);  // writable: an interrupted commit is restored first
  auto data = OpenTable(*db, "data", "Primary");
  auto attach = OpenTable(*db, "attach", "Primary");
  std::string owners;
  for (int32_t o : ReadOwners(*attach)) owners += std::to_string(o) + " ";
  return RowsText(ReadRows(*data)) + "owners: " + owners;
}

std::string NotebookState(TNotebook& nb) {
  std::string owners;
  for (int32_t o : ReadOwners(nb.AttachTable())) owners += std::to_string(o) + " ";
  return RowsText(ReadRows(nb.DataTable())) + "owners: " + owners;
}

class SectionTreeCrash : public testing::TestWithParam<TTreeOp> {
 protected:
  void SetUp() override {
    TFaultFileSystem fs;
    {
      TNotebookFixture f(&fs);
      ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
      WriteRows(f.Notebook, Sections());
      f.Notebook.CloseNotebook();
    }
    Pristine = fs.Contents(kFile);
    Before = FileState(fs);
    {
      TNotebookFixture f(&fs);
      ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
      ASSERT_EQ(GetParam().Run(f.Notebook.Tree()).Status, TTreeStatus::Done);
      Mirror = RowsText(f.Notebook.Tree().Rows());
    }
    After = FileState(fs);
    ASSERT_NE(Before, After);
  }

  std::vector<uint8_t> Pristine;
  std::string Before, After, Mirror;
};

TEST_P(SectionTreeCrash, LeavesTheTreeBeforeOrAfterInASoundFile) {
  int before = 0, after = 0;
  const int crashes =
      vdb::test::ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
        TFaultFileSystem fs;
        fs.SetContents(kFile, Pristine);
        {
          TNotebookFixture f(&fs);
          EXPECT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          const TTreeResult r = GetParam().Run(f.Notebook.Tree());
          if (fs.FaultsRaised() == 0) {
            EXPECT_EQ(r.Status, TTreeStatus::Done);
            return TCrashAttempt::Completed;
          }
        }
        fs.SimulateCrash(mode, vdb::test::CrashSeed(n, mode));
        // The notebook opens writable on what is left: the rows keep their rules.
        std::string mirror;
        {
          TNotebookFixture f(&fs);
          EXPECT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
          EXPECT_FALSE(f.Notebook.ReadOnlyMode());
          mirror = RowsText(f.Notebook.Tree().Rows());
          f.Notebook.CloseNotebook();
        }
        ExpectEngineCheckSound(fs, kFile);
        const std::string state = FileState(fs);
        if (state == Before) ++before;
        if (state == After) ++after;
        EXPECT_TRUE(state == Before || state == After) << "a mix of both trees:\n" << state;
        EXPECT_TRUE(state.rfind(mirror, 0) == 0) << "the loaded tree differs from the file";
        return TCrashAttempt::Crashed;
      });
  EXPECT_GT(crashes, 6);
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
  std::cout << GetParam().Name << ": " << crashes << " crashes, " << before << " before, " << after
            << " after\n";
}

TEST_P(SectionTreeCrash, IoErrorLeavesMirrorAndTableAsTheyWere) {
  int failures = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n);
      TFaultFileSystem fs;
      fs.SetContents(kFile, Pristine);
      TNotebookFixture f(&fs);
      ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
      const std::string mirror = RowsText(f.Notebook.Tree().Rows());
      TShadowListener shadow(f.Notebook.Tree());
      fs.ResetCounts();
      fs.FailAt(kind, n);
      const TTreeResult r = GetParam().Run(f.Notebook.Tree());
      if (fs.FaultsRaised() == 0) {
        EXPECT_EQ(r.Status, TTreeStatus::Done);
        EXPECT_EQ(RowsText(f.Notebook.Tree().Rows()), Mirror);
        break;
      }
      fs.FailAt(kind, 0);
      // An error the engine absorbs after its commit point (the journal's clean-up) leaves the
      // operation done; every other one fails it with nothing changed.
      ASSERT_TRUE(r.Status == TTreeStatus::Failed || r.Status == TTreeStatus::Done);
      const bool done = r.Status == TTreeStatus::Done;
      failures += done ? 0 : 1;
      EXPECT_EQ(f.Events.HasShown(kMsgCorruption), !done);
      EXPECT_EQ(RowsText(f.Notebook.Tree().Rows()), done ? Mirror : mirror);
      EXPECT_EQ(shadow.Structural, done ? 1 : 0);
      // The engine may refuse reads until the file is opened again (a journal it could not
      // close); otherwise the notebook's own table shows the same state.
      std::string seen;
      if (Quietly([&] { seen = NotebookState(f.Notebook); })) {
        EXPECT_EQ(seen, done ? After : Before);
      }
      f.Notebook.CloseNotebook();
      EXPECT_EQ(FileState(fs), done ? After : Before);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(failures, 4);
  std::cout << GetParam().Name << ": " << failures << " I/O errors failed the operation\n";
}

INSTANTIATE_TEST_SUITE_P(Operations, SectionTreeCrash, testing::ValuesIn(kOps), TCaseName());

}  // namespace
}  // namespace qp::test
