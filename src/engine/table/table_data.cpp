/*
 * Manages one table of a database file: creating, opening, closing, deleting, emptying and
 * renaming it, renaming fields, and adding or dropping indexes. The first cursor's open loads the
 * table-list item, the metadata, counters and lock chains, and installs the field, record, index,
 * constraint and BLOB managers. Later cursors share these managers, and the last close frees them.
 * Schema changes are written under kSchemaSessionID and end in CommitSchema, or in DiscardSchema,
 * which cancels them and reloads the table list. TTablesLock guards table-list access. Table and
 * record locks go through the database lock manager only while it is active.
 */
#include "engine/table/table_data.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/btree/page_index.h"
#include "engine/compress/compression.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

// Holds the database's tables lock for a scope.
class TTablesLock {
 public:
  // `heldByUs` is set while the lock is held, so that nested operations of the same table
  // object do not take it again.
  TTablesLock(TVDBDiskPageManager& pm, bool& heldByUs) : FPm(pm), FHeldByUs(heldByUs) {
    // An enclosing scope of the same table object already holds the lock. This scope neither takes
    // nor releases it: FHeld and FMine stay false.
    if (FHeldByUs) return;
    // The result tells whether the lock was really taken; only then does the destructor unlock.
    FHeld = FPm.LockTables();
    FHeldByUs = true;
    // A read-only file takes no write locks; nobody can change its table list through us.
    if (!FHeld && !FPm.ReadOnly()) {
      FHeldByUs = false;
      throw EVDBException("Database tables are locked", errors::kTablesLocked);
    }
    // FMine marks the scope that set the flag, so it clears the flag even when no lock was taken
    // on a read-only file.
    FMine = true;
  }
  ~TTablesLock() {
    if (FHeld) FPm.UnlockTables();
    // Only the scope that set the flag clears it; nested scopes leave it set for their owner.
    if (FHeld || FMine) FHeldByUs = false;
  }
  TTablesLock(const TTablesLock&) = delete;
  TTablesLock& operator=(const TTablesLock&) = delete;

 private:
  TVDBDiskPageManager& FPm;
  bool& FHeldByUs;
  bool FHeld = false;
  bool FMine = false;
};

void CheckName(const std::string& name, const char* what) {
  // The length is counted in bytes; an empty name or one longer than kMaxObjectNameLength is
  // refused.
  if (name.empty() || name.size() > format::kMaxObjectNameLength)
    throw EVDBException(
        FormatText("%s name '%s' must have 1 to 255 characters", what, name.c_str()),
        errors::kNameTooLong);
}

}  // namespace

TVDBDiskTableData::TVDBDiskTableData(TVDBDiskDatabaseData& database, std::string tableName)
    : FDatabase(database), FTableName(std::move(tableName)) {}

TVDBDiskTableData::~TVDBDiskTableData() = default;

TVDBDiskPageManager& TVDBDiskTableData::PageManager() { return FDatabase.PageManager(); }

void TVDBDiskTableData::RaiseOpenByCursors() const {
  throw EVDBException(FormatText("Cannot access table '%s' in exclusive mode. Table is open by "
                                 "another cursors",
                                 FTableName.c_str()),
                      errors::kTableOpenByCursors);
}

void TVDBDiskTableData::OpenExclusively(TVDBTableCursor& cursor) {
  // Exclusive is set before OpenTable, so the lock requested is ltX rather than ltIS.
  cursor.Exclusive = true;
  OpenTable(cursor);
  // This cursor itself counts as one, so any other cursor open on the table undoes the open and
  // refuses it.
  if (FCursors.size() > 1) {
    CloseTable(cursor);
    RaiseOpenByCursors();
  }
}

void TVDBDiskTableData::ExclusiveSchemaChange(TVDBTableCursor& cursor,
                                              const std::function<void()>& change) {
  // The change runs with the table open exclusively. On any exception, the schema session's
  // pending pages are cancelled and the cursor is closed before rethrowing.
  OpenExclusively(cursor);
  try {
    change();
    CommitSchema();
  } catch (...) {
    DiscardSchema();
    CloseTable(cursor);
    throw;
  }
  CloseTable(cursor);
}

void TVDBDiskTableData::WithBlobPageIndex(const std::function<void(TVDBBTreeBlobPageIndex&)>& use) {
  TVDBDiskPageManager& pm = PageManager();
  TVDBCachedIndexPageStore store(pm, pm.PageDataSize());
  // A fresh index object over a fresh cached store is built for each call. With no root yet (-1)
  // it stays unopened, so CreateTable can create one through it.
  TVDBBTreeBlobPageIndex blobIndex(store, pm.PageDataSize());
  if (FBlobPageIndexRoot >= 0) blobIndex.OpenIndex(FBlobPageIndexRoot);
  use(blobIndex);
}

