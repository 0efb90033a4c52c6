// Helpers of the section-tree tests: notebooks built from rows, the rows and attachment owners
// read back from the file, rows as text for comparisons, and a listener that rebuilds the tree
// from the change reports alone, as a Qt model would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/section_tree.h"
#include "support/fault_file_system.h"

namespace qp::test {

// A row of a test tree: level, tag, name; attachments when `att`.
inline TSectionRow MakeRow(int32_t level, int32_t tag, bool att = false, bool exp = false) {
  TSectionRow r;
  r.Level = level;
  r.Tag = tag;
  r.Name = QStringLiteral("S%1").arg(tag);
  r.Pic = tag % 7;
  r.Exp = exp;
  r.FName = QStringLiteral("Tahoma");
  r.FSize = 8;
  r.Att = att;
  return r;
}

// Writes `rows` as they are (Idx, Level, Tag, ... unchecked) into the empty notebook `nb`, and
// two "attach" rows for each row with Att.
inline void WriteRows(TNotebook& nb, const std::vector<TSectionRow>& rows) {
  vdb::TVDBTable& data = nb.DataTable();
  vdb::TVDBTable& attach = nb.AttachTable();
  nb.Database1().StartTransaction();
  int32_t attachIdx = 0;
  for (const TSectionRow& r : rows) {
    data.Append();
    data.FieldByName("Idx").SetAsInteger(r.Idx);
    data.FieldByName("Level").SetAsInteger(r.Level);
    data.FieldByName("Tag").SetAsInteger(r.Tag);
    data.FieldByName("Name").SetAsWideString(r.Name.toStdU16String());
    data.FieldByName("Pic").SetAsInteger(r.Pic);
    data.FieldByName("Exp").SetAsBoolean(r.Exp);
    data.FieldByName("Type").SetAsInteger(1);
    data.FieldByName("Time").SetAsDateTime(45000.5);
    data.FieldByName("CP").SetAsInteger(0);
    data.FieldByName("SP").SetAsInteger(0);
    data.FieldByName("FName").SetAsString(r.FName.toStdString());
    data.FieldByName("FSize").SetAsInteger(r.FSize);
    data.FieldByName("FStyle").SetAsInteger(r.FStyle);
    data.FieldByName("FColor").SetAsInteger(r.FColor);
    data.FieldByName("BColor").SetAsInteger(r.BColor);
    data.FieldByName("Att").SetAsBoolean(r.Att);
    data.FieldByName("Pwd").SetAsBoolean(false);
    data.Post();
    for (int k = 0; r.Att && k < 2; ++k) {
      attach.Append();
      attach.FieldByName("Idx").SetAsInteger(++attachIdx);
      attach.FieldByName("Owner").SetAsInteger(r.Tag);
      attach.FieldByName("FName").SetAsWideString(u"file.txt");
      attach.Post();
    }
  }
  nb.Database1().Commit();
}

// Rows numbered 1..N in order.
inline std::vector<TSectionRow> Numbered(std::vector<TSectionRow> rows) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Idx = static_cast<int32_t>(i + 1);
  return rows;
}

// One line per row: the fields the tree keeps.
inline std::string RowsText(const std::vector<TSectionRow>& rows) {
  std::ostringstream out;
  for (const TSectionRow& r : rows)
    out << r.Idx << " L" << r.Level << " #" << r.Tag << " " << r.Name.toStdString() << " p" << r.Pic
        << (r.Exp ? " exp" : "") << (r.Att ? " att" : "") << " " << r.FName.toStdString() << "/"
        << r.FSize << "/" << int(r.FStyle) << "/" << r.FColor << "/" << r.BColor << "\n";
  return out.str();
}

// The data rows in `Idx` order as the table object `data` reads them.
inline std::vector<TSectionRow> ReadRows(vdb::TVDBTable& data) {
  std::vector<TSectionRow> rows;
  for (data.First(); !data.Eof(); data.Next()) {
    TSectionRow r;
    r.Idx = data.FieldByName("Idx").AsInteger();
    r.Level = data.FieldByName("Level").AsInteger();
    r.Tag = data.FieldByName("Tag").AsInteger();
    r.Name = QString::fromStdU16String(data.FieldByName("Name").AsWideString());
    r.Pic = data.FieldByName("Pic").AsInteger();
    r.Exp = data.FieldByName("Exp").AsBoolean();
    r.FName = QString::fromStdString(data.FieldByName("FName").AsString());
    r.FSize = data.FieldByName("FSize").AsInteger();
    r.FStyle = static_cast<uint8_t>(data.FieldByName("FStyle").AsInteger());
    r.FColor = data.FieldByName("FColor").AsInteger();
    r.BColor = data.FieldByName("BColor").AsInteger();
    r.Att = data.FieldByName("Att").AsBoolean();
    rows.push_back(r);
  }
  return rows;
}

// The `Owner` of every "attach" row, with repeats.
inline std::multiset<int32_t> ReadOwners(vdb::TVDBTable& attach) {
  std::multiset<int32_t> owners;
  for (attach.First(); !attach.Eof(); attach.Next())
    owners.insert(attach.FieldByName("Owner").AsInteger());
  return owners;
}

// The attachment owners the rows call for (two rows per section with Att).
inline std::multiset<int32_t> ExpectedOwners(const std::vector<TSectionRow>& rows) {
  std::multiset<int32_t> owners;
  for (const TSectionRow& r : rows)
    if (r.Att) owners.insert({r.Tag, r.Tag});
  return owners;
}

