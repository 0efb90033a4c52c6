// TVDBDiskTableData: one table of an open database file, shared by every cursor of the process
// that has it open. It owns the table's managers (fields, indexes, constraints, records), its
// three page chains (metadata, change counters, lock file) and its temporary page store, and
// runs every table and record operation under its own lock (Lock/Unlock).
//
// Structural changes (create, delete, rename, indexes) are made in the schema session and
// committed at once; on any failure the schema session's changes are discarded and the file
// keeps its last committed state. Record changes are made in the cursor's session and committed
// per post unless the session is inside a transaction or the cursor is in batch-update mode.
// A record operation that fails after it changed pages leaves nothing half done: outside a
// transaction its changes are discarded; inside one the transaction is rolled back and ended
// and the error says so. A failure before any change (a constraint) leaves everything as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/blob/blob_manager.h"
#include "engine/btree/page_index.h"
#include "engine/chain/direct_access_file.h"
#include "engine/chain/table_list_file.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/lock/lock_type.h"
#include "engine/lock/lock_waits.h"
#include "engine/table/constraint_manager.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_manager.h"
#include "engine/table/record_manager.h"
#include "engine/table/table_cursor.h"

namespace vdb {

class TVDBDiskDatabaseData;

// The lock every table object takes for the whole of each of its operations; re-entrant, so
// that an operation may call another of the same table.
class TVDBTableData {
 public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

 protected:
  std::recursive_mutex FLock;
};

class TVDBDiskTableData : public TVDBTableData {
 public:
  TVDBDiskTableData(TVDBDiskDatabaseData& database, std::string tableName);
  ~TVDBDiskTableData();
  TVDBDiskTableData(const TVDBDiskTableData&) = delete;
  TVDBDiskTableData& operator=(const TVDBDiskTableData&) = delete;

  const std::string& TableName() const { return FTableName; }
  int32_t TableID() const { return FItem.TableID; }
  bool IsOpen() const { return FFields != nullptr; }
  int CursorCount() const { return static_cast<int>(FCursors.size()); }

  // Table operations.
  void CreateTable(TVDBTableCursor& cursor, const TVDBFieldDefs& fieldDefs,
                   const TVDBConstraintDefs& constraintDefs, const TVDBIndexDefs& indexDefs);
  void OpenTable(TVDBTableCursor& cursor);
  // Raises "Blob cache not released" (20150) when the last cursor leaves pending BLOB values
  // that no post took (they are freed all the same).
  void CloseTable(TVDBTableCursor& cursor);
  void DeleteTable(TVDBTableCursor& cursor, bool designMode = false);
  void EmptyTable(TVDBTableCursor& cursor);
  void RenameTable(const std::string& newTableName, TVDBTableCursor& cursor);
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Returns the new index's object id.
  int32_t AddIndex(TVDBIndexDef indexDef, TVDBTableCursor& cursor);
  void DeleteIndex(int32_t indexID, TVDBTableCursor& cursor);

  // Record operations on the cursor's record buffer and CurrentRecordID.
  // A fresh record for an insert: every field NULL, then the defaults.
  void InitRecordForInsert(TVDBTableCursor& cursor);
  bool InsertRecord(TVDBTableCursor& cursor);
  bool UpdateRecord(TVDBTableCursor& cursor);
  // Places the cursor on the record that followed (or, at the end, the one before).
  bool DeleteRecord(TVDBTableCursor& cursor);

  // Navigation in the cursor's order (natural or its current index).
  // In multi-user mode each read holds ltS on the table; raises "Table is locked" (20209)
  // when it is not granted.
  TVDBGetRecordResult GetRecordBuffer(TVDBTableCursor& cursor, TVDBGetRecordMode mode);
  void First(TVDBTableCursor& cursor);
  void Last(TVDBTableCursor& cursor);
  // Selects the index navigated by ("" or an unknown name: natural order raises).
  void SetCurrentIndex(TVDBTableCursor& cursor, const std::string& indexName);
  // 1-based record number in the cursor's order; 0 when not on a record.
  int64_t GetRecNo(TVDBTableCursor& cursor);
  bool SetRecNo(TVDBTableCursor& cursor, int64_t recNo);
  // Positions on the first record of the current index whose first `partCount` columns (all
  // when negative) meet the condition against `key` (a record image); false when none.
  bool FindKey(TVDBTableCursor& cursor, TVDBSearchCondition condition, const uint8_t* key,
               int partCount = -1);
  // Positions on the record with this key and id in the current index, else the next, else
  // the prior one.
  bool FindClosest(TVDBTableCursor& cursor, const uint8_t* key, const TVDBPageItemID& id);
  // Orders two records as the cursor's index does (natural order: by record id).
  int CompareRecordPositions(TVDBTableCursor& cursor, const uint8_t* a, const TVDBPageItemID& idA,
                             const uint8_t* b, const TVDBPageItemID& idB);

  // Commit or discard through the page cache.
  void ApplyChanges(int32_t sessionID, bool inTransaction);
  void CancelChanges(int32_t sessionID, bool inTransaction);
  // Multi-user locks of the cursor's connection on this table (granted at once in single-user
  // and exclusive opens). LockTable returns false when the lock was not granted within
  // `wait`; LockRecord locks the cursor's current record (one per connection and table, about
  // 1.5 s of tries); IsRecordLocked asks whether another connection holds it.
  bool LocksActive();
  bool LockTable(TVDBTableCursor& cursor, TVDBLockType type, const TVDBLockWait& wait);
  void UnlockTable(TVDBTableCursor& cursor, TVDBLockType type);
  // A run of reads under one ltS (multi-user; nothing to do otherwise): false when the lock
  // was not granted within a record read's wait. Reads only until EndReadScan.
  bool BeginReadScan(TVDBTableCursor& cursor);
  void EndReadScan(TVDBTableCursor& cursor);
  bool LockRecord(TVDBTableCursor& cursor);
  void UnlockRecord(TVDBTableCursor& cursor);
  bool IsRecordLocked(TVDBTableCursor& cursor);

