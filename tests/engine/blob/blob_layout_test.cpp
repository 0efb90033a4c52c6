// Where values go and how their pages look: the small/large limit, page lists after the data,
// on a new page, straddling and spanning list pages, shared pages freed with their last value,
// and the reading of item number 255 from hand-made pages.
#include <gtest/gtest.h>

#include <set>

#include "blob/blob_fixture.h"
#include "engine/base/byte_order.h"
#include "engine/blob/large_blob.h"
#include "engine/blob/small_blob_page.h"
#include "engine/file/free_space_manager.h"
#include "engine/format.h"
#include "engine/table/table_check.h"

namespace vdb::test {
namespace {

class BlobLayout : public TTableFixture {
 protected:
  // Recreates the database only when a non-default page size is asked for. The table gets one BLOB
  // field without compression and a block of 102400 bytes, so the stored bytes equal the value
  // bytes and every size below can be worked out from D().
  TVDBDiskTableData& Make(TVDBTableCursor& c, uint16_t pageSize = format::kDefaultPageSize) {
    if (pageSize != format::kDefaultPageSize) Create(pageSize);
    c = CursorOn("T");
    Data->CreateTable(c, BlobFields(acaNone, 0, 102400));
    return Data->OpenTable(c);
  }
  // The data size of one page, the unit that every value size in these tests is measured against.
  int D() const { return Db.Pm->PageDataSize(); }
  TVDBPageRef Page(int32_t pageNo) { return TVDBPageRef(Db.Pm.get(), Db.Pm->GetPage(1, pageNo)); }
  // The large-value header is read from the start of the data of the value's first page.
  TVDBLargeBlobHeader LargeHeader(int32_t pageNo) {
    return TVDBLargeBlobHeader::Decode(Page(pageNo)->Data());
  }
  // True while the free-space map marks the page as in use; the tests use false to show that a
  // page was freed.
  bool Used(int32_t pageNo) { return Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo); }
  void ExpectCheckClean() { vdb::test::ExpectCheckClean(*Db.Pm); }
  // Rewrites the BLOB id of the cursor's record on its page, bypassing the BLOB manager.
  void SetStoredID(TVDBTableCursor& c, const TVDBPageItemID& id) {
    c.Table->Blobs().SetBlobID(c.RecordBuffer.data(), kBlobField, id);
    // The changed buffer is written back over the same record under session 1, and ApplyChanges
    // makes the new id the one a reopened table reads.
    ASSERT_TRUE(c.Table->Records().UpdateRecord(1, c.RecordBuffer.data(), c.CurrentRecordID));
    Db.Pm->ApplyChanges(1);
  }
};

// The limit is strict: a value is small only while its stored size plus 24 stays below D.
TEST_F(BlobLayout, StoredSizePlus24BelowThePageDataSizeIsSmall) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  // D - 25 + 24 = D - 1, one below the page data size, so the value is small and its page counts
  // the entry header plus D - 25 data bytes.
  InsertWithValue(c, 1, RandomBytes(static_cast<size_t>(D() - 25), 1));
  EXPECT_EQ(ClassifyBlobId(BlobIDOf(c)), TVDBBlobIdKind::Small);
  EXPECT_EQ(t.Blobs().PageIndex().GetBlobPageAllocatedSpace(1, BlobIDOf(c).PageNo),
            format::kBlobEntryHeaderSize + D() - 25);
  // D - 24 + 24 = D is not below D, so the value is large. The first page holds D - 32 bytes after
  // its header and the other 8 go to a second page, hence PageCount 2.
  InsertWithValue(c, 2, RandomBytes(static_cast<size_t>(D() - 24), 2));
  EXPECT_EQ(ClassifyBlobId(BlobIDOf(c)), TVDBBlobIdKind::Large);
  EXPECT_EQ(LargeHeader(BlobIDOf(c).PageNo).PageCount, 2);
  ExpectCheckClean();
}

TEST_F(BlobLayout, DataEndingAtAPageEndPutsTheListOnANewPage) {
  TVDBTableCursor c;
  Make(c);
  // D - 32 bytes fill the first page after its header and D more fill the second exactly, leaving
  // no room on a data page for the page list.
  const std::vector<uint8_t> value = RandomBytes(static_cast<size_t>(D() - 32 + D()), 3);
  InsertWithValue(c, 1, value);
  const TVDBPageItemID id = BlobIDOf(c);
  const TVDBLargeBlobLayout layout =
      ReadLargeBlobLayout(c.Table->Blobs().Pages(), 1, id.PageNo, true);
  EXPECT_EQ(layout.Header.PageCount, 2);
  // ListOffset 0 means the list starts at the very beginning of its own page.
  EXPECT_EQ(layout.Header.ListOffset, 0);
  EXPECT_EQ(layout.ListOnlyPages, std::vector<int32_t>{layout.Header.ListPageNo});
  EXPECT_EQ(std::count(layout.DataPages.begin(), layout.DataPages.end(), layout.Header.ListPageNo),
            0);
  // The first number in the list is the value's own first page.
  EXPECT_EQ(GetI32(Page(layout.Header.ListPageNo)->Data()), id.PageNo);
  // Reopening makes the read go through the pages written to the file rather than anything still
  // held by the table.
  Reopen();
  Data->OpenTable(c).First(c);
  EXPECT_EQ(ReadValue(c), value);
  ExpectCheckClean();
}

