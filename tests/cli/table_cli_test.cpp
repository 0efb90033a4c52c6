// quillpad-cli tables, dump and check on a small notebook-like fixture written by the engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/table/database_data.h"

namespace qp::cli {
namespace {

using namespace vdb;

// Writes its fixture through the disk page manager and table data layer, below the database
// component.
class TableCli : public TCliFixture {
 protected:
  // Each test gets a fresh fixture.vik in its own folder.
  void SetUp() override {
    TCliFixture::SetUp();
    FFile = (FDir / "fixture.vik").string();
    WriteFixture();
  }

  // Table "Items": one field of every base type a record stores, a BLOB field and a primary
  // index; two records, the second mostly NULL.
  void WriteFixture() {
    TVDBDiskPageManager pm;
    pm.CreateAndOpenDatabase(FFile, {});
    TVDBDatabaseStructure structure(&pm);
    structure.Create(1);
    TVDBDiskDatabaseData data(pm, structure);
    TVDBFieldDefs fields;
    // 22 fields; check reports "22 fields" for this table.
    const std::pair<const char*, TVDBAdvancedFieldType> types[] = {
        {"Id", aftAutoInc},      {"Ch", aftChar},     {"Str", aftString},   {"WCh", aftWideChar},
        {"WStr", aftWideString}, {"I8", aftShortint}, {"I16", aftSmallint}, {"I64", aftLargeint},
        {"U8", aftByte},         {"U16", aftWord},    {"U32", aftCardinal}, {"Sg", aftSingle},
        {"Db", aftDouble},       {"Ex", aftExtended}, {"Dt", aftDate},      {"Tm", aftTime},
        {"DtTm", aftDateTime},   {"Bo", aftBoolean},  {"Cur", aftCurrency}, {"By", aftBytes},
        {"VBy", aftVarBytes},    {"Memo", aftMemo}};
    // Every field is given size 4. tables shows it as STRING(4) for Str.
    for (const auto& [name, type] : types) fields.Add(TVDBFieldDef(name, type, 4));
    TVDBIndexDefs indexes;
    // A primary index on Id. tables also lists the constraint C_PK$Id made for it.
    indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Id", ixPrimary));
    TVDBTableCursor c;
    c.TableName = "Items";
    data.CreateTable(c, fields, indexes);
    TVDBDiskTableData& t = data.OpenTable(c);
    // Writes a value into the cursor's record buffer by field number.
    const auto set = [&](const char* name, const TVDBVariant& v) {
      t.Fields().SetFieldValue(c.RecordBuffer.data(), t.Fields().FieldNo(name), v);
    };
    // Id is auto-increment and not set, so the first record gets 1. Dates are day counts: Dt 45000
    // dumps as 2023-03-15, Tm 0.75 as 18:00:00.000, DtTm 0.5 as 1899-12-30T12:00:00.000.
    t.InitRecordForInsert(c);
    set("Ch", TVDBVariant::Ansi("a,b"));
    set("Str", TVDBVariant::Ansi("q\"x"));
    set("WCh", TVDBVariant::Wide(u"\u0416"));
    set("WStr", TVDBVariant::Wide(u"\u00e9t\u00e9"));
    set("I8", TVDBVariant::Integer(bftSignedInt64, -8));
    set("I16", TVDBVariant::Integer(bftSignedInt64, -16));
    set("I64", TVDBVariant::Integer(bftSignedInt64, 1LL << 40));
    set("U8", TVDBVariant::Integer(bftSignedInt64, 200));
    set("U16", TVDBVariant::Integer(bftSignedInt64, 60000));
    set("U32", TVDBVariant::Integer(bftSignedInt64, 4000000000LL));
    set("Sg", TVDBVariant::Float(bftDouble, 0.5));
    set("Db", TVDBVariant::Float(bftDouble, -1.25));
    set("Ex", TVDBVariant::Float(bftDouble, 3));
    set("Dt", TVDBVariant::DateTime(bftDate, 45000));
    set("Tm", TVDBVariant::DateTime(bftTime, 0.75));
    set("DtTm", TVDBVariant::DateTime(bftDateTime, 0.5));
    set("Bo", TVDBVariant::Boolean(true));
    set("Cur", TVDBVariant::Float(bftDouble, 9.5));
    set("By", TVDBVariant::Ansi(std::string("\x01\x02\x03\x04\x05", 5), bftBytes));
    set("VBy", TVDBVariant::Ansi(std::string("\xff", 1), bftVarBytes));
    t.InsertRecord(c);
    // The second record is inserted right after its init, so every field but Id stays NULL. Those
    // fields dump as empty in CSV and null in JSON.
    t.InitRecordForInsert(c);
    t.InsertRecord(c);
    // The page of the last record inserted. Both records sit on one page, so this is the table's
    // record page.
    RecordPage = c.CurrentRecordID.PageNo;
    data.CloseTable(c);
    pm.CloseDatabase();
  }