  // Counters and managers (open tables only).
  // Reloads the change counters; in multi-user mode once per lock period unless `always`.
  void LoadMostUpdated(int32_t sessionID, bool always = false);
  void SaveMostUpdated(int32_t sessionID);
  int64_t RecordCount() const { return FRecords->RecordCount(); }
  int32_t TableState() const { return FRecords->TableState(); }
  TVDBBaseFieldManager& Fields() { return *FFields; }
  TVDBBaseIndexManager& Indexes() { return *FIndexes; }
  TVDBBaseConstraintManager& Constraints() { return *FConstraints; }
  TVDBDiskRecordManager& Records() { return *FRecords; }
  TVDBDiskBlobManager& Blobs() { return *FBlobs; }
  // The records of the table in natural order (their BLOB values deleted, checked, dumped).
  TVDBDiskBlobManager::TRecordSource NaturalOrderRecords(int32_t sessionID);
  int32_t BlobPageIndexRoot() const { return FBlobPageIndexRoot; }
  const TVDBTableListItem& ListItem() const { return FItem; }
  // The record image of the current metadata (what SaveMetadata writes).
  TVDBTableMetadata Metadata() const;
  // Repair of a file whose table list cannot be read: the entry found by scanning the file,
  // used instead of the list's when the table is opened.
  // The index definitions of a table opened in repair mode on a file opened only for reading
  // (its indexes are not opened there).
  const TVDBIndexDefs& RepairIndexDefs() const { return FRepairIndexDefs; }
  void SetRecoveredListItem(const TVDBTableListItem& item) {
    FItem = item;
    FRecoveredItem = true;
  }

 private:
  friend class TVDBDiskDatabaseData;

  TVDBDiskPageManager& PageManager();
  void InstallManagers(const TVDBFieldDefs& fields, int32_t tableID);
  void FreeManagers();
  void SaveMetadata(int32_t sessionID);
  void LoadTable(TVDBTableCursor& cursor);
  void RepairOpen(TVDBTableCursor& cursor);
  void CheckOpen() const;
  [[noreturn]] void RaiseOpenByCursors() const;
  // Opens the table for this cursor alone; raises 20242 when other cursors have it open.
  void OpenExclusively(TVDBTableCursor& cursor);
  // Opens the table exclusively, runs `change` in the schema session and commits it; on failure
  // discards the schema session. The cursor is closed afterwards either way.
  void ExclusiveSchemaChange(TVDBTableCursor& cursor, const std::function<void()>& change);
  // Runs `use` on the table's BLOB page index (opened when the table has one).
  void WithBlobPageIndex(const std::function<void(TVDBBTreeBlobPageIndex&)>& use);
  // Commits the schema session; on failure discards it and reloads the table.
  void CommitSchema();
  void DiscardSchema();
  // After a record operation changed pages: commit per post, or after a failure discard.
  void FinishPost(TVDBTableCursor& cursor);
  [[noreturn]] void FailPost(TVDBTableCursor& cursor, const std::exception& error);
  TVDBBTreeRecordIndex* CurrentIndex(TVDBTableCursor& cursor);
  // Before an update or delete: counters reloaded (multi-user), temporary indexes current, and
  // the stored image of the cursor's record; raises "Record not found" (20144).
  std::vector<uint8_t> PrepareChange(TVDBTableCursor& cursor);
  // Rebuilds temporary indexes whose build stamp differs from the table's.
  void RefreshTemporaryIndexes(int32_t sessionID);
  // Puts the cursor's search path on its current record.
  bool SyncSearchPath(TVDBTableCursor& cursor, TVDBBTreeRecordIndex& index);
  TVDBGetRecordResult ReadRecordBuffer(TVDBTableCursor& cursor, TVDBGetRecordMode mode);
  int32_t Slot(const TVDBTableCursor& cursor) const;
  TVDBGetRecordResult Land(TVDBTableCursor& cursor, bool found, bool forward,
                           const TVDBPageItemID& id);

  TVDBDiskDatabaseData& FDatabase;
  std::string FTableName;
  TVDBTableListItem FItem;
  std::unique_ptr<TVDBInternalDBTransactedAccessFile> FMetaFile;
  std::unique_ptr<TVDBInternalDBTransactedAccessFile> FCountersFile;
  std::unique_ptr<TVDBInternalDBDirectAccessFile> FLockFile;
  std::unique_ptr<TVDBBaseFieldManager> FFields;
  std::unique_ptr<TVDBDiskRecordManager> FRecords;
  std::unique_ptr<TVDBBaseIndexManager> FIndexes;
  std::unique_ptr<TVDBBaseConstraintManager> FConstraints;
  std::unique_ptr<TVDBDiskBlobManager> FBlobs;
  int32_t FBlobPageIndexRoot = -1;
  std::vector<TVDBTableCursor*> FCursors;
  bool FOpenExclusive = false;
  bool FRecoveredItem = false;
  TVDBIndexDefs FRepairIndexDefs;
  // Set while this object holds the database's tables lock.
  bool FTablesLocked = false;
};

}  // namespace vdb
