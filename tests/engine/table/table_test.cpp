// Table operations: creation rules, record pages, navigation, indexes, constraints, defaults,
// auto-increment, repair and the mends of failure handling.
#include <gtest/gtest.h>

#include "engine/base/native_errors.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/table/table_check.h"
#include "support/error_of.h"
#include "table_fixture.h"

namespace vdb::test {
namespace {

// Table builders on top of TTableFixture. PageCount lets tests show that a refused operation
// allocated no page.
class Tables : public TTableFixture {
 protected:
  // A table "T" with an integer field "N" and a text field "S".
  TVDBDiskTableData& MakeSimple(TVDBTableCursor& c, const TVDBIndexDefs& indexes = {}) {
    TVDBFieldDefs fields;
    fields.Add(Field("N", aftInteger));
    fields.Add(Field("S", aftString, 20));
    Data->CreateTable(c, fields, indexes);
    return Data->OpenTable(c);
  }
  // The simple table with an index "ByN" on N.
  TVDBDiskTableData& MakeSimpleByN(TVDBTableCursor& c) {
    TVDBIndexDefs indexes;
    indexes.Add(Index("ByN", "N"));
    return MakeSimple(c, indexes);
  }
  int32_t PageCount() { return Db.Pm->GetPageCount(); }
  std::vector<std::string> Names() { return Data->TableNames(); }
};

// Each refusal comes before any table exists. Field names are compared without case, since A and a
// clash. A foreign key constraint is refused as unimplemented, and an expression default such as A
// + 1 is refused. Names() is empty at the end, so no refusal left a table behind.
TEST_F(Tables, CreationRefusals) {
  TVDBTableCursor c = CursorOn("T");
  ExpectError([&] { Data->CreateTable(c, {}); }, errors::kNoFieldsSpecified,
              "Error creating table - no fields were specified - Native error: 20128");
  TVDBFieldDefs dup;
  dup.Add(Field("A", aftInteger));
  dup.Add(Field("a", aftString, 5));
  ExpectError([&] { Data->CreateTable(c, dup); }, errors::kDuplicateFieldName,
              "Duplicate field name a - Native error: 10424");
  TVDBFieldDefs ok;
  ok.Add(Field("A", aftInteger));
  TVDBConstraintDefs fk;
  fk.Add(TVDBConstraintDefForeign());
  ExpectError([&] { Data->CreateTable(c, ok, {}, fk); }, errors::kNotImplemented,
              "Not implemented yet - Native error: 30040");
  TVDBFieldDefs badDefault;
  badDefault.Add(Field("A", aftInteger));
  badDefault[0].DefaultValue = TVDBVariant::Ansi("A + 1");
  EXPECT_NE(ErrorOf([&] { Data->CreateTable(c, badDefault); }).find("Unsupported default value"),
            std::string::npos);
  EXPECT_TRUE(Names().empty());
}

// A single 4053-byte B field makes R at least 1 + 4054 = 4055, and 4055 / (4055 + 0.125) truncates
// to 0 records per page, so creation is refused. 4051 var bytes plus one byte still yields exactly
// one record per page.
TEST_F(Tables, RecordSizeLimitsAndOneRecordPerPage) {
  // Page data area 4056: R = 1 + (S + 1); M = trunc(4055 / (R + 0.125)).
  TVDBTableCursor c = CursorOn("Big");
  TVDBFieldDefs tooBig;
  tooBig.Add(Field("B", aftBytes, 4053));
  // The page count is taken first to show that the refusal allocated nothing.
  const int32_t pagesBefore = PageCount();
  ExpectError([&] { Data->CreateTable(c, tooBig); }, errors::kRecordTooLarge,
              "Cannot create table. Record is too large to fit in current database page. Please "
              "increase page size of database file or decrease record size - Native error: 20174");
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(PageCount(), pagesBefore);

  TVDBFieldDefs fits;
  fits.Add(Field("B", aftVarBytes, 4051));
  fits.Add(Field("N", aftByte));
  Data->CreateTable(c, fits);
  TVDBDiskTableData& t = Data->OpenTable(c);
  // With one record per page, three inserts must land on three distinct record pages.
  EXPECT_EQ(t.Records().MaxRecordsOnPage(), 1);
  for (int i = 0; i < 3; ++i) InsertInt(c, "N", i);
  std::set<int32_t> pages;
  int count = 0;
  // Walks session 1's record page index, collecting each page and adding up its record counts.
  t.Records().PageIndex().ForEachPage(1, [&](int32_t page, int n) {
    pages.insert(page);
    count += n;
    return true;
  });
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_EQ(count, 3);
  // Natural order still follows insertion across the pages.
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{0, 1, 2}));
}

