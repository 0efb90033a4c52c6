// TVDBDiskDatabaseData: the open database file as the tables see it - the page cache and the
// system files - holding one TVDBDiskTableData per table that some cursor has open (or that is
// being created, deleted or renamed). Session transactions go through it so that a rollback
// reloads every open table's counters. One thread at a time (the database's in-process lock).
//
// Connections: the object's mode is fixed when the file opens. In multi-user mode each
// connection (page-cache session) takes a slot of the file, whose number is its id in the lock
// manager; in single-user mode every connection is slot 0 and the process owns all slots (or,
// when another process has the file, the file was opened read-only and takes none). The lock
// manager takes no locks unless the file is open in multi-user mode, writable and shared.
//
// Commit of a transaction in multi-user mode: ltRW on every table edited inside it (waiting for
// readers to finish), the page cache's commit, then the transaction's table locks released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/lock/active_sessions_file.h"
#include "engine/lock/lock_manager.h"
#include "engine/table/table_data.h"
#include "engine/table/temporary_file_page_store.h"

namespace vdb {

class TVDBDiskDatabaseData {
 public:
  TVDBDiskDatabaseData(TVDBDiskPageManager& pageManager, TVDBDatabaseStructure& structure);
  ~TVDBDiskDatabaseData();

  TVDBDiskPageManager& PageManager() { return FPageManager; }
  TVDBDatabaseStructure& Structure() { return FStructure; }
  TVDBDatabaseTableLockManager& LockManager() { return *FLockManager; }
  TVDBActiveSessionsFile& ActiveSessions() { return FSessions; }
  // Whether the lock manager takes locks (multi-user, writable, shared).
  bool LocksActive() const { return FLockManager->Active(); }

  // Single-user opening: takes every slot unless another process holds one; returns whether
  // it did (false: the caller opens the file read-only). Read-only files take none.
  bool SingleUserConnect();
  // Registers a connection (page-cache session). Multi-user: takes a free slot (20094 when
  // there is none).
  void ConnectSession(int32_t sessionID);
  // Rolls back the connection's open transaction, releases its locks and its slot. Returns
  // the number of connections left; the caller closes the file after the last.
  int DisconnectSession(int32_t sessionID);
  // The connection's slot (its id in the lock manager); 0 in single-user mode.
  int32_t SlotOf(int32_t sessionID) const;
  // Locked slots of every process, this one included; a single-user owner counts all.
  int GetDBFileConnectionsCount();
  // The tables lock (up to 200 tries 20 ms apart): "Database tables are locked" (20210);
  // releasing it: "Cannot unlock database tables" (20211). A read-only file takes none.
  void LockTables();
  void UnlockTables();

  // The shared table object of this name (created on first use; not opened).
  TVDBDiskTableData& Table(const std::string& tableName);
  // Creates the table and leaves the cursor closed.
  void CreateTable(TVDBTableCursor& cursor, const TVDBFieldDefs& fields,
                   const TVDBIndexDefs& indexes = {}, const TVDBConstraintDefs& constraints = {});
  TVDBDiskTableData& OpenTable(TVDBTableCursor& cursor);
  void CloseTable(TVDBTableCursor& cursor);
  void DeleteTable(const std::string& tableName, int32_t sessionID = 1);
  void RenameTable(const std::string& tableName, const std::string& newName, int32_t sessionID = 1);
  // The table list as it is in the file now (read under the tables lock).
  std::vector<std::string> TableNames();
  bool TableExists(const std::string& tableName);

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
  TVDBActiveSessionsFile FSessions;
  std::unique_ptr<TVDBDatabaseTableLockManager> FLockManager;
  std::map<int32_t, int32_t> FSlots;  // page-cache session -> slot
  bool FTablesLockHeld = false;
  std::map<std::string, std::unique_ptr<TVDBDiskTableData>> FTables;
  std::string FTemporaryFolder = TVDBTemporaryFileIndexPageStore::DefaultFolder();
};

}  // namespace vdb
