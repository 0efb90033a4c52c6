// TVDBTable: a dataset over one table of a database - the component the notebook reads and
// edits records through. It finds its database by session and database name (or is given
// one), opens a cursor of the table layer in the database's connection session, and offers
// navigation in the order of its current index (IndexName; natural order when empty), record
// numbers, searches, ranges, bookmarks (the record id), editing with Insert/Edit/Post/Cancel/
// Delete, and field objects. Each post or delete is committed at once unless the database is
// in a transaction. Failures of a post or delete arrive as EVDBEngineError; component misuse
// as EVDBDatabaseError; everything else as EVDBException. Main thread.
//
// Table operations: CreateTable (from AdvFieldDefs/AdvIndexDefs, or from the host FieldDefs
// when AdvFieldDefs is empty), DeleteTable, EmptyTable, RenameTable, AddIndex, RenameField.
// An InMemory table lives in the process's "MEMORY" database and is dropped when the
// component that created it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface/adv_defs.h"
#include "engine/interface/blob_stream.h"
#include "engine/interface/dataset.h"
#include "engine/interface/interface_errors.h"
#include "engine/lock/lock_type.h"
#include "engine/table/table_cursor.h"
#include "engine/types/field_catalogue.h"
#include "engine/types/page_item_id.h"
#include "engine/types/variant.h"

namespace vdb {

class TVDBDatabase;
class TVDBTable;

enum TVDBDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TVDBLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
// How BatchMove treats a source record whose key the destination has (or has not).
enum TVDBBatchMoveType {
  bmtAppend,
  bmtAppendUpdate,
  bmtCopy,
  bmtDelete,
  bmtUpdate,
  bmtSynchronize
};

using TVDBBookmark = TVDBPageItemID;

// A host field definition (used by CreateTable when AdvFieldDefs is empty).
struct TVDBHostFieldDef {
  std::string Name;
  TVDBHostFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
};

// One field of the open dataset's current record.
class TVDBField {
 public:
  TVDBField(TVDBTable& table, int fieldNo) : FTable(table), FFieldNo(fieldNo) {}

  const std::string& FieldName() const;
  // 1-based, as the host numbers fields.
  int FieldNo() const { return FFieldNo + 1; }
  TVDBHostFieldType DataType() const;
  TVDBAdvancedFieldType AdvancedDataType() const;
  int32_t Size() const;
  uint8_t BLOBCompressionAlgorithm() const;
  uint8_t BLOBCompressionMode() const;
  int32_t BLOBBlockSize() const;

  bool IsNull() const;
  void Clear();
  TVDBVariant Value() const;
  void SetValue(const TVDBVariant& value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  // Days since 1899-12-30 plus the fraction of the day.
  double AsDateTime() const;
  void SetAsDateTime(double value);
  // 8-bit text in the system code page.
  std::string AsString() const;
  void SetAsString(const std::string& value);
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& value);

 private:
  TVDBVariant BlobValue(TVDBBaseFieldType type) const;
  void SetBlobValue(TVDBBaseFieldType type, const TVDBVariant& value);

  TVDBTable& FTable;
  int FFieldNo;
};

class TVDBTable : public TVDBDataSet {
 public:
  using TNotifyEvent = std::function<void(TVDBTable& sender)>;
  using TProgressEvent =
      std::function<void(TVDBTable& sender, double percentDone, bool& continueWork)>;

  TVDBTable();
  ~TVDBTable() override;
  TVDBTable(const TVDBTable&) = delete;
  TVDBTable& operator=(const TVDBTable&) = delete;

