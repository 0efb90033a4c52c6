// A notebook written and read back through the components only: the four tables, 300
// sections with their documents, Idx renumbered through negative values as the tree does when a
// section moves, FindKey, Locate, RecNo and bookmarks across updates, and a reopen with and without
// encryption that must give every value back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"

namespace vdb::test {
namespace {

struct TSection {
  int32_t Idx;
  int32_t Level;
  std::u16string Name;
  bool Exp;
  double Time;
  std::string FName;
  int32_t Tag;
  bool Att;
  std::string Doc;  // the section's document; empty: NULL
};

// Rich text of a section: every tenth one has none, one is large (many blocks).
std::string SectionDoc(int i) {
  if (i % 10 == 0) return {};
  std::string doc = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Section " + std::to_string(i);
  const size_t size = i == 77 ? 300000 : static_cast<size_t>(40 + (i % 7) * 300);
  for (int line = 0; doc.size() < size; ++line)
    doc += "\\par line " + std::to_string(line) + " of section " + std::to_string(i);
  return doc + "}";
}

class RoundTripTest : public TInterfaceTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static TSection Make(int i) {
    std::u16string name = u"Section \u00e9\u4e2d ";
    name += static_cast<char16_t>(u'A' + i % 26);
    name += std::u16string(static_cast<size_t>(i % 40), u'x');
    return {i,          1 + i % 4,    name,
            i % 3 == 0, 45000.25 + i, "Font" + std::to_string(i % 7),
            1000 + i,   i % 5 == 0,   SectionDoc(i)};
  }

  static void Write(TVDBTable& t, const TSection& s) {
    t.FieldByName("Idx").SetAsInteger(s.Idx);
    t.FieldByName("Level").SetAsInteger(s.Level);
    t.FieldByName("Pic").SetAsInteger(s.Tag % 50);
    t.FieldByName("Name").SetAsWideString(s.Name);
    t.FieldByName("Exp").SetAsBoolean(s.Exp);
    t.FieldByName("Type").SetAsInteger(1);
    t.FieldByName("Time").SetAsDateTime(s.Time);
    t.FieldByName("FName").SetAsString(s.FName);
    t.FieldByName("Tag").SetAsInteger(s.Tag);
    t.FieldByName("Att").SetAsBoolean(s.Att);
    t.FieldByName("Pwd").SetAsBoolean(false);
    if (!s.Doc.empty()) {
      auto doc = t.CreateBlobStream(t.FieldByName("Data"), bomWrite);
      ASSERT_EQ(doc->Write(s.Doc.data(), s.Doc.size()), s.Doc.size());
      doc->Close();
    }
  }

  static void ExpectRow(TVDBTable& t, const TSection& s) {
    EXPECT_EQ(t.FieldByName("Idx").AsInteger(), s.Idx);
    EXPECT_EQ(t.FieldByName("Level").AsInteger(), s.Level);
    EXPECT_EQ(t.FieldByName("Pic").AsInteger(), s.Tag % 50);
    EXPECT_EQ(t.FieldByName("Name").AsWideString(), s.Name) << "Idx " << s.Idx;
    EXPECT_EQ(t.FieldByName("Exp").AsBoolean(), s.Exp);
    EXPECT_EQ(t.FieldByName("Type").AsInteger(), 1);
    EXPECT_DOUBLE_EQ(t.FieldByName("Time").AsDateTime(), s.Time);
    EXPECT_EQ(t.FieldByName("FName").AsString(), s.FName);
    EXPECT_EQ(t.FieldByName("Tag").AsInteger(), s.Tag);
    EXPECT_EQ(t.FieldByName("Att").AsBoolean(), s.Att);
    EXPECT_EQ(t.FieldByName("Data").IsNull(), s.Doc.empty()) << "Idx " << s.Idx;
    if (!s.Doc.empty()) {
      auto doc = t.CreateBlobStream(t.FieldByName("Data"), bomRead);
      const std::string read = ReadBlobStream(*doc);
      EXPECT_EQ(read, s.Doc) << "Idx " << s.Idx;
    }
    EXPECT_TRUE(t.FieldByName("CP").IsNull());
  }

  // Every row in Idx order equals the model, and RecNo equals Idx.
  static void ExpectAll(TVDBTable& t, const std::vector<TSection>& model) {
    ASSERT_EQ(t.RecordCount(), static_cast<int64_t>(model.size()));
    t.First();
    for (const TSection& s : model) {
      ASSERT_FALSE(t.Eof());
      ExpectRow(t, s);
      EXPECT_EQ(t.RecNo(), s.Idx);
      t.Next();
    }
    EXPECT_TRUE(t.Eof());
  }

  // Moves section `from` (1-based Idx) to position `to` the way the tree renumbers, in one
  // transaction: in natural order every row whose number changes goes to the negative of its
  // new number, then every negative number turns positive, so that the unique index never sees
  // a duplicate.
  static void Move(TVDBDatabase& db, TVDBTable& t, std::vector<TSection>& model, int from, int to) {
    TSection moved = model[static_cast<size_t>(from - 1)];
    model.erase(model.begin() + (from - 1));
    model.insert(model.begin() + (to - 1), moved);
    std::map<int32_t, int32_t> newIdx;
    for (size_t i = 0; i < model.size(); ++i) {
      model[i].Idx = static_cast<int32_t>(i + 1);
      newIdx[model[i].Tag] = model[i].Idx;
    }
    db.StartTransaction();
    t.SetIndexName("");
    for (t.First(); !t.Eof(); t.Next()) {
      const int32_t target = newIdx.at(t.FieldByName("Tag").AsInteger());
      if (t.FieldByName("Idx").AsInteger() == target) continue;
      t.Edit();
      t.FieldByName("Idx").SetAsInteger(-target);
      t.Post();
    }
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.FieldByName("Idx").AsInteger() > 0) continue;
      t.Edit();
      t.FieldByName("Idx").SetAsInteger(-t.FieldByName("Idx").AsInteger());
      t.Post();
    }
    t.SetIndexName("Primary");
    db.Commit();
  }
};

