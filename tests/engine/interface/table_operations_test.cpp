// Table components: ranges, the table operations (create from host definitions, rename, empty,
// delete, fields renamed), the definitions read back, field metadata and the open and close
// events.
#include <gtest/gtest.h>

#include "interface/interface_fixture.h"

namespace vdb::test {
namespace {

// Each test starts from a notebook file whose attach table holds 40 rows with Idx 1..40 and Owner
// = Idx % 10, so every Owner 0..9 has exactly four rows, e.g. Owner 3 has Idx 3, 13, 23, 33;
// Attach is left closed.
class TableOperationsTest : public TInterfaceTest {
 protected:
  void SetUp() override {
    Db = MakeDatabase("ops", File("ops.vik"));
    Db->Open();
    CreateNotebookTables(*Db);
    Attach = MakeTable(*Db, "attach");
    Attach->Open();
    // All 40 appends are made in one transaction and committed together.
    Db->StartTransaction();
    for (int i = 1; i <= 40; ++i) {
      Attach->Append();
      Attach->FieldByName("Idx").SetAsInteger(i);
      Attach->FieldByName("Owner").SetAsInteger(i % 10);
      Attach->FieldByName("FName").SetAsWideString(u"f");
      Attach->Post();
    }
    Db->Commit();
    Attach->Close();
  }

  std::unique_ptr<TVDBDatabase> Db;
  std::unique_ptr<TVDBTable> Attach;
};

TEST_F(TableOperationsTest, RangeOnASecondIndex) {
  Attach->AddIndex("ByOwner", "Owner;Idx");
  Attach->SetIndexName("ByOwner");
  Attach->Open();
  // On ByOwner (Owner;Idx) the range 3..4 selects Owners 3 and 4, four rows each, ordered by Owner
  // first and then by Idx.
  Attach->SetRange({TVDBVariant::Integer(bftSignedInt32, 3)},
                   {TVDBVariant::Integer(bftSignedInt32, 4)});
  EXPECT_EQ(Attach->RecordCount(), 8);
  std::vector<int> seen;
  for (Attach->First(); !Attach->Eof(); Attach->Next()) {
    seen.push_back(Attach->FieldByName("Idx").AsInteger());
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 13, 23, 33, 4, 14, 24, 34}));
  Attach->Last();
  EXPECT_EQ(Attach->FieldByName("Idx").AsInteger(), 34);
  EXPECT_EQ(Attach->RecNo(), 8);
  // Record numbers count from 1 in range order, so record 2 is Idx 13.
  Attach->SetRecNo(2);
  EXPECT_EQ(Attach->FieldByName("Idx").AsInteger(), 13);
  // The first Prior reaches Idx 3; the second finds no earlier record in the range, sets Bof and
  // stays on Idx 3.
  Attach->Prior();
  Attach->Prior();
  EXPECT_TRUE(Attach->Bof());
  EXPECT_EQ(Attach->FieldByName("Idx").AsInteger(), 3);
  // The key is matched against the first index field, Owner, and 5 lies outside 3..4.
  EXPECT_FALSE(Attach->FindKey({TVDBVariant::Integer(bftSignedInt32, 5)})) << "outside the range";
  EXPECT_TRUE(Attach->Locate("Idx", {TVDBVariant::Integer(bftSignedInt32, 24)}));
  // Idx 25 has Owner 5, so Locate does not find it inside the range.
  EXPECT_FALSE(Attach->Locate("Idx", {TVDBVariant::Integer(bftSignedInt32, 25)}));

  // An edit that moves a record out of the range leaves it.
  ASSERT_TRUE(Attach->Locate("Idx", {TVDBVariant::Integer(bftSignedInt32, 13)}));
  Attach->Edit();
  Attach->FieldByName("Owner").SetAsInteger(9);
  Attach->Post();
  // Owner 9 is outside 3..4, so the range now counts 8 - 1 = 7.
  EXPECT_EQ(Attach->RecordCount(), 7);
  // Owner only takes values 0..9, so the range 11..12 is empty.
  Attach->SetRange({TVDBVariant::Integer(bftSignedInt32, 11)},
                   {TVDBVariant::Integer(bftSignedInt32, 12)});
  EXPECT_TRUE(Attach->IsEmpty());
  Attach->CancelRange();
  // Without the range all 40 rows count again, the edited row included.
  EXPECT_EQ(Attach->RecordCount(), 40);
}

