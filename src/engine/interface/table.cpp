/*
 * Implements the table component's life cycle and its structural operations. A table finds its
 * database from the in-memory flag, a linked component or a name looked up in its session, and
 * opens that database when it is not connected. Open puts a cursor on the table layer under the
 * open file's lock, registers with the database and builds one field object per column; Close
 * undoes these steps. Create, delete, empty, rename and the restructuring calls work either
 * through the active cursor or through a cursor of their own, which they close on every path. A
 * table made in the memory database is remembered in FCreatedInMemory and dropped when the
 * component is destroyed, and handed-out BLOB streams are tracked so Close can detach them.
 */
#include "engine/interface/table.h"

#include <chrono>
#include <random>
#include <thread>

#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/session.h"
#include "engine/table/database_data.h"
#include "engine/table/table_lock.h"

namespace vdb {

TVDBTable::TVDBTable() = default;

// Closed first, so this component's cursor no longer holds the in-memory table when it is deleted.
TVDBTable::~TVDBTable() {
  try {
    Close();
    DropInMemoryTable();
  } catch (...) {
    // A destructor cannot report; the in-memory database goes with the process anyway.
  }
}

void TVDBTable::CheckInactive() const {
  if (Active()) RaiseDatabaseError(host_messages::kDatasetOpen);
}

void TVDBTable::CheckActive() const {
  if (!Active()) RaiseDatabaseError(host_messages::kDatasetClosed);
}

void TVDBTable::SetDatabaseName(const std::string& name) {
  CheckInactive();
  // Each setter that changes which table is meant clears the loaded restructure definitions, so
  // they are read again from the new table.
  FRestructureDefsLoaded = false;
  FDatabaseName = name;
  // A name alone unlinks any linked component; ResolveDatabase then looks the name up in the
  // session.
  FLinkedDatabase = nullptr;
}

void TVDBTable::SetDatabase(TVDBDatabase* database) {
  CheckInactive();
  FRestructureDefsLoaded = false;
  FLinkedDatabase = database;
  FDatabaseName = database ? database->DatabaseName() : "";
}

void TVDBTable::SetSessionName(const std::string& name) {
  CheckInactive();
  // "" is stored as "Default", so the session-name comparisons in ResolveDatabase match a database
  // in the default session.
  FSessionName = name.empty() ? kDefaultSessionName : name;
}

void TVDBTable::SetTableName(const std::string& name) {
  CheckInactive();
  FRestructureDefsLoaded = false;
  FTableName = name;
}

void TVDBTable::SetExclusive(bool exclusive) {
  CheckInactive();
  FExclusive = exclusive;
}

void TVDBTable::SetInMemory(bool inMemory) {
  CheckInactive();
  FInMemory = inMemory;
}

bool TVDBTable::ReadOnly() const {
  // Connected is checked first, so a disconnected database only counts through the component's own
  // FReadOnly.
  return FReadOnly || (FDatabase && FDatabase->Connected() && FDatabase->ReadOnly());
}

void TVDBTable::SetExclusiveRetry(int tries, int minDelayMs, int maxDelayMs) {
  FExclusiveTries = tries;
  FExclusiveMinDelayMs = minDelayMs;
  FExclusiveMaxDelayMs = maxDelayMs;
}

// Order of precedence: InMemory wins over a linked component, which wins over DatabaseName.
TVDBDatabase& TVDBTable::ResolveDatabase() {
  TVDBDatabase* db = nullptr;
  if (FInMemory) {
    db = &MemoryDatabase();
  } else if (FLinkedDatabase) {
    db = FLinkedDatabase;
    // Compared case-insensitively: a component of session "work" may use a table set to session
    // "WORK".
    if (UpperObjectName(db->SessionName()) != UpperObjectName(FSessionName))
      RaiseDatabaseError(host_messages::kHandleOfOtherSession);
  } else {
    if (FDatabaseName.empty()) RaiseDatabaseError(host_messages::kDatabaseNameMissing);
    TVDBSession* session = TVDBSessionList::Instance().FindSession(FSessionName);
    if (!session) throw EVDBDatabaseError(FormatMessage("Session '%s' not found", {FSessionName}));
    db = session->FindDatabase(FDatabaseName);
    // Other sessions are searched only to pick the error: a database of that name elsewhere gives
    // kHandleOfOtherSession instead of "not found".
    if (!db) {
      // A database of that name in another session is not this component's to use.
      for (const std::string& name : TVDBSessionList::Instance().SessionNames()) {
        TVDBSession* other = TVDBSessionList::Instance().FindSession(name);
        if (other && other != session && other->FindDatabase(FDatabaseName))
          RaiseDatabaseError(host_messages::kHandleOfOtherSession);
      }
      throw EVDBDatabaseError(FormatMessage("Database '%s' not found", {FDatabaseName}));
    }
  }
  // Opening on demand lets a table open its database implicitly on first use.
  if (!db->Connected()) db->Open();
  return *db;
}

// FDatabase is set only while the table is open; otherwise this resolves, and may open, the
// database.
TVDBDatabase& TVDBTable::Database() { return FDatabase ? *FDatabase : ResolveDatabase(); }

void TVDBTable::CheckNotInTransaction(TVDBDatabase& db, const char* operation, int nativeError) {
  if (db.InTransaction())
    throw MakeException(nativeError, "Cannot perform '%s' operation on a database in transaction",
                        {std::string(operation)});
}

// ---- Table operations
// -----------------------------------------------------------------------------

bool TVDBTable::Exists() {
  // An empty name answers false without resolving, so no database error is raised.
  if (FTableName.empty()) return false;
  return ResolveDatabase().TableExists(FTableName);
}

void TVDBTable::CreateTable() {
  FRestructureDefsLoaded = false;
  CheckInactive();
  if (FTableName.empty()) RaiseDatabaseError(host_messages::kTableNameMissing);
  TVDBDatabase& db = ResolveDatabase();
  CheckNotInTransaction(db, "CreateTable", errors::kOperationInTransaction);
  // Advanced definitions win; the host field definitions are converted only when none are given.
  TVDBAdvFieldDefs fields = FAdvFieldDefs;
  if (fields.Count() == 0) {
    for (const TVDBHostFieldDef& host : FHostFieldDefs)
      fields.Add(host.Name, AdvancedFieldTypeOfHost(host.DataType), host.Size, host.Required);
  }
  const TVDBTableDefinition def = BuildTableDefinition(FTableName, fields, FAdvIndexDefs);
  if (db.TableExists(FTableName))
    throw MakeException(errors::kCannotCreateTableExists,
                        "Cannot create table. Table '%s' already exists", {FTableName});
  TVDBTableCursor cursor;
  cursor.SessionID = db.SessionID();
  cursor.TableName = FTableName;
  // The open file's lock keeps table-layer calls of this process's connections to the same file
  // from running together.
  std::lock_guard guard(db.OpenFile().Lock());
  db.Data().CreateTable(cursor, def.Fields, def.Indexes, def.Constraints);
  // Only in-memory tables are remembered, so the destructor drops just those.
  if (FInMemory) FCreatedInMemory = FTableName;
}

void TVDBTable::DeleteTable() {
  FRestructureDefsLoaded = false;
  CheckInactive();
  TVDBDatabase& db = ResolveDatabase();
  CheckNotInTransaction(db, "DeleteTable", errors::kOperationInTransaction);
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
  std::lock_guard guard(db.OpenFile().Lock());
  db.Data().DeleteTable(FTableName, db.SessionID());
  // Forgotten here, so the destructor does not delete a later table of the same name made by
  // someone else.
  if (UpperObjectName(FCreatedInMemory) == UpperObjectName(FTableName)) FCreatedInMemory.clear();
}

void TVDBTable::EmptyTable() {
  // An open table is emptied through its own cursor; a pending edit is cancelled first and First
  // repositions, since every record is gone.
  if (Active()) {
    CheckWritable();
    if (FState == dsEdit || FState == dsInsert) Cancel();
    TableData().EmptyTable(FCursor);
    First();
    return;
  }
  TVDBDatabase& db = ResolveDatabase();
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
  TVDBTableCursor cursor;
  cursor.SessionID = db.SessionID();
  cursor.TableName = FTableName;
  // The temporary cursor asks for exclusive access and is closed on both the success and the
  // failure path.
  cursor.Exclusive = true;
  std::lock_guard guard(db.OpenFile().Lock());
  TVDBDiskTableData& table = db.Data().OpenTable(cursor);
  try {
    table.EmptyTable(cursor);
  } catch (...) {
    db.Data().CloseTable(cursor);
    throw;
  }
  db.Data().CloseTable(cursor);
}

void TVDBTable::RenameTable(const std::string& newTableName) {
  FRestructureDefsLoaded = false;
  CheckInactive();
  TVDBDatabase& db = ResolveDatabase();
  CheckNotInTransaction(db, "RenameTable", errors::kOperationInTransaction);
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
  std::lock_guard guard(db.OpenFile().Lock());
  db.Data().RenameTable(FTableName, newTableName, db.SessionID());
  // Followed under the new name, so the destructor still drops it.
  if (UpperObjectName(FCreatedInMemory) == UpperObjectName(FTableName))
    FCreatedInMemory = newTableName;
  FTableName = newTableName;
}

void TVDBTable::AddIndex(const std::string& name, const std::string& fields,
                         const std::string& caseInsFields, const std::string& descFields,
                         unsigned options) {
  FRestructureDefsLoaded = false;
  if (name.empty())
    throw MakeException(errors::kInvalidIndexName, "Invalid index name '%s'", {name});
  // An empty field list raises before any database is resolved.
  if (SplitDefList(fields).empty())
    throw MakeException(errors::kIndexFieldNotFound, "Cannot find index field '%s'", {fields});
  TVDBDatabase& db = Active() ? *FDatabase : ResolveDatabase();
  CheckNotInTransaction(db, "AddIndex", errors::kAddIndexInTransaction);
  if (Active()) CheckBrowse();
  TVDBAdvIndexDef def{name, fields, "", caseInsFields, descFields, false, options};

  // The table's exclusive lock: this component's own cursor when it is the only one, else a
  // cursor opened exclusively; others holding the table make it wait and retry.
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> delay(FExclusiveMinDelayMs,
                                           std::max(FExclusiveMinDelayMs, FExclusiveMaxDelayMs));
  TVDBTableCursor own;
  own.SessionID = db.SessionID();
  own.TableName = FTableName;
  own.Exclusive = true;
  // One try per attempt: this loop does the waiting.
  own.OpenLockWait = {1, FExclusiveMaxDelayMs};
  for (int attempt = 1;; ++attempt) {
    {
      std::lock_guard guard(db.OpenFile().Lock());
      TVDBDiskTableData* table = nullptr;
      TVDBTableCursor* cursor = nullptr;
      bool ownLock = false;
      if (Active()) {
        // Other connections are kept out by ltX on the table.
        if (TableData().CursorCount() == 1 &&
            TableData().LockTable(FCursor, ltX, {1, FExclusiveMaxDelayMs})) {
          table = &TableData();
          cursor = &FCursor;
          // The ltX taken here is released afterwards only when LocksActive reports it held.
          ownLock = TableData().LocksActive();
        }
      } else {
        if (!db.TableExists(FTableName))
          throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
        try {
          table = &db.Data().OpenTable(own);
          cursor = &own;
        } catch (const EVDBException& e) {
          // Only the two "table in use" errors count as busy and lead to a retry; any other error
          // propagates.
          if (e.NativeError() != errors::kTableOpenByCursors &&
              e.NativeError() != errors::kTableOpenExclusiveByUser)
            throw;
        }
      }
      if (table) {
        // BuildIndexDef gets the table's field names in field order.
        std::vector<std::string> names;
        for (int i = 0; i < table->Fields().FieldCount(); ++i)
          names.push_back(table->Fields().Fields()[i].Name);
        try {
          table->AddIndex(BuildIndexDef(def, names), *cursor);
        } catch (...) {
          // Failure cleanup mirrors the success path below: the own cursor is closed and any ltX
          // taken is released.
          if (cursor == &own) db.Data().CloseTable(own);
          if (ownLock) table->UnlockTable(*cursor, ltX);
          throw;
        }
        if (cursor == &own) db.Data().CloseTable(own);
        if (ownLock) table->UnlockTable(*cursor, ltX);
        return;
      }
    }
    // With FExclusiveTries 3, attempts 1 and 2 sleep and the third raises; any value up to 1 gives
    // a single attempt with no sleep.
    if (attempt >= FExclusiveTries)
      throw MakeException(errors::kTableExclusiveAccess,
                          "Cannot access table '%s' in exclusive mode. Table is open by another "
                          "user",
                          {FTableName});
    // The sleep runs after the lock scope ends, so other connections of the process can release
    // the table meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
  }
}

void TVDBTable::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  FRestructureDefsLoaded = false;
  TVDBDatabase& db = Active() ? *FDatabase : ResolveDatabase();
  CheckNotInTransaction(db, "RenameField", errors::kOperationInTransaction);
  if (Active()) {
    CheckBrowse();
    TableData().RenameField(fieldName, newFieldName);
    // Rebuilt so the field objects carry the new name.
    BuildFields();
    return;
  }
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
  TVDBTableCursor cursor;
  cursor.SessionID = db.SessionID();
  cursor.TableName = FTableName;
  std::lock_guard guard(db.OpenFile().Lock());
  TVDBDiskTableData& table = db.Data().OpenTable(cursor);
  try {
    table.RenameField(fieldName, newFieldName);
  } catch (...) {
    db.Data().CloseTable(cursor);
    throw;
  }
  db.Data().CloseTable(cursor);
}

