// Crash safety of table commits: insert, update, delete, create table, delete table and an index
// added over existing records. The process "dies" at every write and every sync of the
// operation in turn, the unsynced writes are dropped, torn or garbled, and the file is opened
// again: it must need no repair, pass the structure and table checks, and hold exactly the state
// before or the state after the operation.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/exception.h"
#include "engine/table/database_data.h"
#include "engine/table/table_check.h"
#include "support/fault_file_system.h"
#include "support/table_crash_loop.h"

namespace vdb::test {
namespace {

const char kName[] = "/db/tables-crash.vik";

using TDb = TCrashDb;

TVDBFieldDefs Fields() {
  TVDBFieldDefs fields;
  fields.Add(TVDBFieldDef("N", aftInteger));
  fields.Add(TVDBFieldDef("S", aftString, 30));
  return fields;
}

void Insert(TVDBDiskTableData& t, TVDBTableCursor& c, int n) {
  t.InitRecordForInsert(c);
  t.Fields().SetFieldValue(c.RecordBuffer.data(), 0, TVDBVariant::Integer(bftSignedInt32, n));
  t.Fields().SetFieldValue(c.RecordBuffer.data(), 1,
                           TVDBVariant::Ansi("text " + std::to_string(n * 7919 % 1000)));
  t.InsertRecord(c);
}

// Every table with its counters, its records in natural order and its index orders.
std::string Snapshot(TDb& db) {
  std::string state;
  for (const std::string& name : db.Data->TableNames()) {
    TVDBTableCursor c;
    c.TableName = name;
    TVDBDiskTableData& t = db.Data->OpenTable(c);
    state +=
        name + FormatText(" %lld/%d:", static_cast<long long>(t.RecordCount()), t.TableState());
    for (int i = -1; i < t.Indexes().Count(); ++i) {
      c.CurrentIndexID = i < 0 ? -1 : t.Indexes().Def(i).ObjectID;
      c.AtBOF = true;
      c.AtEOF = false;
      state += "\n ";
      while (t.GetRecordBuffer(c, grmNext) == grrOK)
        state += " " +
                 std::to_string(t.Fields().GetFieldValue(c.RecordBuffer.data(), 0).AsInt64()) +
                 "=" + t.Fields().GetFieldValue(c.RecordBuffer.data(), 1).ToText();
    }
    state += "\n";
    db.Data->CloseTable(c);
  }
  return state;
}

struct TScenario {
  const char* Name;
  std::function<void(TDb&)> Operation;  // changes and commits
};

TVDBDiskTableData& OpenT(TDb& db, TVDBTableCursor& c) {
  c.TableName = "T";
  return db.Data->OpenTable(c);
}

const std::vector<TScenario>& Scenarios() {
  static const std::vector<TScenario> scenarios = {
      {"insert",
       [](TDb& db) {
         TVDBTableCursor c;
         Insert(OpenT(db, c), c, 5000);
       }},
      {"update",
       [](TDb& db) {
         TVDBTableCursor c;
         TVDBDiskTableData& t = OpenT(db, c);
         t.SetRecNo(c, 150);
         t.Fields().SetFieldValue(c.RecordBuffer.data(), 0,
                                  TVDBVariant::Integer(bftSignedInt32, -1));
         t.UpdateRecord(c);
       }},
      {"delete",
       [](TDb& db) {
         TVDBTableCursor c;
         TVDBDiskTableData& t = OpenT(db, c);
         t.SetRecNo(c, 150);
         t.DeleteRecord(c);
       }},
      {"create table",
       [](TDb& db) {
         TVDBTableCursor c;
         c.TableName = "U";
         TVDBIndexDefs indexes;
         indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "N", ixPrimary));
         db.Data->CreateTable(c, Fields(), indexes);
       }},
      {"delete table", [](TDb& db) { db.Data->DeleteTable("T"); }},
      {"index over existing records",
       [](TDb& db) {
         TVDBTableCursor c;
         OpenT(db, c).AddIndex(TVDBIndexDef::FromHostOptions("ByS", "S", 0), c);
       }},
  };
  return scenarios;
}

// The starting file: table "T" with 300 records on several pages and an index on N, and a
// small table "V".
std::vector<uint8_t> Pristine() {
  TFaultFileSystem fs;
  {
    TDb db(fs, kName);
    db.Db.Create();
    db.Data = std::make_unique<TVDBDiskDatabaseData>(*db.Db.Pm, *db.Db.Structure);
    TVDBTableCursor c;
    c.TableName = "T";
    TVDBIndexDefs indexes;
    indexes.Add(TVDBIndexDef::FromHostOptions("ByN", "N", 0));
    db.Data->CreateTable(c, Fields(), indexes);
    TVDBDiskTableData& t = db.Data->OpenTable(c);
    c.BatchUpdate = true;
    for (int i = 0; i < 300; ++i) Insert(t, c, i);
    t.ApplyChanges(1, false);
    db.Data->CloseTable(c);
    TVDBTableCursor v;
    v.TableName = "V";
    db.Data->CreateTable(v, Fields());
  }
  return fs.Contents(kName);
}

class TableCommitCrash : public ::testing::TestWithParam<int> {};

TEST_P(TableCommitCrash, EveryWriteAndSync) {
  const TScenario& scenario = Scenarios()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(scenario.Name);
  static const std::vector<uint8_t> pristine = Pristine();
  std::string before;
  std::string after;
  {
    TFaultFileSystem fs;
    fs.SetContents(kName, pristine);
    TDb db(fs, kName);
    db.Open();
    before = Snapshot(db);
    scenario.Operation(db);
    db.Open();
    after = Snapshot(db);
    ASSERT_NE(before, after);
  }
  const int crashes = CrashAtEveryWriteAndSync(kName, pristine, scenario.Operation, [&](TDb& db) {
    TVDBCheckReport report = CheckDatabaseStructure(*db.Db.Pm);
    CheckTables(*db.Db.Pm, report);
    for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
    const std::string state = Snapshot(db);
    EXPECT_TRUE(state == before || state == after) << "a mix of both states:\n" << state;
  });
  EXPECT_GT(crashes, 10);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TableCommitCrash, ::testing::Range(0, 6));

}  // namespace
}  // namespace vdb::test
