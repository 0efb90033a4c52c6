// TVDBDiskDatabaseData: the open database file as the tables see it - the page cache and the
// system files - holding one TVDBDiskTableData per table that some cursor has open (or that is
// being created, deleted or renamed). Session transactions go through it so that a rollback
// reloads every open table's counters. One thread at a time (the database's in-process lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/table_data.h"
#include "engine/table/temporary_file_page_store.h"

namespace vdb {

class TVDBDiskDatabaseData {
 public:
  TVDBDiskDatabaseData(TVDBDiskPageManager& pageManager, TVDBDatabaseStructure& structure);
  ~TVDBDiskDatabaseData();

  TVDBDiskPageManager& PageManager() { return FPageManager; }
  TVDBDatabaseStructure& Structure() { return FStructure; }

  // The shared table object of this name (created on first use; not opened).
  TVDBDiskTableData& Table(const std::string& tableName);
  // Creates the table and leaves the cursor closed.
  void CreateTable(TVDBTableCursor& cursor, const TVDBFieldDefs& fields,
                   const TVDBIndexDefs& indexes = {}, const TVDBConstraintDefs& constraints = {});
  TVDBDiskTableData& OpenTable(TVDBTableCursor& cursor);
  void CloseTable(TVDBTableCursor& cursor);
  void DeleteTable(const std::string& tableName, int32_t sessionID = 1);
  void RenameTable(const std::string& tableName, const std::string& newName, int32_t sessionID = 1);
  std::vector<std::string> TableNames();

  void StartTransaction(int32_t sessionID);
  void Commit(int32_t sessionID, bool flushBuffers = true);
  // Discards the session's changes, ends its transaction and reloads every open table's
  // counters.
  void Rollback(int32_t sessionID);
  // Where temporary indexes of cursors with temporary files on keep their pages ($TMPDIR or
  // /tmp unless set).
  const std::string& TemporaryFolder() const { return FTemporaryFolder; }
  void SetTemporaryFolder(std::string folder) { FTemporaryFolder = std::move(folder); }

  // Reloads every open table's counters and marks its temporary indexes stale.
  void ReloadOpenTables(int32_t sessionID);

 private:
  friend class TVDBDiskTableData;
  void Forget(const std::string& tableName);

  TVDBDiskPageManager& FPageManager;
  TVDBDatabaseStructure& FStructure;
  std::map<std::string, std::unique_ptr<TVDBDiskTableData>> FTables;
  std::string FTemporaryFolder = TVDBTemporaryFileIndexPageStore::DefaultFolder();
};

}  // namespace vdb
