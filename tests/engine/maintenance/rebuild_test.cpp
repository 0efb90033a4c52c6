// Compaction and the rebuild behind it, on an in-memory file system: records and BLOB values
// survive, the file shrinks, the events come in order with each table's progress start, a
// cancel or a refusal leaves the file's bytes as they were and no ".tmp" behind.
#include "engine/maintenance/rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/native_errors.h"
#include "engine/file/commit_journal.h"
#include "maintenance/maintenance_fixture.h"

namespace vdb::test {
namespace {

const char kBook[] = "/notes/book.vik";

class RebuildTest : public TMaintenanceTest {
 protected:
  void SetUp() override {
    Db = BookComponent(&Fs, kBook);
    MakeBook(*Db, 60);
    Before = DumpClosed(*Db);
    Bytes = Fs.Contents(kBook);
  }

  // The file as it was before the test's operation, and no temporary file beside it.
  void ExpectUnchanged() {
    EXPECT_EQ(Fs.Contents(kBook), Bytes);
    EXPECT_FALSE(Fs.FileExists(RebuildTemporaryName(kBook)));
    EXPECT_FALSE(Fs.FileExists(TVDBCommitJournal::JournalName(RebuildTemporaryName(kBook))));
  }

  TFaultFileSystem Fs;
  std::unique_ptr<TVDBDatabase> Db;
  std::string Before;
  std::vector<uint8_t> Bytes;
};

TEST_F(RebuildTest, CompactKeepsEveryValueAndGivesBackFreePages) {
  ASSERT_TRUE(Db->CompactDatabase());
  EXPECT_LT(Fs.Contents(kBook).size(), Bytes.size());
  EXPECT_FALSE(Fs.FileExists(RebuildTemporaryName(kBook)));
  EXPECT_EQ(DumpClosed(*Db), Before);
  // A second compaction has nothing left to give back.
  const size_t compacted = Fs.Contents(kBook).size();
  ASSERT_TRUE(Db->CompactDatabase());
  EXPECT_EQ(Fs.Contents(kBook).size(), compacted);
}

TEST_F(RebuildTest, CompactToAnotherFileLeavesTheOriginal) {
  ASSERT_TRUE(Db->CompactDatabase("/notes/copy.vik"));
  ExpectUnchanged();
  auto copy = BookComponent(&Fs, "/notes/copy.vik");
  EXPECT_EQ(DumpClosed(*copy), Before);
}

TEST_F(RebuildTest, EventsComeInOrderWithEachTablesProgressStart) {
  std::vector<std::string> events;
  std::vector<double> percents;
  Db->BeforeCompact = [&](TVDBDatabase&) { events.push_back("before"); };
  Db->AfterCompact = [&](TVDBDatabase&) { events.push_back("after"); };
  Db->OnCompactProgress = [&](TVDBDatabase&, double percent, bool& goOn) {
    if (percents.empty() || percents.back() != percent) percents.push_back(percent);
    EXPECT_TRUE(goOn);
    if (events.back() != "progress") events.push_back("progress");
  };
  ASSERT_TRUE(Db->CompactDatabase());
  EXPECT_EQ(events, (std::vector<std::string>{"before", "progress", "after"}));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
  // Four tables: each starts at i * 100 / 4, and the table of 48 sections reports within.
  for (const double start : {0.0, 25.0, 50.0, 75.0})
    EXPECT_NE(std::find(percents.begin(), percents.end(), start), percents.end()) << start;
  EXPECT_GT(percents.size(), 5u);
}

TEST_F(RebuildTest, CancelLeavesTheFileAsItWas) {
  bool after = false;
  Db->OnCompactProgress = [](TVDBDatabase&, double percent, bool& goOn) {
    if (percent >= 30) goOn = false;
  };
  Db->AfterCompact = [&](TVDBDatabase&) { after = true; };
  const std::string message = MessageOf([&] { Db->CompactDatabase(); });
  EXPECT_NE(message.find("Operation CompactDatabase failed: Terminated by User."),
            std::string::npos)
      << message;
  EXPECT_EQ(NativeErrorOf([&] { Db->CompactDatabase(); }), errors::kOperationFailed);
  EXPECT_TRUE(after);
  ExpectUnchanged();
  EXPECT_FALSE(Db->Connected());
  EXPECT_FALSE(Db->Exclusive());
}

TEST_F(RebuildTest, TooLittleFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  Fs.SetFreeSpace(static_cast<int64_t>(Bytes.size()) - 1);
  bool after = false;
  Db->AfterCompact = [&](TVDBDatabase&) { after = true; };
  EXPECT_EQ(NativeErrorOf([&] { Db->CompactDatabase(); }), errors::kNotEnoughFreeSpace);
  EXPECT_NE(MessageOf([&] { Db->CompactDatabase(); })
                .find("There is not enough free space on drive to perform required operation "
                      "with the database file."),
            std::string::npos);
  EXPECT_TRUE(after);
  ExpectUnchanged();
  Fs.SetFreeSpace(static_cast<int64_t>(Bytes.size()));
  EXPECT_TRUE(Db->CompactDatabase());
}

TEST_F(RebuildTest, AJournalBesideTheFileStopsTheRename) {
  // A journal that appears beside the file while it is rebuilt belongs to the old file: the
  // new file must not take the name, or its next open would apply that journal to it.
  const std::string journal = TVDBCommitJournal::JournalName(kBook);
  Db->OnCompactProgress = [&](TVDBDatabase&, double percent, bool&) {
    if (percent == 100) Fs.SetContents(journal, std::vector<uint8_t>(512, 0));
  };
  EXPECT_EQ(NativeErrorOf([&] { Db->CompactDatabase(); }), errors::kRebuildJournalBesideTarget);
  EXPECT_TRUE(Fs.FileExists(journal));
  ExpectUnchanged();
}

TEST_F(RebuildTest, AStaleTemporaryFileIsReplaced) {
  const std::string temporary = RebuildTemporaryName(kBook);
  Fs.SetContents(temporary, std::vector<uint8_t>(3000, 0x5a));
  Fs.SetContents(TVDBCommitJournal::JournalName(temporary), std::vector<uint8_t>(700, 0x11));
  ASSERT_TRUE(Db->CompactDatabase());
  EXPECT_FALSE(Fs.FileExists(temporary));
  EXPECT_FALSE(Fs.FileExists(TVDBCommitJournal::JournalName(temporary)));
  EXPECT_EQ(DumpClosed(*Db), Before);
}

TEST_F(RebuildTest, SettingsChangeTakesTheNewGeometryAndRefusesNoSlots) {
  std::string log = "old text";
  EXPECT_EQ(NativeErrorOf([&] { Db->ChangeDatabaseSettings(log, false, 0, 8, 4096, craNone, ""); }),
            errors::kMaxConnectionsNotPositive);
  EXPECT_NE(MessageOf([&] {
              Db->ChangeDatabaseSettings(log, false, 0, 8, 4096, craNone, "");
            }).find("MaxConnections value must be positive ( >= 0)"),
            std::string::npos);
  ExpectUnchanged();
  ASSERT_TRUE(Db->ChangeDatabaseSettings(log, false, 20, 16, 8192, craTwofish_256, "secret"));
  EXPECT_EQ(log, "");
  EXPECT_EQ(Db->Password(), "secret");
  EXPECT_EQ(Db->CryptoAlgorithm(), craTwofish_256);
  EXPECT_EQ(DumpClosed(*Db), Before);
  Db->Open();
  EXPECT_EQ(Db->PageSize(), 8192);
  EXPECT_EQ(Db->PageCountInExtent(), 16);
  EXPECT_EQ(Db->MaxConnections(), 20);
  Db->Close();
}

TEST_F(RebuildTest, AFileOpenElsewhereInTheProgramIsRefused) {
  Db->Open();
  EXPECT_NE(NativeErrorOf([&] { Db->CompactDatabase(); }), 0);
  Db->Close();
  // A second component would share the connection and write on into the replaced file.
  auto other = BookComponent(&Fs, kBook);
  other->SetDatabaseName("other");
  other->Open();
  Bytes = Fs.Contents(kBook);
  EXPECT_EQ(NativeErrorOf([&] { Db->CompactDatabase(); }), errors::kRebuildFileInUse);
  bool changed = true;
  EXPECT_EQ(NativeErrorOf([&] { Db->ChangePassword("x", changed); }), errors::kRebuildFileInUse);
  EXPECT_FALSE(changed);
  ExpectUnchanged();
  other->Close();
}

}  // namespace
}  // namespace vdb::test
