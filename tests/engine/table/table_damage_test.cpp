// Damaged or hostile stored table data: each kind of damage written into a file gives a clear
// error naming the table (and the page), leaves the other tables usable, and is named by the
// table check.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/byte_order.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/table/table_check.h"
#include "engine/table/table_metadata.h"
#include "support/error_of.h"
#include "table_fixture.h"

namespace vdb::test {
namespace {

// SetUp builds two tables with the same schema and 50 records each, keeps where "T" holds its
// metadata, counters and first record page, then closes the database so each case starts from a
// closed file.
class TableDamage : public TTableFixture {
 protected:
  void SetUp() override {
    TTableFixture::SetUp();
    TVDBFieldDefs fields;
    fields.Add(Field("N", aftInteger));
    fields.Add(Field("S", aftString, 12));
    TVDBIndexDefs indexes;
    indexes.Add(Index("ByN", "N"));
    for (const char* name : {"T", "Other"}) {
      TVDBTableCursor c = CursorOn(name);
      Data->CreateTable(c, fields, indexes);
      Data->OpenTable(c);
      for (int i = 0; i < 50; ++i) InsertInt(c, "N", i);
      if (std::string(name) == "T") {
        Item = c.Table->ListItem();
        // Session 1 matches the cursor's default session; the page and its record count feed the
        // expected messages below.
        c.Table->Records().PageIndex().GetFirstRecordPage(1, &RecordPage, &RecordsOnPage);
        Meta = c.Table->Metadata().Encode();
      }
      Data->CloseTable(c);
    }
    // The table layer is dropped before the database it was built on is closed.
    Data.reset();
    Db.Close();
  }

  // Byte `offset` of the data area of a page, in the file itself.
  void PatchPage(int32_t page, int offset, const std::vector<uint8_t>& bytes) {
    // Works on the stored file bytes directly, past the page manager, so it suits only the closed
    // file; the patched bytes are what the next Open sees.
    std::vector<uint8_t> file = Fs.Contents(Db.Name());
    const size_t at = 380 + static_cast<size_t>(page) * 4096 + static_cast<size_t>(offset);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
    Fs.SetContents(Db.Name(), file);
  }
  void WriteChain(int32_t first, uint16_t type, const std::vector<uint8_t>& content, bool zlib) {
    // Rewrites a chain through the transacted write path and commits it in the schema session, so
    // the chain itself stays sound and only its content is damaged.
    TVDBInternalDBTransactedAccessFile chain(Db.Pm.get(), type);
    chain.OpenFile(first);
    // Metadata is written compressed and counters uncompressed, matching how the table stores
    // them.
    chain.WriteFile(kSchemaSessionID, content.data(), 1, zlib ? acaZLIB : acaNone,
                    static_cast<int32_t>(content.size()));
    Db.Pm->ApplyChanges(kSchemaSessionID);
  }
  std::vector<uint8_t> I32(int32_t v) {
    std::vector<uint8_t> b(4);
    PutI32(b.data(), v);
    return b;
  }

