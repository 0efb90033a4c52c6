// What an opening would change in a notebook written by an older version: the layout of its
// tables against the declarations. Reads only (fields, indexes and, for the data table's fill
// check, the fixed fields of its rows); used by the upgrades and by `quillpad-cli info`.
// Main thread.
#pragma once

#include <QStringList>

#include "engine/interface/database.h"

namespace vdb {
class TVDBField;
class TVDBTable;
}  // namespace vdb

namespace qp {

// The fields added by the data upgrade, in the order older versions gained them: a notebook
// that lacks one lacks all that follow.
inline constexpr const char* kDataUpgradeFields[] = {"Tag", "BColor", "Att", "Pwd", "Time"};
inline constexpr int kDataUpgradeFieldCount = 5;

struct TLayoutReport {
  bool DataReadable = false;
  // `Name` is an 8-bit string or shorter than 200 characters.
  bool NameUpgrade = false;
  bool TypeMissing = false;
  // Which of kDataUpgradeFields the data table lacks.
  bool Missing[kDataUpgradeFieldCount] = {};
  // A row holds NULL in one of the fields the data upgrade adds (a fill cut short).
  bool NullsToFill = false;
  // The largest `Tag`, read in the same scan (valid when TagsScanned).
  bool TagsScanned = false;
  int32_t LargestTag = 0;
  bool ConfigMissing = false;
  bool ConfigVersionMissing = false;
  bool ConfigSplitterMissing = false;
  bool AttachMissing = false;
  bool AttachNoteMissing = false;
  bool AttachPrimaryMissing = false;
  bool IconsMissing = false;
  bool IconsPrimaryMissing = false;

  bool AnyMissing() const;
  bool DataUpgrade() const { return AnyMissing() || NullsToFill; }
  // One line per change an opening would make; empty when the layout is current.
  QStringList Changes() const;
};

// `db` is open. Never writes.
TLayoutReport InspectLayout(vdb::TVDBDatabase& db);
// The same; without `scanRows` the data table's rows are not read (NullsToFill and TagsScanned
// stay false), for a caller that runs the fill check in a pass of its own.
TLayoutReport InspectLayout(vdb::TVDBDatabase& db, bool scanRows);

// The fill check over the rows of an open data table that has every field of
// kDataUpgradeFields: Row() looks at the current record (the fields are looked up once), Finish
// puts what was seen into a report.
class TLateFieldCheck {
 public:
  explicit TLateFieldCheck(vdb::TVDBTable& data);
  void Row();
  // NullsToFill from the rows seen; the largest tag only when `complete` (every row was seen).
  void Finish(TLayoutReport& report, bool complete) const;

 private:
  vdb::TVDBField* FFields[kDataUpgradeFieldCount];
  bool FNulls = false;
  int32_t FLargestTag = 0;
};

}  // namespace qp