// Rebuilds the tree (by tags) from the change reports only, checking each report against the
// mirror it names, as QAbstractItemModel's begin/end calls would.
class TShadowListener : public TSectionTreeListener {
 public:
  explicit TShadowListener(TSectionTree& tree) : FTree(tree) {
    FTree.AddListener(this);
    Reload();
  }
  ~TShadowListener() override { FTree.RemoveListener(this); }

  // The shadow flattened: "tag@level" in pre-order.
  std::string Text() const {
    std::ostringstream out;
    Flatten(0, 1, out);
    return out.str();
  }
  static std::string TextOf(const TSectionTree& tree) {
    std::ostringstream out;
    for (const TSectionRow& r : tree.Rows()) out << r.Tag << "@" << r.Level << " ";
    return out.str();
  }
  int Resets = 0, Structural = 0;
  std::vector<std::pair<int32_t, int32_t>> Changed;

  void TreeAboutToBeReset() override { FInReset = true; }
  void TreeReset() override {
    FInReset = false;
    ++Resets;
    Reload();
  }
  void SectionAboutToBeInserted(const TSectionInsert& c) override {
    EXPECT_LE(c.Row, FTree.ChildCount(c.ParentIdx));
    FPendingParent = ParentTag(c.ParentIdx);
  }
  void SectionInserted(const TSectionInsert& c) override {
    ++Structural;
    EXPECT_EQ(FTree.ParentOf(c.Idx), c.ParentIdx);
    EXPECT_EQ(FTree.ChildRow(c.Idx), c.Row);
    auto& kids = FKids[FPendingParent];
    ASSERT_LE(static_cast<size_t>(c.Row), kids.size());
    kids.insert(kids.begin() + c.Row, FTree.Row(c.Idx).Tag);
  }
  void SectionAboutToBeRemoved(const TSectionRemove& c) override {
    EXPECT_EQ(FTree.ParentOf(c.Idx), c.ParentIdx);
    EXPECT_EQ(FTree.ChildRow(c.Idx), c.Row);
    EXPECT_EQ(FTree.SubtreeEnd(c.Idx), c.SubtreeEnd);
    auto& kids = FKids[ParentTag(c.ParentIdx)];
    ASSERT_LT(static_cast<size_t>(c.Row), kids.size());
    EXPECT_EQ(kids[static_cast<size_t>(c.Row)], FTree.Row(c.Idx).Tag);
    kids.erase(kids.begin() + c.Row);
  }
  void SectionRemoved(const TSectionRemove&) override { ++Structural; }
  void SectionAboutToBeMoved(const TSectionMove& c) override {
    EXPECT_EQ(FTree.ParentOf(c.OldIdx), c.SourceParentIdx);
    EXPECT_EQ(FTree.ChildRow(c.OldIdx), c.SourceRow);
    EXPECT_EQ(FTree.SubtreeEnd(c.OldIdx), c.OldEnd);
    EXPECT_LE(c.DestinationRow, FTree.ChildCount(c.DestinationParentIdx));
    // Never into the moved subtree, never a no-op (beginMoveRows refuses both).
    EXPECT_FALSE(c.DestinationParentIdx != 0 && FTree.InSubtree(c.DestinationParentIdx, c.OldIdx));
    EXPECT_FALSE(c.SourceParentIdx == c.DestinationParentIdx &&
                 (c.DestinationRow == c.SourceRow || c.DestinationRow == c.SourceRow + 1));
    const int32_t from = ParentTag(c.SourceParentIdx);
    const int32_t to = ParentTag(c.DestinationParentIdx);
    auto& src = FKids[from];
    const int32_t tag = src[static_cast<size_t>(c.SourceRow)];
    EXPECT_EQ(tag, FTree.Row(c.OldIdx).Tag);
    FMovedTag = tag;
    src.erase(src.begin() + c.SourceRow);
    int32_t at = c.DestinationRow;
    if (from == to && at > c.SourceRow) --at;
    auto& dst = FKids[to];
    dst.insert(dst.begin() + at, tag);
  }
  void SectionMoved(const TSectionMove& c) override {
    ++Structural;
    EXPECT_EQ(FTree.Row(c.NewIdx).Tag, FMovedTag);
    EXPECT_EQ(FTree.SubtreeEnd(c.NewIdx), c.NewEnd);
  }
  void SectionsChanged(int32_t first, int32_t last, unsigned) override {
    EXPECT_GE(first, 1);
    EXPECT_LE(last, FTree.RowCount());
    Changed.emplace_back(first, last);
  }

 private:
  int32_t ParentTag(int32_t idx) const { return idx == 0 ? 0 : FTree.Row(idx).Tag; }
  void Reload() {
    FKids.clear();
    FKids[0];
    for (const TSectionRow& r : FTree.Rows()) {
      const int32_t p = FTree.ParentOf(r.Idx);
      FKids[ParentTag(p)].push_back(r.Tag);
    }
  }
  void Flatten(int32_t tag, int32_t level, std::ostringstream& out) const {
    auto it = FKids.find(tag);
    if (it == FKids.end()) return;
    for (int32_t c : it->second) {
      out << c << "@" << level << " ";
      Flatten(c, level + 1, out);
    }
  }

  TSectionTree& FTree;
  std::map<int32_t, std::vector<int32_t>> FKids;
  int32_t FPendingParent = 0;
  int32_t FMovedTag = 0;
  bool FInReset = false;
};

}  // namespace qp::test