void TVDBDiskTableData::CheckOpen() const {
  if (!IsOpen())
    throw EVDBException(FormatText("Table '%s' is not open", FTableName.c_str()),
                        errors::kTableNotOpen);
}

void TVDBDiskTableData::InstallManagers(const TVDBFieldDefs& fields, int32_t tableID) {
  try {
    // The managers are created in dependency order, each later one holding references to earlier
    // ones. A throw frees whatever was already built.
    FFields = std::make_unique<TVDBBaseFieldManager>(fields, FTableName);
    FRecords = std::make_unique<TVDBDiskRecordManager>(PageManager(), *FFields, tableID);
    FRecords->Init(FFields->RecordBufferSize(), FFields->DiskRecordBufferSize(),
                   FFields->FieldCount());
    FIndexes = std::make_unique<TVDBBaseIndexManager>(PageManager(), *FFields, *FRecords);
    FConstraints = std::make_unique<TVDBBaseConstraintManager>(*FFields, *FIndexes);
    std::vector<TVDBBlobFieldInfo> blobFields;
    // Each BLOB field's number, memory offset, name and compression settings are passed to the
    // BLOB manager.
    for (int i = 0; i < FFields->FieldCount(); ++i) {
      const TVDBFieldDef& f = FFields->Fields()[i];
      if (f.IsBlob())
        blobFields.push_back({i, f.MemoryOffset, f.Name, f.BLOBCompressionAlgorithm,
                              f.BLOBCompressionMode, f.BLOBBlockSize});
    }
    FBlobs = std::make_unique<TVDBDiskBlobManager>(PageManager(), tableID, FTableName,
                                                   std::move(blobFields));
  } catch (...) {
    FreeManagers();
    throw;
  }
}

void TVDBDiskTableData::FreeManagers() {
  // Managers are released in the reverse order of creation. The chains, the BLOB root and the
  // exclusive flag are reset too.
  FBlobs.reset();
  FConstraints.reset();
  FIndexes.reset();
  FRecords.reset();
  FFields.reset();
  FMetaFile.reset();
  FCountersFile.reset();
  FLockFile.reset();
  FBlobPageIndexRoot = -1;
  FOpenExclusive = false;
}

TVDBTableMetadata TVDBDiskTableData::Metadata() const {
  TVDBTableMetadata m;
  m.Fields = FFields->Fields();
  m.Indexes = FIndexes->Defs();
  m.Constraints = FConstraints->Defs();
  m.RecordPageIndexRoot = FRecords->RecordPageIndexRoot();
  m.BlobPageIndexRoot = FBlobPageIndexRoot;
  return m;
}

void TVDBDiskTableData::SaveMetadata(int32_t sessionID) {
  // The whole metadata is encoded and rewritten compressed on every save.
  const std::vector<uint8_t> content = Metadata().Encode();
  FMetaFile->WriteFile(sessionID, content.data(), format::kMetadataCompressionMode, acaZLIB,
                       static_cast<int32_t>(content.size()));
}

void TVDBDiskTableData::LoadMostUpdated(int32_t sessionID, bool always) {
  CheckOpen();
  TVDBDiskPageManager& pm = PageManager();
  // Once per lock period: no other process commits to the table until it ends.
  if (!always && pm.MultiUser() && pm.CountersCurrent(sessionID, FItem.LocksFilePageNo)) return;
  TVDBTableCounters c = TVDBTableCounters::Decode(FCountersFile->ReadAll(sessionID),
                                                  FFields->FieldCount(), FTableName);
  FRecords->SetCounters(c.RecordCount, c.TableState);
  const int32_t state = c.TableState;
  FFields->Counters() = std::move(c);
  // The loaded state is recorded, so later calls in the same lock period can skip the read.
  if (pm.MultiUser()) pm.CountersLoaded(sessionID, FItem.LocksFilePageNo, state);
}

void TVDBDiskTableData::SaveMostUpdated(int32_t sessionID) {
  TVDBTableCounters& c = FFields->Counters();
  c.TableState = FRecords->TableState();
  c.RecordCount = static_cast<int32_t>(static_cast<uint32_t>(FRecords->RecordCount()));
  const auto size = static_cast<int32_t>(c.EncodedSize());
  // Every post rewrites the counters: while the chain is one page already holding this many
  // plain bytes, only that page's content changes, encoded in place.
  TVDBDiskPageManager& pm = PageManager();
  TVDBPageRef first(
      &pm, pm.GetPage(sessionID, FCountersFile->StartPageNo(), false, format::ptTableMostUpdated));
  const TVDBChainHeader header = TVDBChainHeader::Decode(first->Data());
  // The fast path needs all of these: a one-page chain, no compression, stored and plain sizes
  // equal to the new encoding, and room after the header. The counters are then encoded straight
  // into that page.
  if (first->NextPageNo() == -1 && header.Algorithm == acaNone && header.StoredSize == size &&
      header.PlainSize == size && size + kChainHeaderSize <= first->PageDataSize()) {
    first->SetDirty();
    c.EncodeTo(first->Data() + kChainHeaderSize);
    return;
  }
  // The page reference is released before WriteFile rewrites the chain starting at that same page.
  first.Release();
  const std::vector<uint8_t> content = c.Encode();
  // The rewrite is uncompressed at exactly `size` bytes, so the next save can take the fast path
  // while the encoding stays one page.
  FCountersFile->WriteFile(sessionID, content.data(), 0, acaNone, size);
}

