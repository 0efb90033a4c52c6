// Crash safety of BLOB updates: small to small, small to large, large to large with page lists
// over several pages, and large to empty. The process "dies" at every write and every sync of
// the update in turn, the unsynced writes are dropped, torn or garbled, and the file is opened
// again: it must need no repair, pass the structure, table and BLOB checks, and hold exactly the
// values before or after the update.
#include <gtest/gtest.h>

#include <functional>

#include "blob/blob_fixture.h"
#include "engine/blob/large_blob.h"
#include "engine/table/database_data.h"
#include "engine/table/table_check.h"
#include "support/fault_file_system.h"
#include "support/table_crash_loop.h"

namespace vdb::test {
namespace {

const char kName[] = "/db/blob-crash.vik";
// Small pages: a value of a few dozen pages has a page list longer than one page.
constexpr uint16_t kPageSize = 256;

using TDb = TCrashDb;

// Record n's values: before and after the update.
std::vector<uint8_t> Before(int n) {
  const size_t sizes[] = {100, 150, 12000, 2000};
  return RandomBytes(sizes[n - 1], static_cast<uint32_t>(n));
}

std::string Snapshot(TDb& db) {
  TVDBTableCursor c;
  c.TableName = "T";
  TVDBDiskTableData& t = db.Data->OpenTable(c);
  std::string state;
  c.AtBOF = true;
  while (t.GetRecordBuffer(c, grmNext) == grrOK) {
    const std::vector<uint8_t> v = ReadValue(c);
    state += std::to_string(t.Fields().GetFieldValue(c.RecordBuffer.data(), 0).AsInt64()) + ":" +
             std::to_string(v.size()) + "/" +
             std::to_string(std::hash<std::string>()(std::string(v.begin(), v.end()))) + " ";
  }
  db.Data->CloseTable(c);
  return state;
}

void Update(TDb& db, int recNo, const std::vector<uint8_t>& value) {
  TVDBTableCursor c;
  c.TableName = "T";
  TVDBDiskTableData& t = db.Data->OpenTable(c);
  ASSERT_TRUE(t.SetRecNo(c, recNo));
  WriteValue(c, value);
  t.UpdateRecord(c);
  db.Data->CloseTable(c);
}

struct TScenario {
  const char* Name;
  int RecNo;
  std::vector<uint8_t> NewValue;
};

const std::vector<TScenario>& Scenarios() {
  static const std::vector<TScenario> scenarios = {
      {"small to small", 1, RandomBytes(120, 21)},
      {"small to large", 2, RandomBytes(3000, 22)},
      {"large to large, lists over several pages", 3, RandomBytes(12500, 23)},
      {"large to empty", 4, {}},
  };
  return scenarios;
}

std::vector<uint8_t> Pristine() {
  TFaultFileSystem fs;
  {
    TDb db(fs, kName);
    db.Db.Create({}, 1, kPageSize);
    db.Data = std::make_unique<TVDBDiskDatabaseData>(*db.Db.Pm, *db.Db.Structure);
    TVDBTableCursor c;
    c.TableName = "T";
    db.Data->CreateTable(c, BlobFields(acaNone, 0, 102400));
    db.Data->OpenTable(c);
    for (int n = 1; n <= 4; ++n) InsertWithValue(c, n, Before(n));
    db.Data->CloseTable(c);
  }
  return fs.Contents(kName);
}

class BlobUpdateCrash : public ::testing::TestWithParam<int> {};

TEST_P(BlobUpdateCrash, EveryWriteAndSync) {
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
    Update(db, scenario.RecNo, scenario.NewValue);
    db.Open();
    after = Snapshot(db);
    ASSERT_NE(before, after);
    // Both values of the large-to-large update have page lists longer than a page.
    TVDBTableCursor c;
    c.TableName = "T";
    TVDBDiskTableData& t = db.Data->OpenTable(c);
    t.SetRecNo(c, 3);
    const TVDBLargeBlobLayout layout =
        ReadLargeBlobLayout(t.Blobs().Pages(), 1, BlobIDOf(c).PageNo, false);
    EXPECT_GT(layout.Header.PageCount * 4, db.Db.Pm->PageDataSize());
    db.Data->CloseTable(c);
  }
  const int crashes = CrashAtEveryWriteAndSync(
      kName, pristine, [&](TDb& db) { Update(db, scenario.RecNo, scenario.NewValue); },
      [&](TDb& db) {
        TVDBCheckReport report = CheckDatabaseStructure(*db.Db.Pm);
        CheckTables(*db.Db.Pm, report);
        for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
        const std::string state = Snapshot(db);
        EXPECT_TRUE(state == before || state == after) << "a mix of both states:\n" << state;
      });
  EXPECT_GT(crashes, 10);
}

INSTANTIATE_TEST_SUITE_P(Updates, BlobUpdateCrash, ::testing::Range(0, 4));

}  // namespace
}  // namespace vdb::test