void TVDBTable::LoadRestructureDefs() {
  // A closed table is opened just to read its definitions and closed again, which also fires
  // AfterOpen and AfterClose.
  const bool wasActive = Active();
  if (!wasActive) Open();
  FRestructureFieldDefs =
      AdvFieldDefsOf(TableData().Fields().Fields(), TableData().Constraints().Defs());
  FRestructureIndexDefs = AdvIndexDefsOf(TableData().Indexes().Defs());
  if (!wasActive) Close();
  // Set last: when Open raises, the flag stays false and the next access tries again.
  FRestructureDefsLoaded = true;
}

TVDBAdvFieldDefs& TVDBTable::RestructureFieldDefs() {
  if (!FRestructureDefsLoaded) LoadRestructureDefs();
  return FRestructureFieldDefs;
}

TVDBAdvIndexDefs& TVDBTable::RestructureIndexDefs() {
  if (!FRestructureDefsLoaded) LoadRestructureDefs();
  return FRestructureIndexDefs;
}

bool TVDBTable::ReportProgress(const TProgressEvent& event, double percentDone) {
  bool continueWork = true;
  // continueWork starts true, so without a handler the work goes on.
  if (event) event(*this, percentDone, continueWork);
  return continueWork;
}

void TVDBTable::DropInMemoryTable() {
  if (FCreatedInMemory.empty()) return;
  TVDBDatabase& db = MemoryDatabase();
  // Taken out before deleting, so a failing DeleteTable is not tried again; the clear gives a
  // defined empty value after the move.
  const std::string name = std::move(FCreatedInMemory);
  FCreatedInMemory.clear();
  // The table may already be gone, for example deleted through another component; then there is
  // nothing to drop.
  if (!db.TableExists(name)) return;
  std::lock_guard guard(db.OpenFile().Lock());
  db.Data().DeleteTable(name, db.SessionID());
}

