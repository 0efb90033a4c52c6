// A record the new file refuses (here: a key its primary index already holds) is named in the
// log and only it is missing: the batch it came in, the batches before and after keep every
// other record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/maintenance/rebuild.h"
#include "engine/table/database_data.h"
#include "engine/table/field_manager.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb::test {
namespace {

const std::string kTarget = "/db/rebuilt.vik";

// One table "T" (N integer with a primary index, S text) whose records are the given keys.
class TKeyTable : public TVDBRebuildTable {
 public:
  // Turns each key into one record image: field 0 holds the key as a signed 32-bit integer and
  // field 1 holds "key " plus the key. Duplicate keys stay as separate images, so the rebuild
  // meets them in the order given and the primary index "ByN" has to refuse the repeats.
  explicit TKeyTable(const std::vector<int>& keys) {
    TVDBFieldDefs fields;
    fields.Add(TVDBFieldDef("N", aftInteger, 0));
    fields.Add(TVDBFieldDef("S", aftString, 20));
    FManager = std::make_unique<TVDBBaseFieldManager>(fields, "T");
    FFields = FManager->Fields();
    FIndexes.Add(TVDBIndexDef::FromHostOptions("ByN", "N", ixPrimary, "", ""));
    for (int key : keys) {
      std::vector<uint8_t> image(static_cast<size_t>(FManager->RecordBufferSize()));
      FManager->SetFieldValue(image.data(), 0, TVDBVariant::Integer(bftSignedInt32, key));
      FManager->SetFieldValue(image.data(), 1, TVDBVariant::Ansi("key " + std::to_string(key)));
      FImages.push_back(std::move(image));
    }
  }
  const TVDBFieldDefs& FieldDefs() override { return FFields; }
  const TVDBIndexDefs& IndexDefs() override { return FIndexes; }
  const TVDBConstraintDefs& ConstraintDefs() override { return FConstraints; }
  int64_t RecordCount() override { return static_cast<int64_t>(FImages.size()); }
  // FNext walks the images once and FCurrent remembers the one just returned, which RecordImage
  // then hands out. End comes after the last image, and every later call also returns End.
  TVDBRebuildRead Next() override {
    if (FNext == FImages.size()) return TVDBRebuildRead::End;
    FCurrent = FNext++;
    return TVDBRebuildRead::Record;
  }
  const uint8_t* RecordImage() override { return FImages[FCurrent].data(); }
  // The table has no BLOB fields, so every BLOB reads as null and any call to CopyBlob fails the
  // test.
  bool BlobIsNull(int) override { return true; }
  void CopyBlob(int, TVDBTableCursor&, int) override { FAIL() << "no BLOB fields"; }

 private:
  std::unique_ptr<TVDBBaseFieldManager> FManager;
  TVDBFieldDefs FFields;
  TVDBIndexDefs FIndexes;
  TVDBConstraintDefs FConstraints;
  std::vector<std::vector<uint8_t>> FImages;
  size_t FNext = 0;
  size_t FCurrent = 0;
};

// Serves the single table "T". Each OpenTable builds a fresh TKeyTable from the same keys, so
// every opening reads from the first record again.
class TKeySource : public TVDBRebuildSource {
 public:
  explicit TKeySource(std::vector<int> keys) : FKeys(std::move(keys)) {}
  std::vector<std::string> TableNames(TVDBRebuildLog&) override { return {"T"}; }
  std::unique_ptr<TVDBRebuildTable> OpenTable(const std::string&, TVDBRebuildLog&) override {
    return std::make_unique<TKeyTable>(FKeys);
  }
  uint64_t FileSize() override { return 0; }

 private:
  std::vector<int> FKeys;
};

// Reads the rebuilt file back directly through the table data layer, bypassing the rebuild. It
// returns field 0 of each stored record in the order that repeated grmNext calls visit them.
std::vector<int64_t> KeysIn(TFaultFileSystem& fs) {
  TTestDatabase db(&fs, kTarget);
  EXPECT_FALSE(db.Open());
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  TVDBTableCursor c;
  c.TableName = "T";
  c.SessionID = 1;
  TVDBDiskTableData& table = data.OpenTable(c);
  std::vector<int64_t> keys;
  // Starting at BOF makes the first grmNext land on the first record.
  c.AtBOF = true;
  c.AtEOF = false;
  while (table.GetRecordBuffer(c, grmNext) == grrOK)
    keys.push_back(table.Fields().GetFieldValue(c.RecordBuffer.data(), 0).AsInt64());
  data.CloseTable(c);
  return keys;
}

struct TRefusalCase {
  const char* Name;
  std::vector<int> Keys;
  // The keys the new file holds, in order.
  std::vector<int64_t> Stored;
  // The record numbers the log names as not imported.
  std::vector<int> Refused;
};

class RebuildRefusalTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(RebuildRefusalTest, ARefusedRecordLosesNothingElse) {
  const TRefusalCase& c = GetParam();
  TFaultFileSystem fs;
  TKeySource source(c.Keys);
  TVDBRebuildOptions options;
  options.FileSystem = &fs;
  options.TargetFileName = kTarget;
  // IgnoreErrors lets the rebuild succeed despite refused records. BatchRecords = 4 splits the
  // input into records 1-4, 5-8 and 9 onward.
  options.IgnoreErrors = true;
  options.BatchRecords = 4;
  std::string text;
  TVDBRebuildLog log(text);
  ASSERT_TRUE(RebuildDatabase(source, options, log));
  EXPECT_EQ(KeysIn(fs), c.Stored);
  std::string expected;
  for (int n : c.Refused)
    expected += "Error copying table \"T\". Record #" + std::to_string(n) +
                " was not imported due to error: ";
  std::string named;
  // Keeps each log entry only up to "due to error: " and drops the engine's error text up to CR
  // LF. The comparison then checks only which record numbers were named and in what order.
  for (size_t at = 0; (at = text.find("Error copying table", at)) != std::string::npos;) {
    const size_t end = text.find("due to error: ", at) + 14;
    named += text.substr(at, end - at);
    at = text.find("\r\n", end);
    ASSERT_NE(at, std::string::npos) << "every line ends with CR LF";
  }
  EXPECT_EQ(named, expected) << text;
}

// Record numbers count from 1 and the batches hold four records each. In
// "InsideABatchAfterACommittedOne", record 6 (key 3) sits in the second batch (5, 3, 7, 8) and
// repeats a key the first batch committed. In "TwoInOneBatch", records 6 and 7 repeat keys 5 and 1
// within one batch.
const TRefusalCase kRefusals[] = {
    {"AtTheEndOfABatch", {1, 2, 3, 2, 5, 6}, {1, 2, 3, 5, 6}, {4}},
    {"InsideABatchAfterACommittedOne", {1, 2, 3, 4, 5, 3, 7, 8, 9}, {1, 2, 3, 4, 5, 7, 8, 9}, {6}},
    {"TwoInOneBatch", {1, 2, 3, 4, 5, 5, 1, 8}, {1, 2, 3, 4, 5, 8}, {6, 7}},
    {"FirstOfABatch", {1, 2, 3, 4, 4, 6}, {1, 2, 3, 4, 6}, {5}},
    {"InTwoBatches", {1, 2, 3, 2, 5, 6, 5}, {1, 2, 3, 5, 6}, {4, 7}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RebuildRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb::test
