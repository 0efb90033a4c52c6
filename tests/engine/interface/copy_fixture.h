// Files for the copy statement tests on the in-memory fault-injecting file system: an encrypted
// source notebook with a "Sections" table (every kind of value the notebook stores, NULLs, a
// default, an auto-increment field, a BLOB field with compression settings, an index) and a
// fresh target database; rows read back as text for comparison.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface/query.h"
#include "engine/table/database_data.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb::test {

// A path and a password with single quotes (doubled in the text form).
inline const char kCopySourceName[] = "/db/Ann's \"notes\" 'old'.vik";
inline const char kCopyPassword[] = "pa'ss''word";
inline const char kCopyTargetName[] = "/db/backup.vik";
inline constexpr int kCopySourceRows = 300;

// Idx runs from -100 to 199; Owner is NULL for every 11th row, else Idx mod 9 - 2.
inline int64_t CopyIdx(int row) { return row - 100; }
inline bool CopyOwnerIsNull(int row) { return row % 11 == 0; }
inline int64_t CopyOwner(int row) { return ((row % 9) + 9) % 9 - 2; }

inline TVDBFieldDefs CopySourceFields() {
  TVDBFieldDefs fields;
  fields.Add(TVDBFieldDef("ID", aftAutoInc));
  fields.Add(TVDBFieldDef("Idx", aftInteger));
  fields.Add(TVDBFieldDef("Owner", aftInteger));
  fields.Add(TVDBFieldDef("Name", aftWideString, 60));
  fields.Add(TVDBFieldDef("Note", aftString, 40));
  fields.Add(TVDBFieldDef("Size", aftLargeint));
  fields.Add(TVDBFieldDef("Changed", aftDateTime));
  TVDBFieldDef& flag = fields.Add(TVDBFieldDef("Flag", aftBoolean));
  flag.DefaultValue = TVDBVariant::Boolean(true);
  TVDBFieldDef& data = fields.Add(TVDBFieldDef("Data", aftBlob));
  data.BLOBCompressionAlgorithm = 2;
  data.BLOBCompressionMode = 7;
  data.BLOBBlockSize = 65536;
  return fields;
}

// Creates the source file with `rows` rows (Idx order shuffled in natural order) and closes it.
inline void CreateCopySource(TFaultFileSystem& fs, int rows = kCopySourceRows) {
  TTestDatabase db(&fs, kCopySourceName);
  db.Create(TVDBPassword{kCopyPassword, craRijndael_128});
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  TVDBTableCursor c;
  c.TableName = "Sections";
  TVDBIndexDefs indexes;
  indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Idx", ixPrimary));
  data.CreateTable(c, CopySourceFields(), indexes);
  TVDBDiskTableData& t = data.OpenTable(c);
  c.BatchUpdate = true;
  const TVDBBaseFieldManager& f = t.Fields();
  for (int i = 0; i < rows; ++i) {
    const int row = (i * 7) % rows;  // natural order differs from Idx order
    t.InitRecordForInsert(c);
    uint8_t* r = c.RecordBuffer.data();
    f.SetFieldValue(r, 1, TVDBVariant::Integer(bftSignedInt32, CopyIdx(row)));
    f.SetFieldValue(r, 2,
                    CopyOwnerIsNull(row) ? TVDBVariant::Null()
                                         : TVDBVariant::Integer(bftSignedInt32, CopyOwner(row)));
    std::u16string name = u"Section \u00e9\u4e2d ";
    for (char ch : std::to_string(row)) name += static_cast<char16_t>(ch);
    f.SetFieldValue(r, 3, TVDBVariant::Wide(name));
    if (row % 5 != 0) f.SetFieldValue(r, 4, TVDBVariant::Ansi("it's note " + std::to_string(row)));
    f.SetFieldValue(r, 5, TVDBVariant::Integer(bftSignedInt64, (int64_t{1} << 40) + row));
    f.SetFieldValue(r, 6, TVDBVariant::DateTime(bftDateTime, 45000.25 + row));
    if (row % 3 == 0) f.SetFieldValue(r, 7, TVDBVariant::Null());  // over the default
    t.InsertRecord(c);
  }
  t.ApplyChanges(1, false);
  data.CloseTable(c);
  db.Pm->FlushDatabase();
}

// Every row of `table` as text ("NULL" for NULLs), in natural order.
inline std::vector<std::string> CopyRowsOf(TVDBDiskDatabaseData& data, const std::string& table) {
  TVDBTableCursor c;
  c.TableName = table;
  TVDBDiskTableData& t = data.OpenTable(c);
  std::vector<std::string> rows;
  while (t.GetRecordBuffer(c, grmNext) == grrOK) {
    std::string row;
    for (int i = 0; i < t.Fields().FieldCount(); ++i) {
      const TVDBVariant v = t.Fields().GetFieldValue(c.RecordBuffer.data(), i);
      row += (v.IsNull() ? std::string("NULL") : v.ToText()) + "|";
    }
    rows.push_back(row);
  }
  data.CloseTable(c);
  return rows;
}

// The source rows whose Idx and Owner pass `keep` (NULL Owner passed as nullopt-like flag).
inline std::vector<std::string> ExpectedCopyRows(
    TFaultFileSystem& fs,
    const std::function<bool(int64_t idx, bool ownerNull, int64_t owner)>& keep) {
  TTestDatabase db(&fs, kCopySourceName);
  db.Open(TVDBPassword{kCopyPassword, craRijndael_128}, true);
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  std::vector<std::string> kept;
  for (const std::string& row : CopyRowsOf(data, "Sections")) {
    // Fields 1 and 2 of the text row: Idx and Owner.
    const size_t a = row.find('|') + 1;
    const size_t b = row.find('|', a) + 1;
    const size_t e = row.find('|', b);
    const int64_t idx = std::stoll(row.substr(a, b - a - 1));
    const std::string owner = row.substr(b, e - b);
    if (keep(idx, owner == "NULL", owner == "NULL" ? 0 : std::stoll(owner))) kept.push_back(row);
  }
  return kept;
}

// The target database and a query writing into it.
struct TCopyTarget {
  explicit TCopyTarget(TFaultFileSystem& fs) : Db(&fs, kCopyTargetName) {}
  ~TCopyTarget() { Data.reset(); }
  void Create() {
    Data.reset();
    Db.Create();
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
  }
  bool Open() {
    Data.reset();
    const bool repair = Db.Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
    return repair;
  }
  // Without an opener the query opens the source itself on the same file system, without
  // waiting between retries.
  TVDBQuery Query(TVDBCopySourceOpener openSource = {}) {
    if (!openSource) {
      TVDBFileSystem* fs = Db.Pm->File().FileSystem();
      openSource = [fs](const std::string& fileName, const std::string& password) {
        return OpenCopySourceFile(fs, fileName, password, [](TVDBDiskPageManager& pm) {
          pm.File().SetReopenDelayMs(0);
          pm.SetLockRetry(2, 0);
        });
      };
    }
    TVDBQuery query(
        [this](const std::string&) {
          return TVDBCopyTarget{Data.get(), 1};
        },
        std::move(openSource));
    query.SetDatabaseName("Backup");
    return query;
  }
  TTestDatabase Db;
  std::unique_ptr<TVDBDiskDatabaseData> Data;
};

// A text in single quotes, quotes inside doubled.
inline std::string QuotedCopyText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace vdb::test