// ---- Open and close
// -------------------------------------------------------------------------------

void TVDBTable::Open() {
  if (Active()) return;
  FRestructureDefsLoaded = false;
  if (FTableName.empty()) RaiseDatabaseError(host_messages::kTableNameMissing);
  TVDBDatabase& db = ResolveDatabase();
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFoundOpen, "Table '%s' not found", {FTableName});
  // A fresh cursor, so nothing from a previous open carries over.
  FCursor = TVDBTableCursor();
  FCursor.SessionID = db.SessionID();
  FCursor.TableName = FTableName;
  FCursor.Exclusive = FExclusive;
  FCursor.UseTemporaryFiles = db.TempFilesAllowed();
  {
    std::lock_guard guard(db.OpenFile().Lock());
    db.Data().OpenTable(FCursor);
    try {
      // When the index cannot be set, the table is closed again and Table nulled, leaving the
      // component inactive.
      TableData().SetCurrentIndex(FCursor, FIndexName);
    } catch (...) {
      db.Data().CloseTable(FCursor);
      FCursor.Table = nullptr;
      throw;
    }
  }
  // FDatabase and the registration come only after the cursor is open, so a failure above leaves
  // nothing to undo.
  FDatabase = &db;
  db.RegisterDataSet(this);
  FState = dsBrowse;
  BuildFields();
  First();
  if (AfterOpen) AfterOpen(*this);
}

