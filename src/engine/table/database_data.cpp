#include "engine/table/database_data.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

TVDBDiskDatabaseData::TVDBDiskDatabaseData(TVDBDiskPageManager& pageManager,
                                           TVDBDatabaseStructure& structure)
    : FPageManager(pageManager),
      FStructure(structure),
      FSessions(structure.ConnectionSlots()),
      FLockManager(std::make_unique<TVDBDatabaseTableLockManager>(
          &pageManager,
          pageManager.MultiUser() && !pageManager.ReadOnly() && !pageManager.Exclusive())) {}

TVDBDiskDatabaseData::~TVDBDiskDatabaseData() {
  // Nothing to release unless connections were made through this object (the page manager
  // may be gone already otherwise).
  if (FSlots.empty() && !FTablesLockHeld && !FSessions.OwnsAllSlots()) return;
  for (const auto& [session, slot] : FSlots) FLockManager->ClearSession(slot);
  if (FTablesLockHeld) FPageManager.UnlockTables();
  // The slots go with the file's handle at the latest; releasing them here lets another
  // process in at once.
  try {
    if (FPageManager.MultiUser()) {
      for (const auto& [session, slot] : FSlots) FSessions.MultiUserDisconnect(slot);
    } else {
      FSessions.CloseFile();
    }
  } catch (const EVDBException&) {
  }
}

bool TVDBDiskDatabaseData::SingleUserConnect() {
  if (FPageManager.ReadOnly() || FPageManager.MultiUser()) return false;
  return FSessions.SingleUserConnect();
}

void TVDBDiskDatabaseData::ConnectSession(int32_t sessionID) {
  int32_t slot = 0;
  // Read-only and exclusive opens take no slot of their own: a read-only connection changes
  // nothing, an exclusive one shares the file with nobody.
  if (FPageManager.MultiUser()) slot = FSessions.MultiUserConnect();
  FSlots[sessionID] = slot;
}

int TVDBDiskDatabaseData::DisconnectSession(int32_t sessionID) {
  const auto it = FSlots.find(sessionID);
  if (it == FSlots.end()) return static_cast<int>(FSlots.size());
  const int32_t slot = it->second;
  if (FPageManager.InTransaction(sessionID)) {
    try {
      Rollback(sessionID);
    } catch (const EVDBException&) {
      // The file keeps its last committed state; the journal covers a torn rollback.
    }
  }
  FLockManager->ClearSession(slot);
  FSlots.erase(it);
  // A single-user process keeps its slots until the open-file object closes (see
  // TVDBOpenFileList::Disconnect), so that a connection made meanwhile still finds them owned.
  if (FPageManager.MultiUser()) FSessions.MultiUserDisconnect(slot);
  return static_cast<int>(FSlots.size());
}

int32_t TVDBDiskDatabaseData::SlotOf(int32_t sessionID) const {
  const auto it = FSlots.find(sessionID);
  return it == FSlots.end() ? 0 : it->second;
}

int TVDBDiskDatabaseData::GetDBFileConnectionsCount() {
  return FSessions.GetDBFileConnectionsCount();
}

void TVDBDiskDatabaseData::LockTables() {
  if (FPageManager.ReadOnly()) return;
  if (!FPageManager.LockTables())
    throw EVDBException("Database tables are locked", errors::kTablesLocked);
  FTablesLockHeld = true;
}

void TVDBDiskDatabaseData::UnlockTables() {
  if (!FTablesLockHeld) return;
  FTablesLockHeld = false;
  if (!FPageManager.UnlockTables())
    throw EVDBException("Cannot unlock database tables", errors::kCannotUnlockTables);
}

TVDBDiskTableData& TVDBDiskDatabaseData::Table(const std::string& tableName) {
  auto& slot = FTables[UpperObjectName(tableName)];
  if (!slot) slot = std::make_unique<TVDBDiskTableData>(*this, tableName);
  return *slot;
}

void TVDBDiskDatabaseData::Forget(const std::string& tableName) {
  const auto it = FTables.find(UpperObjectName(tableName));
  if (it != FTables.end() && !it->second->IsOpen()) FTables.erase(it);
}