void TVDBDiskTableData::DiscardSchema() {
  TVDBDiskPageManager& pm = PageManager();
  pm.CancelChanges(kSchemaSessionID);
  // The reload brings the in-memory list back to the file's state after the cancel. If it fails,
  // the in-memory list stays as it was.
  try {
    FDatabase.Structure().TableList().Load();
  } catch (const EVDBException&) {
    // The table list stays as it was loaded; the next change reloads it.
  }
}

void TVDBDiskTableData::CommitSchema() { PageManager().ApplyChanges(kSchemaSessionID); }

// ---- Create
// --------------------------------------------------------------------------------------

void TVDBDiskTableData::CreateTable(TVDBTableCursor& cursor, const TVDBFieldDefs& fieldDefs,
                                    const TVDBConstraintDefs& constraintDefs,
                                    const TVDBIndexDefs& indexDefs) {
  std::lock_guard guard(FLock);
  if (fieldDefs.Count() == 0)
    throw EVDBException("Error creating table - no fields were specified",
                        errors::kNoFieldsSpecified);
  if (IsOpen())
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", FTableName.c_str()),
        errors::kErrTableExists);
  CheckName(FTableName, "Table");
  TVDBDiskPageManager& pm = PageManager();
  TVDBTableListFile& list = FDatabase.Structure().TableList();
  // This is a first existence check before validation; it is repeated under the tables lock below.
  list.Load();
  if (list.TableExists(FTableName))
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", FTableName.c_str()),
        errors::kErrTableExists);

  // Everything that can be refused is refused before anything is written.
  TVDBFieldDefs fields = fieldDefs;
  for (int i = 0; i < fields.Count(); ++i) {
    CheckName(fields[i].Name, "Field");
    CheckDefaultValue(fields[i]);
    if (fields[i].IsBlob())
      CheckBlobCompressionSettings(fields[i].BLOBCompressionAlgorithm,
                                   fields[i].BLOBCompressionMode, fields[i].Name, FTableName);
  }
  TVDBIndexDefs indexes = indexDefs;
  TVDBConstraintDefs constraints = constraintDefs;
  // Managers with table id -1 only validate the indexes and constraints, and they are freed before
  // any page is written.
  InstallManagers(fields, -1);
  try {
    for (int i = 0; i < indexes.Count(); ++i) {
      CheckName(indexes[i].Name, "Index");
      // IndexOf returns the first match with case ignored, so a later index with the same name
      // gets a different position and is refused.
      if (indexes.IndexOf(indexes[i].Name) != i)
        throw EVDBException(FormatText("Index '%s' already exists", indexes[i].Name.c_str()),
                            errors::kIndexExists);
      FIndexes->PrepareDefinition(indexes[i]);
      indexes[i].RootPageNo = -1;
    }
    for (int i = 0; i < constraints.Count(); ++i)
      FConstraints->Prepare(constraints[i], -1, FTableName);
  } catch (...) {
    FreeManagers();
    throw;
  }
  FreeManagers();

  const int32_t tableID = pm.GetNextObjectID();
  // The lock is held through the rest of the creation, and FTablesLocked shows nested helpers that
  // it is held.
  TTablesLock tablesLock(pm, FTablesLocked);
  // The list is saved whole: it must be the list as it is now, with the tables other processes
  // created since it was last read.
  list.Load();
  if (list.TableExists(FTableName))
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", FTableName.c_str()),
        errors::kErrTableExists);
  try {
    FLockFile = std::make_unique<TVDBInternalDBDirectAccessFile>(&pm, format::ptTableLocks);
    // The lock chain is sized at a fixed number of bytes per session times the database's maximum
    // session count.
    const int32_t lockPage = FLockFile->CreateFile(format::kTableLockBytesPerSession *
                                                   FDatabase.Structure().MaxSessionCount());
    FMetaFile = std::make_unique<TVDBInternalDBTransactedAccessFile>(&pm, format::ptTableMetaData);
    const int32_t metaPage = FMetaFile->CreateFile(kSchemaSessionID);
    FCountersFile =
        std::make_unique<TVDBInternalDBTransactedAccessFile>(&pm, format::ptTableMostUpdated);
    const int32_t countersPage = FCountersFile->CreateFile(kSchemaSessionID);

    // Field ids are assigned only now, after every definition passed validation.
    for (int i = 0; i < fields.Count(); ++i) fields[i].ObjectID = pm.GetNextObjectID();
    InstallManagers(fields, tableID);
    SaveMostUpdated(kSchemaSessionID);
    FRecords->CreateRecordPageIndex(kSchemaSessionID);
    // A BLOB page index is created only when a BLOB field exists; otherwise FBlobPageIndexRoot
    // stays -1.
    if (FFields->BlobFieldsPresent())
      WithBlobPageIndex([&](TVDBBTreeBlobPageIndex& blobs) {
        FBlobPageIndexRoot = blobs.CreateIndex(kSchemaSessionID);
      });
    FBlobs->LoadMetadata(FBlobPageIndexRoot);
    for (int i = 0; i < indexes.Count(); ++i) {
      TVDBIndexDef def = indexes[i];
      def.ObjectID = pm.GetNextObjectID();
      FIndexes->Add(def, kSchemaSessionID);
      // A stored primary or unique index gets its own index constraint with a separate object id;
      // a temporary index gets none.
      if (!def.Temporary && (def.Primary || def.Unique))
        FConstraints->Defs().Add(
            FConstraints->ForIndex(def, pm.GetNextObjectID(), tableID, FTableName));
    }
    for (int i = 0; i < constraints.Count(); ++i) {
      std::unique_ptr<TVDBConstraintDef> c = constraints[i].Clone();
      FConstraints->Prepare(*c, tableID, FTableName);
      c->ObjectID = pm.GetNextObjectID();
      // An unnamed column constraint is named "$C_NotNull$<table>$<column>" or
      // "$C_Check$<table>$<column>". A random number is appended while the constraints added so
      // far already use that name.
      if (c->Name.empty()) {
        if (const auto* col = dynamic_cast<const TVDBColumnConstraintDef*>(c.get()))
          c->Name = UniqueConstraintName(
              FConstraints->Defs(),
              ColumnConstraintBaseName(c->ConstraintType(), FTableName, col->ColumnName));
      }
      FConstraints->Defs().Add(std::move(c));
    }
    // The metadata, the new list entry and the list save all stay pending in the schema session
    // until CommitSchema. A throw cancels them together.
    SaveMetadata(kSchemaSessionID);
    list.AddTable(tableID, FTableName, lockPage, countersPage, metaPage);
    list.Save();
    CommitSchema();
  } catch (...) {
    DiscardSchema();
    FreeManagers();
    throw;
  }
  // The table is left closed; opening it later loads everything from the file.
  FreeManagers();
  (void)cursor;
}