void TVDBTable::Close() {
  if (!Active()) return;
  // An edit still open is dropped with its pending BLOB values.
  if (FState == dsEdit || FState == dsInsert)
    ReleasePendingBlobs();
  else
    DetachStreams();
  try {
    ReleaseEditLocks();
  } catch (const EVDBException&) {
    // The cursor closes all the same; its connection's locks go with it at the latest.
  }
  FReadScans = 0;
  // The read scan is ended only on a connected database.
  if (FCursor.ReadScan && FDatabase->Connected()) {
    try {
      TableData().EndReadScan(FCursor);
    } catch (const EVDBException&) {
      // As above.
    }
  }
  FState = dsInactive;
  FFields.clear();
  FRangeActive = false;
  TVDBDatabase* db = FDatabase;
  FDatabase = nullptr;
  db->UnregisterDataSet(this);
  // On a disconnected database the table layer is not called; the cursor is only reset below.
  if (db->Connected()) {
    std::lock_guard guard(db->OpenFile().Lock());
    db->Data().CloseTable(FCursor);
  }
  FCursor = TVDBTableCursor();
  FBof = FEof = true;
  if (AfterClose) AfterClose(*this);
}

void TVDBTable::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void TVDBTable::BuildFields() {
  FFields.clear();
  // Field objects are indexed like the table layer's fields, which FindField relies on.
  for (int i = 0; i < TableData().Fields().FieldCount(); ++i)
    FFields.push_back(std::make_unique<TVDBField>(*this, i));
}

