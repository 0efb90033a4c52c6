// TSectionTreeWriter: the table writes of one section-tree operation or save point, inside one
// engine transaction that the writer starts and, unless Commit ran, rolls back when it goes away
// (cancelling an edit of the data, config or attach table first). Every
// write raises on an engine error; rows are found by their `Idx` through the index "Primary".
// Positions are never shared by two rows at any moment: shifts run in the order that leaves the
// next key free, and a moved block is parked on negative positions first.
#pragma once

#include <cstdint>
#include <vector>

#include "store/section_tree.h"

namespace vdb {
class TVDBDatabase;
class TVDBTable;
class TVDBField;
}  // namespace vdb

namespace qp {

class TSectionTreeWriter {
 public:
  explicit TSectionTreeWriter(TNotebook& notebook);
  ~TSectionTreeWriter();
  TSectionTreeWriter(const TSectionTreeWriter&) = delete;
  TSectionTreeWriter& operator=(const TSectionTreeWriter&) = delete;

  // Commits durably (the commit writes and syncs the file).
  void Commit();

  // `Idx` += delta for rows first..last.
  void ShiftRows(int32_t first, int32_t last, int32_t delta);
  // Moves rows s..e (a subtree) to start at position t, shifting the rows in between, and adds
  // `levelDelta` to their `Level`.
  void MoveBlock(int32_t s, int32_t e, int32_t t, int32_t levelDelta);
  void SetExpanded(int32_t idx, bool expanded);
  void WriteBase(int32_t idx, const TSectionBase& base);
  // A new row with the values of `row` (`Idx`, `Level`, `Tag`, name, icon, style), `Exp` false,
  // `Type` 1, `Time` = `time`, `CP` and `SP` 0, `Att` and `Pwd` false.
  void InsertRow(const TSectionRow& row, double time);
  void DeleteRows(int32_t first, int32_t last);
  // Deletes the "attach" rows whose `Owner` is one of `tags`.
  void DeleteAttachments(const std::vector<int32_t>& tags);

 private:
  void Goto(int32_t idx);
  void SetInt(const char* field, int32_t value);

  TNotebook& FNotebook;
  vdb::TVDBDatabase& FDatabase;
  vdb::TVDBTable& FData;
  bool FCommitted = false;
};

}  // namespace qp
