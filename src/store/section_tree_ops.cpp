// The section-tree operations: each finds its end state from the mirror, writes it in one
// transaction (TSectionTreeWriter), and only after the commit replaces the mirror and tells the
// listeners: one structural change, then the rows whose fields changed.
#include <algorithm>
#include <exception>

#include "engine/types/date_time.h"
#include "store/info_messages.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "store/section_document.h"
#include "store/section_tree.h"
#include "store/section_tree_writer.h"

namespace qp {

namespace {

// UpdateBase cuts names to this many UTF-16 units with QString::left; kChildIcon is the icon
// number a new child section gets.
constexpr int kMaxNameLength = 200;
constexpr int32_t kChildIcon = 1;

// A date-time value (days since 30 December 1899, the time of day as the fraction) of the
// wall-clock time `when`.
double ToDateTimeValue(const QDateTime& when) {
  // Whole days since the base date plus the elapsed part of the day: noon on 31 December 1899
  // gives 1 + 43200000 / 86400000 = 1.5.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(when.date())) +
         when.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

// FConsistent comes from LoadTree, so a table that broke the load rules refuses writes just as
// read-only mode does.
TTreeStatus TSectionTree::CanWrite() const {
  if (!FNotebook.IsOpen()) return TTreeStatus::Refused;
  if (FNotebook.ReadOnlyMode() || !FConsistent) return TTreeStatus::ReadOnly;
  return TTreeStatus::Done;
}

// On failure the mirror and listeners stay untouched and false comes back; the database is checked
// for loss only on that path.
bool TSectionTree::Write(const std::function<void(TSectionTreeWriter&)>& write) {
  try {
    TSectionTreeWriter writer(FNotebook);
    // Caret and scroll kept for the next commit go into this one.
    FNotebook.Documents().WriteKeptInTransaction();
    write(writer);
    writer.Commit();
    // Reported only after Commit returns, so kept caret and scroll count as saved only once the
    // transaction holding them is committed.
    FNotebook.Documents().KeptCommitted();
    return true;
  } catch (const std::exception&) {
    // The writer rolled back as it went away; the mirror was not touched.
  }
  FNotebook.CheckDatabaseLost();
  return false;
}

void TSectionTree::TellChanged(int32_t firstIdx, int32_t lastIdx, unsigned fields) {
  // An empty range is skipped; after deleting the last rows, for example, idx is past RowCount.
  if (firstIdx > lastIdx) return;
  for (auto* l : FListeners) l->SectionsChanged(firstIdx, lastIdx, fields);
}

// Copies the mirror, moves the block s..e (1-based, inclusive) so it starts at t, shifts its
// levels and renumbers every row. With 5 rows, s 2, e 3 and t 4, the rows become 1, 4, 5, 2, 3,
// renumbered 1..5.
std::vector<TSectionRow> TSectionTree::MovedRows(int32_t s, int32_t e, int32_t t,
                                                 int32_t levelDelta) const {
  std::vector<TSectionRow> rows = FRows;
  const auto first = rows.begin() + (s - 1);
  std::vector<TSectionRow> block(first, rows.begin() + e);
  rows.erase(first, rows.begin() + e);
  for (TSectionRow& r : block) r.Level += levelDelta;
  rows.insert(rows.begin() + (t - 1), block.begin(), block.end());
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Idx = static_cast<int32_t>(i + 1);
  return rows;
}

TTreeResult TSectionTree::AddSection(int32_t focusedIdx, TAddKind kind) {
  // Hidden first, even when the add is then refused.
  if (FNotebook.Events().HideMessage) FNotebook.Events().HideMessage(kMsgNoSections);
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (focusedIdx != 0 && !IsSection(focusedIdx)) return {};
  // The root has no siblings, so a sibling of it is refused.
  if (kind == TAddKind::Sibling && focusedIdx == 0) return {};

  TSectionRow row;
  TSectionInsert change;
  if (kind == TAddKind::Sibling) {
    const TSectionRow& neighbour = Row(focusedIdx);
    change.ParentIdx = ParentOf(focusedIdx);
    change.Row = ChildRow(focusedIdx) + 1;
    row.Level = neighbour.Level;
    row.Pic = neighbour.Pic;
    SetStyle(row, StyleOf(neighbour));
  } else {
    change.ParentIdx = focusedIdx;
    change.Row = ChildCount(focusedIdx);
    row.Level = LevelOf(focusedIdx) + 1;
    row.Pic = kChildIcon;
    TSectionStyle style = FDefaultStyle;
    // Only the four font style bits are kept, and a new child has no background color.
    style.FStyle &= 0x0F;
    style.BColor = schema::kNoColor;
    SetStyle(row, style);
  }
  // A sibling and a child both start right after the focused section's subtree: with 5 rows and
  // focus 2 whose subtree ends at 3, the new row takes position 4, and rows 4..5 move to 5..6.
  const int32_t position = SubtreeEnd(focusedIdx) + 1;
  change.Idx = position;
  row.Idx = position;
  row.Name = NewSectionName();
  row.Exp = false;
  // The tag counter advances only after the commit, so a failed write leaves the next tag free.
  row.Tag = FNotebook.TagCounter() + 1;
  const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();

  // The new section is made visible: its collapsed ancestors are expanded.
  std::vector<int32_t> expand;
  // Climbs from the new row's parent up to the root, collecting the collapsed ancestors; a
  // top-level sibling has parent 0 and collects none.
  for (int32_t a = change.ParentIdx; a != 0; a = ParentOf(a))
    if (!Row(a).Exp) expand.push_back(a);

  const bool written = Write([&](TSectionTreeWriter& w) {
    // Later rows are shifted first, which frees `position` for the new row.
    w.ShiftRows(position, RowCount(), 1);
    w.InsertRow(row, ToDateTimeValue(now));
    for (int32_t a : expand) w.SetExpanded(a, true);
  });
  if (!written) return {TTreeStatus::Failed};
  FNotebook.NextTag();

  // The mirror changes only after the commit; rows from index `position` on are the ones after the
  // new row and get Idx + 1. Ancestors lie before `position`, so their indexes stay the same.
  std::vector<TSectionRow> rows = FRows;
  rows.insert(rows.begin() + (position - 1), row);
  for (size_t i = static_cast<size_t>(position); i < rows.size(); ++i)
    rows[i].Idx = static_cast<int32_t>(i + 1);
  for (int32_t a : expand) rows[static_cast<size_t>(a - 1)].Exp = true;

  // Listeners see the insert first; then the shifted rows' new positions and the expanded
  // ancestors are reported.
  for (auto* l : FListeners) l->SectionAboutToBeInserted(change);
  ReplaceRows(std::move(rows));
  for (auto* l : FListeners) l->SectionInserted(change);
  TellChanged(position + 1, RowCount(), kFieldIdx);
  for (int32_t a : expand) TellChanged(a, a, kFieldExp);
  return {TTreeStatus::Done, position};
}

// Deletes the section with its whole subtree. With 6 rows, deleting 2 whose subtree ends at 4
// removes 3 rows, and rows 5..6 become 2..3; attachments are deleted by the tags of rows that have
// them.
TTreeResult TSectionTree::DeleteSection(int32_t idx) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(idx)) return {};
  const int32_t end = SubtreeEnd(idx);
  const int32_t size = end - idx + 1;
  std::vector<int32_t> tags;
  for (int32_t i = idx; i <= end; ++i)
    if (Row(i).Att) tags.push_back(Row(i).Tag);

