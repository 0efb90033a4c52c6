// TSectionTree: the section tree of the open notebook, kept as a mirror of table "data" in `Idx`
// order, and the tree operations on it (add, delete, move up and down, drop, rename and style,
// expanded state). Each operation computes its end state from the mirror, writes it in ONE
// engine transaction (commit, then flush where a flush belongs), and only after the commit
// replaces the mirror and tells the listeners; on an engine error it rolls back, leaves the
// mirror as it was and reports through TNotebook::CheckDatabaseLost.
//
// Invariants (between operations):
//   1. Row(i).Idx == i for i in 1..RowCount(); the mirror equals the table's rows.
//   2. Row(1).Level == 1 and Row(i+1).Level <= Row(i).Level + 1 (a loaded table that breaks
//      this is shown as the loading hangs it, and the notebook is read-only).
//   3. A section's `Tag` never changes; tags are unique; the tag counter (the notebook's) is at
//      least the largest tag.
//   4. Listeners hear of a change only after it was committed, and see the old mirror in the
//      "about to" call and the new one in the matching "done" call.
// Main thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace vdb {
class TVDBTable;
}

namespace qp {

class TNotebook;
class TSectionTreeWriter;

// One section: the fields of its data row the tree uses.
struct TSectionRow {
  int32_t Idx = 0;    // position in pre-order, 1..N
  int32_t Level = 0;  // 1 for a top-level section
  int32_t Tag = 0;    // permanent number
  QString Name;
  int32_t Pic = 0;
  bool Exp = false;
  QString FName;
  int32_t FSize = 0;
  uint8_t FStyle = 0;  // bits 1 bold, 2 italic, 4 underline, 8 strike-out
  int32_t FColor = 0;
  int32_t BColor = 0x1FFFFFFF;  // 0x1FFFFFFF: no background of its own
  bool Att = false;
};

// A tree item's font and colours.
struct TSectionStyle {
  QString FName;
  int32_t FSize = 0;
  uint8_t FStyle = 0;  // low four bits only
  int32_t FColor = 0;
  int32_t BColor = 0x1FFFFFFF;
};

// The style fields of a row, read or set together.
inline TSectionStyle StyleOf(const TSectionRow& row) {
  return {row.FName, row.FSize, row.FStyle, row.FColor, row.BColor};
}
inline void SetStyle(TSectionRow& row, const TSectionStyle& style) {
  row.FName = style.FName;
  row.FSize = style.FSize;
  row.FStyle = style.FStyle;
  row.FColor = style.FColor;
  row.BColor = style.BColor;
}

// What UpdateBase writes: the name (cut to 200 characters), the icon and the style.
struct TSectionBase {
  QString Name;
  int32_t Pic = 0;
  TSectionStyle Style;
};

enum class TAddKind { Sibling, Child };
enum class TDropKind {
  Above,      // before the target, on its level
  Below,      // after the target's subtree, on its level
  LastChild,  // as the target's last child (the target may be the root, Idx 0)
};

enum class TTreeStatus {
  Done,            // committed; listeners told
  Unchanged,       // allowed, but nothing to change (a drop onto the section's own place)
  Refused,         // not possible here: the root, no such section, the first section moved up,
                   // nothing after it moved down, a sibling of the root, no open notebook
  ReadOnly,        // the notebook is read-only: nothing written
  IntoOwnSubtree,  // a drop onto the section itself or into its subtree (info message 16 shown)
  Failed,          // engine error: rolled back, mirror unchanged, CheckDatabaseLost ran
};

struct TTreeResult {
  TTreeStatus Status = TTreeStatus::Refused;
  int32_t Idx = 0;  // Done: the new or moved section's (new) position; else 0
  bool Ok() const { return Status == TTreeStatus::Done; }
};

// Which fields of rows changed (SectionsChanged).
enum TSectionFields : unsigned {
  kFieldIdx = 1,    // position (every row after an insert, delete or move)
  kFieldLevel = 2,  // depth (the rows of a moved subtree)
  kFieldName = 4,
  kFieldPic = 8,
  kFieldExp = 16,
  kFieldStyle = 32,  // FName, FSize, FStyle, FColor, BColor
  kFieldAtt = 64,
};

// Structural changes, in the terms of a Qt item model. Parents are given by `Idx`, 0 for the
// root; rows are child positions under that parent (0-based).
struct TSectionInsert {
  int32_t ParentIdx = 0;  // parent of the new section (same before and after)
  int32_t Row = 0;        // its child position under that parent after the insert
  int32_t Idx = 0;        // its position in the new mirror
};
struct TSectionRemove {
  int32_t ParentIdx = 0;   // parent of the removed section in the old mirror
  int32_t Row = 0;         // its child position there
  int32_t Idx = 0;         // first row removed (the section), old mirror
  int32_t SubtreeEnd = 0;  // last row removed (its last descendant), old mirror
};
struct TSectionMove {
  // All in the OLD mirror, as QAbstractItemModel::beginMoveRows takes them: one section (with
  // its subtree) moves from child `SourceRow` of `SourceParentIdx` to stand before child
  // `DestinationRow` of `DestinationParentIdx` (counted before the section is taken out; equal
  // to the parent's child count for "at the end"). The destination parent is never inside the
  // moved subtree, and the move is never a no-op.
  int32_t SourceParentIdx = 0;
  int32_t SourceRow = 0;
  int32_t DestinationParentIdx = 0;
  int32_t DestinationRow = 0;
  // The moved rows: old first and last position, new first and last position.
  int32_t OldIdx = 0, OldEnd = 0;
  int32_t NewIdx = 0, NewEnd = 0;
};

// The listener of a model. Each operation reports at most one structural change (about-to,
// mirror replaced, done) and then SectionsChanged for the rows whose fields changed, in new
// positions, as contiguous ranges [firstIdx, lastIdx] (ranges may span several parents).
class TSectionTreeListener {
 public:
  virtual ~TSectionTreeListener() = default;
  // The whole mirror is replaced (LoadTree, Clear).
  virtual void TreeAboutToBeReset() {}
  virtual void TreeReset() {}
  virtual void SectionAboutToBeInserted(const TSectionInsert&) {}
  virtual void SectionInserted(const TSectionInsert&) {}
  virtual void SectionAboutToBeRemoved(const TSectionRemove&) {}
  virtual void SectionRemoved(const TSectionRemove&) {}
  virtual void SectionAboutToBeMoved(const TSectionMove&) {}
  virtual void SectionMoved(const TSectionMove&) {}
  virtual void SectionsChanged(int32_t firstIdx, int32_t lastIdx, unsigned fields) {
    (void)firstIdx, (void)lastIdx, (void)fields;
  }
};

// The loading's verdict on the table's rows.
struct TTreeLoadReport {
  bool Loaded = false;     // the data table was open and read
  bool Consistent = true;  // Idx 1..N, first Level 1, no jump, unique tags
  QString Problem;         // the first rule broken, for tools (English)
};

// The rows of table "data" read in one pass in `Idx` order, before the tree takes them.
struct TSectionScan {
  bool TableOpen = false;  // the data table was open (else nothing was read)
  bool Loaded = false;     // every row was read
  bool HaveTags = false;   // the table has a `Tag` field
  QString Problem;         // the read's error when not Loaded (English)
  std::vector<TSectionRow> Rows;
};

// Reads every row of `data` from its first in the table's current order, its field positions
// resolved once; the table is left on its first row. `eachRow`, when set, is called on each
// record before the next (the opening's layout check reads its fields there, so one pass serves
// both). Errors end the read and are kept in Problem.
TSectionScan ReadSectionRows(vdb::TVDBTable& data, const std::function<void()>& eachRow = {});

class TSectionTree {
 public:
  explicit TSectionTree(TNotebook& notebook);
  ~TSectionTree();
  TSectionTree(const TSectionTree&) = delete;
  TSectionTree& operator=(const TSectionTree&) = delete;

