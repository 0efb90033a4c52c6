#include "engine/table/database_data.h"

namespace vdb {

TVDBDiskDatabaseData::TVDBDiskDatabaseData(TVDBDiskPageManager& pageManager,
                                           TVDBDatabaseStructure& structure)
    : FPageManager(pageManager), FStructure(structure) {}

TVDBDiskDatabaseData::~TVDBDiskDatabaseData() = default;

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

std::vector<std::string> TVDBDiskDatabaseData::TableNames() {
  return FStructure.TableList().GetTablesList();
}

void TVDBDiskDatabaseData::StartTransaction(int32_t sessionID) {
  FPageManager.StartTransaction(sessionID);
}

void TVDBDiskDatabaseData::Commit(int32_t sessionID, bool flushBuffers) {
  FPageManager.Commit(sessionID, flushBuffers);
}

void TVDBDiskDatabaseData::Rollback(int32_t sessionID) {
  FPageManager.Rollback(sessionID);
  ReloadOpenTables(sessionID);
}

void TVDBDiskDatabaseData::ReloadOpenTables(int32_t sessionID) {
  for (auto& [name, table] : FTables) {
    if (!table->IsOpen()) continue;
    table->Indexes().MarkTemporaryIndexesStale();
    table->Blobs().DropPendingPages(sessionID);
    table->LoadMostUpdated(sessionID);
    for (TVDBTableCursor* cursor : table->FCursors) cursor->PathTableState = -1;
  }
}

}  // namespace vdb
