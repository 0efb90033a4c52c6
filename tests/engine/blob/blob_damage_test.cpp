// Damaged values: a wrong block checksum fails that value only and names table, record and
// field; a page list that does not check out frees nothing; hostile sizes in entry and
// large-value headers fail clearly before anything is sized from them.
#include <gtest/gtest.h>

#include "blob/blob_fixture.h"
#include "engine/base/byte_order.h"
#include "engine/base/native_errors.h"
#include "engine/blob/large_blob.h"
#include "engine/file/free_space_manager.h"
#include "engine/format.h"
#include "engine/table/table_check.h"

namespace vdb::test {
namespace {

// Each looping case calls Create() again, so every case starts on a fresh database.
class BlobDamage : public TTableFixture {
 protected:
  // Table "T" with an integer and a BLOB field of block size 1000; compression mode 6 with any
  // algorithm except acaNone, mode 0 without compression.
  TVDBDiskTableData& Make(TVDBTableCursor& c, uint8_t algorithm = acaZLIB) {
    c = CursorOn("T");
    Data->CreateTable(c, BlobFields(algorithm, algorithm == acaNone ? 0 : 6, 1000));
    return Data->OpenTable(c);
  }
  // Changes bytes of a page and commits them as a sound page (its checksum recomputed).
  template <typename F>
  void EditPage(int32_t pageNo, F edit) {
    {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pageNo));
      page->SetDirty();
      edit(page->Data());
    }
    // Runs after the inner scope has released the page reference, so the page is not still held
    // when its change is committed.
    Db.Pm->ApplyChanges(1);
  }
  // True while the free-space map marks the page in use; used to show that a refused delete freed
  // nothing.
  bool Used(int32_t pageNo) { return Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo); }
  // The error of reading record `recNo`'s value, "" when it reads.
  std::string ReadError(TVDBTableCursor& c, int recNo, int* native = nullptr) {
    // The text and native code come from the EVDBException that ReadValue throws; `native` is
    // optional.
    c.Table->SetRecNo(c, recNo);
    try {
      ReadValue(c);
      return "";
    } catch (const EVDBException& e) {
      if (native) *native = e.NativeError();
      return e.Text();
    }
  }
  // Faults of the structure check followed by those of the table and BLOB check.
  std::vector<std::string> CheckFaults() {
    TVDBCheckReport report = CheckDatabaseStructure(*Db.Pm);
    CheckTables(*Db.Pm, report);
    return report.Faults;
  }
};

// Three 2500-byte text values; record 2's is asserted small, so it shares a page with record 1's
// entry.
TEST_F(BlobDamage, AWrongBlockChecksumFailsThatValueAndNamesIt) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  for (int i = 1; i <= 3; ++i) InsertWithValue(c, i, TextBytes(2500, static_cast<uint32_t>(i)));
  t.SetRecNo(c, 2);
  const TVDBPageItemID id = BlobIDOf(c);
  const TVDBPageItemID record = c.CurrentRecordID;
  ASSERT_EQ(ClassifyBlobId(id), TVDBBlobIdKind::Small);
  EditPage(id.PageNo, [&](uint8_t* data) {
    // Entries of records 1 and 2 lie back to back; find record 2's by its item number.
    int offset = format::kSbpFirstEntry;
    // Entries follow one another: the next starts header size plus DataSize bytes after the
    // current one, until the item number matches.
    while (GetU16(data + offset + format::kBlobEntryItemNo) != id.PageItemNo)
      offset += format::kBlobEntryHeaderSize +
                static_cast<int>(GetU64(data + offset + format::kBlobEntryDataSize));
    // Flips one bit of the CRC in the first block header, which follows the entry header.
    data[offset + format::kBlobEntryHeaderSize + format::kBbhCrc32] ^= 0x20;
  });
  int native = 0;
  const std::string error = ReadError(c, 2, &native);
  EXPECT_EQ(native, 10089) << error;
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the checksum values after
  // it vary.
  EXPECT_EQ(error.rfind(FormatText("Table 'T', record (%d, %u), field 'B': Decompress buffer "
                                   "failed. CheckSum = ",
                                   record.PageNo, record.PageItemNo),
                        0),
            0u)
      << error;
  EXPECT_EQ(ReadError(c, 1), "");
  EXPECT_EQ(ReadError(c, 3), "");
  const std::vector<std::string> faults = CheckFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("field 'B'"), std::string::npos) << faults[0];
}