// ---- Open and close
// ------------------------------------------------------------------------------

void TVDBDiskTableData::LoadTable(TVDBTableCursor& cursor) {
  TVDBDiskPageManager& pm = PageManager();
  // A recovered item is used as it was set; otherwise the item is looked up in the table list.
  if (!FRecoveredItem) {
    // Looked up under the tables lock, so that no other process's change is seen half made.
    std::optional<TTablesLock> tablesLock;
    // A read-only file takes no tables lock.
    if (!pm.ReadOnly()) tablesLock.emplace(pm, FTablesLocked);
    TVDBTableListFile& list = FDatabase.Structure().TableList();
    list.Load();
    FItem = list.OpenTable(FTableName);
  }
  const int32_t s = cursor.SessionID;
  // A repair that only reads the file needs neither the change counters nor the lock bytes, so
  // damage to those chains does not keep it from the records.
  const bool readOnlyRepair = cursor.RepairMode && pm.ReadOnly();
  try {
    FMetaFile = std::make_unique<TVDBInternalDBTransactedAccessFile>(&pm, format::ptTableMetaData);
    FMetaFile->OpenFile(FItem.MetaDataFilePageNo);
    FCountersFile =
        std::make_unique<TVDBInternalDBTransactedAccessFile>(&pm, format::ptTableMostUpdated);
    FLockFile = std::make_unique<TVDBInternalDBDirectAccessFile>(&pm, format::ptTableLocks);
    try {
      FCountersFile->OpenFile(FItem.MostUpdatedFilePageNo);
      FLockFile->OpenFile(FItem.LocksFilePageNo);
    } catch (const EVDBException&) {
      // Only a read-only repair tolerates damaged counter or lock chains; every other open
      // rethrows.
      if (!readOnlyRepair) throw;
    }

    TVDBTableMetadata meta = TVDBTableMetadata::Decode(FMetaFile->ReadAll(s), FTableName);
    const int32_t pageCount = pm.GetPageCount();
    const auto checkRoot = [&](int32_t root, const std::string& what) {
      // A root must lie inside the file and must not be page 0. For example, with 100 pages, roots
      // 0 and 100 are both refused.
      if (root <= 0 || root >= pageCount)
        throw EVDBException(FormatText("Table '%s' metadata is damaged: %s root page %d is outside "
                                       "the file",
                                       FTableName.c_str(), what.c_str(), root),
                            errors::kDamagedTableMetadata);
    };
    InstallManagers(meta.Fields, FItem.TableID);
    if (readOnlyRepair) {
      // Records are read in page order from an index rebuilt in memory; the stored indexes are
      // neither opened nor needed, only their definitions.
      FRepairIndexDefs = meta.Indexes;
      // Even in a read-only repair, the stored record page index is opened only when its root lies
      // inside the file.
      if (meta.RecordPageIndexRoot > 0 && meta.RecordPageIndexRoot < pageCount)
        FRecords->OpenRecordPageIndex(meta.RecordPageIndexRoot);
    } else {
      checkRoot(meta.RecordPageIndexRoot, "record page index");
      FRecords->OpenRecordPageIndex(meta.RecordPageIndexRoot);
      for (int i = 0; i < meta.Indexes.Count(); ++i) {
        checkRoot(meta.Indexes[i].RootPageNo, "index '" + meta.Indexes[i].Name + "'");
        FIndexes->Add(meta.Indexes[i], s);
      }
    }
    FConstraints->Defs() = meta.Constraints;
    if (FFields->BlobFieldsPresent() && !readOnlyRepair)
      checkRoot(meta.BlobPageIndexRoot, "BLOB page index");
    // The root is kept even without BLOB fields, but then the BLOB manager gets -1.
    FBlobPageIndexRoot = meta.BlobPageIndexRoot;
    FBlobs->LoadMetadata(FFields->BlobFieldsPresent() ? FBlobPageIndexRoot : -1);
    if (cursor.RepairMode)
      RepairOpen(cursor);
    else
      LoadMostUpdated(s, true);
  } catch (...) {
    FreeManagers();
    throw;
  }
  // It is consulted by later opens: an exclusive cursor may join only a table that was opened
  // exclusively.
  FOpenExclusive = cursor.Exclusive;
}

