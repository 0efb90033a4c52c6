// The stored structures of a table, byte for byte: metadata chain content, change counters,
// record pages.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "engine/chain/transacted_access_file.h"
#include "support/error_of.h"
#include "table_fixture.h"

namespace vdb::test {
namespace {

// Little-endian bytes written out by hand.
struct TBytes {
  std::vector<uint8_t> B;
  TBytes& U8(uint8_t v) {
    B.push_back(v);
    return *this;
  }
  TBytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i)
      B.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  TBytes& I64(int64_t v) {
    for (int i = 0; i < 8; ++i)
      B.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  TBytes& Name(const std::string& s) {
    // One length byte, then the characters.
    U8(static_cast<uint8_t>(s.size()));
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  // Four 64-bit values and a byte, 33 bytes, repeated for every field in the expected metadata.
  TBytes& Autoinc() { return I64(1).I64(0).I64(0).I64(INT64_MAX).U8(0); }
};

class TableLayout : public TTableFixture {
 protected:
  void CreateFixedSchema() {
    TVDBFieldDefs fields;
    fields.Add(Field("Id", aftAutoInc));
    TVDBFieldDef name = Field("Name", aftString, 10);
    name.DefaultValue = TVDBVariant::Ansi("'x'");
    fields.Add(name);
    fields.Add(Field("Memo", aftMemo));
    TVDBIndexDefs indexes;
    indexes.Add(Index("Primary", "Id", ixPrimary));
    TVDBConstraintDefs constraints;
    TVDBConstraintDefNotNull notNull;
    notNull.Name = "NN";
    notNull.ColumnName = "Name";
    constraints.Add(notNull);
    TVDBTableCursor c = CursorOn("T1");
    Data->CreateTable(c, fields, indexes, constraints);
  }

  std::vector<uint8_t> ChainContent(int32_t firstPage, uint16_t type, uint8_t* algorithm) {
    TVDBInternalDBTransactedAccessFile file(Db.Pm.get(), type);
    file.OpenFile(firstPage);
    *algorithm = file.GetFileSize(1).Algorithm;
    return file.ReadAll(1);
  }
};

TEST_F(TableLayout, MetadataAndCountersMatchTheirBytes) {
  CreateFixedSchema();
  TVDBTableCursor c = CursorOn("T1");
  TVDBDiskTableData& t = Data->OpenTable(c);
  // Two empty inserts give Id values 1 and 2 from the autoinc field and leave Name at its default.
  for (int i = 0; i < 2; ++i) {
    t.InitRecordForInsert(c);
    t.InsertRecord(c);
  }
  const int32_t rpi = t.Records().RecordPageIndexRoot();
  const int32_t bpi = t.BlobPageIndexRoot();
  const int32_t pk = t.Indexes().Def(0).RootPageNo;
  // The Memo field is what gives the table a blob page index.
  ASSERT_GT(bpi, 0);
  // Object ids: the table 1, its fields 2..4, the index 5, its constraint 6, NN 7.
  ASSERT_EQ(t.TableID(), 1);
  TBytes m;
  m.I32(3);
  m.Name("Id").I32(2).U8(7).U8(12).I32(0).Autoinc().U8(0).U8(0xFF);
  // Name's default is stored with a 4-byte length covering the quoted text and its terminator.
  m.Name("Name").I32(3).U8(3).U8(2).I32(10).Autoinc().U8(3).U8(0).I32(4);
  m.U8('\'').U8('x').U8('\'').U8(0);
  m.Name("Memo").I32(4).U8(19).U8(33).I32(0).U8(0).U8(0).I32(102400).Autoinc().U8(0).U8(0xFF);
  // One index, Primary with object id 5, ending in its root page read from the table so the bytes
  // need no fixed page number.
  m.I32(1).Name("Primary").I32(5).U8(0).U8(0).U8(1).I32(1).I32(pk);
  m.Name("Id").U8(0).U8(0).I32(20);
  m.I32(2);
  // The primary key constraint C_PK$Id takes object id 6, and its last value 5 matches the index
  // id.
  m.U8(0).Name("C_PK$Id").I32(6).I32(-1).I32(1).I32(5);
  m.I32(1).Name("").I32(3).Name("T1").I32(8).Name("Primary");
  m.I32(1).I32(2).I32(3).Name("Id");
  // NN takes object id 7, and its last value 3 matches Name's object id.
  m.U8(3).Name("NN").I32(7).I32(-1).I32(1).I32(3);
  m.U8(1).Name("").U8(3).Name("T1").U8(5).Name("Name");
  // The metadata ends with the record page index root and the blob page index root.
  m.I32(rpi).I32(bpi);

  uint8_t algorithm = 0;
  EXPECT_EQ(ChainContent(t.ListItem().MetaDataFilePageNo, format::ptTableMetaData, &algorithm),
            m.B);
  EXPECT_EQ(algorithm, acaZLIB);

  TBytes counters;
  counters.I32(3).I64(2).I64(0).I64(0).I32(2).I32(2);
  // 4 + 3 × 8 + 8 = 36 bytes pins the counters' size apart from their values.
  EXPECT_EQ(counters.B.size(), 4u + 8 * 3 + 8);
  EXPECT_EQ(
      ChainContent(t.ListItem().MostUpdatedFilePageNo, format::ptTableMostUpdated, &algorithm),
      counters.B);
  // Unlike the metadata, the counters are stored uncompressed.
  EXPECT_EQ(algorithm, acaNone);

  // The record page: header names the table; bitmap then slots of R bytes.
  int32_t page = -1;
  int count = 0;
  ASSERT_TRUE(t.Records().PageIndex().GetFirstRecordPage(1, &page, &count));
  EXPECT_EQ(count, 2);
  TVDBPageRef ref(Db.Pm.get(), Db.Pm->GetPage(1, page));
  EXPECT_EQ(ref->PageType(), format::ptTableRecord);
  EXPECT_EQ(ref->ObjectID(), 1);
  // R = 1 (bitmap) + 4 + 11 + 6 = 22; M = trunc(4055 / 22.125) = 183; bitmap 23 bytes.
  EXPECT_EQ(t.Records().MaxRecordsOnPage(), 183);
  const uint8_t* data = ref->Data();
  // Bits 0 and 1 of the first bitmap byte mark the two occupied slots.
  EXPECT_EQ(data[0], 0x03);
  const uint8_t slot1[22] = {0x04, 2, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Slot 1 starts after the 23-byte bitmap and slot 0's 22 bytes; its null byte 0x04 has bit 2 set
  // for field 2, Memo, followed by Id 2 in four bytes and Name's 'x' from its default.
  EXPECT_EQ(0, std::memcmp(data + 23 + 22, slot1, 22));
  c.Table->CloseTable(c);
}

TEST_F(TableLayout, CountersOfTheWrongSizeAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {3, 0, 0, 0},
      TBytes().I32(2).I64(0).I64(0).I32(0).I32(0).B,
      TBytes().I32(3).I64(0).I64(0).I64(0).I32(0).I32(0).U8(0).B};
  // Decode is given 3 and must refuse each: no content, the lead alone, a form one 64-bit value
  // short of 36 bytes, and 36 bytes plus a stray byte.
  for (const auto& content : bad)
    EXPECT_NE(ErrorOf([&] {
                TVDBTableCounters::Decode(content, 3, "T");
              }).find("Invalid table header data"),
              std::string::npos);
}

}  // namespace
}  // namespace vdb::test