TEST_P(RoundTripTest, NotebookThroughComponentsOnly) {
  const std::string password = GetParam();
  const std::string file = File("book.vik");
  std::vector<TSection> model;
  {
    auto db = MakeDatabase("book", file, password);
    db->Open();
    CreateNotebookTables(*db);
    std::vector<std::string> names;
    db->GetTablesList(names);
    EXPECT_EQ(names.size(), 4u);

    auto data = MakeTable(*db, "data");
    data->SetIndexName("Primary");
    data->Open();
    db->StartTransaction();
    for (int i = 1; i <= 300; ++i) {
      model.push_back(Make(i));
      data->Append();
      Write(*data, model.back());
      data->Post();
    }
    db->Commit();
    ExpectAll(*data, model);

    // FindKey, RecNo and a bookmark that survives updates of other rows and of its own.
    ASSERT_TRUE(data->FindKey({TVDBVariant::Integer(bftSignedInt32, 150)}));
    EXPECT_EQ(data->RecNo(), 150);
    const TVDBBookmark mark = data->GetBookmark();
    EXPECT_FALSE(data->FindKey({TVDBVariant::Integer(bftSignedInt32, 301)}));
    EXPECT_EQ(data->FieldByName("Idx").AsInteger(), 150) << "a failed FindKey stays put";
    data->SetRecNo(10);
    data->Edit();
    data->FieldByName("Name").SetAsWideString(u"renamed");
    data->Post();
    model[9].Name = u"renamed";
    ASSERT_TRUE(data->BookmarkValid(mark));
    data->GotoBookmark(mark);
    EXPECT_EQ(data->FieldByName("Idx").AsInteger(), 150);
    data->Edit();
    data->FieldByName("Level").SetAsInteger(9);
    data->Post();
    model[149].Level = 9;
    data->First();
    data->GotoBookmark(mark);
    EXPECT_EQ(data->FieldByName("Level").AsInteger(), 9);

    // Locate on a field outside the index, case-insensitive and partial.
    ASSERT_TRUE(data->Locate("Name", {TVDBVariant::Wide(u"RENAMED")}, loCaseInsensitive));
    EXPECT_EQ(data->RecNo(), 10);
    ASSERT_TRUE(data->Locate("FName;Level", {TVDBVariant::Ansi("Font3"),
                                             TVDBVariant::Integer(bftSignedInt32, 1 + 3 % 4)}));
    EXPECT_EQ(data->FieldByName("Idx").AsInteger(), 3);
    EXPECT_FALSE(data->Locate("Name", {TVDBVariant::Wide(u"nothing")}));
    EXPECT_EQ(data->FieldByName("Idx").AsInteger(), 3);

    // Moves through negative numbers, forwards and backwards.
    Move(*db, *data, model, 5, 250);
    Move(*db, *data, model, 299, 2);
    ExpectAll(*data, model);

    // Delete one and insert a new one at the end.
    ASSERT_TRUE(data->FindKey({TVDBVariant::Integer(bftSignedInt32, 300)}));
    data->Delete();
    model.pop_back();
    EXPECT_EQ(data->RecordCount(), 299);
    model.push_back(Make(300));
    data->Insert();
    Write(*data, model.back());
    data->Post();

    auto config = MakeTable(*db, "config");
    config->Open();
    config->Insert();
    config->FieldByName("RecNo").SetAsInteger(17);
    config->FieldByName("Version").SetAsFloat(2.5);
    config->FieldByName("ReadOnly").SetAsBoolean(false);
    config->Post();

    auto attach = MakeTable(*db, "attach");
    attach->SetIndexName("Primary");
    attach->Open();
    db->StartTransaction();
    for (int i = 1; i <= 30; ++i) {
      attach->Append();
      attach->FieldByName("Idx").SetAsInteger(i);
      attach->FieldByName("Owner").SetAsInteger(1000 + i * 7);
      attach->FieldByName("FName").SetAsWideString(u"file" + std::u16string(1, u'0' + i % 10) +
                                                   u".txt");
      attach->FieldByName("Size").SetAsLargeInt(int64_t{5000000000} + i);
      attach->FieldByName("Attrib").SetAsString("A---");
      attach->Post();
    }
    db->Commit();
  }
  // Reopened: with the password only when it was set, and every value as written.
  auto db = MakeDatabase("book", file, password, false);
  db->Open();
  EXPECT_EQ(db->Password(), password);
  auto data = MakeTable(*db, "data");
  data->SetIndexName("Primary");
  data->Open();
  ExpectAll(*data, model);
  auto attach = MakeTable(*db, "attach");
  attach->SetIndexName("Primary");
  attach->Open();
  EXPECT_EQ(attach->RecordCount(), 30);
  attach->Last();
  EXPECT_EQ(attach->FieldByName("Size").AsLargeInt(), int64_t{5000000030});
  EXPECT_EQ(attach->FieldByName("Attrib").AsString(), "A---");
  auto config = MakeTable(*db, "config");
  config->Open();
  EXPECT_EQ(config->FieldByName("RecNo").AsInteger(), 17);
  EXPECT_DOUBLE_EQ(config->FieldByName("Version").AsFloat(), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Encryption, RoundTripTest, ::testing::Values("", "pass\xe9 word"));

}  // namespace
}  // namespace vdb::test
