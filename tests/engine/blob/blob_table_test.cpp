// The BLOB values of records through the table's operations: settings refused at creation,
// streams and their modes, pending values held in memory or in the session's pages, caches
// left at close, values that records would share, and emptying and deleting tables.
#include <gtest/gtest.h>

#include "blob/blob_fixture.h"
#include "engine/base/native_errors.h"
#include "engine/file/free_space_manager.h"
#include "engine/table/table_check.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

// Tables default to bzip at mode 7 with a 102400-byte block unless a test asks for other settings.
class BlobTable : public TTableFixture {
 protected:
  TVDBDiskTableData& Make(TVDBTableCursor& c, uint8_t algorithm = acaBZIP, int mode = 7,
                          int32_t block = 102400) {
    c = CursorOn("T");
    Data->CreateTable(c, BlobFields(algorithm, mode, block));
    return Data->OpenTable(c);
  }
  // Counts every page of the file that the free-space map marks as used; tests compare these
  // counts before and after an operation.
  int UsedPages() {
    int used = 0;
    for (int32_t p = 0; p < Db.Pm->GetPageCount(); ++p)
      used += Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(p) ? 1 : 0;
    return used;
  }
  void ExpectCheckClean() { vdb::test::ExpectCheckClean(*Db.Pm); }
};

// Returns the native error of an EVDBException thrown by f, or 0 when f returns normally; any
// other exception passes through.
int NativeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVDBException& e) {
    return e.NativeError();
  }
  return 0;
}

// A compressed algorithm at mode 0 and bzip at mode 10 are both refused with 20257, and PPM is
// refused as unsupported. None of the refused calls leaves a table behind.
TEST_F(BlobTable, SettingsAreCheckedAtCreation) {
  TVDBTableCursor c = CursorOn("T");
  EXPECT_EQ(NativeOf([&] { Data->CreateTable(c, BlobFields(acaZLIB, 0, 102400)); }), 20257);
  EXPECT_EQ(NativeOf([&] { Data->CreateTable(c, BlobFields(acaBZIP, 10, 102400)); }), 20257);
  EXPECT_EQ(NativeOf([&] { Data->CreateTable(c, BlobFields(acaPPM, 5, 102400)); }),
            errors::kBlobCompressionUnsupported);
  EXPECT_TRUE(Data->TableNames().empty()) << "nothing was created";
  // A block size of 0 is accepted when the table is created, but opening a write stream on the
  // field then fails with 20149.
  Data->CreateTable(c, BlobFields(acaZLIB, 5, 0));
  Data->OpenTable(c);
  c.Table->InitRecordForInsert(c);
  EXPECT_EQ(NativeOf([&] { TVDBLocalBLOBStream s(*c.Table, c, kBlobField, bomWrite); }), 20149);
}

TEST_F(BlobTable, StreamModes) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  const std::vector<uint8_t> text = TextBytes(250000, 1);
  InsertWithValue(c, 1, text);
  {
    TVDBLocalBLOBStream s(t, c, kBlobField, bomRead);
    EXPECT_EQ(s.GetSize(), 250000);
    // With 102400-byte blocks, the 250000-byte value spans three blocks, and offset 200000 lies
    // inside the second of them.
    s.Seek(200000, soBeginning);
    uint8_t b[10];
    ASSERT_EQ(s.Read(b, 10), 10u);
    EXPECT_TRUE(std::equal(b, b + 10, text.begin() + 200000));
    // A stream opened with bomRead refuses writes with an error rather than dropping them.
    EXPECT_EQ(NativeOf([&] { s.Write(b, 1); }), errors::kBlobStreamMode);
  }
  {
    // bomWrite starts empty, whatever the record held.
    TVDBLocalBLOBStream s(t, c, kBlobField, bomWrite);
    EXPECT_EQ(s.GetSize(), 0);
    s.Write("abc", 3);
    // Writing before the end is refused rather than ignored.
    s.Seek(1, soBeginning);
    // The size is 3 and the position 1, so this write would land before the end and is refused
    // with 10097.
    EXPECT_EQ(NativeOf([&] { s.Write("x", 1); }), 10097);
    s.Close();
  }
  // The pending value is what the record reads until it is posted.
  EXPECT_EQ(ReadValue(c), (std::vector<uint8_t>{'a', 'b', 'c'}));
  t.UpdateRecord(c);
  // Posting the record releases the value's cache, so no cache is left on the table.
  EXPECT_EQ(t.Blobs().CacheCount(), 0u);
  t.First(c);
  EXPECT_EQ(ReadValue(c), (std::vector<uint8_t>{'a', 'b', 'c'}));
  ExpectCheckClean();
}

TEST_F(BlobTable, APendingValueLeftAtCloseIsReported) {
  TVDBTableCursor c;
  Make(c);
  c.Table->InitRecordForInsert(c);
  WriteValue(c, TextBytes(100, 2));
  // Closing the table with an unposted value raises an error instead of dropping the value
  // silently.
  EXPECT_EQ(NativeOf([&] { Data->CloseTable(c); }), errors::kBlobCacheNotReleased);
  Data->OpenTable(c);
  // The value was never posted, so the reopened table has no records.
  EXPECT_EQ(c.Table->RecordCount(), 0);
  Data->CloseTable(c);
}

