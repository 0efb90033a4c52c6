// TVDBTable: navigation, searches, ranges, bookmarks and editing.
#include <algorithm>
#include <cwctype>

#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

// Upper-cases each UTF-16 unit on its own through towupper under the current C locale, so both
// sides of a case-insensitive comparison are folded the same way.
std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

// Orders a field value against a search value; text compared as wide text (case folded when
// asked), a partial match when the value starts with the search text.
int CompareValues(const TVDBVariant& value, const TVDBVariant& search, bool caseInsensitive,
                  bool partial) {
  // NULL orders before any value and two NULLs are equal, so a NULL field matches only a NULL
  // search value.
  if (value.IsNull() || search.IsNull())
    return value.IsNull() == search.IsNull() ? 0 : (value.IsNull() ? -1 : 1);
  // Text comparison is chosen when either side is text, so a number searched for in a text field
  // is compared as wide text rather than by TVDBVariant::Compare.
  const bool text = IsTextFieldType(value.DataType()) || IsTextFieldType(search.DataType());
  if (!text) return TVDBVariant::Compare(value, search);
  std::u16string a = value.AsWide();
  std::u16string b = search.AsWide();
  if (caseInsensitive) {
    a = Folded(a);
    b = Folded(b);
  }
  // Only the value is cut to the search length: value "Smithson" against "Smith" becomes "Smith"
  // and matches, while value "Smi" against "Smith" stays shorter and returns -1.
  if (partial && a.size() > b.size()) a.resize(b.size());
  // Normalised to -1, 0 or 1 so that the caller can negate it for descending columns.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

void TVDBTable::CheckWritable() const {
  if (ReadOnly()) RaiseDatabaseError(host_messages::kReadOnlyDataset);
}

// Leaves edit or insert mode by posting, as moving away from an edited record does.
void TVDBTable::CheckBrowse() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) Post();
  DetachStreams();
}

// A full copy of the cursor's record buffer, record id and end flags, enough for RestorePosition
// to put the cursor back without reading the table.
TVDBTable::TPosition TVDBTable::SavePosition() const {
  return {FCursor.RecordBuffer, FCursor.CurrentRecordID, FCursor.AtBOF, FCursor.AtEOF};
}

// assign reuses the vector's existing capacity, which is why the step methods keep FStepBack as a
// member instead of calling SavePosition.
void TVDBTable::SavePositionInto(TPosition& position) const {
  position.Record.assign(FCursor.RecordBuffer.begin(), FCursor.RecordBuffer.end());
  position.ID = FCursor.CurrentRecordID;
  position.AtBOF = FCursor.AtBOF;
  position.AtEOF = FCursor.AtEOF;
}

// The cursor fields are overwritten directly rather than moved by TableData, so PathTableState is
// set to -1, as the other direct cursor changes in this file do.
void TVDBTable::RestorePosition(const TPosition& position) {
  FCursor.RecordBuffer = position.Record;
  FCursor.CurrentRecordID = position.ID;
  FCursor.AtBOF = position.AtBOF;
  FCursor.AtEOF = position.AtEOF;
  FCursor.PathTableState = -1;
}

