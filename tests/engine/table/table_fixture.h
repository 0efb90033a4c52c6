// A database on the in-memory fault-injecting file system with the table layer on top, and
// small helpers to build schemas and records, for the table tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/table/database_data.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb::test {

class TTableFixture : public ::testing::Test {
 protected:
  void SetUp() override { Create(); }

  void Create(uint16_t pageSize = format::kDefaultPageSize) {
    Data.reset();
    Db.Create({}, 1, pageSize);
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
  }
  void Reopen() {
    Data.reset();
    Db.Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
  }

  TVDBTableCursor CursorOn(const std::string& table, int32_t session = 1) {
    TVDBTableCursor c;
    c.TableName = table;
    c.SessionID = session;
    return c;
  }

  static TVDBFieldDef Field(const std::string& name, TVDBAdvancedFieldType type, int size = 0) {
    return TVDBFieldDef(name, type, size);
  }
  static TVDBIndexDef Index(const std::string& name, const std::string& fields,
                            unsigned options = 0, const std::string& desc = "",
                            const std::string& caseIns = "") {
    return TVDBIndexDef::FromHostOptions(name, fields, options, desc, caseIns);
  }

  // Sets the named fields of the cursor's record (a fresh insert record when `fresh`).
  void Set(TVDBTableCursor& c, const std::string& field, const TVDBVariant& value) {
    c.Table->Fields().SetFieldValue(c.RecordBuffer.data(), c.Table->Fields().FieldNo(field), value);
  }
  TVDBVariant Get(TVDBTableCursor& c, const std::string& field) {
    return c.Table->Fields().GetFieldValue(c.RecordBuffer.data(), c.Table->Fields().FieldNo(field));
  }
  int64_t GetInt(TVDBTableCursor& c, const std::string& field) { return Get(c, field).AsInt64(); }

  // Inserts one record with an integer value in `field`.
  void InsertInt(TVDBTableCursor& c, const std::string& field, int64_t value) {
    c.Table->InitRecordForInsert(c);
    Set(c, field, TVDBVariant::Integer(bftSignedInt64, value));
    c.Table->InsertRecord(c);
  }

  // Values of `field` in the cursor's order.
  std::vector<int64_t> Scan(TVDBTableCursor& c, const std::string& field) {
    std::vector<int64_t> values;
    c.AtBOF = true;
    c.AtEOF = false;
    while (c.Table->GetRecordBuffer(c, grmNext) == grrOK) values.push_back(GetInt(c, field));
    return values;
  }

  TFaultFileSystem Fs;
  TTestDatabase Db{&Fs, "/db/tables.vik"};
  std::unique_ptr<TVDBDiskDatabaseData> Data;
};

}  // namespace vdb::test
