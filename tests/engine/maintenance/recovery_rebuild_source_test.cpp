// The rebuild's source over a damaged file: every readable record comes out once, in page
// order, with the schema of its table; the records of a damaged page are logged, one line each.
#include "engine/maintenance/recovery_rebuild_source.h"

#include <gtest/gtest.h>

#include "engine/file/disk_page_manager.h"
#include "engine/table/field_manager.h"
#include "support/fault_file_system.h"
#include "support/notebook_file.h"

namespace vdb::test {
namespace {

TEST(RecoveryRebuildSource, YieldsEveryReadableRecordAndLogsTheRest) {
  const std::string name = "/nb/source.vik";
  TFaultFileSystem fs;
  TNotebookShape shape;
  shape.Sections = 60;
  CreateNotebookFile(&fs, name, shape);
  const auto original = ReadNotebookRows(&fs, name, "");
  const auto tables = NotebookTables(&fs, name, "");
  int32_t damaged = -1;
  // When several record pages of "data" match, the last one found is used; its rows are expected
  // to vanish.
  for (const auto& [page, info] : NotebookPages(&fs, name, ""))
    if (info.Type == format::ptTableRecord && info.Owner == tables.at("data").first) damaged = page;
  ASSERT_GT(damaged, 0);
  size_t lostRows = 0;
  for (const TNotebookRow& row : original.at("data")) lostRows += row.RecordPage == damaged;
  ASSERT_GT(lostRows, 0u);
  {
    // The page manager is opened read-only only to find the page's offset and size. It is closed
    // before the zeroed copy replaces the file.
    std::vector<uint8_t> bytes = fs.Contents(name);
    TVDBDiskPageManager pm(&fs);
    bool ro = true, repair = false, mu = false;
    pm.OpenDatabase(name, {}, ro, repair, false, mu);
    std::fill_n(bytes.begin() + pm.PageAddress(damaged), pm.PageSize(), uint8_t{0});
    pm.CloseDatabase();
    fs.SetContents(name, bytes);
  }

  TVDBRecoverySource recovery(&fs, name, "");
  TVDBRecoveryRebuildSource source(recovery);
  EXPECT_EQ(source.FileSize(), fs.Contents(name).size());
  std::string text;
  TVDBRebuildLog log(text);
  const std::vector<std::string> names = source.TableNames(log);
  EXPECT_EQ(text, "");
  EXPECT_EQ(names, (std::vector<std::string>{"data", "config", "attach", "icons"}));
  for (const std::string& table : names) {
    SCOPED_TRACE(table);
    text.clear();
    const auto t = source.OpenTable(table, log);
    ASSERT_GT(t->FieldDefs().Count(), 0);
    // The notebook's "config" table has no index, and each of the other three has one.
    EXPECT_EQ(t->IndexDefs().Count(), table == "config" ? 0 : 1);
    TVDBBaseFieldManager fields(t->FieldDefs(), table);
    std::multiset<std::string> seen;
    int64_t records = 0;
    for (TVDBRebuildRead r; (r = t->Next()) != TVDBRebuildRead::End;) {
      ASSERT_EQ(r, TVDBRebuildRead::Record);
      std::string plain;
      for (int i = 0; i < fields.FieldCount(); ++i) {
        // BLOB fields are left out of the row text; each one the source yields must be non-null.
        if (fields.Fields()[i].IsBlob()) {
          EXPECT_FALSE(t->BlobIsNull(i));
          continue;
        }
        const TVDBVariant v = fields.GetFieldValue(t->RecordImage(), i);
        // Builds the same "value|" text as TNotebookRow::Plain, with NULL for null values, so that
        // rows can be matched whatever order they come in.
        plain += (v.IsNull() ? std::string("NULL") : v.ToText()) + "|";
      }
      seen.insert(plain);
      ++records;
    }
    EXPECT_EQ(records, t->RecordCount());
    size_t expected = 0;
    for (const TNotebookRow& row : original.at(table)) {
      if (table == "data" && row.RecordPage == damaged) continue;
      ++expected;
      EXPECT_TRUE(seen.count(row.Plain)) << row.Plain;
    }
    EXPECT_EQ(static_cast<size_t>(records), expected);
    // The log is cleared for each table, so this counts only this table's skip lines: one per row
    // on the zeroed page for "data", and none for the others.
    size_t skipped = 0;
    for (size_t at = text.find("corrupted and skipped."); at != std::string::npos;
         at = text.find("corrupted and skipped.", at + 1))
      ++skipped;
    EXPECT_EQ(skipped, table == "data" ? lostRows : 0u);
  }
}

}  // namespace
}  // namespace vdb::test
