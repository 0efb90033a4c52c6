// Crash safety of a section save made through the components: the process "dies" at every write
// and every sync of the save in turn (edit, new name and caret position, post), unsynced writes
// are dropped or torn, and the notebook is opened again through the components: it opens
// without repair and holds the section either as before or as saved, every other row intact.
#include <gtest/gtest.h>

#include "interface/interface_fixture.h"
#include "support/fault_file_system.h"

namespace vdb::test {
namespace {

const char kBook[] = "/notes/book.vik";

std::unique_ptr<TVDBDatabase> OpenBook(TFaultFileSystem& fs) {
  auto db = std::make_unique<TVDBDatabase>();
  db->SetFileSystem(&fs);
  db->SetDatabaseName("crash");
  db->SetDatabaseFileName(kBook);
  db->SetSilentMode(true);
  // Nothing else competes for the locks: a failing lock call fails fast.
  db->SetFileWaits(2, 0, 0);
  return db;
}

std::unique_ptr<TVDBTable> Sections(TVDBDatabase& db) {
  auto t = std::make_unique<TVDBTable>();
  t->SetDatabase(&db);
  t->SetTableName("data");
  t->SetIndexName("Primary");
  t->Open();
  return t;
}

// Idx, Name and CP of every row in Idx order.
std::string Rows(TVDBTable& t) {
  std::string rows;
  for (t.First(); !t.Eof(); t.Next()) {
    rows += std::to_string(t.FieldByName("Idx").AsInteger()) + ":" +
            t.FieldByName("FName").AsString() + ":" +
            std::to_string(t.FieldByName("CP").AsInteger()) + ";";
  }
  return rows;
}

class SectionSaveCrashTest
    : public TInterfaceTest,
      public ::testing::WithParamInterface<std::tuple<TFaultKind, TCrashMode>> {};

TEST_P(SectionSaveCrashTest, EveryWriteAndSyncLeavesBeforeOrAfter) {
  const auto [kind, mode] = GetParam();
  TFaultFileSystem fs;
  std::string before, after;
  {
    auto db = OpenBook(fs);
    db->CreateDatabase();
    db->Open();
    CreateNotebookTables(*db);
    auto t = Sections(*db);
    db->StartTransaction();
    for (int i = 1; i <= 40; ++i) {
      t->Append();
      t->FieldByName("Idx").SetAsInteger(i);
      t->FieldByName("FName").SetAsString("Arial" + std::to_string(i));
      t->FieldByName("CP").SetAsInteger(i * 10);
      t->Post();
    }
    db->Commit();
    before = Rows(*t);
  }
  const std::vector<uint8_t> original = fs.Contents(kBook);
  int reached = 0;
  for (uint64_t n = 1;; ++n) {
    fs.SetContents(kBook, original);
    fs.ResetCounts();
    auto db = OpenBook(fs);
    db->Open();
    auto t = Sections(*db);
    ASSERT_TRUE(t->FindKey({TVDBVariant::Integer(bftSignedInt32, 17)}));
    fs.ResetCounts();
    fs.CrashAt(kind, n);
    bool failed = false;
    try {
      t->Edit();
      t->FieldByName("FName").SetAsString("Courier New");
      t->FieldByName("CP").SetAsInteger(4242);
      t->Post();
    } catch (const std::exception&) {
      failed = true;
    }
    const bool faulted = fs.FaultsRaised() > 0;
    if (!failed && !faulted) {
      after = Rows(*t);
      break;
    }
    ASSERT_TRUE(faulted) << "a failed save without a fault at " << n;
    ++reached;
    t.reset();
    db.reset();
    fs.SimulateCrash(mode, static_cast<uint32_t>(n));
    fs.CrashAt(kind, 0);
    auto reopened = OpenBook(fs);
    reopened->SetSilentMode(false);
    bool asked = false;
    reopened->OnNeedRepair = [&asked](TVDBDatabase&, bool&) { asked = true; };
    reopened->Open();
    EXPECT_FALSE(asked) << "needs repair after a crash at " << n;
    auto r = Sections(*reopened);
    const std::string rows = Rows(*r);
    std::string expectedAfter = before;
    expectedAfter.replace(expectedAfter.find("17:Arial17:170;"), 15, "17:Courier New:4242;");
    EXPECT_TRUE(rows == before || rows == expectedAfter) << "crash at " << n << ": " << rows;
  }
  EXPECT_GT(reached, 0);
  EXPECT_NE(after.find("17:Courier New:4242;"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SectionSaveCrashTest,
    ::testing::Values(std::make_tuple(TFaultKind::Write, TCrashMode::TornSectors),
                      std::make_tuple(TFaultKind::Sync, TCrashMode::DropUnsynced),
                      std::make_tuple(TFaultKind::Write, TCrashMode::GarbleSectors)));

}  // namespace
}  // namespace vdb::test