TEST_F(BlobTable, AValueAboveTheMemoryLimitContinuesInPagesAndIsPostedInPlace) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c, acaNone, 0);
  // Just over 3 MiB, written uncompressed in 64 KiB pieces, so the pending value passes the 1 MiB
  // limit while it is being written.
  const std::vector<uint8_t> value = RandomBytes(3 * 1048576 + 77, 3);
  t.InitRecordForInsert(c);
  {
    TVDBLocalBLOBStream s(t, c, kBlobField, bomWrite);
    for (size_t at = 0; at < value.size(); at += 65536)
      s.Write(value.data() + at, std::min<size_t>(65536, value.size() - at));
    s.Close();
  }
  TVDBDiskBLOBCache* cache = t.Blobs().Cache(c.RecordBuffer.data(), kBlobField);
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(cache->BlobData->InPages()) << "past 1 MiB the stored bytes are in pages";
  EXPECT_TRUE(cache->BlobData->MemoryBytes().empty());
  const int pagesBefore = UsedPages();
  t.InsertRecord(c);
  // Posting added only the page list to the pages already written.
  EXPECT_LE(UsedPages() - pagesBefore, 2);
  Reopen();
  Data->OpenTable(c).First(c);
  EXPECT_EQ(ReadValue(c), value);
  ExpectCheckClean();
}

TEST_F(BlobTable, ARolledBackPendingValueInPagesIsNotPostedAsSomethingElse) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c, acaNone, 0);
  InsertWithValue(c, 1, TextBytes(500, 4));
  Data->StartTransaction(1);
  WriteValue(c, RandomBytes(2 * 1048576, 5));
  Data->Rollback(1);
  // The rollback took the pending value's pages away, so posting it is refused with an error
  // rather than storing other bytes in their place.
  EXPECT_EQ(NativeOf([&] { t.UpdateRecord(c); }), errors::kBlobValueDiscarded);
  // The pending value is dropped from the buffer, leaving the record's stored id for First to
  // read.
  t.Blobs().ClearBlobInRecordBuffer(c.RecordBuffer.data(), kBlobField, false);
  t.First(c);
  EXPECT_EQ(ReadValue(c), TextBytes(500, 4)) << "the stored value is untouched";
  ExpectCheckClean();
}

TEST_F(BlobTable, AFailedPostKeepsThePendingValue) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c, acaZLIB, 5);
  InsertWithValue(c, 1, TextBytes(300, 6));
  t.InitRecordForInsert(c);
  Set(c, "N", TVDBVariant::Integer(bftSignedInt32, 2));
  WriteValue(c, TextBytes(9000, 7));
  Fs.ResetCounts();
  // ResetCounts restarts the fault counter, so the write fault is counted from this insert on.
  Fs.FailAt(TFaultKind::Write, 1);
  EXPECT_NE(NativeOf([&] { t.InsertRecord(c); }), 0);
  EXPECT_EQ(t.RecordCount(), 1);
  // The failed insert takes back the id it had given the value, and the record count stays at 1.
  EXPECT_EQ(ClassifyBlobId(BlobIDOf(c)), TVDBBlobIdKind::None) << "the id it was given is gone";
  EXPECT_EQ(ReadValue(c), TextBytes(9000, 7)) << "the pending value survived";
  // A retry with the same buffer posts the value that survived the failed insert.
  t.InsertRecord(c);
  Reopen();
  Data->OpenTable(c).Last(c);
  EXPECT_EQ(ReadValue(c), TextBytes(9000, 7));
  ExpectCheckClean();
}

TEST_F(BlobTable, AnInsertedCopyOfARecordGetsItsOwnValue) {
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c);
  InsertWithValue(c, 1, TextBytes(5000, 8));
  // The record buffer as read, id and all, inserted again.
  t.First(c);
  Set(c, "N", TVDBVariant::Integer(bftSignedInt32, 2));
  t.InsertRecord(c);
  const TVDBPageItemID second = BlobIDOf(c);
  t.First(c);
  // The copy's id differs from the original's, so deleting the original leaves the copy's bytes
  // readable.
  EXPECT_NE(BlobIDOf(c), second);
  t.DeleteRecord(c);
  t.First(c);
  EXPECT_EQ(ReadValue(c), TextBytes(5000, 8));
  ExpectCheckClean();
}

TEST_F(BlobTable, EmptyAndDeleteTableFreeEveryBlobPage) {
  const int pagesAtStart = UsedPages();
  TVDBTableCursor c;
  TVDBDiskTableData& t = Make(c, acaNone, 0);
  for (int i = 0; i < 20; ++i)
    InsertWithValue(c, i, RandomBytes(static_cast<size_t>(i % 3 == 0 ? 20000 : 300 + i), i));
  const int pagesFull = UsedPages();
  t.EmptyTable(c);
  // Emptying the table must free more than 20 pages.
  EXPECT_LT(UsedPages(), pagesFull - 20);
  ExpectCheckClean();
  InsertWithValue(c, 1, RandomBytes(30000, 1));
  InsertWithValue(c, 2, RandomBytes(30, 2));
  Data->CloseTable(c);
  Data->DeleteTable("T");
  // Deleting the table brings the used-page count back to what it was before the table was
  // created.
  EXPECT_EQ(UsedPages(), pagesAtStart);
  ExpectCheckClean();
}

}  // namespace
}  // namespace vdb::test
