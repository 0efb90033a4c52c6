// The open notebook's lifecycle: the stored read-only mark, lost files, repair of sections and
// attachment rows, compaction, the notebook information lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "store/schema.h"
#include "store_fixture.h"
#include "support/temp_dir.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const std::string kFile = "/notes/life.vik";

// One row of the data table as these tests write and read it back: position Idx, depth Level,
// section number Tag and the attachment mark Att.
struct TSection {
  int32_t Idx, Level, Tag;
  bool Att;
};

// Appends and posts one data row per entry in the given order. The name comes from Idx: Idx 2
// gives "Section C" ('A' + 2), and Idx 27 gives "Section B" (27 % 26 = 1). Every row gets no
// colour, no password and the same Time, so only the four TSection fields differ.
void AddSections(vdb::TVDBTable& data, const std::vector<TSection>& sections) {
  for (const TSection& s : sections) {
    data.Append();
    data.FieldByName("Idx").SetAsInteger(s.Idx);
    data.FieldByName("Level").SetAsInteger(s.Level);
    data.FieldByName("Name").SetAsWideString(u"Section " + std::u16string(1, u'A' + s.Idx % 26));
    data.FieldByName("Tag").SetAsInteger(s.Tag);
    data.FieldByName("Att").SetAsBoolean(s.Att);
    data.FieldByName("BColor").SetAsInteger(schema::kNoColor);
    data.FieldByName("Pwd").SetAsBoolean(false);
    data.FieldByName("Time").SetAsDateTime(45000.0);
    data.Post();
  }
}

// The attachment Idx counts from 1 in list order, whatever the owners: {4, 99, 4} gives rows 1, 2
// and 3, owned by sections 4, 99 and 4.
void AddAttachments(vdb::TVDBTable& attach, const std::vector<int32_t>& owners) {
  int32_t idx = 0;
  for (int32_t owner : owners) {
    attach.Append();
    attach.FieldByName("Idx").SetAsInteger(++idx);
    attach.FieldByName("Owner").SetAsInteger(owner);
    attach.FieldByName("FName").SetAsWideString(u"file.txt");
    attach.Post();
  }
}

// Walks the data table on its Primary index from First to Eof, so rows come back in index order.
// The repair test relies on this when it checks positions.
std::vector<TSection> ReadSections(vdb::TVDBDatabase& db) {
  std::vector<TSection> out;
  auto data = OpenTable(db, "data", "Primary");
  for (data->First(); !data->Eof(); data->Next())
    out.push_back({data->FieldByName("Idx").AsInteger(), data->FieldByName("Level").AsInteger(),
                   data->FieldByName("Tag").AsInteger(), data->FieldByName("Att").AsBoolean()});
  return out;
}

// Expected mending of the rows below. Idx 2,5,9,12 becomes 1..4. Level 1,3,1,2 becomes 1,2,1,2.
// Tags 1,1,0,4 keep the first 1 and give new distinct positive numbers to the repeat and the 0.
// Att ends true only on the section with Tag 4, which owns attachments. The row owned by 99 goes.
TEST(Repair, MendsSectionsAndAttachmentRowsAndLogsEachChange) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
  // Gaps in Idx, a Level jump, a repeated and a missing Tag, wrong Att marks; attachment rows
  // of section 4 and of a section that no longer exists.
  AddSections(f.Notebook.DataTable(),
              {{2, 1, 1, true}, {5, 3, 1, false}, {9, 1, 0, false}, {12, 2, 4, false}});
  AddAttachments(f.Notebook.AttachTable(), {4, 99, 4});
  const TRepairResult result = f.Notebook.RepairNotebook(true);
  EXPECT_TRUE(result.Done);
  // The engine's rebuild and repair ran first and found nothing wrong with the file itself.
  EXPECT_FALSE(result.NotAvailable);
  EXPECT_TRUE(result.EngineProblem.isEmpty()) << result.EngineProblem.toStdString();
  EXPECT_TRUE(f.Events.HasShown(kMsgRepaired));
  // The lower bound adds one log entry per change the data forces: four Idx, one Level, two Tags,
  // two Att marks (row 0 cleared, row 3 set) and one orphan attachment row.
  EXPECT_GE(result.Log.size(), 4 + 1 + 2 + 2 + 1);
  // Busy is shown exactly once around the whole repair, and every progress start has its end.
  EXPECT_EQ(f.Events.BusyOn, 1);
  EXPECT_EQ(f.Events.BusyOff, 1);
  EXPECT_EQ(f.Events.ProgressStarts, f.Events.ProgressEnds);
  // Repair leaves neither the maintenance nor the repair-start flag set.
  EXPECT_FALSE(f.Notebook.Maintenance());
  EXPECT_FALSE(f.Notebook.RepairStart());
  ASSERT_TRUE(f.Notebook.IsOpen());
  f.Notebook.CloseNotebook();

  // Reads the closed file straight through the engine, so the checks see what repair committed
  // rather than the notebook's cached state.
  auto db = OpenDatabase(fs, kFile);
  const std::vector<TSection> rows = ReadSections(*db);
  ASSERT_EQ(rows.size(), 4u);
  const int32_t levels[] = {1, 2, 1, 2};
  std::set<int32_t> tags;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Idx, static_cast<int32_t>(i + 1));
    EXPECT_EQ(rows[i].Level, levels[i]);
    EXPECT_GT(rows[i].Tag, 0);
    tags.insert(rows[i].Tag);
    // Only Tag 4 owns attachment rows, so the mark is true there and false on every other row,
    // including row 0, which was stored as true.
    EXPECT_EQ(rows[i].Att, rows[i].Tag == 4) << "row " << i;
  }
  EXPECT_EQ(tags.size(), 4u);
  EXPECT_EQ(rows[0].Tag, 1);  // the first holder of a repeated number keeps it
  auto attach = OpenTable(*db, "attach", "Primary");
  // Of the three rows, the two owned by section 4 stay and the one owned by the absent section 99
  // is removed.
  EXPECT_EQ(attach->RecordCount(), 2);
  for (attach->First(); !attach->Eof(); attach->Next())
    EXPECT_EQ(attach->FieldByName("Owner").AsInteger(), 4);
}

