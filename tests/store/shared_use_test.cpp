// A notebook used by another running copy (a separate program holding the file through the
// engine): a one-slot notebook it holds cannot be opened - message 6, nothing on disk changed;
// a notebook with more slots opens beside it with message 25 and the shared-use marker.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "folder_snapshot.h"
#include "store/info_messages.h"
#include "store_fixture.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace qp::test {
namespace {

using vdb::test::THelperProcess;

// A new notebook made through the store with `slotCount` connection slots, closed.
void MakeNotebook(const std::string& path, int32_t slotCount) {
  {
    TNotebookFixture f(vdb::TVDBFileSystem::Default());
    ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(path)));
    f.Notebook.CloseNotebook();
  }
  if (slotCount == schema::kMaxConnections) return;
  vdb::TVDBDatabase db;
  db.SetDatabaseName("SharedUseSettings");
  db.SetDatabaseFileName(path);
  db.SetSilentMode(true);
  std::string log;
  ASSERT_TRUE(db.ChangeDatabaseSettings(log, false, slotCount, schema::kPagesPerExtent,
                                        schema::kPageSize, db.CryptoAlgorithm(), ""))
      << log;
  vdb::TVDBDatabase check;
  check.SetDatabaseName("SharedUseCheck");
  check.SetDatabaseFileName(path);
  check.Open();
  ASSERT_EQ(check.MaxConnections(), slotCount);
}

// The other copy: the helper program with the notebook open in `mode` ("multi" or "single").
std::string OpenInOtherProcess(THelperProcess& other, const std::string& path,
                               const std::string& mode) {
  return other.Send("open " + path + " " + mode);
}

struct TOpening {
  bool Opened = false;
  std::optional<bool> SharedMarker;  // the last state the marker was given
  TRecordedEvents Events;
};

TOpening OpenThroughStore(const std::string& path) {
  TOpening result;
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  f.Notebook.Events().SharedUseChanged = [&](bool on) { result.SharedMarker = on; };
  result.Opened = f.Notebook.OpenNotebook(QString::fromStdString(path));
  if (result.Opened) {
    EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  }
  f.Notebook.CloseForExit();
  result.Events = f.Events;
  return result;
}

// A one-slot notebook held by another copy, in either of the engine's modes: the opening fails
// with message 6 and the folder keeps every byte.
TEST(SharedUse, OneSlotNotebookHeldByAnotherCopyIsRefusedAndLeftAsItWas) {
  for (const char* mode : {"multi", "single"}) {
    SCOPED_TRACE(mode);
    vdb::test::TTempDir dir;
    const std::string path = dir.File("held.vik");
    MakeNotebook(path, schema::kMaxConnections);
    THelperProcess other;
    ASSERT_EQ(OpenInOtherProcess(other, path, mode), "ok 0 0");
    const TFolder before = Snapshot(dir.Path());
    const TOpening opening = OpenThroughStore(path);
    EXPECT_FALSE(opening.Opened);
    EXPECT_TRUE(opening.Events.HasShown(kMsgOpenFailed));
    EXPECT_FALSE(opening.Events.HasShown(kMsgSharedUse));
    EXPECT_NE(opening.SharedMarker, std::optional<bool>(true));
    EXPECT_EQ(Snapshot(dir.Path()), before);
    // The other copy still works on the file, and once it has gone the notebook opens alone.
    EXPECT_EQ(other.Send("count"), "ok 1");
    EXPECT_EQ(other.Send("close"), "ok ");
    const TOpening alone = OpenThroughStore(path);
    EXPECT_TRUE(alone.Opened);
    EXPECT_FALSE(alone.Events.HasShown(kMsgSharedUse));
    EXPECT_EQ(alone.SharedMarker, std::optional<bool>(false));
  }
}

// With two slots both copies work on the notebook; the store says it is shared.
TEST(SharedUse, NotebookWithMoreSlotsOpensBesideAnotherCopyAndSaysSo) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("shared.vik");
  MakeNotebook(path, 2);
  {
    const TOpening alone = OpenThroughStore(path);
    ASSERT_TRUE(alone.Opened);
    EXPECT_FALSE(alone.Events.HasShown(kMsgSharedUse));
    EXPECT_EQ(alone.SharedMarker, std::optional<bool>(false));
  }
  THelperProcess other;
  ASSERT_EQ(OpenInOtherProcess(other, path, "multi"), "ok 0 0");
  // The notebook object has had a one-slot notebook open before: the shared one still gets
  // every slot its file has.
  const std::string single = dir.File("single.vik");
  MakeNotebook(single, schema::kMaxConnections);
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(single)));
  std::optional<bool> marker;
  f.Notebook.Events().SharedUseChanged = [&](bool on) { marker = on; };
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(path)));
  EXPECT_TRUE(f.Events.HasShown(kMsgSharedUse));
  EXPECT_EQ(marker, std::optional<bool>(true));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  EXPECT_EQ(other.Send("count"), "ok 2");
  // The notebook's own limit is what the store shows and what a repair would keep.
  EXPECT_EQ(f.Notebook.Database1().MaxConnections(), 2);
  for (const TDatabaseLine& line : f.Notebook.DatabaseLines())
    if (line.Id == TDatabaseLineId::MaximumUsers) EXPECT_EQ(line.Value, QStringLiteral("2"));
  // Closing gives the slot back.
  f.Notebook.CloseNotebook();
  EXPECT_EQ(marker, std::optional<bool>(false));
  EXPECT_EQ(other.Send("count"), "ok 1");
  // A third copy finds both slotCount taken while the two are open.
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(path)));
  THelperProcess third;
  EXPECT_EQ(OpenInOtherProcess(third, path, "multi").rfind("error 20094", 0), 0u);
}

}  // namespace
}  // namespace qp::test