TEST_F(BlobDamage, APageListThatDoesNotCheckOutFreesNothing) {
  struct TCase {
    const char* Name;
    std::function<void(uint8_t* first, const TVDBLargeBlobLayout&, int32_t foreign)> Damage;
  };
  // Only case 1 uses its Damage function, raising the page count in the first page by one; cases 0
  // and 2 are damaged directly in the list below, chosen by k.
  const TCase cases[] = {
      {"a listed page belongs to another structure",
       [](uint8_t*, const TVDBLargeBlobLayout&, int32_t) {}},
      {"page count larger than the data",
       [](uint8_t* first, const TVDBLargeBlobLayout& l, int32_t) {
         PutI32(first + format::kLbpPageCount, l.Header.PageCount + 1);
       }},
      {"a page listed twice", [](uint8_t*, const TVDBLargeBlobLayout&, int32_t) {}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].Name);
    Create();
    TVDBTableCursor c;
    TVDBDiskTableData& t = Make(c, acaNone);
    // Uncompressed random values of 5000 and 6000 bytes; `id` and `layout` are taken while the
    // cursor is on record 2.
    InsertWithValue(c, 1, RandomBytes(5000, 11));
    InsertWithValue(c, 2, RandomBytes(6000, 12));
    const TVDBPageItemID id = BlobIDOf(c);
    const TVDBLargeBlobLayout layout = ReadLargeBlobLayout(t.Blobs().Pages(), 1, id.PageNo, true);
    const int32_t recordPage = c.CurrentRecordID.PageNo;
    if (k == 1) {
      EditPage(id.PageNo, [&](uint8_t* data) { cases[k].Damage(data, layout, recordPage); });
    } else {
      // The list lies on the last data page after the data: its second number is changed.
      EditPage(layout.Header.ListPageNo, [&](uint8_t* data) {
        // Bytes 4 to 7 after ListOffset hold the list's second page number: case 0 writes the
        // record's own page, case 2 the first data page, so one page is listed twice.
        PutI32(data + layout.Header.ListOffset + 4, k == 0 ? recordPage : layout.DataPages[0]);
      });
    }
    t.SetRecNo(c, 2);
    try {
      t.DeleteRecord(c);
      ADD_FAILURE() << "the record was deleted";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kDamagedBlobStorage) << e.what();
      EXPECT_EQ(e.Text().rfind("Table 'T', record (", 0), 0u) << e.Text();
    }
    // The delete threw before changing anything: both records remain and every data page and the
    // record's page are still in use.
    EXPECT_EQ(t.RecordCount(), 2);
    for (const int32_t p : layout.DataPages) EXPECT_TRUE(Used(p)) << p;
    EXPECT_TRUE(Used(recordPage));
    EXPECT_EQ(ReadError(c, 1), "") << "the other record still reads";
    Data->CloseTable(c);
    // With the table closed, the check still reports the damage.
    EXPECT_FALSE(CheckFaults().empty());
  }
}

TEST_F(BlobDamage, HostileSizesFailBeforeAnythingIsSizedFromThem) {
  struct TCase {
    const char* Name;
    bool Large;
    int Offset;  // in the first page's data area
    int Width;
    int64_t Value;
    int Native;
  };
  // Small cases offset from the first entry; large ones use the entry field offsets from the start
  // of the first page's data.
  const TCase cases[] = {
      {"entry DataSize past the page", false, format::kSbpFirstEntry + format::kBlobEntryDataSize,
       8, INT64_MAX, errors::kDamagedBlobStorage},
      {"entry DataSize negative", false, format::kSbpFirstEntry + format::kBlobEntryDataSize, 8, -5,
       errors::kDamagedBlobStorage},
      {"entry plain size beyond its blocks", false,
       format::kSbpFirstEntry + format::kBlobEntryUncompressedSize, 8, INT64_MAX / 2,
       errors::kStreamPlainSizeMismatch},
      {"large DataSize huge", true, format::kBlobEntryDataSize, 8, INT64_MAX,
       errors::kDamagedBlobStorage},
      {"large PageCount huge", true, format::kLbpPageCount, 4, INT32_MAX,
       errors::kDamagedBlobStorage},
      {"large NumBlocks huge", true, format::kBlobEntryNumBlocks, 4, INT32_MAX,
       errors::kStreamHeaderPastEnd},
      {"list page outside the file", true, format::kLbpListPageNo, 4, INT32_MAX - 1,
       errors::kDamagedBlobStorage},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    Create();
    TVDBTableCursor c;
    TVDBDiskTableData& t = Make(c);
    // 9000 random bytes do not compress and give a large value, 900 text bytes a small one; the
    // assertion confirms which.
    InsertWithValue(c, 1, k.Large ? RandomBytes(9000, 13) : TextBytes(900, 13));
    InsertWithValue(c, 2, TextBytes(700, 14));
    // Back to record 1, the value that gets damaged.
    t.First(c);
    const TVDBPageItemID id = BlobIDOf(c);
    ASSERT_EQ(ClassifyBlobId(id), k.Large ? TVDBBlobIdKind::Large : TVDBBlobIdKind::Small);
    EditPage(id.PageNo, [&](uint8_t* data) {
      // Eight-byte sizes are written unsigned 64-bit, four-byte ones signed 32-bit; INT32_MAX - 1
      // as list page lies beyond the file.
      if (k.Width == 8)
        PutU64(data + k.Offset, static_cast<uint64_t>(k.Value));
      else
        PutI32(data + k.Offset, static_cast<int32_t>(k.Value));
    });
    int native = 0;
    const std::string error = ReadError(c, 1, &native);
    EXPECT_EQ(native, k.Native) << error;
    EXPECT_EQ(error.rfind("Table 'T', record (", 0), 0u) << error;
    if (!k.Large) continue;  // record 2 shares the damaged page
    // Record 2's value is stored apart from record 1's damaged pages and must still read.
    EXPECT_EQ(ReadError(c, 2), "");
  }
}

}  // namespace
}  // namespace vdb::test