void TVDBDiskTableData::RepairOpen(TVDBTableCursor& cursor) {
  TVDBDiskPageManager& pm = PageManager();
  // The read-only rebuild finds record pages by their headers and needs records shorter than a
  // page.
  if (pm.ReadOnly() && FFields->DiskRecordBufferSize() < pm.PageDataSize()) {
    // A file repaired by copying is only read: its record pages are found anew by their headers
    // and listed in memory, whatever its stored index and counters say; the counters are not
    // needed to read.
    FRecords->RebuildRecordPageIndexInMemory(cursor.SessionID);
    // The counters take the rebuilt record count and restart the table state at 0.
    FRecords->SetCounters(FRecords->RecordCount(), 0);
    return;
  }
  bool sound = false;
  try {
    LoadMostUpdated(cursor.SessionID, true);
    // Any failure to load the counters or to validate the stored index counts as unsound.
    sound = FRecords->ValidateRecordPageIndex(cursor.SessionID);
  } catch (const EVDBException&) {
    sound = false;
  }
  if (sound) return;
  // Tables whose records are at least a page long are not rebuilt; an exception refuses them.
  if (FFields->DiskRecordBufferSize() >= pm.PageDataSize())
    throw EVDBException(FormatText("Cannot repair page index for large table. Table name: \"%s\"",
                                   FTableName.c_str()),
                        errors::kCannotRepairLargeTable);
  try {
    FRecords->RebuildRecordPageIndex(kSchemaSessionID);
    SaveMetadata(kSchemaSessionID);
    // The counters chain is reinitialized and the field counters reset, then refilled from the
    // records below.
    FCountersFile->InitFileHeader(kSchemaSessionID);
    FFields->ResetCounters();
    // Auto-increment values continue after the largest one stored, so none is handed out twice.
    TVDBNavigationInfo info;
    std::vector<uint8_t> record(static_cast<size_t>(FFields->RecordBufferSize()));
    info.RecordBuffer = record.data();
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    while (FRecords->GetRecordBuffer(kSchemaSessionID, info) == grrOK) {
      info.FirstPosition = false;
      for (int i = 0; i < FFields->FieldCount(); ++i)
        if (FFields->Fields()[i].IsAutoInc() && !FFields->IsNull(record.data(), i))
          FFields->UpdateLastAutoinc(i, FFields->GetFieldValue(record.data(), i).AsInt64());
    }
    // The table state restarts at 0 with the rebuilt count before the counters are saved and
    // committed.
    FRecords->SetCounters(FRecords->RecordCount(), 0);
    SaveMostUpdated(kSchemaSessionID);
    CommitSchema();
  } catch (...) {
    DiscardSchema();
    throw;
  }
}

