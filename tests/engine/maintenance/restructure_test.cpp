// RestructureTable: records kept with fields matched by object id then by name, progress, the
// failures that leave the table as it was, and a crash at every write and sync: the reopened
// file holds the table with its former or its new definitions, and every record.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "maintenance/table_ops_fixture.h"
#include "support/crash_points.h"

namespace vdb::test {
namespace {

constexpr int kRows = 35;
const std::vector<std::string> kFormerFields = {"Idx", "Name", "Data", "Note"};
const std::vector<std::string> kNewFields = {"Idx", "Name", "Data", "Remark", "Extra"};

// The notebook's kind of restructure: other compression for Data, Note renamed to Remark (its
// values follow by object id), a new field Extra.
void EditDefinitions(TVDBTable& t) {
  TVDBAdvFieldDefs& defs = t.RestructureFieldDefs();
  defs.Find("Data")->BLOBCompressionAlgorithm = 1;
  defs.Find("Data")->BLOBCompressionMode = 9;
  defs.Find("Note")->Name = "Remark";
  defs.Add("Extra", aftInteger);
}

// Rows of the former table as the new definitions show them.
std::vector<std::string> AsNewRows(const std::vector<std::string>& former) {
  std::vector<std::string> rows;
  for (const std::string& row : former) rows.push_back(row + "NULL|");
  return rows;
}

class RestructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = MaintDatabase(Fs, "setup");
    db->CreateDatabase();
    db->Open();
    CreateMaintTable(*db, "data", kRows);
    CreateMaintTable(*db, "other", 5, 1000);
    Former = MaintRows(*db, "data", kFormerFields);
    Other = MaintRows(*db, "other", kFormerFields);
    db->Close();
  }

  // The table has its former definitions and rows, and nothing else changed.
  void ExpectFormer(TVDBDatabase& db) {
    std::vector<std::string> tables;
    db.GetTablesList(tables);
    EXPECT_EQ(tables, (std::vector<std::string>{"data", "other"}));
    EXPECT_EQ(MaintFieldNames(db, "data"), kFormerFields);
    EXPECT_EQ(MaintRows(db, "data", kFormerFields), Former);
    EXPECT_EQ(MaintRows(db, "other", kFormerFields), Other);
  }

  TFaultFileSystem Fs;
  std::vector<std::string> Former;
  std::vector<std::string> Other;
};

TEST_F(RestructureTest, KeepsRecordsMatchingFieldsByObjectIdThenName) {
  auto db = MaintDatabase(Fs, "book");
  db->Open();
  auto t = MaintTable(*db, "data");
  EditDefinitions(*t);
  std::vector<double> progress;
  t->OnRestructureProgress = [&](TVDBTable&, double percent, bool&) {
    progress.push_back(percent);
  };
  std::string log;
  ASSERT_TRUE(t->RestructureTable(log)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(MaintFieldNames(*db, "data"), kNewFields);
  EXPECT_EQ(MaintRows(*db, "data", kNewFields), AsNewRows(Former));
  std::vector<std::string> tables;
  db->GetTablesList(tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"other", "data"}));
  t->Open();
  EXPECT_EQ(t->FieldByName("Data").BLOBCompressionAlgorithm(), 1);
  EXPECT_EQ(t->FieldByName("Data").BLOBCompressionMode(), 9);
  t->Close();
  // Records 1 and 31 and the end: 0..99.
  EXPECT_EQ(progress, (std::vector<double>{0, 85, 99}));  // (31 - 1) * 99 / 35 = 84.9

  // A field the list does not carry by id is matched by name; a field of no match stays NULL.
  TVDBAdvFieldDefs& defs = t->RestructureFieldDefs();
  defs.Clear();
  defs.Add("Remark", aftString, 20);
  defs.Add("Idx", aftInteger);
  defs.Add("Fresh", aftString, 5);
  t->RestructureIndexDefs().Clear();
  ASSERT_TRUE(t->RestructureTable());
  std::vector<std::string> expected;
  for (const std::string& row : Former) {
    // Idx|Name|Data|Note| -> Remark|Idx|Fresh|
    std::vector<std::string> parts;
    for (size_t at = 0; at < row.size();) {
      const size_t bar = row.find('|', at);
      parts.push_back(row.substr(at, bar - at));
      at = bar + 1;
    }
    expected.push_back(parts[3] + "|" + parts[0] + "|NULL|");
  }
  // Natural order may differ from the former one; compare as sets.
  std::vector<std::string> rows = MaintRows(*db, "data", {"Remark", "Idx", "Fresh"});
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