// InitRecordForInsert applies the defaults. K gets 42 and At gets the current time, a day number
// above 45000. S gets the quoted literal with its doubled quote reduced to one. W has no default
// and starts NULL. Empty text, ansi or wide, is stored as NULL.
TEST_F(Tables, EmptyTextIsNullAndDefaultsApplyPerInsert) {
  TVDBTableCursor c = CursorOn("T");
  TVDBFieldDefs fields;
  fields.Add(Field("S", aftString, 10));
  fields.Add(Field("W", aftWideString, 10));
  fields.Add(Field("K", aftInteger));
  fields.Add(Field("At", aftDateTime));
  fields[2].DefaultValue = TVDBVariant::Integer(bftSignedInt32, 42);
  fields[3].DefaultValue = TVDBVariant::Ansi("CURRENT_TIMESTAMP");
  fields[0].DefaultValue = TVDBVariant::Ansi("'it''s'");
  Data->CreateTable(c, fields);
  TVDBDiskTableData& t = Data->OpenTable(c);
  t.InitRecordForInsert(c);
  EXPECT_EQ(Get(c, "S").AsAnsi(), "it's");
  EXPECT_EQ(GetInt(c, "K"), 42);
  EXPECT_GT(Get(c, "At").AsDouble(), 45000.0);
  EXPECT_TRUE(Get(c, "W").IsNull());
  Set(c, "S", TVDBVariant::Ansi(""));
  Set(c, "W", TVDBVariant::Wide(u""));
  t.InsertRecord(c);
  t.First(c);
  EXPECT_TRUE(Get(c, "S").IsNull());
  EXPECT_TRUE(Get(c, "W").IsNull());
  // K keeps its default because the test never set it.
  EXPECT_EQ(GetInt(c, "K"), 42);
}

// Five small records share the first record page. Deleting from First repeatedly works because
// each delete moves the cursor to the following record. TableState 10 counts five inserts and five
// deletes. The emptied page leaves the page index and its PFS usage flag is cleared.
TEST_F(Tables, LastRecordOfAPageFreesIt) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  for (int i = 0; i < 5; ++i) InsertInt(c, "N", i);
  int32_t page = -1;
  int count = 0;
  ASSERT_TRUE(t.Records().PageIndex().GetFirstRecordPage(1, &page, &count));
  EXPECT_TRUE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(page));
  t.First(c);
  for (int i = 0; i < 5; ++i) t.DeleteRecord(c);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.TableState(), 10);
  EXPECT_FALSE(t.Records().PageIndex().GetFirstRecordPage(1, &page, &count));
  EXPECT_FALSE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(page));
  c.AtBOF = true;
  // With no record left, a forward read from BOF reports EOF at once.
  EXPECT_EQ(t.GetRecordBuffer(c, grmNext), grrEOF);
}

// Two records per page put 400 records on 200 pages, which spans three leaves of 75. Record 201 in
// natural order is the first on the 101st page. After its delete that page still has room, yet the
// next insert goes beyond the last page, and the middle page's entry stays as it was.
TEST_F(Tables, MiddlePageWithRoomStaysUnused) {
  // 512-byte pages: 472-byte data areas, a record page index leaf holds 75 pages; records of
  // 201 bytes give two per page.
  Create(512);
  TVDBTableCursor c = CursorOn("T");
  TVDBFieldDefs fields;
  fields.Add(Field("N", aftInteger));
  fields.Add(Field("B", aftBytes, 194));
  Data->CreateTable(c, fields);
  TVDBDiskTableData& t = Data->OpenTable(c);
  ASSERT_EQ(t.Records().MaxRecordsOnPage(), 2);
  // Batch mode defers the writes until ApplyChanges commits them for session 1.
  c.BatchUpdate = true;
  for (int i = 0; i < 400; ++i) InsertInt(c, "N", i);
  t.ApplyChanges(1, false);
  c.BatchUpdate = false;
  ASSERT_TRUE(t.SetRecNo(c, 201));
  const int32_t middle = c.CurrentRecordID.PageNo;
  t.DeleteRecord(c);
  EXPECT_EQ(t.Records().PageIndex().GetPageNumber(1, middle), 1);
  int32_t lastPage = -1;
  int count = 0;
  t.Records().PageIndex().GetLastRecordPage(1, &lastPage, &count);
  InsertInt(c, "N", 1000);
  EXPECT_NE(c.CurrentRecordID.PageNo, middle);
  // The insert must not reuse the half-empty middle page: it goes past the last page recorded
  // before it.
  EXPECT_GT(c.CurrentRecordID.PageNo, lastPage);
  EXPECT_EQ(t.Records().PageIndex().GetPageNumber(1, middle), 1);
}