void TVDBDiskTableData::OpenTable(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  // Opening a cursor that is already open on this table does nothing.
  if (std::find(FCursors.begin(), FCursors.end(), &cursor) != FCursors.end()) return;
  TTablesLock tablesLock(PageManager(), FTablesLocked);
  const bool first = FCursors.empty();
  if (!first) {
    // A later cursor only joins the loaded managers; an exclusive one is refused unless the table
    // was opened exclusively.
    if (cursor.Exclusive && !FOpenExclusive) RaiseOpenByCursors();
  } else {
    LoadTable(cursor);
  }
  // Other connections, of this process or another: ltIS while the cursor is open, ltX for an
  // exclusive one.
  if (!LockTable(cursor, cursor.Exclusive ? ltX : ltIS, cursor.OpenLockWait)) {
    // If this cursor loaded the table, the managers are freed, so a refused first open leaves the
    // table closed.
    if (first) FreeManagers();
    if (cursor.Exclusive)
      throw EVDBException(FormatText("Cannot access table '%s' in exclusive mode. Table is open "
                                     "by another user",
                                     FTableName.c_str()),
                          errors::kTableOpenExclusiveByUser);
    throw EVDBException(FormatText("Cannot open table '%s'. Table is locked", FTableName.c_str()),
                        errors::kTableLocked);
  }
  FCursors.push_back(&cursor);
  cursor.Table = this;
  // The buffer is sized and initialized by the field manager. The position is reset to before the
  // first record in natural order, and the path stamp is reset.
  cursor.RecordBuffer.assign(static_cast<size_t>(FFields->RecordBufferSize()), 0);
  FFields->InitRecordBuffer(cursor.RecordBuffer.data());
  cursor.CurrentRecordID = {};
  cursor.CurrentIndexID = -1;
  cursor.AtBOF = true;
  cursor.AtEOF = false;
  cursor.PathTableState = -1;
}

void TVDBDiskTableData::CloseTable(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  const auto it = std::find(FCursors.begin(), FCursors.end(), &cursor);
  // Closing a cursor that is not open here does nothing.
  if (it == FCursors.end()) return;
  FCursors.erase(it);
  // The cursor is removed before unlocking, so it counts as closed even when unlocking throws.
  cursor.Table = nullptr;
  // A lock that cannot be released is reported after the cursor is closed.
  std::exception_ptr unlockError;
  try {
    UnlockTable(cursor, cursor.Exclusive ? ltX : ltIS);
  } catch (const EVDBException&) {
    unlockError = std::current_exception();
  }
  // The last cursor takes the managers, the temporary page store and the chains with it.
  if (!FCursors.empty()) {
    // Other cursors keep the table loaded; only a pending unlock error is raised.
    if (unlockError) std::rethrow_exception(unlockError);
    return;
  }
  // Pending BLOB values no post took are freed with the managers and reported.
  const bool cachesLeft = FBlobs && FBlobs->CacheCount() > 0;
  FreeManagers();
  if (unlockError) std::rethrow_exception(unlockError);
  // An unlock error is raised instead of the BLOB cache error when both occur.
  if (cachesLeft) throw EVDBException("Blob cache not released", errors::kBlobCacheNotReleased);
}

// ---- Multi-user locks
// --------------------------------------------------------------------------------

int32_t TVDBDiskTableData::Slot(const TVDBTableCursor& cursor) const {
  return FDatabase.SlotOf(cursor.SessionID);
}

bool TVDBDiskTableData::LocksActive() { return FDatabase.LocksActive(); }

bool TVDBDiskTableData::LockTable(TVDBTableCursor& cursor, TVDBLockType type,
                                  const TVDBLockWait& wait) {
  // While locks are inactive, every lock succeeds and unlocking does nothing.
  if (!LocksActive()) return true;
  if (!FDatabase.LockManager().LockTable(Slot(cursor), type, false, wait, FItem.LocksFilePageNo))
    return false;
  // ltS and ltRW exclude every other writer of the table: a lock period of its pages.
  if (type == ltS || type == ltRW)
    PageManager().TableLocked(cursor.SessionID, FItem.LocksFilePageNo, type == ltS);
  return true;
}

void TVDBDiskTableData::UnlockTable(TVDBTableCursor& cursor, TVDBLockType type) {
  if (!LocksActive()) return;
  if (type == ltS || type == ltRW)
    PageManager().TableUnlocked(cursor.SessionID, FItem.LocksFilePageNo, type == ltS);
  FDatabase.LockManager().UnlockTable(Slot(cursor), type, FItem.LocksFilePageNo);
}

bool TVDBDiskTableData::LockRecord(TVDBTableCursor& cursor) {
  if (!LocksActive()) return true;
  // Locks the cursor's current record, waiting at most kRecordLockWait.
  return FDatabase.LockManager().LockRecord(Slot(cursor), FItem.LocksFilePageNo, kRecordLockWait,
                                            cursor.CurrentRecordID);
}

void TVDBDiskTableData::UnlockRecord(TVDBTableCursor& cursor) {
  if (!LocksActive()) return;
  FDatabase.LockManager().UnlockRecord(Slot(cursor), FItem.LocksFilePageNo);
}

