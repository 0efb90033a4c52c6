// TVDBDatabaseStructure: the system files every database holds - the system directory at page 2,
// the connection slots file (a direct chain of page type 5, one byte per connection slot) and
// the table list - built in a new database in a fixed order and found again when a database is
// opened. Called with the database's in-process lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/chain/direct_access_file.h"
#include "engine/chain/system_directory.h"
#include "engine/chain/table_list_file.h"
#include "engine/crypto/page_crypt.h"

namespace vdb {

// Connection slots of a new database unless the creator asks otherwise.
inline constexpr int32_t kDefaultMaxConnections = 500;

class TVDBDatabaseStructure {
 public:
  explicit TVDBDatabaseStructure(TVDBDiskPageManager* PageManager);
  TVDBDatabaseStructure(const TVDBDatabaseStructure&) = delete;
  TVDBDatabaseStructure& operator=(const TVDBDatabaseStructure&) = delete;

  // Builds the system files of a database that has no pages yet and commits the schema
  // session: system directory (page 2), connection slots file of MaxConnections bytes, its
  // directory entry, the empty table list, its directory entry.
  void Create(int32_t MaxConnections);
  // Loads the directory, opens the connection slots file and opens and loads the table list.
  // MaxConnections of 0 or less takes the slots file's size.
  void Open(int32_t MaxConnections = 0);
  void Close();

  // Connection slots: the requested maximum, never more than the slots file holds.
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  TVDBSystemDirectory& Directory() { return FDirectory; }
  TVDBInternalDBDirectAccessFile& ConnectionSlots() { return FConnectionSlots; }
  TVDBTableListFile& TableList() { return FTableList; }

 private:
  TVDBDiskPageManager* FPageManager;
  TVDBSystemDirectory FDirectory;
  TVDBInternalDBDirectAccessFile FConnectionSlots;
  TVDBTableListFile FTableList;
  int32_t FMaxSessionCount = 0;
};

// Creates `FileName` (replacing any file of that name) as a new database with its system
// files, durable and closed when this returns. A create that fails - a failed sync included -
// removes the file and its journal again, so that it leaves nothing behind.
void CreateDatabaseFile(TVDBDiskPageManager& PageManager, const std::string& FileName,
                        const TVDBPassword& Password, uint16_t ExtentPageCount, uint16_t PageSize,
                        int32_t MaxConnections);

}  // namespace vdb