  const bool written = Write([&](TSectionTreeWriter& w) {
    w.DeleteRows(idx, end);
    w.DeleteAttachments(tags);
    w.ShiftRows(end + 1, RowCount(), -size);
  });
  if (!written) return {TTreeStatus::Failed};

  // Computed before ReplaceRows, because ParentOf and ChildRow read the old mirror.
  const TSectionRemove change{ParentOf(idx), ChildRow(idx), idx, end};
  std::vector<TSectionRow> rows = FRows;
  rows.erase(rows.begin() + (idx - 1), rows.begin() + end);
  for (size_t i = static_cast<size_t>(idx - 1); i < rows.size(); ++i)
    rows[i].Idx = static_cast<int32_t>(i + 1);

  for (auto* l : FListeners) l->SectionAboutToBeRemoved(change);
  ReplaceRows(std::move(rows));
  for (auto* l : FListeners) l->SectionRemoved(change);
  TellChanged(idx, RowCount(), kFieldIdx);
  return {TTreeStatus::Done, idx};
}

// Callers check CanWrite. A row of the source row or one after it, under the same parent, is the
// section's own place and changes nothing.
TTreeResult TSectionTree::MoveTo(int32_t idx, int32_t parentIdx, int32_t row) {
  const int32_t s = idx;
  const int32_t e = SubtreeEnd(idx);
  const int32_t size = e - s + 1;
  TSectionMove change;
  change.SourceParentIdx = ParentOf(idx);
  change.SourceRow = ChildRow(idx);
  change.DestinationParentIdx = parentIdx;
  change.DestinationRow = row;
  if (parentIdx == change.SourceParentIdx &&
      (row == change.SourceRow || row == change.SourceRow + 1))
    return {TTreeStatus::Unchanged, idx};

  // The old position the section goes before, then its first new position.
  const int32_t before =
      row < ChildCount(parentIdx) ? ChildAt(parentIdx, row) : SubtreeEnd(parentIdx) + 1;
  // When that position lies after the block, removing the block shifts it up by `size`: s 2, e 3,
  // before 6 gives t 4.
  const int32_t t = before <= s ? before : before - size;
  // Moving a level-3 section under a level-1 parent gives 1 + 1 - 3 = -1 for every row of its
  // subtree.
  const int32_t levelDelta = LevelOf(parentIdx) + 1 - Row(idx).Level;

  const bool written = Write([&](TSectionTreeWriter& w) { w.MoveBlock(s, e, t, levelDelta); });
  if (!written) return {TTreeStatus::Failed};

  change.OldIdx = s;
  change.OldEnd = e;
  change.NewIdx = t;
  change.NewEnd = t + size - 1;
  std::vector<TSectionRow> rows = MovedRows(s, e, t, levelDelta);
  for (auto* l : FListeners) l->SectionAboutToBeMoved(change);
  ReplaceRows(std::move(rows));
  for (auto* l : FListeners) l->SectionMoved(change);
  // Positions change between the old and the new place; levels only in the moved rows.
  TellChanged(std::min(s, t), std::max(e, change.NewEnd), kFieldIdx);
  if (levelDelta != 0) TellChanged(t, change.NewEnd, kFieldLevel);
  return {TTreeStatus::Done, t};
}

TTreeResult TSectionTree::MoveSectionUp(int32_t idx) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(idx) || idx == 1) return {};
  // Before the item just before it, as that item's sibling.
  const int32_t previous = idx - 1;
  // The row just before is the parent or the last row of the previous sibling's subtree; going
  // before it as its sibling, the section's block always starts at idx - 1.
  return MoveTo(idx, ParentOf(previous), ChildRow(previous));
}