TEST_F(TableOperationsTest, CreateFromHostDefinitionsRenameEmptyDelete) {
  auto t = MakeTable(*Db, "notes");
  // The fourth value marks the field required, as the Required check on the definitions read back
  // shows.
  t->FieldDefs().push_back({"Id", ftInteger, 0, true});
  t->FieldDefs().push_back({"Text", ftWideString, 40, false});
  t->FieldDefs().push_back({"When", ftDateTime, 0, false});
  t->CreateTable();
  EXPECT_TRUE(t->Exists());
  int opened = 0, closed = 0;
  t->AfterOpen = [&](TVDBTable&) { ++opened; };
  t->AfterClose = [&](TVDBTable&) { ++closed; };
  t->Open();
  EXPECT_EQ(t->FieldByName("Text").DataType(), ftWideString);
  EXPECT_EQ(t->FieldByName("Text").Size(), 40);
  EXPECT_EQ(t->FieldByName("Id").FieldNo(), 1);
  EXPECT_EQ(t->FindField("nothing"), nullptr);
  t->Insert();
  t->FieldByName("Id").SetAsInteger(1);
  t->FieldByName("Text").SetAsWideString(u"first");
  t->FieldByName("When").SetAsDateTime(1.5);
  t->Post();
  EXPECT_DOUBLE_EQ(t->FieldByName("When").AsDateTime(), 1.5);
  t->Edit();
  t->FieldByName("When").Clear();
  t->Cancel();
  // Clear emptied When only in the edit buffer; Cancel restores the posted 1.5.
  EXPECT_FALSE(t->FieldByName("When").IsNull()) << "Cancel restores the record";
  t->Close();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);

  TVDBAdvFieldDefs defs = t->RestructureFieldDefs();
  ASSERT_EQ(defs.Count(), 3);
  // Find matches names regardless of case.
  EXPECT_TRUE(defs.Find("id")->Required);
  EXPECT_EQ(HostFieldTypeOf(defs.Find("Text")->DataType), ftWideString);
  EXPECT_EQ(defs.Find("Text")->Size, 40);

  t->RenameField("Text", "Body");
  t->RenameTable("journal");
  EXPECT_FALSE(Db->TableExists("notes"));
  t->Open();
  EXPECT_EQ(t->FieldByName("Body").AsWideString(), u"first");
  t->EmptyTable();
  EXPECT_TRUE(t->IsEmpty());
  t->Close();
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());

  TVDBTable data;
  data.SetDatabase(Db.get());
  data.SetTableName("data");
  data.Open();
  EXPECT_EQ(data.FieldByName("Data").DataType(), ftBlob);
  EXPECT_EQ(data.FieldByName("Data").BLOBCompressionAlgorithm(), 2);
  EXPECT_EQ(data.FieldByName("Data").BLOBCompressionMode(), 7);
  EXPECT_EQ(data.FieldByName("Data").BLOBBlockSize(), 102400);
  EXPECT_EQ(data.FieldByName("FName").DataType(), ftString);
  Db->Close();
  EXPECT_FALSE(data.Active()) << "closing the database closes its datasets";
}

TEST(AdvDefs, ListsAndDefaults) {
  TVDBAdvFieldDefs fields;
  TVDBAdvFieldDef& a = fields.AddFieldDef();
  EXPECT_EQ(a.AutoincIncrement, 1);
  EXPECT_EQ(a.AutoincMaxValue, INT64_MAX);
  // A new definition reports this block size without one being set.
  EXPECT_EQ(a.EffectiveBLOBBlockSize(), 102400);
  a.Name = "A";
  fields.Add("B", aftString, 10, true);
  EXPECT_NE(fields.Find("b"), nullptr);
  // Deleting by "a" removes the field named "A".
  fields.DeleteFieldDef("a");
  EXPECT_EQ(fields.Count(), 1);
  fields.Clear();
  EXPECT_EQ(fields.Count(), 0);
  // Both ';' and ',' separate items, blanks are trimmed and empty items are dropped.
  EXPECT_EQ(SplitDefList(" a ; b,c;;"), (std::vector<std::string>{"a", "b", "c"}));

  // "2,1" picks fields by position from the name list, so the columns are Idx, then Name; "30;10"
  // gives their sizes in that order, and the "1" leaves only Name case-insensitive.
  TVDBAdvIndexDef def{"I", "2,1", "30;10", "1", "", false, ixUnique};
  const TVDBIndexDef index = BuildIndexDef(def, {"Name", "Idx"});
  ASSERT_EQ(index.Columns.size(), 2u);
  EXPECT_EQ(index.Columns[0].FieldName, "Idx");
  EXPECT_EQ(index.Columns[1].FieldName, "Name");
  EXPECT_TRUE(index.Columns[1].CaseInsensitive);
  EXPECT_FALSE(index.Columns[0].CaseInsensitive);
  EXPECT_EQ(index.Columns[0].MaxIndexedSize, 30);
  EXPECT_TRUE(index.Unique);
}

}  // namespace
}  // namespace vdb::test