  // Path of the fixture file, set in SetUp.
  std::string FFile;
  // Record page found by WriteFixture; the check test overwrites its header.
  int32_t RecordPage = -1;
};

// tables prints each table's record count, fields with their types and options, indexes and
// constraints.
TEST_F(TableCli, TablesListsTheSchema) {
  const TResult r = Run({"tables", FFile});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("Table Items: 2 records\n"), std::string::npos) << r.Out;
  // The auto-increment field shows its step, start and full signed 64-bit range.
  EXPECT_NE(r.Out.find("    Id: AUTOINC, auto-increment by 1 from 0, 0..9223372036854775807\n"),
            std::string::npos);
  EXPECT_NE(r.Out.find("    Str: STRING(4)\n"), std::string::npos);
  // Memo has no compression and a block of 102400.
  EXPECT_NE(r.Out.find("    Memo: MEMO, BLOB compression none level 0, block 102400\n"),
            std::string::npos);
  EXPECT_NE(r.Out.find("    Primary (primary): Id\n"), std::string::npos);
  EXPECT_NE(r.Out.find("    C_PK$Id: primary key through index Primary\n"), std::string::npos);
}

// CSV rows end in CRLF. A value holding a comma or a quote is quoted with its quotes doubled: q"x
// becomes "q""x". Wide text is written as UTF-8 and bytes as hex.
TEST_F(TableCli, DumpWritesCsvAndJson) {
  const TResult csv = Run({"dump", FFile, "Items"});
  ASSERT_EQ(csv.Code, 0) << csv.Err;
  EXPECT_EQ(csv.Out,
            "Id,Ch,Str,WCh,WStr,I8,I16,I64,U8,U16,U32,Sg,Db,Ex,Dt,Tm,DtTm,Bo,Cur,By,VBy,Memo\r\n"
            "1,\"a,b\",\"q\"\"x\",\xd0\x96,\xc3\xa9t\xc3\xa9,-8,-16,1099511627776,200,60000,"
            "4000000000,0.5,-1.25,3,2023-03-15,18:00:00.000,1899-12-30T12:00:00.000,true,9.5,"
            "0102030405,ff00000000,\r\n"
            "2,,,,,,,,,,,,,,,,,,,,,\r\n");
  // JSON output in the order of index Primary. The first 40 characters cover the array start and
  // the first fields.
  const TResult json = Run({"dump", FFile, "Items", "--format", "json", "--index", "Primary"});
  ASSERT_EQ(json.Code, 0) << json.Err;
  EXPECT_EQ(json.Out.substr(0, 40), "[\n  {\"Id\": 1, \"Ch\": \"a,b\", \"Str\": \"q\\\"x\"");
  EXPECT_NE(json.Out.find("\"DtTm\": \"1899-12-30T12:00:00.000\", \"Bo\": true"),
            std::string::npos);
  // NULL fields are written as null.
  EXPECT_NE(json.Out.find("{\"Id\": 2, \"Ch\": null"), std::string::npos);
  EXPECT_NE(json.Out.find("\"Memo\": null}\n]\n"), std::string::npos);
  // An unknown table exits 1. An unknown format or a missing table name exits 2.
  EXPECT_EQ(Run({"dump", FFile, "Nope"}).Code, 1);
  EXPECT_EQ(Run({"dump", FFile, "Items", "--format", "xml"}).Code, 2);
  EXPECT_EQ(Run({"dump", FFile}).Code, 2);
}

// A sound file passes check. Then the owner in the record page's header is changed and check must
// name it.
TEST_F(TableCli, CheckVerifiesTablesAndNamesDamage) {
  const TResult good = Run({"check", FFile});
  EXPECT_EQ(good.Code, 0) << good.Out;
  EXPECT_NE(good.Out.find("Table 'Items': 22 fields, 1 indexes, 2 records on 1 pages"),
            std::string::npos)
      << good.Out;
  // A sound file gets no NOTE lines.
  EXPECT_EQ(good.Out.find("NOTE"), std::string::npos) << good.Out;
  // The record page's header names another object.
  {
    std::fstream f(FFile, std::ios::in | std::ios::out | std::ios::binary);
    // The offset is 380 + RecordPage * 4096 + 22. For RecordPage 3 that is 380 + 12288 + 22 =
    // 12690.
    f.seekp(380 + static_cast<std::streamoff>(RecordPage) * 4096 + 22);
    uint8_t owner[4];
    // Encodes 999 into the 4 bytes in the engine's byte order.
    PutI32(owner, 999);
    f.write(reinterpret_cast<const char*>(owner), 4);
  }
  const TResult bad = Run({"check", FFile});
  // check exits 1 and names the table, the page and the foreign owner 999.
  EXPECT_EQ(bad.Code, 1);
  EXPECT_NE(bad.Out.find(FormatText("FAULT: Table 'Items', record page %d: the page belongs to "
                                    "object 999",
                                    RecordPage)),
            std::string::npos)
      << bad.Out;
  // dump reads through the same page, so it also exits 1, naming the record page.
  const TResult dump = Run({"dump", FFile, "Items"});
  EXPECT_EQ(dump.Code, 1);
  EXPECT_NE(dump.Err.find("record page"), std::string::npos);
}

}  // namespace
}  // namespace qp::cli