TTreeResult TSectionTree::MoveSectionDown(int32_t idx) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(idx)) return {};
  // The row right after the section's subtree; none there means the section is already last.
  const int32_t next = SubtreeEnd(idx) + 1;  // N
  if (next > RowCount()) return {};
  const int32_t after = next + 1;  // M
  // Going before `after` as its sibling, or after `next` when `after` does not exist; either way t
  // = next + 1 - size = idx + 1, so the section goes down one position, into `next`'s children
  // when `next` has some.
  if (after <= RowCount()) return MoveTo(idx, ParentOf(after), ChildRow(after));
  return MoveTo(idx, ParentOf(next), ChildRow(next) + 1);
}

TTreeResult TSectionTree::DropSection(int32_t dragIdx, int32_t targetIdx, TDropKind kind) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(dragIdx) || (targetIdx != 0 && !IsSection(targetIdx))) return {};
  // The root only takes a drop as its last child.
  if (targetIdx == 0 && kind != TDropKind::LastChild) return {};
  // Catches the target being the dragged section itself or any row of its subtree; moving the
  // section there would cut it out of the tree.
  if (targetIdx != 0 && InSubtree(targetIdx, dragIdx)) {
    if (FNotebook.Events().ShowMessage) FNotebook.Events().ShowMessage(kMsgIntoOwnSubtree);
    return {TTreeStatus::IntoOwnSubtree};
  }
  switch (kind) {
    case TDropKind::Above:
      return MoveTo(dragIdx, ParentOf(targetIdx), ChildRow(targetIdx));
    case TDropKind::Below:
      return MoveTo(dragIdx, ParentOf(targetIdx), ChildRow(targetIdx) + 1);
    case TDropKind::LastChild:
      break;
  }
  return MoveTo(dragIdx, targetIdx, ChildCount(targetIdx));
}