// A primary index creates one constraint, named C_PK$N. A duplicate key is refused and leaves the
// table untouched: same count, same stamp, no new page and nothing pending for session 1.
TEST_F(Tables, PrimaryIndexRefusesDuplicatesAndLeavesTheTableUnchanged) {
  TVDBTableCursor c = CursorOn("T");
  TVDBIndexDefs indexes;
  indexes.Add(Index("Primary", "N", ixPrimary));
  TVDBDiskTableData& t = MakeSimple(c, indexes);
  ASSERT_EQ(t.Constraints().Defs().Count(), 1);
  EXPECT_EQ(t.Constraints().Defs()[0].Name, "C_PK$N");
  InsertInt(c, "N", 7);
  const int32_t pages = PageCount();
  ExpectError([&] { InsertInt(c, "N", 7); }, errors::kPrimaryKeyViolated,
              "Primary Key constraint 'C_PK$N' violated. Duplicate found. - Native error: 30319");
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.TableState(), 1);
  EXPECT_EQ(PageCount(), pages);
  EXPECT_FALSE(Db.Pm->HasChanges(1));
  // Inside a transaction the failure leaves the transaction open with its earlier changes.
  Data->StartTransaction(1);
  InsertInt(c, "N", 8);
  EXPECT_NE(ErrorOf([&] { InsertInt(c, "N", 8); }).find("Duplicate found"), std::string::npos);
  EXPECT_TRUE(Db.Pm->InTransaction(1));
  // The commit keeps 8, added inside the transaction, beside 7, giving two records.
  Data->Commit(1);
  EXPECT_EQ(t.RecordCount(), 2);
}

// Constraint names come from their source. The unique index yields C_Unique$S, listed before the
// not-null constraint's generated $C_NotNull$T$S. Range allows 1 to 9 inclusive. ABC clashes with
// abc because the unique index ignores case.
TEST_F(Tables, UniqueAndRangeAndNotNullConstraints) {
  TVDBTableCursor c = CursorOn("T");
  TVDBFieldDefs fields;
  fields.Add(Field("N", aftInteger));
  fields.Add(Field("S", aftString, 20));
  TVDBConstraintDefs constraints;
  TVDBConstraintDefNotNull nn;
  nn.ColumnName = "S";
  constraints.Add(nn);
  TVDBConstraintDefCheck range;
  range.Name = "Range";
  range.ColumnName = "N";
  range.MinValue = TVDBVariant::Integer(bftSignedInt32, 1);
  range.MaxValue = TVDBVariant::Integer(bftSignedInt32, 9);
  constraints.Add(range);
  TVDBIndexDefs indexes;
  indexes.Add(Index("ByS", "S", ixUnique | ixCaseInsensitive));
  Data->CreateTable(c, fields, indexes, constraints);
  TVDBDiskTableData& t = Data->OpenTable(c);
  EXPECT_EQ(t.Constraints().Defs()[0].Name, "C_Unique$S");
  EXPECT_EQ(t.Constraints().Defs()[1].Name, "$C_NotNull$T$S");
  // Leaves S unset when s is null, to trip the not-null constraint.
  const auto insert = [&](int64_t n, const char* s) {
    t.InitRecordForInsert(c);
    Set(c, "N", TVDBVariant::Integer(bftSignedInt64, n));
    if (s) Set(c, "S", TVDBVariant::Ansi(s));
    t.InsertRecord(c);
  };
  insert(5, "abc");
  ExpectError([&] { insert(5, nullptr); }, errors::kConstraintNotNull,
              "Constraint '$C_NotNull$T$S' violated. Value in field 'S' cannot be null - Native "
              "error: 30026");
  ExpectError([&] { insert(0, "x"); }, errors::kConstraintLower,
              "Constraint 'Range' violated. Value in field 'N' cannot be lower than '1' - Native "
              "error: 30029");
  ExpectError([&] { insert(10, "x"); }, errors::kConstraintGreater,
              "Constraint 'Range' violated. Value in field 'N' cannot be greater than '9' - "
              "Native error: 30030");
  ExpectError([&] { insert(6, "ABC"); }, errors::kUniqueViolated,
              "Constraint unique 'C_Unique$S' violated. Duplicate found. - Native error: 30320");
  insert(6, "abd");
  // Updating a record to its own key is not a duplicate; to another record's key is.
  t.First(c);
  Set(c, "N", TVDBVariant::Integer(bftSignedInt64, 7));
  // N changes while S stays abc, the record's own key, so the update passes.
  t.UpdateRecord(c);
  Set(c, "S", TVDBVariant::Ansi("ABD"));
  EXPECT_NE(ErrorOf([&] { t.UpdateRecord(c); }).find("Constraint unique"), std::string::npos);
  EXPECT_EQ(t.RecordCount(), 2);
  // Stamp 3 counts two accepted inserts and one accepted update. The four refused inserts and the
  // refused update add nothing.
  EXPECT_EQ(t.TableState(), 3);
  // A second name for the same constraint base gets a random suffix.
  TVDBConstraintDefs taken;
  TVDBConstraintDefNotNull base;
  base.Name = "$C_NotNull$T$S";
  taken.Add(base);
  // The base name is already taken, so the result must differ yet still begin with it.
  const std::string name = UniqueConstraintName(taken, "$C_NotNull$T$S");
  EXPECT_NE(name, "$C_NotNull$T$S");
  EXPECT_EQ(name.rfind("$C_NotNull$T$S", 0), 0u);
}