TEST_F(BlobLayout, APageNumberStraddlesTwoListPages) {
  TVDBTableCursor c;
  Make(c);
  // Two bytes remain after the data: the first page number is split over two pages.
  const std::vector<uint8_t> value = RandomBytes(static_cast<size_t>(D() - 32 + D() - 2), 4);
  InsertWithValue(c, 1, value);
  const TVDBLargeBlobLayout layout =
      ReadLargeBlobLayout(c.Table->Blobs().Pages(), 1, BlobIDOf(c).PageNo, true);
  // After D - 32 + D - 2 data bytes, the list starts 2 bytes before the end of the last data page,
  // and that page is the list's first page.
  EXPECT_EQ(layout.Header.ListOffset, D() - 2);
  EXPECT_EQ(layout.Header.ListPageNo, layout.DataPages.back());
  ASSERT_EQ(layout.ListOnlyPages.size(), 1u);
  // The rest of the split number and of the list is reached through the NextPageNo link of the
  // last data page.
  EXPECT_EQ(Page(layout.DataPages.back())->NextPageNo(), layout.ListOnlyPages[0]);
  Reopen();
  Data->OpenTable(c).First(c);
  EXPECT_EQ(ReadValue(c), value);
  ExpectCheckClean();
}

TEST_F(BlobLayout, AListSpanningPagesIsReadAndFreedWhole) {
  TVDBTableCursor c;
  // 512-byte pages keep D small, so the page list of a 300-page value runs over several pages.
  TVDBDiskTableData& t = Make(c, 512);
  const int d = D();
  // d - 32 bytes fill the first page and 300 * d fill 300 more; the 17 left over need one more
  // page, so 1 + 300 + 1 = 302 pages.
  const std::vector<uint8_t> value = RandomBytes(static_cast<size_t>(d - 32 + 300 * d + 17), 5);
  InsertWithValue(c, 1, value);
  const TVDBLargeBlobLayout layout =
      ReadLargeBlobLayout(t.Blobs().Pages(), 1, BlobIDOf(c).PageNo, true);
  EXPECT_EQ(layout.Header.PageCount, 302);
  EXPECT_GE(layout.ListOnlyPages.size(), 2u) << "301 page numbers take more than 2 pages";
  Reopen();
  TVDBDiskTableData& t2 = Data->OpenTable(c);
  t2.First(c);
  EXPECT_EQ(ReadValue(c), value);
  ExpectCheckClean();
  t2.DeleteRecord(c);
  // Deleting the record must free every data page and every list-only page, not just the first
  // page.
  for (const int32_t p : layout.DataPages) EXPECT_FALSE(Used(p)) << p;
  for (const int32_t p : layout.ListOnlyPages) EXPECT_FALSE(Used(p)) << p;
  ExpectCheckClean();
}

// Each small entry costs a 22-byte header plus its data, and the index keeps the running total for
// the shared page.
TEST_F(BlobLayout, TheLastSmallValueOfAPageFreesThePageAndItsIndexEntry) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  InsertWithValue(c, 1, RandomBytes(100, 6));
  const int32_t page = BlobIDOf(c).PageNo;
  InsertWithValue(c, 2, RandomBytes(200, 7));
  ASSERT_EQ(BlobIDOf(c).PageNo, page) << "both values share a page";
  // 2 * 22 + 100 + 200 = 344 bytes allocated on the shared page.
  EXPECT_EQ(t.Blobs().PageIndex().GetBlobPageAllocatedSpace(1, page), 2 * 22 + 300);
  t.First(c);
  t.DeleteRecord(c);
  // Only the 200-byte value remains: 22 + 200 = 222, and the page stays in use.
  EXPECT_EQ(t.Blobs().PageIndex().GetBlobPageAllocatedSpace(1, page), 22 + 200);
  EXPECT_TRUE(Used(page));
  t.First(c);
  EXPECT_EQ(ReadValue(c), RandomBytes(200, 7)) << "the entry moved down over the deleted one";
  t.DeleteRecord(c);
  EXPECT_EQ(t.Blobs().PageIndex().GetBlobPageAllocatedSpace(1, page), 0);
  // Removing the last entry drops the allocated space to 0 and frees the page itself.
  EXPECT_FALSE(Used(page));
  ExpectCheckClean();
}