// Idx is consecutive, levels step by one, tags are unique, and Att is set only on Tag 1, which
// owns the single attachment. Nothing needs mending, so the log stays empty and no repaired
// message is shown.
TEST(Repair, ASoundNotebookLogsNothing) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
  AddSections(f.Notebook.DataTable(), {{1, 1, 1, true}, {2, 2, 2, false}});
  AddAttachments(f.Notebook.AttachTable(), {1});
  const TRepairResult result = f.Notebook.RepairNotebook(false);
  EXPECT_TRUE(result.Log.isEmpty()) << result.Log.join("\n").toStdString();
  EXPECT_FALSE(f.Events.HasShown(kMsgRepaired));
}

TEST(Compact, CompactsAndReopensTheNotebookAtTheRememberedRow) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
  AddSections(f.Notebook.DataTable(), {{1, 1, 1, false}, {2, 1, 2, false}});
  // Puts the cursor on the second, last row before compacting, so the reopened table can be
  // checked for RecNo 2.
  f.Notebook.DataTable().Last();
  QString error;
  EXPECT_TRUE(f.Notebook.CompactNotebook(&error)) << error.toStdString();
  EXPECT_TRUE(f.Notebook.IsOpen());
  EXPECT_EQ(f.Notebook.DataTable().RecordCount(), 2);
  EXPECT_EQ(f.Notebook.DataTable().RecNo(), 2);
  EXPECT_TRUE(f.Notebook.ConfigTable().Active());
  EXPECT_TRUE(f.Notebook.AttachTable().Active());
  EXPECT_FALSE(f.Notebook.Maintenance());
  EXPECT_EQ(f.Events.BusyOn, f.Events.BusyOff);
}

// The mark is stored in the config row. The next opening reads it and enters read-only mode
// without the write-failed message, and toggling it off again is stored for the third opening.
TEST(ReadOnlyCommand, StoresTheMarkWhichTheNextOpeningObeysWithoutMessage) {
  TFaultFileSystem fs;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
    f.Notebook.ToggleReadOnlyCommand();
    EXPECT_TRUE(f.Notebook.ReadOnlyMode());
    EXPECT_FALSE(f.Events.HasShown(kMsgWriteFailed));
    f.Notebook.CloseNotebook();
  }
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
    EXPECT_TRUE(f.Notebook.ReadOnlyMode());
    EXPECT_FALSE(f.Events.HasShown(kMsgWriteFailed));
    EXPECT_TRUE(f.Notebook.ReadConfig().ReadOnly);
    f.Notebook.ToggleReadOnlyCommand();
    EXPECT_FALSE(f.Notebook.ReadOnlyMode());
    f.Notebook.CloseNotebook();
  }
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  EXPECT_FALSE(f.Notebook.ReadConfig().ReadOnly);
}

// The tag counter is the largest Tag after every opening, with or without the /ro start.
TEST(TagCounter, IsTheLargestTagAfterOpening) {
  // Tags are added out of order (7, 31, 5), so the counter must be the maximum, 31, not the last
  // value. The first fixture ends without CloseNotebook.
  TFaultFileSystem fs;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
    EXPECT_EQ(f.Notebook.TagCounter(), 0);
    AddSections(f.Notebook.DataTable(), {{1, 1, 7, false}, {2, 1, 31, false}, {3, 2, 5, false}});
  }
  // Runs the same check for a normal opening and for the /ro start.
  for (const bool readOnly : {false, true}) {
    TNotebookFixture f(&fs);
    f.Notebook.SetReadOnlyStart(readOnly);
    ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
    EXPECT_EQ(f.Notebook.ReadOnlyMode(), readOnly);
    EXPECT_EQ(f.Notebook.TagCounter(), 31) << readOnly;
    EXPECT_EQ(f.Notebook.NextTag(), 32);
  }
}