bool TVDBDiskTableData::IsRecordLocked(TVDBTableCursor& cursor) {
  if (!LocksActive()) return false;
  return FDatabase.LockManager().IsRecordLocked(Slot(cursor), FItem.LocksFilePageNo,
                                                cursor.CurrentRecordID);
}

// ---- Structural changes ------------------------------------------------------------------------

void TVDBDiskTableData::DeleteTable(TVDBTableCursor& cursor, bool designMode) {
  (void)designMode;
  std::lock_guard guard(FLock);
  TVDBDiskPageManager& pm = PageManager();
  // The tables lock is taken before the exclusive open, so the TTablesLock inside OpenTable finds
  // it already held.
  TTablesLock tablesLock(pm, FTablesLocked);
  ExclusiveSchemaChange(cursor, [&] {
    // BLOB values are removed through a natural-order scan, so they go before the records. The
    // chains and the list entry follow, and all commit together.
    FIndexes->DropAll(kSchemaSessionID);
    FBlobs->Delete(kSchemaSessionID, NaturalOrderRecords(kSchemaSessionID));
    FRecords->Delete(kSchemaSessionID);
    FMetaFile->DeleteFile(kSchemaSessionID);
    FCountersFile->DeleteFile(kSchemaSessionID);
    FLockFile->DeleteFile(FItem.LocksFilePageNo);
    TVDBTableListFile& list = FDatabase.Structure().TableList();
    list.Load();
    list.RemoveTable(FTableName);
    list.Save();
  });
  // This runs only after the change was committed and the cursor closed; the table is identified
  // by its lock-chain page.
  FDatabase.LockManager().ForgetTable(FItem.LocksFilePageNo);
}

void TVDBDiskTableData::EmptyTable(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  // This cursor must be the only one open in this process; other connections are kept out by ltX
  // below.
  if (FCursors.size() > 1) RaiseOpenByCursors();
  // Other connections keep out while the table is emptied.
  if (!LockTable(cursor, ltX, kExclusiveOperationWait))
    throw EVDBException(FormatText("Cannot access table '%s' in exclusive mode. Table is open by "
                                   "another user",
                                   FTableName.c_str()),
                        errors::kTableOpenExclusiveByUser);
  // Its destructor releases ltX on every exit path, including after FailPost.
  struct TRelease {
    TVDBDiskTableData& Table;
    TVDBTableCursor& Cursor;
    ~TRelease() {
      try {
        Table.UnlockTable(Cursor, ltX);
      } catch (const EVDBException&) {
        // Released with the cursor's connection at the latest.
      }
    }
  } release{*this, cursor};
  const int32_t s = cursor.SessionID;
  try {
    FIndexes->EmptyAll(s);
    // BLOB values are freed while the records still exist to enumerate them.
    FBlobs->Empty(s, NaturalOrderRecords(s));
    FRecords->Empty(s);
    SaveMostUpdated(s);
    // Temporary indexes are stamped with the new table state, matching the emptied table.
    FIndexes->SetTemporaryIndexesBuiltAt(FRecords->TableState());
    FinishPost(cursor);
  } catch (const std::exception& e) {
    FailPost(cursor, e);
  }
  // The cursor goes back to before the first record, and its saved path is invalidated.
  cursor.AtBOF = true;
  cursor.AtEOF = false;
  cursor.PathTableState = -1;
}

void TVDBDiskTableData::RenameTable(const std::string& newTableName, TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckName(newTableName, "Table");
  TVDBDiskPageManager& pm = PageManager();
  TTablesLock tablesLock(pm, FTablesLocked);
  TVDBTableListFile& list = FDatabase.Structure().TableList();
  ExclusiveSchemaChange(cursor, [&] {
    // Constraint definitions carry the table name, so they are saved along with the list change.
    FConstraints->RenameTable(newTableName);
    SaveMetadata(kSchemaSessionID);
    list.Load();
    list.RenameTable(FTableName, newTableName);
    list.Save();
  });
  // The name changes only after the change committed; a throw leaves the old name.
  FTableName = newTableName;
}

void TVDBDiskTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  std::lock_guard guard(FLock);
  CheckOpen();
  CheckName(newFieldName, "Field");
  const int fieldNo = FFields->FieldNo(fieldName);
  if (fieldNo < 0)
    throw EVDBException(FormatText("Field '%s' not found", fieldName.c_str()),
                        errors::kFieldNotFound);
  const int other = FFields->FieldNo(newFieldName);
  // Renaming a field to its own name, in any case, is allowed.
  if (other >= 0 && other != fieldNo)
    throw EVDBException(FormatText("Duplicate field name %s", newFieldName.c_str()),
                        errors::kDuplicateFieldName);
  const std::string oldName = FFields->Fields()[fieldNo].Name;
  // Index columns and constraints name fields too; they follow, or the table could not be
  // opened again.
  const auto rename = [&](const std::string& from, const std::string& to) {
    FFields->RenameField(fieldNo, to);
    FIndexes->RenameField(from, to);
    FConstraints->RenameField(from, to);
    FBlobs->RenameField(fieldNo, to);
  };
  rename(oldName, newFieldName);
  try {
    SaveMetadata(kSchemaSessionID);
    CommitSchema();
  } catch (...) {
    DiscardSchema();
    rename(newFieldName, oldName);
    throw;
  }
}