// A bare 16000-byte buffer serves as a page without any table. Each of the 400 one-byte entries
// must get a distinct item number, and none may take either of the two reserved numbers.
TEST(SmallBlobPage, ItemNumbersSkip255AndAreNeverReused) {
  std::vector<uint8_t> data(16000, 0);
  TVDBSmallBlobPage page(data.data(), static_cast<int>(data.size()));
  std::set<uint16_t> items;
  for (int i = 0; i < 400; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    TVDBBlobEntryHeader h;
    h.DataSize = 1;
    h.UncompressedSize = 1;
    const uint16_t item = page.AddBlob(h, &byte, 0);
    EXPECT_NE(item, format::kBlobIdAmbiguousItemNo);
    EXPECT_NE(item, format::kBlobIdLargeItemNo);
    EXPECT_TRUE(items.insert(item).second) << item;
  }
  int64_t size = 0;
  // An entry is deleted ahead of item 301, so item 301 is looked up after the entries behind the
  // gap have moved.
  ASSERT_TRUE(page.DeleteBlob(300, &size));
  TVDBBlobEntryHeader h;
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(page.ReadBlob(301, &h, &bytes));
  EXPECT_EQ(*bytes, static_cast<uint8_t>(300)) << "entries after the deleted one moved down";
  // A page of 0xFFFE entries would wrap to 0; a full page refuses with 20290.
  TVDBBlobEntryHeader big;
  big.DataSize = 20000;
  std::vector<uint8_t> payload(20000);
  try {
    // 20000 bytes cannot fit in a 16000-byte page; the count of 399 in the message is the 400
    // added minus the one deleted.
    page.AddBlob(big, payload.data(), 7);
    ADD_FAILURE() << "a value larger than the page was added";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), 20290);
    EXPECT_NE(e.Text().find("Cannot add blob. Page is full: BlobCount=399"), std::string::npos)
        << e.Text();
  }
}

// Item number 255 can name either kind of value, so reading depends on what the page actually
// holds there.
TEST_F(BlobLayout, ItemNumber255IsReadAsSmallUnlessALargeHeaderFits) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  // A hand-made shared page whose entry has item number 255.
  const std::vector<uint8_t> small = RandomBytes(300, 8);
  InsertWithValue(c, 1, small);
  TVDBPageItemID id = BlobIDOf(c);
  {
    TVDBPageRef page = Page(id.PageNo);
    // The page is marked dirty before its bytes are patched, so ApplyChanges writes the patched
    // item number.
    page->SetDirty();
    PutU16(page->Data() + format::kSbpFirstEntry + format::kBlobEntryItemNo, 255);
  }
  Db.Pm->ApplyChanges(1);
  // The record's stored id is made to match the patched entry, so the record points at item 255 of
  // that page.
  SetStoredID(c, {id.PageNo, 255});
  // A large value renamed to item number 255: its header fits, so it reads as large.
  const std::vector<uint8_t> large = RandomBytes(static_cast<size_t>(3 * D()), 9);
  InsertWithValue(c, 2, large);
  const TVDBPageItemID largeID = BlobIDOf(c);
  // Only the stored id of the large value changes; its pages and header stay as written.
  SetStoredID(c, {largeID.PageNo, 255});
  Reopen();
  TVDBDiskTableData& t2 = Data->OpenTable(c);
  (void)t;
  t2.First(c);
  // Both records carry item number 255, yet each reads back its own bytes: the first as a small
  // entry, the last through its large header.
  EXPECT_EQ(BlobIDOf(c).PageItemNo, 255);
  EXPECT_EQ(ReadValue(c), small);
  t2.Last(c);
  EXPECT_EQ(BlobIDOf(c).PageItemNo, 255);
  EXPECT_EQ(ReadValue(c), large);
  ExpectCheckClean();
  // Deleting follows the same rule: each frees its own storage.
  t2.DeleteRecord(c);
  // Last positioned the cursor on the large value, so its first page is the one freed here.
  EXPECT_FALSE(Used(largeID.PageNo));
  t2.First(c);
  t2.DeleteRecord(c);
  // The shared page held only the patched entry, so deleting it frees that page too.
  EXPECT_FALSE(Used(id.PageNo));
  ExpectCheckClean();
}

}  // namespace
}  // namespace vdb::test