// Compares the current record with a range key column by column over the current index; only as
// many columns as the key holds are compared, so a one-value key against a two-column index
// compares just the first column, and a record equal on those columns gives 0.
int TVDBTable::CompareToRangeKey(const std::vector<TVDBVariant>& key) const {
  const int i =
      const_cast<TVDBTable*>(this)->TableData().Indexes().IndexOfID(FCursor.CurrentIndexID);
  // Without a current index every record counts as inside the range.
  if (i < 0) return 0;
  auto& table = const_cast<TVDBTable*>(this)->TableData();
  const TVDBIndexDef& def = table.Indexes().Def(i);
  for (size_t c = 0; c < key.size() && c < def.Columns.size(); ++c) {
    const int fieldNo = table.Fields().FieldNo(def.Columns[c].FieldName);
    const TVDBVariant value = table.Fields().GetFieldValue(Record(), fieldNo);
    int r = CompareValues(value, key[c], def.Columns[c].CaseInsensitive, false);
    // Descending columns reverse the order so the result follows the index order.
    if (def.Columns[c].Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

// Both range ends are inclusive: with start {10} and end {20}, a record keyed 20 gives 0 against
// the end key and is inside.
bool TVDBTable::OnRecordInRange() const {
  if (FCursor.AtBOF || FCursor.AtEOF) return false;
  if (!FRangeActive) return true;
  return CompareToRangeKey(FRangeStart) >= 0 && CompareToRangeKey(FRangeEnd) <= 0;
}

// Moves to the first record of the range: the first record of the index, then the first record
// whose key is at least the start key over the start key's column count; an empty start key keeps
// the index's first record.
bool TVDBTable::SeekRangeStart() {
  TableData().First(FCursor);
  if (!FRangeStart.empty()) {
    const std::vector<uint8_t> key = KeyRecord(FRangeStart);
    if (!TableData().FindKey(FCursor, scGreaterEqual, key.data(),
                             static_cast<int>(FRangeStart.size()))) {
      FCursor.PathTableState = -1;
      return false;
    }
  }
  return OnRecordInRange();
}

// Finds the first record beyond the end key and steps back one, which lands on the last record not
// beyond it: keys 5, 10, 15, 20, 25 with end {20} find 25 and step back to 20; with nothing beyond
// the end, the index's last record is used.
bool TVDBTable::SeekRangeEnd() {
  if (!FRangeEnd.empty()) {
    const std::vector<uint8_t> key = KeyRecord(FRangeEnd);
    if (TableData().FindKey(FCursor, scGreater, key.data(), static_cast<int>(FRangeEnd.size()))) {
      TableData().GetRecordBuffer(FCursor, grmPrior);
      return OnRecordInRange();
    }
    FCursor.PathTableState = -1;
  }
  TableData().Last(FCursor);
  return OnRecordInRange();
}

void TVDBTable::SetFlagsAfterMove(bool found, bool forward) {
  if (found) {
    FBof = FEof = false;
  } else {
    FEof = forward || FEof;
    FBof = !forward || FBof;
  }
}

// After First, FBof is set even when a record was found; FEof is set only when the range or table
// has no record.
void TVDBTable::First() {
  CheckBrowse();
  const bool found =
      FRangeActive ? SeekRangeStart() : (TableData().First(FCursor), OnRecordInRange());
  FBof = true;
  FEof = !found;
  // With no record found the buffer is blanked through InitRecordBuffer, so the fields do not show
  // a record outside the range.
  if (!found) TableData().Fields().InitRecordBuffer(Record());
}

void TVDBTable::Last() {
  CheckBrowse();
  // The mirror of First: FEof is always set, FBof only when no record was found.
  const bool found = FRangeActive ? SeekRangeEnd() : (TableData().Last(FCursor), OnRecordInRange());
  FEof = true;
  FBof = !found;
  if (!found) TableData().Fields().InitRecordBuffer(Record());
}

void TVDBTable::Next() {
  CheckBrowse();
  if (FEof) return;
  // The position to come back to when there is no record that way; kept in a member so that
  // each step copies the record without allocating.
  SavePositionInto(FStepBack);
  // A step that finds no record, or one outside the range, puts back the record that was current
  // and sets FEof, so the dataset stays on the last valid record.
  if (TableData().GetRecordBuffer(FCursor, grmNext) == grrOK && OnRecordInRange()) {
    FBof = FEof = false;
    return;
  }
  RestorePosition(FStepBack);
  FEof = true;
}

void TVDBTable::Prior() {
  CheckBrowse();
  if (FBof) return;
  // The position to come back to when there is no record that way; kept in a member so that
  // each step copies the record without allocating.
  SavePositionInto(FStepBack);
  // Mirrors Next: on failure the previous record stays current and FBof is set.
  if (TableData().GetRecordBuffer(FCursor, grmPrior) == grrOK && OnRecordInRange()) {
    FBof = FEof = false;
    return;
  }
  RestorePosition(FStepBack);
  FBof = true;
}

void TVDBTable::BeginReadScan() {
  CheckActive();
  // Read scans nest: only the first call takes the table's read scan, and a refusal throws
  // kTableLocked without counting the call.
  if (FReadScans == 0 && !TableData().BeginReadScan(FCursor))
    throw EVDBException(FormatText("Cannot read table '%s'. Table is locked", FTableName.c_str()),
                        errors::kTableLocked);
  ++FReadScans;
}

void TVDBTable::EndReadScan() {
  // Calls with no open scan are ignored; only the call that brings the count to zero ends the
  // table's scan, and only while the dataset is still active.
  if (FReadScans == 0 || --FReadScans > 0) return;
  if (Active()) TableData().EndReadScan(FCursor);
}

int64_t TVDBTable::RecordCount() {
  CheckActive();
  // With a range, the count comes from walking every record of the range, so its cost grows with
  // the range size; the position is restored afterwards.
  if (!FRangeActive) return TableData().RecordCount();
  const TPosition here = SavePosition();
  int64_t count = 0;
  for (bool on = SeekRangeStart(); on;
       on = TableData().GetRecordBuffer(FCursor, grmNext) == grrOK && OnRecordInRange())
    ++count;
  RestorePosition(here);
  return count;
}

int64_t TVDBTable::RecNo() {
  CheckActive();
  // Inserting or an empty dataset has no record number and returns 0.
  if (FState == dsInsert || (FEof && FBof)) return 0;
  int64_t recNo = TableData().GetRecNo(FCursor);
  // Numbers are made relative to the range's first record: with that record at table number 41 and
  // the current one at 45, RecNo gives 45 - 40 = 5; when the range is empty, first is 1 and
  // nothing is shifted.
  if (FRangeActive && recNo > 0) {
    const TPosition here = SavePosition();
    const int64_t first = SeekRangeStart() ? TableData().GetRecNo(FCursor) : 1;
    RestorePosition(here);
    recNo -= first - 1;
  }
  return recNo;
}

void TVDBTable::SetRecNo(int64_t recNo) {
  CheckBrowse();
  int64_t offset = 0;
  const TPosition here = SavePosition();
  if (FRangeActive) {
    if (!SeekRangeStart()) {
      RestorePosition(here);
      return;
    }
    // The reverse of RecNo: with the range's first record at 41, SetRecNo(5) asks the table for
    // number 45.
    offset = TableData().GetRecNo(FCursor) - 1;
  }
  // A number past the range or the table leaves the old position and flags as they were, without
  // an error.
  if (TableData().SetRecNo(FCursor, recNo + offset) && OnRecordInRange()) {
    FBof = FEof = false;
    return;
  }
  // An empty range also returns here through the early restore above, unchanged.
  RestorePosition(here);
}

// Builds a whole record buffer with the given values placed in the current index's columns in
// index order; extra values are ignored and NULL values keep the blank state from
// InitRecordBuffer.
std::vector<uint8_t> TVDBTable::KeyRecord(const std::vector<TVDBVariant>& values) {
  auto& fields = TableData().Fields();
  const int i = TableData().Indexes().IndexOfID(FCursor.CurrentIndexID);
  if (i < 0)
    throw MakeException(errors::kIndexNotFound, "Table '%s': searching needs a current index",
                        {FTableName});
  const TVDBIndexDef& def = TableData().Indexes().Def(i);
  std::vector<uint8_t> key(static_cast<size_t>(fields.RecordBufferSize()));
  fields.InitRecordBuffer(key.data());
  for (size_t c = 0; c < values.size() && c < def.Columns.size(); ++c) {
    const int fieldNo = fields.FieldNo(def.Columns[c].FieldName);
    if (!values[c].IsNull()) fields.SetFieldValue(key.data(), fieldNo, values[c]);
  }
  return key;
}

bool TVDBTable::FindKey(const std::vector<TVDBVariant>& values) {
  CheckBrowse();
  const std::vector<uint8_t> key = KeyRecord(values);
  const TPosition here = SavePosition();
  // An exact match on the first values.size() index columns that must also lie inside any active
  // range; otherwise the previous position is restored and false returned.
  if (TableData().FindKey(FCursor, scEqual, key.data(), static_cast<int>(values.size())) &&
      OnRecordInRange()) {
    FBof = FEof = false;
    return true;
  }
  RestorePosition(here);
  return false;
}

bool TVDBTable::Locate(const std::string& fieldNames, const std::vector<TVDBVariant>& values,
                       unsigned options) {
  CheckBrowse();
  std::vector<int> fieldNos;
  for (const std::string& name : SplitDefList(fieldNames))
    fieldNos.push_back(FieldByName(name).FieldNo() - 1);
  if (fieldNos.size() != values.size())
    throw MakeException(
        errors::kInvalidArguments, "Locate: %d fields but %d values",
        {static_cast<long long>(fieldNos.size()), static_cast<long long>(values.size())});
  const TPosition here = SavePosition();
  const bool caseIns = (options & loCaseInsensitive) != 0;
  const bool partial = (options & loPartialKey) != 0;
  auto& fields = TableData().Fields();
  // A linear scan in current index order from the range start, or from the first record; the first
  // record whose every listed field matches wins, and the options apply to all fields alike.
  bool on = FRangeActive ? SeekRangeStart() : (TableData().First(FCursor), OnRecordInRange());
  for (; on; on = TableData().GetRecordBuffer(FCursor, grmNext) == grrOK && OnRecordInRange()) {
    bool match = true;
    for (size_t i = 0; i < fieldNos.size() && match; ++i)
      match = CompareValues(fields.GetFieldValue(Record(), fieldNos[i]), values[i], caseIns,
                            partial) == 0;
    if (match) {
      FBof = FEof = false;
      return true;
    }
  }
  RestorePosition(here);
  return false;
}

void TVDBTable::SetRange(const std::vector<TVDBVariant>& startValues,
                         const std::vector<TVDBVariant>& endValues) {
  CheckBrowse();
  // Range values are read against the current index's columns, so a range needs one; the dataset
  // then moves to the range's first record.
  if (TableData().Indexes().IndexOfID(FCursor.CurrentIndexID) < 0)
    throw MakeException(errors::kIndexNotFound, "Table '%s': a range needs a current index",
                        {FTableName});
  FRangeActive = true;
  FRangeStart = startValues;
  FRangeEnd = endValues;
  First();
}

void TVDBTable::CancelRange() {
  CheckBrowse();
  FRangeActive = false;
  // The saved keys are cleared together with the flag, and the dataset returns to the first record
  // of the whole table.
  FRangeStart.clear();
  FRangeEnd.clear();
  First();
}

void TVDBTable::SetIndexName(const std::string& name) {
  // On an inactive dataset the name is only remembered for opening.
  if (!Active()) {
    FIndexName = name;
    return;
  }
  CheckBrowse();
  TableData().SetCurrentIndex(FCursor, name);
  FIndexName = name;
  // Any range is dropped, since its keys were matched to the old index's columns; FRangeStart and
  // FRangeEnd keep their values but are not used while FRangeActive is false.
  FRangeActive = false;
  First();
}

// ---- Bookmarks
// ------------------------------------------------------------------------------------

TVDBBookmark TVDBTable::GetBookmark() const {
  CheckActive();
  // Inserting or an empty dataset gives an empty bookmark.
  if (FState == dsInsert || (FEof && FBof)) return {};
  return FCursor.CurrentRecordID;
}

bool TVDBTable::BookmarkValid(const TVDBBookmark& bookmark) {
  CheckActive();
  // A page number of zero or less is never a stored record; the record is read into a scratch
  // buffer so the cursor does not move, and engine errors count as not valid.
  if (bookmark.PageNo <= 0) return false;
  std::vector<uint8_t> record(FCursor.RecordBuffer.size());
  try {
    return TableData().Records().GetRecord(FCursor.SessionID, bookmark, record.data());
  } catch (const EVDBException&) {
    return false;
  }
}

void TVDBTable::GotoBookmark(const TVDBBookmark& bookmark) {
  CheckBrowse();
  std::vector<uint8_t> record(FCursor.RecordBuffer.size());
  bool found = false;
  if (bookmark.PageNo > 0) {
    try {
      // The record is read into a scratch buffer and the cursor is replaced only once it was
      // found, so a failed jump leaves the current record in place.
      found = TableData().Records().GetRecord(FCursor.SessionID, bookmark, record.data());
    } catch (const EVDBException&) {
      found = false;
    }
  }
  if (!found) throw EVDBException("Record not found", errors::kRecordNotFound);
  FCursor.RecordBuffer = std::move(record);
  FCursor.CurrentRecordID = bookmark;
  FCursor.AtBOF = FCursor.AtEOF = false;
  FCursor.PathTableState = -1;
  FBof = FEof = false;
}

// ---- Editing
// --------------------------------------------------------------------------------------

void TVDBTable::Insert() {
  CheckBrowse();
  CheckWritable();
  // The position saved here is what Cancel restores.
  FBeforeEdit = SavePosition();
  TableData().InitRecordForInsert(FCursor);
  FState = dsInsert;
}

void TVDBTable::Append() { Insert(); }

void TVDBTable::Edit() {
  CheckActive();
  // Calling Edit while already editing or inserting does nothing.
  if (FState == dsEdit || FState == dsInsert) return;
  CheckWritable();
  if (FEof && FBof) RaiseDatabaseError(host_messages::kEmptyDataset);
  DetachStreams();
  FBeforeEdit = SavePosition();
  PrepareRecordChange(eecUpdateDeleted, eecUpdateModified);
  FState = dsEdit;
}

void TVDBTable::PrepareRecordChange(TVDBEngineErrorCode deletedCode,
                                    TVDBEngineErrorCode modifiedCode) {
  TVDBDiskTableData& table = TableData();
  const TPosition shown = SavePosition();
  // With locks active, the table lock is ltXIRW inside a transaction and ltSIRW outside, waiting
  // up to kEditWait; a refused record lock gives the table lock back before throwing.
  if (table.LocksActive()) {
    const TVDBLockType type = FDatabase->InTransaction() ? ltXIRW : ltSIRW;
    if (!table.LockTable(FCursor, type, kEditWait)) throw EVDBEngineError(eecTableLocked);
    if (!table.LockRecord(FCursor)) {
      table.UnlockTable(FCursor, type);
      throw EVDBEngineError(eecRecordLocked);
    }
    FEditLockType = type;
    FEditLocked = true;
  }
  // The record as it is stored now.
  TVDBEngineErrorCode failure = eecUnderlying;
  try {
    // Rereads the stored record: a missing one fails with deletedCode, and under locks a stored
    // record whose bytes differ from the shown one fails with modifiedCode; without locks the
    // stored record simply replaces the shown one.
    if (table.GetRecordBuffer(FCursor, grmCurrent) != grrOK)
      failure = deletedCode;
    else if (FEditLocked && FCursor.RecordBuffer != shown.Record)
      failure = modifiedCode;
  } catch (...) {
    RestorePosition(shown);
    ReleaseEditLocks();
    throw;
  }
  if (failure == eecUnderlying) return;
  // On every failure the shown record is put back and any locks just taken are released before
  // throwing.
  RestorePosition(shown);
  ReleaseEditLocks();
  throw EVDBEngineError(failure);
}

void TVDBTable::ReleaseEditLocks() {
  if (!FEditLocked) return;
  FEditLocked = false;
  TVDBDiskTableData& table = TableData();
  table.UnlockRecord(FCursor);
  // Inside a transaction the edit lock stays until the transaction ends.
  if (FEditLockType == ltSIRW) table.UnlockTable(FCursor, ltSIRW);
}

void TVDBTable::Post() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) return;
  const bool inserting = FState == dsInsert;
  // Writing streams are closed first so that their values are part of the record being stored.
  CloseWritingStreams();
  bool done = false;
  try {
    done = inserting ? TableData().InsertRecord(FCursor) : TableData().UpdateRecord(FCursor);
  } catch (const EVDBException& e) {
    // Another connection's read or commit held the table throughout; the edit is kept.
    if (e.NativeError() == errors::kTableLocked) throw EVDBEngineError(eecTableLocked);
    throw EVDBEngineError(eecUnderlying, e.what(), e.NativeError());
  }
  // On any failure the dataset stays in edit or insert mode with its edit locks kept, so the
  // caller can correct and post again or cancel.
  if (!done) throw EVDBEngineError(inserting ? eecAddRecord : eecUpdateRecord);
  FState = dsBrowse;
  ReleaseEditLocks();
  FCursor.PathTableState = -1;
  // The cursor stays on the posted record when it falls inside the range.
  if (OnRecordInRange()) {
    FBof = FEof = false;
  } else {
    // A posted record outside the range: back to the range's first record.
    First();
  }
}

void TVDBTable::Cancel() {
  CheckActive();
  if (FState != dsEdit && FState != dsInsert) return;
  // Pending BLOB values are released, the pre-edit position put back and the stored record reread,
  // so any field changes are dropped.
  ReleasePendingBlobs();
  RestorePosition(FBeforeEdit);
  FState = dsBrowse;
  ReleaseEditLocks();
  if (!FCursor.AtBOF && !FCursor.AtEOF) TableData().GetRecordBuffer(FCursor, grmCurrent);
}

void TVDBTable::Delete() {
  CheckActive();
  // Deleting while inserting only discards the new record; while editing, the edit is cancelled
  // and the stored record is deleted.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FState == dsEdit) Cancel();
  CheckWritable();
  if (FEof && FBof) RaiseDatabaseError(host_messages::kEmptyDataset);
  PrepareRecordChange(eecDeleteDeleted, eecDeleteModified);
  bool done = false;
  try {
    done = TableData().DeleteRecord(FCursor);
  } catch (const EVDBException& e) {
    // Locks are released on every outcome of the delete, success or failure.
    ReleaseEditLocks();
    if (e.NativeError() == errors::kTableLocked) throw EVDBEngineError(eecTableLocked);
    throw EVDBEngineError(eecUnderlying, e.what(), e.NativeError());
  }
  ReleaseEditLocks();
  if (!done) throw EVDBEngineError(eecDeleteRecord);
  if (OnRecordInRange()) {
    FBof = FEof = false;
    return;
  }
  // The next record lies outside the range (or none is left): the last one of the range.
  Last();
  // Last sets FEof and sets FBof only when the range is empty; copying FBof into FEof leaves both
  // false on the range's last record, or both true when nothing is left.
  FEof = FBof;
}

}  // namespace vdb
