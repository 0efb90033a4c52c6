/*
 * Applies section-tree edits to the notebook's data table, finding rows by their Idx key. The
 * constructor opens the transaction, so every later write runs inside it. Commit ends the
 * transaction; a writer destroyed before Commit cancels open edits and rolls back. Changes to
 * existing rows start with Goto, which moves the data table's cursor to the row, followed by Edit,
 * field sets and Post, or by Delete. InsertRow appends instead, so no call may rely on where an
 * earlier one left the cursor. MoveBlock is built on ShiftRows, and DeleteAttachments works on the
 * attach table alone.
 */
#include "store/section_tree_writer.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/code_page.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/quietly.h"

namespace qp {

namespace {

// Wraps a position as a signed 32-bit integer variant, the key form Goto passes to FindKey.
vdb::TVDBVariant Key(int32_t idx) { return vdb::TVDBVariant::Integer(vdb::bftSignedInt32, idx); }

}  // namespace

TSectionTreeWriter::TSectionTreeWriter(TNotebook& notebook)
    : FNotebook(notebook), FDatabase(notebook.Database1()), FData(notebook.DataTable()) {
  FDatabase.StartTransaction();
}

TSectionTreeWriter::~TSectionTreeWriter() {
  if (FCommitted) return;
  // Reached only without a commit: an Edit or Append left open by a write that threw before Post
  // is cancelled ahead of the rollback.
  Quietly([&] {
    if (FData.State() == vdb::dsEdit || FData.State() == vdb::dsInsert) FData.Cancel();
  });
  Quietly([&] {
    if (FNotebook.ConfigTable().State() == vdb::dsEdit) FNotebook.ConfigTable().Cancel();
  });
  Quietly([&] {
    if (FDatabase.Connected() && FDatabase.InTransaction()) FDatabase.Rollback();
  });
  Quietly([&] {
    if (FNotebook.AttachTable().State() == vdb::dsEdit) FNotebook.AttachTable().Cancel();
  });
}

// FCommitted is set only after Commit returns, so a commit that throws still leaves the destructor
// to roll back.
void TSectionTreeWriter::Commit() {
  FDatabase.Commit(true);
  FCommitted = true;
}

void TSectionTreeWriter::Goto(int32_t idx) {
  if (!FData.FindKey({Key(idx)}))
    throw std::runtime_error("section row " + std::to_string(idx) + " not found");
}

void TSectionTreeWriter::SetInt(const char* field, int32_t value) {
  FData.FieldByName(field).SetAsInteger(value);
}

void TSectionTreeWriter::ShiftRows(int32_t first, int32_t last, int32_t delta) {
  if (delta == 0 || first > last) return;
  // Moving up (delta > 0) from the last row down, moving down from the first row up: the
  // position a row goes to has always been left already.
  const int32_t step = delta > 0 ? -1 : 1;
  // Example: rows 3..5 with delta +2 are visited 5, 4, 3 and become 7, 6, 5; rows 6 and 7 must
  // already be free, which MoveBlock arranges by parking.
  for (int32_t i = delta > 0 ? last : first; delta > 0 ? i >= first : i <= last; i += step) {
    Goto(i);
    FData.Edit();
    SetInt("Idx", i + delta);
    FData.Post();
  }
}

// t is the block's first position after the move. Example s=2, e=3, t=5: rows 2..3 park at -2 and
// -3, rows 4..6 shift to 2..4, and the block lands on 5..6. With s=5, e=6, t=2, rows 2..4 move up
// to 4..6 and the block lands on 2..3.
void TSectionTreeWriter::MoveBlock(int32_t s, int32_t e, int32_t t, int32_t levelDelta) {
  const int32_t size = e - s + 1;
  if (t == s) {
    if (levelDelta == 0) return;
    for (int32_t i = s; i <= e; ++i) {
      Goto(i);
      FData.Edit();
      SetInt("Level", FData.FieldByName("Level").AsInteger() + levelDelta);
      FData.Post();
    }
    return;
  }
  // Parking at -i needs positions above zero, so that no live row already holds the negative key.
  for (int32_t i = s; i <= e; ++i) {
    Goto(i);
    FData.Edit();
    SetInt("Idx", -i);
    FData.Post();
  }
  if (t < s)
    ShiftRows(t, s - 1, size);
  else
    ShiftRows(e + 1, t + size - 1, -size);
  for (int32_t i = s; i <= e; ++i) {
    Goto(-i);
    FData.Edit();
    SetInt("Idx", t + (i - s));
    if (levelDelta != 0) SetInt("Level", FData.FieldByName("Level").AsInteger() + levelDelta);
    FData.Post();
  }
}

void TSectionTreeWriter::SetExpanded(int32_t idx, bool expanded) {
  Goto(idx);
  FData.Edit();
  FData.FieldByName("Exp").SetAsBoolean(expanded);
  FData.Post();
}

// Rewrites only the name, icon and style of an existing row. Idx, Level and Exp keep their values,
// and BColor is written only when the table has that field.
void TSectionTreeWriter::WriteBase(int32_t idx, const TSectionBase& base) {
  Goto(idx);
  FData.Edit();
  FData.FieldByName("Name").SetAsWideString(base.Name.toStdU16String());
  SetInt("Pic", base.Pic);
  SetInt("FColor", base.Style.FColor);
  if (vdb::TVDBField* b = FData.FindField("BColor")) b->SetAsInteger(base.Style.BColor);
  FData.FieldByName("FName").SetAsString(vdb::ToSystemCodePage(base.Style.FName.toStdString()));
  SetInt("FSize", base.Style.FSize);
  // Keeps only the low four bits, e.g. 0x13 is stored as 0x03.
  SetInt("FStyle", base.Style.FStyle & 0x0F);
  FData.Post();
}

// Shifts nothing, so row.Idx must already be free. The optional columns are set only where
// FindField finds them.
void TSectionTreeWriter::InsertRow(const TSectionRow& row, double time) {
  FData.Append();
  SetInt("Idx", row.Idx);
  SetInt("Level", row.Level);
  SetInt("Pic", row.Pic);
  FData.FieldByName("Name").SetAsWideString(row.Name.toStdU16String());
  FData.FieldByName("Exp").SetAsBoolean(row.Exp);
  if (vdb::TVDBField* f = FData.FindField("Type")) f->SetAsInteger(1);
  if (vdb::TVDBField* f = FData.FindField("Time")) f->SetAsDateTime(time);
  SetInt("CP", 0);
  SetInt("SP", 0);
  FData.FieldByName("FName").SetAsString(vdb::ToSystemCodePage(row.FName.toStdString()));
  SetInt("FSize", row.FSize);
  SetInt("FStyle", row.FStyle & 0x0F);
  SetInt("FColor", row.FColor);
  if (vdb::TVDBField* f = FData.FindField("BColor")) f->SetAsInteger(row.BColor);
  if (vdb::TVDBField* f = FData.FindField("Tag")) f->SetAsInteger(row.Tag);
  if (vdb::TVDBField* f = FData.FindField("Att")) f->SetAsBoolean(false);
  if (vdb::TVDBField* f = FData.FindField("Pwd")) f->SetAsBoolean(false);
  FData.Post();
}

void TSectionTreeWriter::DeleteRows(int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    Goto(i);
    FData.Delete();
  }
}

void TSectionTreeWriter::DeleteAttachments(const std::vector<int32_t>& tags) {
  if (tags.empty()) return;
  std::vector<int32_t> sorted = tags;
  std::sort(sorted.begin(), sorted.end());
  vdb::TVDBTable& attach = FNotebook.AttachTable();
  if (!attach.Active()) return;
  vdb::TVDBField& owner = attach.FieldByName("Owner");
  attach.First();
  // A null Owner never matches. Next runs only on a non-match because Delete already advances;
  // doing both would skip a row.
  while (!attach.Eof()) {
    const bool match =
        !owner.IsNull() && std::binary_search(sorted.begin(), sorted.end(), owner.AsInteger());
    if (match)
      attach.Delete();  // moves to the next row
    else
      attach.Next();
  }
}

}  // namespace qp