void TVDBDiskDatabaseData::CreateTable(TVDBTableCursor& cursor, const TVDBFieldDefs& fields,
                                       const TVDBIndexDefs& indexes,
                                       const TVDBConstraintDefs& constraints) {
  try {
    Table(cursor.TableName).CreateTable(cursor, fields, constraints, indexes);
  } catch (...) {
    Forget(cursor.TableName);
    throw;
  }
}

TVDBDiskTableData& TVDBDiskDatabaseData::OpenTable(TVDBTableCursor& cursor) {
  TVDBDiskTableData& table = Table(cursor.TableName);
  try {
    table.OpenTable(cursor);
  } catch (...) {
    Forget(cursor.TableName);
    throw;
  }
  return table;
}

void TVDBDiskDatabaseData::CloseTable(TVDBTableCursor& cursor) {
  if (!cursor.Table) return;
  const std::string name = cursor.Table->TableName();
  cursor.Table->CloseTable(cursor);
  Forget(name);
}

void TVDBDiskDatabaseData::DeleteTable(const std::string& tableName, int32_t sessionID) {
  TVDBTableCursor cursor;
  cursor.SessionID = sessionID;
  cursor.TableName = tableName;
  try {
    Table(tableName).DeleteTable(cursor);
  } catch (...) {
    Forget(tableName);
    throw;
  }
  Forget(tableName);
}

void TVDBDiskDatabaseData::RenameTable(const std::string& tableName, const std::string& newName,
                                       int32_t sessionID) {
  TVDBTableCursor cursor;
  cursor.SessionID = sessionID;
  cursor.TableName = tableName;
  TVDBDiskTableData& table = Table(tableName);
  try {
    table.RenameTable(newName, cursor);
  } catch (...) {
    Forget(tableName);
    throw;
  }
  Forget(tableName);
}

namespace {

// The tables lock for one look at the table list, unless the caller holds it already.
class TListLookup {
 public:
  explicit TListLookup(TVDBDiskDatabaseData& data, bool held) : FData(data), FTake(!held) {
    if (FTake) FData.LockTables();
  }
  ~TListLookup() {
    if (!FTake) return;
    try {
      FData.UnlockTables();
    } catch (const EVDBException&) {
      // The lock went with a lost handle.
    }
  }
  TListLookup(const TListLookup&) = delete;
  TListLookup& operator=(const TListLookup&) = delete;

 private:
  TVDBDiskDatabaseData& FData;
  bool FTake;
};

}  // namespace

std::vector<std::string> TVDBDiskDatabaseData::TableNames() {
  // The list is read afresh under the tables lock: another process may have changed it.
  TListLookup lookup(*this, FTablesLockHeld);
  return FStructure.TableList().GetTablesList();
}

bool TVDBDiskDatabaseData::TableExists(const std::string& tableName) {
  TListLookup lookup(*this, FTablesLockHeld);
  FStructure.TableList().Load();
  return FStructure.TableList().TableExists(tableName);
}

void TVDBDiskDatabaseData::StartTransaction(int32_t sessionID) {
  FPageManager.StartTransaction(sessionID);
}

void TVDBDiskDatabaseData::Commit(int32_t sessionID, bool flushBuffers) {
  const int32_t slot = SlotOf(sessionID);
  // Readers of the edited tables finish first; writers of them wait for the commit.
  FLockManager->AddRWLocksBeforeCommit(slot);
  FPageManager.Commit(sessionID, flushBuffers);
  FLockManager->ClearTransactionLocks(slot);
}

void TVDBDiskDatabaseData::Rollback(int32_t sessionID) {
  FPageManager.Rollback(sessionID);
  FLockManager->ClearTransactionLocks(SlotOf(sessionID));
  ReloadOpenTables(sessionID);
}

void TVDBDiskDatabaseData::ReloadOpenTables(int32_t sessionID) {
  for (auto& [name, table] : FTables) {
    if (!table->IsOpen()) continue;
    table->Indexes().MarkTemporaryIndexesStale();
    table->Blobs().DropPendingPages(sessionID);
    table->LoadMostUpdated(sessionID, true);
    for (TVDBTableCursor* cursor : table->FCursors) cursor->PathTableState = -1;
  }
}

}  // namespace vdb