// The read-only start flag covers one opening only. After it, ReadOnlyStart() reads false, and a
// second OpenNotebook in the same fixture opens writable.
TEST(ReadOnlyStart, OpensReadOnlyWithoutMessageOnceAndClearsTheFlag) {
  TFaultFileSystem fs;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(kFile)));
  }
  TNotebookFixture f(&fs);
  f.Notebook.SetReadOnlyStart(true);
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
  EXPECT_TRUE(f.Notebook.ReadOnlyMode());
  EXPECT_FALSE(f.Events.HasShown(kMsgWriteFailed));
  EXPECT_FALSE(f.Notebook.ReadOnlyStart());
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(kFile)));
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
}

// A file deleted or moved away while open is noticed after the next write group: message 14,
// the notebook closed; a write error with the file in place gives read-only mode (message 10).
struct TLossCase {
  // Name becomes the suffix of the test's name through the generator in INSTANTIATE_TEST_SUITE_P.
  const char* Name;
  // Acts on the real file through std::filesystem after the notebook has created it.
  std::function<void(const std::string& path)> Act;
  // Whether the case must be reported as a lost file rather than a plain write error.
  bool Lost;
};

class LostFile : public ::testing::TestWithParam<TLossCase> {};

// Uses the default file system and a temporary folder, because each case moves or deletes the file
// on disk.
TEST_P(LostFile, IsToldApartFromAWriteError) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("open.vik");
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(path)));
  GetParam().Act(path);
  // Lost: the write group fails, message 14 is shown, the connection is dropped, the file name is
  // cleared and the caption falls back to the bare program name.
  if (GetParam().Lost) {
    EXPECT_FALSE(f.Notebook.AfterWriteGroup());
    EXPECT_TRUE(f.Events.HasShown(kMsgFileLost));
    EXPECT_FALSE(f.Notebook.Connected());
    EXPECT_TRUE(f.Notebook.FileName().isEmpty());
    EXPECT_EQ(f.Notebook.Caption(), QStringLiteral("Vesk Quillpad"));
  } else {
    // The file is still in place: the write group succeeds, a simulated write error switches to
    // read-only mode, and the lost-file check stays false.
    EXPECT_TRUE(f.Notebook.AfterWriteGroup());
    f.Notebook.HandleWriteError();
    EXPECT_TRUE(f.Notebook.ReadOnlyMode());
    EXPECT_TRUE(f.Events.HasShown(kMsgWriteFailed));
    EXPECT_TRUE(f.Notebook.Connected());
    EXPECT_FALSE(f.Notebook.CheckDatabaseLost());
    EXPECT_TRUE(f.Events.HasShown(kMsgCorruption));
  }
}

const TLossCase kLossCases[] = {
    {"Deleted", [](const std::string& path) { std::filesystem::remove(path); }, true},
    {"MovedAway", [](const std::string& path) { std::filesystem::rename(path, path + ".moved"); },
     true},
    {"ReplacedByAnotherFile",
     [](const std::string& path) {
       // A byte-identical copy at the same path is still expected to count as lost.
       std::filesystem::rename(path, path + ".old");
       std::filesystem::copy_file(path + ".old", path);
     },
     true},
    {"StillThere", [](const std::string&) {}, false},
};

INSTANTIATE_TEST_SUITE_P(Store, LostFile, ::testing::ValuesIn(kLossCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Three sections, no attachments or icons. Each label is checked in order, and each value too,
// except Last modified.
TEST(DatabaseLines, DescribeANewNotebook) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("lines.vik");
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(path)));
  AddSections(f.Notebook.DataTable(), {{1, 1, 1, false}, {2, 1, 2, false}, {3, 2, 3, false}});
  const auto lines = f.Notebook.DatabaseLines();
  ASSERT_EQ(lines.size(), 8u);
  // Measured on disk after creation and the section appends, so it matches the size the notebook
  // reports.
  const auto size = std::filesystem::file_size(path);
  const QString expected[] = {"3", "7", "0", "0", GroupedDigits(size), "", "1", "None"};
  const char* labels[] = {"Nodes:",    "Compression:",   "Attachments:",   "Icons:",
                          "Filesize:", "Last modified:", "Maximum users:", "Encryption:"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Label, QString::fromLatin1(labels[i]));
    if (!expected[i].isEmpty()) {
      EXPECT_EQ(lines[i].Value, expected[i]) << labels[i];
    }
  }
  EXPECT_NE(lines[5].Value, QStringLiteral("-"));
}

// Digits are grouped by three from the right with spaces, up to the largest 64-bit value.
TEST(DatabaseLines, FileSizeIsGroupedByThreeAtAnySize) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1 000"},
      {123456789, "123 456 789"},
      {1234567890, "1 234 567 890"},  // from 1 GB a nine-digit mask would cut the number
      {18446744073709551615ull, "18 446 744 073 709 551 615"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(GroupedDigits(value), QString(text));
}

}  // namespace
}  // namespace qp::test