  // Properties (changed only while inactive, except ReadOnly).
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  // Links the component to a database directly (its name follows).
  void SetDatabase(TVDBDatabase* database);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& name);
  const std::string& IndexName() const { return FIndexName; }
  // Switches the order at once when active (the dataset goes to its first record).
  void SetIndexName(const std::string& name);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive);
  // Switchable while open; a read-only database makes every table read-only.
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool inMemory);
  TVDBAdvFieldDefs& AdvFieldDefs() { return FAdvFieldDefs; }
  TVDBAdvIndexDefs& AdvIndexDefs() { return FAdvIndexDefs; }
  std::vector<TVDBHostFieldDef>& FieldDefs() { return FHostFieldDefs; }
  // The definitions RestructureTable gives the table: read from the table on first use (opened
  // for the purpose if needed) and kept for editing until the component opens the table, changes
  // its structure or restructures it.
  TVDBAdvFieldDefs& RestructureFieldDefs();
  TVDBAdvIndexDefs& RestructureIndexDefs();
  TNotifyEvent AfterOpen;
  TNotifyEvent AfterClose;
  // Progress of CopyTable, RestructureTable and BatchMove; clearing continueWork stops the
  // operation.
  TProgressEvent OnCopyProgress;
  TProgressEvent OnRestructureProgress;
  TProgressEvent OnBatchMoveProgress;

  // Table operations.
  bool Exists();
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& newTableName);
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields = "", const std::string& descFields = "",
                unsigned options = 0);
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Retry loop of AddIndex's exclusive lock: tries and the random wait between them.
  void SetExclusiveRetry(int tries, int minDelayMs, int maxDelayMs);

  // Maintenance (built in engine/maintenance/).
  // Copies the table with its records into table newTableName of the database file
  // destDatabaseFileName (this table's database when empty) opened with destDatabasePassword.
  // Progress runs from minProgress to maxProgress through OnCopyProgress. With ignoreErrors,
  // errors become log lines (each ending CR LF) and the copy goes on. Returns whether the copy
  // completed; false also when the progress handler stopped it.
  bool CopyTable(const std::string& newTableName, std::string& log, int maxProgress,
                 int minProgress, bool copyIndexes, bool overwriteExistingTable, bool ignoreErrors,
                 const std::string& destDatabasePassword, const std::string& destDatabaseFileName,
                 bool& continueWork);
  // Gives the closed table the definitions of RestructureFieldDefs and RestructureIndexDefs,
  // keeping its records (fields matched by object id, then by name). Answers false with the
  // reason in the log and the table as it was; raises 20180 inside a transaction. A crash in the
  // middle leaves the former table, put back by the next open of the file.
  bool RestructureTable(std::string& log);
  bool RestructureTable();
  // Moves the records of `source` into this table as moveType says, matching records on the
  // index named (else the primary index, else an index on every shared field, created when
  // missing). Progress through OnBatchMoveProgress.
  void BatchMove(TVDBTable& source, TVDBBatchMoveType moveType,
                 const std::string& dstTableIndexNameToIdentifyEqualRecords = "");

  // Dataset.
  void Open();
  void Close() override;
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool active);
  TVDBDataSetState State() const { return FState; }
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  // Multi-user: a shared table lock (ltS) held over many reads, so that each record read nests
  // in it instead of taking and giving back the file's lock; other connections' commits wait
  // until EndReadScan. For reads only: no post or delete in between. Raises "Cannot read table
  // '%s'. Table is locked" (20209) when the lock cannot be had in the time a record read
  // waits. Calls nest; Close ends them all. Nothing to hold in single-user mode.
  void BeginReadScan();
  void EndReadScan();
  bool IsEmpty() const { return FEof && FBof; }
  int64_t RecordCount();
  // 1-based position in the current order (within the range); 0 when not on a record.
  int64_t RecNo();
  void SetRecNo(int64_t recNo);
  // Moves to the first record whose leading key fields of the current index equal `values`.
  bool FindKey(const std::vector<TVDBVariant>& values);
  // Moves to the first record in the current order whose fields (';'-separated) match.
  bool Locate(const std::string& fieldNames, const std::vector<TVDBVariant>& values,
              unsigned options = 0);
  // Limits the dataset to records whose leading key fields lie between the two value lists.
  void SetRange(const std::vector<TVDBVariant>& startValues,
                const std::vector<TVDBVariant>& endValues);
  void CancelRange();
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  TVDBBookmark GetBookmark() const;
  void GotoBookmark(const TVDBBookmark& bookmark);
  bool BookmarkValid(const TVDBBookmark& bookmark);

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TVDBField& Fields(int i) { return *FFields[static_cast<size_t>(i)]; }
  TVDBField& FieldByName(const std::string& name);
  TVDBField* FindField(const std::string& name);
  // A stream over a BLOB field of the current record: bomRead reads the value (a pending one
  // while editing); bomWrite starts empty and bomReadWrite starts with the value, both only
  // while inserting or editing. A written value is stored when the record is posted.
  std::unique_ptr<TVDBBlobStream> CreateBlobStream(TVDBField& field, TVDBBLOBOpenMode mode);

  // The database the component works in (resolved when it opens).
  TVDBDatabase& Database();

 private:
  friend class TVDBField;
  friend class TVDBBlobStream;
  struct TPosition {
    std::vector<uint8_t> Record;
    TVDBPageItemID ID;
    bool AtBOF = true;
    bool AtEOF = false;
  };

  // Multi-user, before a record is edited or deleted: the edit lock (-13 "Table is locked"),
  // then the record lock (-12 "Record is locked"); then the record is read again and compared
  // with the copy shown - gone or changed by another process raises `deletedCode` or
  // `modifiedCode` with the shown copy restored and the locks released. Single-user: only the
  // re-read (gone: `deletedCode`).
  void PrepareRecordChange(TVDBEngineErrorCode deletedCode, TVDBEngineErrorCode modifiedCode);
  // Releases the record lock and, outside a transaction, the edit lock.
  void ReleaseEditLocks();
  void CheckInactive() const;
  void CheckActive() const;
  void CheckBrowse();
  void CheckWritable() const;
  TVDBDatabase& ResolveDatabase();
  void CheckNotInTransaction(TVDBDatabase& db, const char* operation, int nativeError);
  TVDBDiskTableData& TableData() { return *FCursor.Table; }
  TPosition SavePosition() const;
  void SavePositionInto(TPosition& position) const;
  void RestorePosition(const TPosition& position);
  // After a move of the table cursor: whether it landed on a record inside the range.
  bool OnRecordInRange() const;
  int CompareToRangeKey(const std::vector<TVDBVariant>& key) const;
  // Positions on the first (last) record of the range; false when the range is empty.
  bool SeekRangeStart();
  bool SeekRangeEnd();
  void SetFlagsAfterMove(bool found, bool forward);
  uint8_t* Record() { return FCursor.RecordBuffer.data(); }
  const uint8_t* Record() const { return FCursor.RecordBuffer.data(); }
  bool OnRecord() const { return !FEof || !FBof; }
  void BuildFields();
  // Key image for searches of the current index from leading values.
  std::vector<uint8_t> KeyRecord(const std::vector<TVDBVariant>& values);
  void DropInMemoryTable();
  // Fills the restructure lists from the table.
  void LoadRestructureDefs();
  // Raises this table's progress event; false when the handler asks to stop.
  bool ReportProgress(const TProgressEvent& event, double percentDone);
  void ForgetStream(TVDBBlobStream* stream);
  // Before the record changes: every stream given out is closed and detached.
  void DetachStreams();
  // Closes the writing streams so their values reach the record buffer.
  void CloseWritingStreams();
  // Frees the pending BLOB values of the current record (an edit that is dropped).
  void ReleasePendingBlobs();

  std::string FDatabaseName;
  std::string FSessionName = "Default";
  std::string FTableName;
  std::string FIndexName;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FInMemory = false;
  TVDBAdvFieldDefs FAdvFieldDefs;
  TVDBAdvIndexDefs FAdvIndexDefs;
  std::vector<TVDBHostFieldDef> FHostFieldDefs;
  TVDBAdvFieldDefs FRestructureFieldDefs;
  TVDBAdvIndexDefs FRestructureIndexDefs;
  bool FRestructureDefsLoaded = false;
  TVDBDatabase* FLinkedDatabase = nullptr;
  TVDBDatabase* FDatabase = nullptr;
  TVDBTableCursor FCursor;
  TVDBDataSetState FState = dsInactive;
  bool FBof = true;
  bool FEof = true;
  TPosition FBeforeEdit;
  TPosition FStepBack;
  std::vector<std::unique_ptr<TVDBField>> FFields;
  bool FRangeActive = false;
  std::vector<TVDBVariant> FRangeStart;
  std::vector<TVDBVariant> FRangeEnd;
  // Name of the in-memory table this component created (dropped with it).
  std::string FCreatedInMemory;
  std::vector<TVDBBlobStream*> FStreams;
  // Multi-user: the edit lock (ltSIRW, or ltXIRW inside a transaction) and the record lock
  // held from Edit to Post or Cancel.
  bool FEditLocked = false;
  TVDBLockType FEditLockType = ltSIRW;
  // BeginReadScan calls not yet ended (the cursor holds the scan while positive).
  int FReadScans = 0;
  int FExclusiveTries = 50;
  int FExclusiveMinDelayMs = 50;
  int FExclusiveMaxDelayMs = 99;
};

// BeginReadScan for the life of the object.
class TVDBReadScan {
 public:
  explicit TVDBReadScan(TVDBTable& table) : FTable(table) { table.BeginReadScan(); }
  ~TVDBReadScan() {
    try {
      FTable.EndReadScan();
    } catch (const EVDBException&) {
      // Released with the cursor or the connection at the latest.
    }
  }
  TVDBReadScan(const TVDBReadScan&) = delete;
  TVDBReadScan& operator=(const TVDBReadScan&) = delete;

 private:
  TVDBTable& FTable;
};

// The process's in-memory database "MEMORY" (created on first use, on an in-memory file
// system, open for the life of the process).
TVDBDatabase& MemoryDatabase();

}  // namespace vdb