  void AddListener(TSectionTreeListener* listener);
  void RemoveListener(TSectionTreeListener* listener);

  // Mirror and queries. Positions are `Idx` values; 0 is the root.
  int32_t RowCount() const { return static_cast<int32_t>(FRows.size()); }
  const TSectionRow& Row(int32_t idx) const { return FRows[static_cast<size_t>(idx - 1)]; }
  const std::vector<TSectionRow>& Rows() const { return FRows; }
  bool IsSection(int32_t idx) const { return idx >= 1 && idx <= RowCount(); }
  // Level of `idx` (0 for the root).
  int32_t LevelOf(int32_t idx) const { return idx == 0 ? 0 : Row(idx).Level; }
  // The last row of the subtree starting at `idx` (RowCount() for the root).
  int32_t SubtreeEnd(int32_t idx) const;
  int32_t ParentOf(int32_t idx) const;                    // 0 for a top-level section
  int32_t ChildCount(int32_t parentIdx) const;            // parentIdx 0: the top level
  int32_t ChildAt(int32_t parentIdx, int32_t row) const;  // Idx of child `row`; 0 if none
  int32_t ChildRow(int32_t idx) const;                    // position among its siblings
  const std::vector<int32_t>& Children(int32_t parentIdx) const;
  int32_t IdxOfTag(int32_t tag) const;  // 0 when no section has that tag
  // Whether `idx` is `ancestorIdx` or lies in its subtree (the root contains everything).
  bool InSubtree(int32_t idx, int32_t ancestorIdx) const;