// The first value issued is InitialValue + 1, so Id goes 251 to 255. C is cycled with minimum -5,
// so it wraps after 127. A sixth insert would need 256 in a byte field, so it is refused and the
// count stays 5.
TEST_F(Tables, AutoincStaysInsideItsTypeRange) {
  TVDBTableCursor c = CursorOn("T");
  TVDBFieldDefs fields;
  fields.Add(Field("Id", aftAutoIncByte));
  fields.Add(Field("C", aftAutoIncShortint));
  fields[1].AutoincCycled = true;
  fields[1].AutoincMinValue = -5;
  fields[0].AutoincInitialValue = 250;
  fields[1].AutoincInitialValue = 125;
  Data->CreateTable(c, fields);
  TVDBDiskTableData& t = Data->OpenTable(c);
  for (int i = 0; i < 5; ++i) {
    t.InitRecordForInsert(c);
    t.InsertRecord(c);
  }
  // GetInt reads the cursor's buffer after the fifth insert, the last accepted record.
  EXPECT_EQ(GetInt(c, "Id"), 255);
  EXPECT_EQ(GetInt(c, "C"), -3);  // 126, 127, then -5, -4, -3
  t.InitRecordForInsert(c);
  ExpectError([&] { t.InsertRecord(c); }, errors::kAutoincMaxExceeded,
              "Autoinc max value exceeded for field 'Id' - Native error: 20160");
  EXPECT_EQ(t.RecordCount(), 5);
  // Field 0's last value in session 1 is 255; the refused insert did not advance it.
  EXPECT_EQ(t.Fields().GetLastAutoinc(1, 0, false), 255);
  // A given value raises the stored last value.
  Reopen();
  TVDBTableCursor d = CursorOn("T");
  TVDBDiskTableData& u = Data->OpenTable(d);
  // C's last value, -3, survives the reopen.
  EXPECT_EQ(u.Fields().Counters().LastAutoinc[1], -3);
  // Session 7 never asked for a next value of field 1, so it has no last value to report.
  ExpectError([&] { u.Fields().GetLastAutoinc(7, 1, true); }, errors::kNoSequenceLastValue,
              "No SequenceLastValue in session for sequence 'C'. Call GetNextVal first - Native "
              "error: 30012");
  // Only fields 0 and 1 exist, so field 2 is refused.
  ExpectError([&] { u.Fields().GetNextAutoinc(1, 2); }, errors::kFieldNotFound,
              "Field #2 not found - Native error: 30402");
}