TTreeResult TSectionTree::UpdateBase(int32_t idx, const TSectionBase& base) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(idx)) return {};
  TSectionBase stored = base;
  stored.Name = base.Name.left(kMaxNameLength);
  stored.Style.FStyle &= 0x0F;
  // A single row changes in place with no structural change, so one report covers the name, icon
  // and style.
  if (!Write([&](TSectionTreeWriter& w) { w.WriteBase(idx, stored); }))
    return {TTreeStatus::Failed};
  TSectionRow& row = FRows[static_cast<size_t>(idx - 1)];
  row.Name = stored.Name;
  row.Pic = stored.Pic;
  SetStyle(row, stored.Style);
  TellChanged(idx, idx, kFieldName | kFieldPic | kFieldStyle);
  return {TTreeStatus::Done, idx};
}

TTreeResult TSectionTree::SetExpanded(int32_t idx, bool expanded) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (!IsSection(idx)) return {};
  // Nothing is written when the flag already matches.
  if (Row(idx).Exp == expanded) return {TTreeStatus::Unchanged, idx};
  if (!Write([&](TSectionTreeWriter& w) { w.SetExpanded(idx, expanded); }))
    return {TTreeStatus::Failed};
  FRows[static_cast<size_t>(idx - 1)].Exp = expanded;
  TellChanged(idx, idx, kFieldExp);
  return {TTreeStatus::Done, idx};
}

TTreeResult TSectionTree::SetSubtreeExpanded(int32_t idx, bool expanded) {
  if (TTreeStatus why = CanWrite(); why != TTreeStatus::Done) return {why};
  if (idx != 0 && !IsSection(idx)) return {};
  // idx 0 stands for the root and covers all rows from 1 on.
  const int32_t first = idx == 0 ? 1 : idx;
  const int32_t last = SubtreeEnd(idx);
  std::vector<int32_t> changed;
  for (int32_t i = first; i <= last; ++i)
    if (Row(i).Exp != expanded) changed.push_back(i);
  if (changed.empty()) return {TTreeStatus::Unchanged, idx};
  if (!Write([&](TSectionTreeWriter& w) {
        for (int32_t i : changed) w.SetExpanded(i, expanded);
      }))
    return {TTreeStatus::Failed};
  for (int32_t i : changed) FRows[static_cast<size_t>(i - 1)].Exp = expanded;
  // One report spans from the first changed row to the last, so rows between that kept their flag
  // are reported too.
  TellChanged(changed.front(), changed.back(), kFieldExp);
  return {TTreeStatus::Done, idx};
}

}  // namespace qp