TVDBField* TVDBTable::FindField(const std::string& name) {
  if (!Active()) return nullptr;
  const int i = TableData().Fields().FieldNo(name);
  // FieldNo answers a negative number for an unknown name.
  return i < 0 ? nullptr : FFields[static_cast<size_t>(i)].get();
}

TVDBField& TVDBTable::FieldByName(const std::string& name) {
  TVDBField* field = FindField(name);
  if (!field) RaiseDatabaseError(host_messages::kFieldNotFound, {name});
  return *field;
}

std::unique_ptr<TVDBBlobStream> TVDBTable::CreateBlobStream(TVDBField& field,
                                                            TVDBBLOBOpenMode mode) {
  CheckActive();
  // FieldNo is 1-based: a field numbered 3 is index 2. The address check also rejects a field of
  // another table.
  const int fieldNo = field.FieldNo() - 1;
  if (fieldNo < 0 || fieldNo >= FieldCount() || &Fields(fieldNo) != &field ||
      !IsBlobFieldType(TableData().Fields().Fields()[fieldNo].BaseFieldType))
    throw MakeException(errors::kInvalidBlobFieldID, "Field '%s' is not a BLOB field of this table",
                        {field.FieldName()});
  if (mode != bomRead && mode != bomWrite && mode != bomReadWrite)
    throw MakeException(errors::kInvalidArguments, "Invalid BLOB stream mode %s for field '%s'",
                        {std::to_string(static_cast<int>(mode)), field.FieldName()});
  // Writing needs an edit or insert in progress; reading an empty browsed dataset raises below.
  if (mode != bomRead && FState != dsEdit && FState != dsInsert)
    RaiseDatabaseError(host_messages::kNotEditing);
  if (mode == bomRead && FState == dsBrowse && FEof && FBof)
    RaiseDatabaseError(host_messages::kEmptyDataset);
  auto local = std::make_unique<TVDBLocalBLOBStream>(TableData(), FCursor, fieldNo, mode);
  std::unique_ptr<TVDBBlobStream> stream(
      new TVDBBlobStream(*this, std::move(local), mode, field.FieldName()));
  // Only a raw pointer is kept; Close detaches every listed stream.
  FStreams.push_back(stream.get());
  return stream;
}

void TVDBTable::ForgetStream(TVDBBlobStream* stream) { std::erase(FStreams, stream); }

void TVDBTable::DetachStreams() {
  // Detach works on the moved-out list, so FStreams is already empty while streams are detached.
  std::vector<TVDBBlobStream*> streams = std::move(FStreams);
  FStreams.clear();
  for (TVDBBlobStream* s : streams) s->Detach();
}

void TVDBTable::CloseWritingStreams() {
  // Iterates a copy, so the loop is unaffected if closing a stream changes FStreams.
  const std::vector<TVDBBlobStream*> streams = FStreams;
  for (TVDBBlobStream* s : streams)
    if (s->Mode() != bomRead) s->Close();
}

void TVDBTable::ReleasePendingBlobs() {
  DetachStreams();
  TVDBDiskTableData& table = TableData();
  // Nothing to release without BLOB fields or a record buffer.
  if (!table.Blobs().HasBlobFields() || FCursor.RecordBuffer.empty()) return;
  // The table's lock is held while the record's BLOB caches are released.
  const TVDBTableLockGuard guard(table);
  table.Blobs().ReleaseCaches(Record());
}

}  // namespace vdb