// Indexes added after the data are built from the existing records. Record numbers follow the
// current order. The 2nd record in Down is 7, and the 3rd in natural order is 9, given the
// insertion order 5, 3, 9, 1, 7.
TEST_F(Tables, IndexOrderNavigationRecordNumbersAndSearch) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  const int values[] = {5, 3, 9, 1, 7};
  for (const int v : values) {
    t.InitRecordForInsert(c);
    Set(c, "N", TVDBVariant::Integer(bftSignedInt64, v));
    Set(c, "S", TVDBVariant::Ansi(std::string(1, static_cast<char>('a' + v))));
    t.InsertRecord(c);
  }
  const int32_t up = t.AddIndex(Index("Up", "N"), c);
  t.AddIndex(Index("Down", "N", ixDescending), c);
  t.SetCurrentIndex(c, "Up");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 3, 5, 7, 9}));
  t.SetCurrentIndex(c, "Down");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{9, 7, 5, 3, 1}));
  ASSERT_TRUE(t.SetRecNo(c, 2));
  EXPECT_EQ(GetInt(c, "N"), 7);
  EXPECT_EQ(t.GetRecNo(c), 2);
  t.SetCurrentIndex(c, "");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{5, 3, 9, 1, 7}));
  EXPECT_EQ(t.GetRecNo(c), 0);
  ASSERT_TRUE(t.SetRecNo(c, 3));
  EXPECT_EQ(GetInt(c, "N"), 9);
  EXPECT_EQ(t.GetRecNo(c), 3);

  t.SetCurrentIndex(c, "Up");
  // A search key is a full record buffer with only N set.
  std::vector<uint8_t> key(c.RecordBuffer.size());
  t.Fields().InitRecordBuffer(key.data());
  t.Fields().SetFieldValue(key.data(), 0, TVDBVariant::Integer(bftSignedInt32, 6));
  // 6 is absent, so an exact search fails while GreaterEqual lands on 7.
  EXPECT_FALSE(t.FindKey(c, scEqual, key.data()));
  ASSERT_TRUE(t.FindKey(c, scGreaterEqual, key.data()));
  EXPECT_EQ(GetInt(c, "N"), 7);
  // With id {0, 0}, key 6 goes to 7. Key 100 lies above all keys, so the closest record is the
  // last one, 9.
  ASSERT_TRUE(t.FindClosest(c, key.data(), {0, 0}));
  EXPECT_EQ(GetInt(c, "N"), 7);
  t.Fields().SetFieldValue(key.data(), 0, TVDBVariant::Integer(bftSignedInt32, 100));
  ASSERT_TRUE(t.FindClosest(c, key.data(), {0, 0}));
  EXPECT_EQ(GetInt(c, "N"), 9);
  // Deleting moves the cursor to the record that followed in its order.
  ASSERT_TRUE(t.SetRecNo(c, 3));
  t.DeleteRecord(c);
  EXPECT_EQ(GetInt(c, "N"), 7);
  t.Last(c);
  t.DeleteRecord(c);
  EXPECT_EQ(GetInt(c, "N"), 7);

  // Dropping the current index returns the cursor to natural order (-1).
  t.DeleteIndex(up, c);
  EXPECT_EQ(c.CurrentIndexID, -1);
  Reopen();
  TVDBTableCursor d = CursorOn("T");
  TVDBDiskTableData& u = Data->OpenTable(d);
  ASSERT_EQ(u.Indexes().Count(), 1);
  u.SetCurrentIndex(d, "Down");
  // Down survives the reopen and holds the three remaining records.
  EXPECT_EQ(Scan(d, "N"), (std::vector<int64_t>{7, 3, 1}));
}

// 3000 consecutive keys, committed in one batch, fill more than one leaf of ByN.
TEST_F(Tables, ApproximateRangeCounts) {
  TVDBTableCursor c = CursorOn("T");
  TVDBIndexDefs indexes;
  indexes.Add(Index("ByN", "N"));
  TVDBDiskTableData& t = MakeSimple(c, indexes);
  c.BatchUpdate = true;
  for (int i = 0; i < 3000; ++i) InsertInt(c, "N", i);
  t.ApplyChanges(1, false);
  TVDBBTreeRecordIndex& index = t.Indexes().Index(0);
  std::vector<uint8_t> key(c.RecordBuffer.size());
  // Builds a key with N = n and returns the path FindRecord gives for it under the condition.
  const auto at = [&](int n, TVDBSearchCondition condition) {
    t.Fields().InitRecordBuffer(key.data());
    t.Fields().SetFieldValue(key.data(), 0, TVDBVariant::Integer(bftSignedInt32, n));
    TVDBKeyPath path;
    index.FindRecord(1, condition, key.data(), -1, path);
    return path;
  };
  // Within one leaf: exact.
  EXPECT_EQ(index.GetApproxRangeRecordCount(1, at(10, scGreaterEqual), at(19, scLowerEqual), 3000),
            10);
  // An empty range.
  EXPECT_EQ(index.GetApproxRangeRecordCount(1, at(20, scGreaterEqual), at(19, scLowerEqual), 3000),
            0);
  // Across leaves: an estimate in the right region, never above the record count.
  const int64_t wide =
      index.GetApproxRangeRecordCount(1, at(100, scGreaterEqual), at(2099, scLowerEqual), 3000);
  // The true count is 2000, so only a rough bound is checked.
  EXPECT_GT(wide, 1000);
  EXPECT_LE(wide, 3000);
  TVDBKeyPath bof;
  TVDBKeyPath eof;
  bof.PositionType = kppBOF;
  eof.PositionType = kppEOF;
  // The full range is an estimate too: at most the 3000 records and more than half of them.
  EXPECT_LE(index.GetApproxRangeRecordCount(1, bof, eof, 3000), 3000);
  EXPECT_GT(index.GetApproxRangeRecordCount(1, bof, eof, 3000), 1500);
}