  // Loading: reads table "data" in `Idx` order and hangs the rows as the tree control did (a
  // level that jumps deeper than one goes under the root); the notebook's tag counter becomes
  // the largest tag. Rows that break the table's invariants put the notebook in read-only mode
  // with info message 13. Info message 2 is shown when there are no rows, else hidden.
  TTreeLoadReport LoadTree();
  // The same with the rows read before (the opening reads them in its layout check's pass).
  TTreeLoadReport LoadTree(TSectionScan scan);
  // Empties the mirror (no notebook, or closing).
  void Clear();

  // The texts and values new sections get: the base of the name ("New Node", or the window's
  // language text of key 1001), the default tree style (TreeFontName, TreeFontSize,
  // TreeFontStyle, TreeFontColor), and the clock (the name's short date-time and `Time`).
  void SetNewSectionName(const QString& baseName) { FNewName = baseName; }
  void SetDefaultStyle(const TSectionStyle& style) { FDefaultStyle = style; }
  const TSectionStyle& DefaultStyle() const { return FDefaultStyle; }
  void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
  // "New Node [short date-time]" for now.
  QString NewSectionName() const;

  // Operations. `focusedIdx` 0 is the root.
  // Sibling: right after the focused section's subtree, on its level, with its style and icon
  // (refused on the root). Child: as the focused item's last child, default style, icon 1; the
  // ancestors of the new section are expanded (their `Exp` written in the same transaction).
  TTreeResult AddSection(int32_t focusedIdx, TAddKind kind);
  // The section with all descendants and their "attach" rows; later rows move up.
  TTreeResult DeleteSection(int32_t idx);
  // Before the item just before it in pre-order, as that item's sibling.
  TTreeResult MoveSectionUp(int32_t idx);
  // After the item N that follows its subtree: before the item after N as its sibling, or as
  // N's last sibling when N is the last row.
  TTreeResult MoveSectionDown(int32_t idx);
  // Drag and drop of `dragIdx` (a section) onto `targetIdx` (0: the root, only as LastChild).
  TTreeResult DropSection(int32_t dragIdx, int32_t targetIdx, TDropKind kind);
  // Name (cut to 200 characters), icon and style of one section, then a flush.
  TTreeResult UpdateBase(int32_t idx, const TSectionBase& base);
  // `Exp` of one section (no flush).
  TTreeResult SetExpanded(int32_t idx, bool expanded);
  // `Exp` of a section and all its descendants (idx 0: every section), one transaction.
  TTreeResult SetSubtreeExpanded(int32_t idx, bool expanded);

 private:
  void Rebuild();  // parents and children from FRows
  void ReplaceRows(std::vector<TSectionRow> rows);
  // Whether the notebook can take a tree write now (Done), else why not.
  TTreeStatus CanWrite() const;
  // Runs `write` in one transaction and commits; false after an engine error (rolled back,
  // CheckDatabaseLost ran).
  bool Write(const std::function<void(TSectionTreeWriter&)>& write);
  void TellChanged(int32_t firstIdx, int32_t lastIdx, unsigned fields);
  // A subtree s..e moved to start at t with `levelDelta`: the new rows.
  std::vector<TSectionRow> MovedRows(int32_t s, int32_t e, int32_t t, int32_t levelDelta) const;
  // Moves `idx` with its subtree to stand before child `row` of `parentIdx` (old mirror).
  TTreeResult MoveTo(int32_t idx, int32_t parentIdx, int32_t row);

  TNotebook& FNotebook;
  std::vector<TSectionRow> FRows;
  std::vector<int32_t> FParent;                  // [idx] -> parent idx, [0] unused
  std::vector<int32_t> FChildRow;                // [idx] -> position among siblings
  std::vector<std::vector<int32_t>> FChildren;   // [idx] -> children, [0] the top level
  std::unordered_map<int32_t, int32_t> FTagIdx;  // tag -> idx
  std::vector<TSectionTreeListener*> FListeners;
  QString FNewName = QStringLiteral("New Node");
  TSectionStyle FDefaultStyle;
  std::function<QDateTime()> FClock;
  // The loaded rows keep the table's rules; when not, nothing is written even if the user
  // leaves read-only mode (positions are not to be trusted until the notebook is repaired).
  bool FConsistent = true;
};

}  // namespace qp
