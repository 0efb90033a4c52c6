// A new notebook: the exact schema of the declarations, one config row, empty tables, the file
// parameters; and a crash at every write and sync of the creation.
#include <gtest/gtest.h>

#include "engine/compress/compression.h"
#include "engine/table/schema.h"
#include "store/schema.h"
#include "store_fixture.h"
#include "support/crash_points.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const std::string kFile = "/notes/new.vik";

// The notebook as empty as a new one: no sections, attachments or icons, one config row.
void ExpectEmptyNotebook(vdb::TVDBDatabase& db) {
  ExpectDeclaredSchema(db);
  EXPECT_EQ(OpenTable(db, "data", "Primary")->RecordCount(), 0);
  EXPECT_EQ(OpenTable(db, "attach", "Primary")->RecordCount(), 0);
  EXPECT_EQ(OpenTable(db, "icons", "Primary")->RecordCount(), 0);
  auto config = OpenTable(db, "config");
  ASSERT_EQ(config->RecordCount(), 1);
  config->First();
  EXPECT_EQ(config->FieldByName("RecNo").AsInteger(), 0);
  EXPECT_EQ(config->FieldByName("Splitter").AsInteger(), 0);
  EXPECT_FALSE(config->FieldByName("ReadOnly").AsBoolean());
  EXPECT_EQ(config->FieldByName("Version").AsFloat(), 2.5);
  EXPECT_EQ(config->FieldByName("CryptData").AsString(), "");
  EXPECT_FALSE(config->FieldByName("Modified").IsNull());
}

TEST(CreateNotebook, GivesTheDeclaredEmptyNotebook) {
  TFaultFileSystem fs;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString("/notes/new")));
    EXPECT_EQ(f.Notebook.FileName().toStdString(), kFile);
    EXPECT_TRUE(f.Events.HasShown(kMsgNoSections));
    EXPECT_EQ(f.Notebook.Caption(), QStringLiteral("new - Vesk Quillpad"));
    EXPECT_FALSE(f.Notebook.ReadOnlyMode());
    f.Notebook.CloseNotebook();
    EXPECT_TRUE(f.Events.HasShown(kMsgNoNotebook));
  }
  auto db = OpenDatabase(fs, kFile);
  EXPECT_EQ(db->PageSize(), 4096);
  EXPECT_EQ(db->PageCountInExtent(), 8);
  EXPECT_EQ(db->MaxConnections(), 1);
  EXPECT_TRUE(db->Password().empty());
  EXPECT_FALSE(db->OpenFile().PageManager().GetEncrypted());
  ExpectEmptyNotebook(*db);
}

}  // namespace
}  // namespace qp::test

namespace qp::test {
namespace {

// A crash at any write or sync of the creation leaves a file that either fails to open with
// message 6 or opens as a complete empty notebook (a table the crash cut off is made again).
TEST(CreateNotebook, CrashAtEveryWriteAndSyncLeavesNothingOrACompleteNotebook) {
  int opened = 0, refused = 0;
  const int crashes = vdb::test::ForEachCrashPoint(
      [&](vdb::test::TFaultKind kind, uint64_t n, vdb::test::TCrashMode mode) {
        TFaultFileSystem fs;
        {
          TNotebookFixture f(&fs);
          fs.ResetCounts();
          fs.CrashAt(kind, n);
          f.Notebook.NewNotebook(QString::fromStdString(kFile));
          if (fs.FaultsRaised() == 0) return vdb::test::TCrashAttempt::Completed;
        }
        fs.SimulateCrash(mode, vdb::test::CrashSeed(n, mode));
        {
          TNotebookFixture f(&fs);
          f.Notebook.Database1().SetDatabaseFileName(kFile);
          if (!f.Notebook.OpenBase()) {
            EXPECT_TRUE(f.Events.HasShown(kMsgOpenFailed));
            ++refused;
            return vdb::test::TCrashAttempt::Crashed;
          }
          ++opened;
          f.Notebook.CloseNotebook();
        }
        auto db = OpenDatabase(fs, kFile);
        ExpectEmptyNotebook(*db);
        return vdb::test::TCrashAttempt::Crashed;
      });
  EXPECT_GT(crashes, 20);
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qp::test