// A temporary index takes no page and is kept current by inserts. It stays out of the encoded
// metadata, follows a rollback, and is gone once the table is closed and opened again.
TEST_F(Tables, TemporaryIndexLivesInMemoryOnly) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  for (const int v : {4, 2, 8}) InsertInt(c, "N", v);
  TVDBIndexDef temp = Index("Temp", "N");
  temp.Temporary = true;
  const int32_t pages = PageCount();
  t.AddIndex(temp, c);
  EXPECT_EQ(PageCount(), pages);
  t.SetCurrentIndex(c, "Temp");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{2, 4, 8}));
  InsertInt(c, "N", 3);
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{2, 3, 4, 8}));
  // Encoding with the index list cleared must give the same bytes, so the metadata carries no
  // index.
  EXPECT_EQ(t.Metadata().Encode(), [&] {
    TVDBTableMetadata m = t.Metadata();
    m.Indexes.Clear();
    return m.Encode();
  }());
  // A rollback puts the table back; the temporary index follows.
  Data->StartTransaction(1);
  InsertInt(c, "N", 1);
  Data->Rollback(1);
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{2, 3, 4, 8}));
  Data->CloseTable(c);
  TVDBTableCursor d = CursorOn("T");
  TVDBDiskTableData& u = Data->OpenTable(d);
  EXPECT_EQ(u.Indexes().Count(), 0);
}

// Three key entries must fit in one page. With 1400 bytes, 3 * (1404 + 6) + 18 = 4248 exceeds
// 4056, so CreateTable and AddIndex both refuse before allocating a page. With 1300 the total is
// 3930, which fits.
TEST_F(Tables, KeysTooWideForThreeEntriesAreRefusedBeforeWriting) {
  TVDBTableCursor c = CursorOn("T");
  TVDBFieldDefs fields;
  fields.Add(Field("S", aftString, 2000));
  TVDBIndexDefs wide;
  TVDBIndexDef def = Index("ByS", "S");
  def.Columns[0].MaxIndexedSize = 1400;
  wide.Add(def);
  const int32_t pages = PageCount();
  EXPECT_NE(ErrorOf([&] { Data->CreateTable(c, fields, wide); }).find("too wide"),
            std::string::npos);
  EXPECT_EQ(PageCount(), pages);
  EXPECT_TRUE(Names().empty());
  Data->CreateTable(c, fields);
  TVDBDiskTableData& t = Data->OpenTable(c);
  const int32_t after = PageCount();
  try {
    t.AddIndex(def, c);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), errors::kIndexKeyTooWide);
  }
  EXPECT_EQ(PageCount(), after);
  def.Columns[0].MaxIndexedSize = 1300;  // 3 * (1304 + 6) + 18 <= 4056
  t.AddIndex(def, c);
}

// Renaming via n finds N regardless of case. The index column and the primary key constraint
// column both take the new name, also on disk, and the key still refuses a duplicate. Renaming
// onto S clashes with the existing field.
TEST_F(Tables, RenamedIndexedFieldKeepsTheTableOpenable) {
  TVDBTableCursor c = CursorOn("T");
  TVDBIndexDefs indexes;
  indexes.Add(Index("Primary", "N", ixPrimary));
  TVDBDiskTableData& t = MakeSimple(c, indexes);
  InsertInt(c, "N", 1);
  t.RenameField("n", "Num");
  Data->CloseTable(c);
  Reopen();
  TVDBTableCursor d = CursorOn("T");
  TVDBDiskTableData& u = Data->OpenTable(d);
  EXPECT_EQ(u.Indexes().Def(0).Columns[0].FieldName, "Num");
  const auto& pk = dynamic_cast<const TVDBIndexConstraintDef&>(u.Constraints().Defs()[0]);
  EXPECT_EQ(pk.Columns[0].Name, "Num");
  EXPECT_NE(ErrorOf([&] { InsertInt(d, "Num", 1); }).find("Duplicate found"), std::string::npos);
  ExpectError([&] { u.RenameField("Num", "S"); }, errors::kDuplicateFieldName,
              "Duplicate field name S - Native error: 10424");
}