  TVDBTableListItem Item;
  // Stays -1 until SetUp finds the first record page.
  int32_t RecordPage = -1;
  int RecordsOnPage = 0;
  std::vector<uint8_t> Meta;
};

TEST_F(TableDamage, EachKindGivesAClearErrorAndLeavesOtherTablesUsable) {
  struct Case {
    const char* Name;
    std::function<void()> Damage;  // on the closed file, or through the open one
    // Raw cases patch the closed file before Open; the others need the open page manager to write
    // a chain.
    bool Raw;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"foreign record page", [&] { PatchPage(RecordPage, 22, I32(77)); }, true,
       FormatText("Table 'T', record page %d: the page belongs to object 77", RecordPage)},
      {"record page of another type",
       [&] {
         // Two bytes at offset 8 of the data area are overwritten so the page no longer reads as a
         // record page.
         PatchPage(RecordPage, 8, {12, 0});
       },
       true, FormatText("Table 'T', record page %d: Invalid page type", RecordPage)},
      {"slot bitmap short of its count", [&] { PatchPage(RecordPage, 40, {0x00}); }, true,
       FormatText("Table 'T', record page %d: its slot bitmap holds %d records, the record page "
                  "index %d",
                  RecordPage, RecordsOnPage - 8, RecordsOnPage)},
      {"field count past the content",
       [&] {
         std::vector<uint8_t> m = Meta;
         // The metadata opens with its 4-byte field count; a million fields cannot fit in the
         // content that follows.
         PutI32(m.data(), 1000000);
         WriteChain(Item.MetaDataFilePageNo, format::ptTableMetaData, m, true);
       },
       false, "Table 'T' metadata is damaged: field count 1000000"},
      {"unknown field type",
       [&] {
         std::vector<uint8_t> m = Meta;
         // Offset 10 skips the 4-byte field count, field N's name with its length byte (2 bytes)
         // and a 4-byte number, reaching the type byte.
         m[4 + 2 + 4] = 99;  // base type of field "N"
         WriteChain(Item.MetaDataFilePageNo, format::ptTableMetaData, m, true);
       },
       false, "Table 'T' metadata is damaged: field 'N' has unknown type 99"},
      {"index column naming no field",
       [&] {
         std::vector<uint8_t> m = Meta;
         // The search starts at 60 to pass the field definition of N and find the index column's
         // length-prefixed name; the end iterator drops the literal's terminator.
         const auto at =
             std::search(m.begin() + 60, m.end(), std::begin("\x01N"), std::end("\x01N") - 1);
         *(at + 1) = 'Q';
         WriteChain(Item.MetaDataFilePageNo, format::ptTableMetaData, m, true);
       },
       false, "Table 'T' metadata is damaged: index 'ByN' names no field 'Q'"},
      {"index key wider than a page",
       [&] {
         TVDBTableMetadata m = TVDBTableMetadata::Decode(Meta, "T");
         // Widening S to 4000 and indexing all of it makes a key of 4003 bytes, the figure the
         // error must report.
         m.Fields[1].FieldSize = 4000;
         m.Indexes[0].Columns[0].FieldName = "S";
         m.Indexes[0].Columns[0].MaxIndexedSize = 4000;
         WriteChain(Item.MetaDataFilePageNo, format::ptTableMetaData, m.Encode(), true);
       },
       false, "Table 'T' metadata is damaged: index 'ByN' has a key of 4003 bytes"},
      {"metadata cut short",
       [&] {
         // 30 bytes stop partway through the content, so decoding runs out of input.
         std::vector<uint8_t> m(Meta.begin(), Meta.begin() + 30);
         WriteChain(Item.MetaDataFilePageNo, format::ptTableMetaData, m, true);
       },
       false, "Table 'T' metadata is damaged"},
      {"metadata chain header larger than its pages",
       [&] { PatchPage(Item.MetaDataFilePageNo, 40 + 1, I32(0x7FFFFF00)); }, true,
       FormatText("Page chain starting at page %d is damaged", Item.MetaDataFilePageNo)},
      {"counters of the wrong size",
       [&] {
         WriteChain(Item.MostUpdatedFilePageNo, format::ptTableMostUpdated, {2, 0, 0, 0, 1}, false);
       },
       false, "Invalid table header data. Table 'T': change counters have the wrong size"},
      {"counters disagreeing with the record pages",
       [&] {
         // 28 bytes with 2 in the first byte pass the size test; 49 at byte 24 is read as the
         // record count, one short of the 50 records the pages hold.
         std::vector<uint8_t> c(4 + 16 + 8, 0);
         c[0] = 2;
         PutI32(c.data() + 24, 49);
         WriteChain(Item.MostUpdatedFilePageNo, format::ptTableMostUpdated, c, false);
       },
       false, "RecordPageIndex.RecordCount=50, MostUpdated.RecordCount=49"},
  };
  const std::vector<uint8_t> pristine = Fs.Contents(Db.Name());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    // The pristine file is restored for every case so damage never accumulates.
    Fs.SetContents(Db.Name(), pristine);
    if (k.Raw) {
      k.Damage();
      Db.Open();
    } else {
      Db.Open();
      k.Damage();
    }
    // A fresh table layer per case, since the previous one was dropped.
    Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
    // Opening and reading the table.
    std::string error = ErrorOf([&] {
      TVDBTableCursor c = CursorOn("T");
      Data->OpenTable(c);
      Scan(c, "N");
      c.Table->SetCurrentIndex(c, "ByN");
      Scan(c, "N");
      Data->CloseTable(c);
    });
    // That case need not fail while reading, so only the check is required to report it.
    const bool countsOnly = std::string(k.Name) == "counters disagreeing with the record pages";
    if (!countsOnly) {
      EXPECT_NE(error.find(k.Expected), std::string::npos) << error;
    }
    // The other table is untouched.
    TVDBTableCursor other = CursorOn("Other");
    Data->OpenTable(other);
    EXPECT_EQ(Scan(other, "N").size(), 50u);
    Data->CloseTable(other);
    // The table layer is released before CheckTables reads the page manager directly.
    Data.reset();
    // The check names the fault.
    TVDBCheckReport report;
    CheckTables(*Db.Pm, report);
    std::string faults;
    for (const std::string& f : report.Faults) faults += f + "\n";
    EXPECT_NE(faults.find(k.Expected), std::string::npos) << faults;
    // Faults must stay with the damaged table and never name "Other".
    EXPECT_EQ(faults.find("'Other'"), std::string::npos) << faults;
    Db.Close();
  }
}

}  // namespace
}  // namespace vdb::test