int32_t TVDBDiskTableData::AddIndex(TVDBIndexDef indexDef, TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  CheckName(indexDef.Name, "Index");
  if (FIndexes->Defs().IndexOf(indexDef.Name) >= 0)
    throw EVDBException(FormatText("Index '%s' already exists", indexDef.Name.c_str()),
                        errors::kIndexExists);
  FIndexes->PrepareDefinition(indexDef);
  TVDBDiskPageManager& pm = PageManager();
  indexDef.ObjectID = pm.GetNextObjectID();
  indexDef.RootPageNo = -1;
  // A temporary index is built under the cursor's session and is never committed; a stored index
  // uses the schema session.
  const int32_t s = indexDef.Temporary ? cursor.SessionID : kSchemaSessionID;
  const int position = FIndexes->Count();
  bool constraintAdded = false;
  try {
    TVDBBTreeRecordIndex& index = FIndexes->Add(
        indexDef, s, cursor.UseTemporaryFiles ? FDatabase.TemporaryFolder() : std::string());
    std::unique_ptr<TVDBConstraintDef> constraint;
    // The constraint is built before the scan, so a duplicate can be reported by its name.
    if (indexDef.Primary || indexDef.Unique)
      constraint =
          FConstraints->ForIndex(indexDef, pm.GetNextObjectID(), FItem.TableID, FTableName);
    TVDBNavigationInfo info;
    std::vector<uint8_t> record(static_cast<size_t>(FFields->RecordBufferSize()));
    info.RecordBuffer = record.data();
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    while (FRecords->GetRecordBuffer(s, info) == grrOK) {
      info.FirstPosition = false;
      // Each record is tested before it is inserted, so the first duplicate key stops the build.
      if (constraint && !index.CanInsertRecord(s, record.data())) {
        if (indexDef.Primary)
          throw EVDBException(FormatText("Primary Key constraint '%s' violated. Duplicate found.",
                                         constraint->Name.c_str()),
                              errors::kPrimaryKeyViolated);
        throw EVDBException(FormatText("Constraint unique '%s' violated. Duplicate found.",
                                       constraint->Name.c_str()),
                            errors::kUniqueViolated);
      }
      index.InsertRecord(s, record.data(), info.RecordID);
    }
    // A temporary index is stamped with the current state and returns without saving metadata.
    if (indexDef.Temporary) {
      index.SetBuiltAtTableState(FRecords->TableState());
      return indexDef.ObjectID;
    }
    if (constraint) {
      FConstraints->Defs().Add(std::move(constraint));
      constraintAdded = true;
    }
    SaveMetadata(kSchemaSessionID);
    CommitSchema();
  } catch (...) {
    // The rollback cancels the pages, removes the constraint if it was appended, and forgets the
    // index added at `position`.
    if (!indexDef.Temporary) DiscardSchema();
    if (constraintAdded) FConstraints->Defs().Delete(FConstraints->Defs().Count() - 1);
    if (FIndexes->Count() > position) FIndexes->Forget(position);
    throw;
  }
  return indexDef.ObjectID;
}

void TVDBDiskTableData::DeleteIndex(int32_t indexID, TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  const int i = FIndexes->IndexOfID(indexID);
  if (i < 0)
    throw EVDBException(
        FormatText("Index #%d of table '%s' not found", indexID, FTableName.c_str()),
        errors::kIndexNotFound);
  for (TVDBTableCursor* c : FCursors)
    if (c->CurrentIndexID == indexID) c->CurrentIndexID = -1;
  if (FIndexes->Def(i).Temporary) {
    // Its pages go back to the temporary store at once (they are not transacted).
    FIndexes->Drop(i, cursor.SessionID);
    return;
  }
  // Reopened from the file when the change cannot be committed.
  const TVDBIndexDef saved = FIndexes->Def(i);
  const int c = FConstraints->IndexOfIndexConstraint(indexID);
  std::unique_ptr<TVDBConstraintDef> savedConstraint;
  if (c >= 0) {
    savedConstraint = FConstraints->Defs()[c].Clone();
    FConstraints->Defs().Delete(c);
  }
  try {
    FIndexes->Drop(i, kSchemaSessionID);
    SaveMetadata(kSchemaSessionID);
    CommitSchema();
  } catch (...) {
    DiscardSchema();
    // The index is re-added only if Drop had already removed it from memory.
    if (FIndexes->IndexOfID(indexID) < 0) FIndexes->Add(saved, kSchemaSessionID);
    if (savedConstraint) FConstraints->Defs().Add(std::move(savedConstraint));
    throw;
  }
}

}  // namespace vdb