// An exclusive open is refused while c holds the table. EmptyTable resets both the count and the
// stamp to 0. A renamed and then deleted table stays gone after a reopen.
TEST_F(Tables, RenameEmptyAndDeleteTables) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  for (int i = 0; i < 3; ++i) InsertInt(c, "N", i);
  TVDBTableCursor other = CursorOn("T");
  other.Exclusive = true;
  ExpectError([&] { Data->OpenTable(other); }, errors::kTableOpenByCursors,
              "Cannot access table 'T' in exclusive mode. Table is open by another cursors - "
              "Native error: 20242");
  t.EmptyTable(c);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.TableState(), 0);
  EXPECT_TRUE(Scan(c, "N").empty());
  InsertInt(c, "N", 1);
  Data->CloseTable(c);
  Data->RenameTable("T", "U");
  EXPECT_EQ(Names(), (std::vector<std::string>{"U"}));
  const int32_t usedBefore = PageCount();
  (void)usedBefore;
  Data->DeleteTable("U");
  EXPECT_TRUE(Names().empty());
  Reopen();
  EXPECT_TRUE(Names().empty());
  TVDBTableCursor d = CursorOn("U");
  EXPECT_NE(ErrorOf([&] { Data->OpenTable(d); }).find("not exists"), std::string::npos);
}

// Five bytes of 9 overwrite the start of the counters page, so a plain open fails on the header.
// RepairMode rebuilds the record page index from the records and keeps all 300. The rebuilt table
// then opens normally after a reopen.
TEST_F(Tables, RepairModeRebuildsTheRecordPageIndex) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  for (int i = 0; i < 300; ++i) InsertInt(c, "N", i);
  const int32_t countersPage = t.ListItem().MostUpdatedFilePageNo;
  Data->CloseTable(c);
  // Damage the change counters: the field count no longer matches.
  {
    // Written through the transacted file under the schema session, then applied so that the
    // damage reaches the disk.
    TVDBInternalDBTransactedAccessFile file(Db.Pm.get(), format::ptTableMostUpdated);
    file.OpenFile(countersPage);
    const uint8_t junk[5] = {9, 9, 9, 9, 9};
    file.WriteFile(kSchemaSessionID, junk, 0, acaNone, 5);
    Db.Pm->ApplyChanges(kSchemaSessionID);
  }
  TVDBTableCursor d = CursorOn("T");
  EXPECT_NE(ErrorOf([&] { Data->OpenTable(d); }).find("Invalid table header data"),
            std::string::npos);
  d.RepairMode = true;
  TVDBDiskTableData& u = Data->OpenTable(d);
  EXPECT_EQ(u.RecordCount(), 300);
  EXPECT_EQ(Scan(d, "N").size(), 300u);
  Data->CloseTable(d);
  Reopen();
  TVDBTableCursor e = CursorOn("T");
  TVDBDiskTableData& w = Data->OpenTable(e);
  EXPECT_EQ(w.RecordCount(), 300);
  EXPECT_TRUE(w.Records().ValidateRecordPageIndex(1));
  Data->CloseTable(e);
  // The replaced record page index is not reclaimed by the rebuild: the check notes its pages.
  TVDBCheckReport report;
  CheckTables(*Db.Pm, report);
  EXPECT_TRUE(report.Faults.empty());
  ASSERT_EQ(report.Notes.size(), 1u);
  EXPECT_NE(report.Notes[0].find("pages are in use but no structure reaches them"),
            std::string::npos);
}

// Outside a transaction the failing insert leaves no trace: count, stamp and pending changes are
// as before. The next insert works, and ByN stays consistent.
TEST_F(Tables, FailedCommitLeavesNoHalfRecord) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimpleByN(c);
  InsertInt(c, "N", 1);
  // Outside a transaction: the failing insert's changes are discarded.
  Fs.FailAt(TFaultKind::Write, 1);
  EXPECT_FALSE(ErrorOf([&] { InsertInt(c, "N", 2); }).empty());
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.TableState(), 1);
  EXPECT_FALSE(Db.Pm->HasChanges(1));
  InsertInt(c, "N", 3);
  t.SetCurrentIndex(c, "ByN");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 3}));
  // Inside a transaction a failure rolls the transaction back and says so.
  Data->StartTransaction(1);
  InsertInt(c, "N", 4);
  Fs.FailAt(TFaultKind::Write, 1, true);
  std::string error;
  // Inserts are repeated, up to 2000 times, until one of them reports an error from the injected
  // write failure.
  for (int i = 0; i < 2000 && error.empty(); ++i)
    error = ErrorOf([&] { InsertInt(c, "N", 10 + i); });
  Fs.FailAt(TFaultKind::Write, 0);
  EXPECT_NE(error.find("The transaction was rolled back"), std::string::npos) << error;
  EXPECT_FALSE(Db.Pm->InTransaction(1));
  // The rollback dropped 4 and every insert from the loop, leaving 1 and 3.
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 3}));
}