TEST_F(RestructureTest, FailureLeavesTheTableAsItWas) {
  struct Case {
    const char* name;
    std::function<void(TVDBTable&)> edit;
    bool cancel;
    const char* logStart;
  };
  const Case cases[] = {
      {"creation refused: a text field without a size",
       [](TVDBTable& t) { t.RestructureFieldDefs().Add("Broken", aftString, 0); }, false,
       "Error restructuring table. Cannot create table due to error: "},
      {"records refused: a field made required holds NULLs",
       [](TVDBTable& t) { t.RestructureFieldDefs().Find("Note")->Required = true; }, false,
       "Error restructuring table. Cannot copy records due to error: "},
      {"records refused: a unique index over repeated values",
       [](TVDBTable& t) { t.RestructureIndexDefs().Add("ByName", "Name", ixUnique); }, false,
       "Error restructuring table. Cannot copy records due to error: "},
      {"stopped by the progress handler", [](TVDBTable& t) { EditDefinitions(t); }, true,
       "Error restructuring table. Cannot copy records due to error: Terminated by User."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = MaintDatabase(Fs, "book");
    db->Open();
    auto t = MaintTable(*db, "data");
    c.edit(*t);
    int calls = 0;
    t->OnRestructureProgress = [&](TVDBTable&, double, bool& go) {
      if (c.cancel && ++calls == 2) go = false;
    };
    std::string log = "earlier line\r\n";
    EXPECT_FALSE(t->RestructureTable(log));
    ASSERT_EQ(log.rfind("earlier line\r\n", 0), 0u) << "the log accumulates";
    EXPECT_EQ(log.find(c.logStart), 14u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    ExpectFormer(*db);
    db->Close();
    // Nothing is left for the next open to put back either.
    db->Open();
    ExpectFormer(*db);
  }
}

TEST_F(RestructureTest, RefusedInsideATransactionAndOnAnOpenTable) {
  auto db = MaintDatabase(Fs, "book");
  db->Open();
  auto t = MaintTable(*db, "data");
  EditDefinitions(*t);
  db->StartTransaction();
  try {
    t->RestructureTable();
    ADD_FAILURE() << "restructured inside a transaction";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), errors::kRestructureInTransaction);
    EXPECT_EQ(e.Text(), "Cannot perform 'RestructureTable' operation on a database in transaction");
  }
  db->Rollback();
  t->Open();
  EXPECT_ANY_THROW(t->RestructureTable());
  t->Close();
  ExpectFormer(*db);
}

TEST_F(RestructureTest, CrashAtEveryWriteAndSyncLeavesFormerOrNewWithAllRecords) {
  const std::vector<uint8_t> original = Fs.Contents(kMaintBook);
  // The small table "other" is restructured; "data" must stay as it was.
  const std::vector<std::string> newRows = AsNewRows(Other);
  int sawFormer = 0;
  int sawNew = 0;
  const int crashes = ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
    TFaultFileSystem fs;
    fs.SetContents(kMaintBook, original);
    bool returned = false;
    {
      auto db = MaintDatabase(fs, "crash");
      db->Open();
      auto t = MaintTable(*db, "other");
      EditDefinitions(*t);
      fs.ResetCounts();
      fs.CrashAt(kind, n);
      try {
        returned = t->RestructureTable();
      } catch (const std::exception&) {
      }
    }
    const bool completed = !fs.Crashed();
    if (completed) EXPECT_TRUE(returned);
    // Past the last call: power fails right after the restructure returned.
    fs.SimulateCrash(mode, CrashSeed(n, mode));
    auto db = MaintDatabase(fs, "reopened");
    db->SetSilentMode(false);
    bool asked = false;
    db->OnNeedRepair = [&asked](TVDBDatabase&, bool&) { asked = true; };
    try {
      db->Open();
      EXPECT_FALSE(asked) << "needs repair";
      std::vector<std::string> tables;
      db->GetTablesList(tables);
      std::sort(tables.begin(), tables.end());
      EXPECT_EQ(tables, (std::vector<std::string>{"data", "other"}));
      const std::vector<std::string> fields = MaintFieldNames(*db, "other");
      if (fields == kNewFields) {
        ++sawNew;
        EXPECT_EQ(MaintRows(*db, "other", kNewFields), newRows);
      } else {
        ++sawFormer;
        EXPECT_FALSE(completed && returned) << "a finished restructure was undone";
        EXPECT_EQ(fields, kFormerFields);
        EXPECT_EQ(MaintRows(*db, "other", kFormerFields), Other);
      }
      EXPECT_EQ(MaintRows(*db, "data", kFormerFields), Former);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return completed ? TCrashAttempt::Completed : TCrashAttempt::Crashed;
  });
  EXPECT_GT(crashes, 30);
  EXPECT_GT(sawFormer, 0);
  EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace vdb::test