// Inserts remember the page they filled last; a rollback that brings the table's state stamp
// back to the same number must not send the next insert to a page the rollback freed.
TEST_F(Tables, InsertAfterRollbackUsesNoFreedPage) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimple(c);
  // Filling exactly one page forces the rolled-back insert onto a new page.
  const int perPage = t.Records().MaxRecordsOnPage();
  for (int i = 0; i < perPage; ++i) InsertInt(c, "N", i);
  const int32_t stamp = t.TableState();
  Data->StartTransaction(1);
  InsertInt(c, "N", 100);  // a new page
  Data->Rollback(1);
  // The rollback returns the stamp to its value before the insert.
  ASSERT_EQ(t.TableState(), stamp);
  ASSERT_TRUE(t.SetRecNo(c, 1));
  Set(c, "N", TVDBVariant::Integer(bftSignedInt64, 50));
  t.UpdateRecord(c);  // the stamp the rolled-back insert had
  // These are the inserts that could follow a remembered freed page. The page index check and the
  // fault-free report show that they did not.
  InsertInt(c, "N", 101);
  InsertInt(c, "N", 102);
  EXPECT_EQ(t.RecordCount(), perPage + 2);
  EXPECT_TRUE(t.Records().ValidateRecordPageIndex(1));
  TVDBCheckReport report;
  CheckTables(*Db.Pm, report);
  EXPECT_TRUE(report.Faults.empty()) << (report.Faults.empty() ? "" : report.Faults[0]);
  Reopen();
  TVDBTableCursor d = CursorOn("T");
  Data->OpenTable(d);
  // All perPage + 2 records are readable after a reopen.
  EXPECT_EQ(Scan(d, "N").size(), static_cast<size_t>(perPage + 2));
}

// Record 1 is committed outside batch mode and record 2 by ApplyChanges. Record 3 and later ones
// stay pending until a cache write fails.
TEST_F(Tables, FailureInBatchUpdateSaysTheBatchWasDiscarded) {
  TVDBTableCursor c = CursorOn("T");
  TVDBDiskTableData& t = MakeSimpleByN(c);
  InsertInt(c, "N", 1);
  c.BatchUpdate = true;
  InsertInt(c, "N", 2);
  t.ApplyChanges(1, false);
  InsertInt(c, "N", 3);
  // The batch grows until the cache has to write; that write fails.
  Fs.FailAt(TFaultKind::Write, 1, true);
  std::string error;
  int native = 0;
  for (int i = 0; i < 2000 && error.empty(); ++i) {
    try {
      InsertInt(c, "N", 10 + i);
    } catch (const EVDBException& e) {
      error = e.Text();
      native = e.NativeError();
    }
  }
  Fs.FailAt(TFaultKind::Write, 0);
  ASSERT_FALSE(error.empty()) << "no write was reached";
  // The batch case reports the batch-discard native code.
  EXPECT_EQ(native, errors::kBatchUpdateDiscarded);
  EXPECT_NE(error.find("Every change of the batch update since its last commit was discarded"),
            std::string::npos)
      << error;
  // The committed part of the batch stays; everything after it is gone, counters included.
  EXPECT_FALSE(Db.Pm->HasChanges(1));
  EXPECT_EQ(t.RecordCount(), 2);
  t.SetCurrentIndex(c, "ByN");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 2}));
  // Outside batch mode a failing post reports its own error unchanged.
  c.BatchUpdate = false;
  Fs.FailAt(TFaultKind::Write, 1);
  const std::string single = ErrorOf([&] { InsertInt(c, "N", 5); });
  Fs.FailAt(TFaultKind::Write, 0);
  EXPECT_FALSE(single.empty());
  // Outside batch mode the error has no batch wording, and the two committed records remain.
  EXPECT_EQ(single.find("batch"), std::string::npos) << single;
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace vdb::test
