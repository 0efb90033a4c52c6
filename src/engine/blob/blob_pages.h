// TVDBBlobPages: the BLOB pages (type 11) of one table, reached through the page cache in a
// session. Every page read is checked: in the file, of type 11 and owned by the table; a page
// that fails raises a damage error naming the table and the page, so that a damaged value never
// turns into a crash or a read of a foreign page. Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cache/page_manager.h"

namespace vdb {

class TVDBDiskPageManager;

class TVDBBlobPages {
 public:
  TVDBBlobPages(TVDBDiskPageManager& pageManager, int32_t tableID, std::string tableName);

  int PageDataSize() const { return FPageDataSize; }
  int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& name) { FTableName = name; }
  TVDBDiskPageManager& PageManager() { return FPageManager; }

  // The page, checked; raises kDamagedBlobStorage naming the page when it is not a BLOB page
  // of this table.
  TVDBPageRef Get(int32_t sessionID, int32_t pageNo);
  // A new BLOB page of this table, in use and dirty.
  TVDBPageRef Add(int32_t sessionID);
  // Frees the page at the session's commit.
  void Remove(int32_t sessionID, int32_t pageNo);
  // Whether the page number lies inside the file and the free-space map marks it used.
  bool InFile(int32_t pageNo);
  bool IsUsed(int32_t pageNo);

  [[noreturn]] void RaiseDamaged(int32_t pageNo, const std::string& why) const;

 private:
  TVDBDiskPageManager& FPageManager;
  int32_t FTableID;
  std::string FTableName;
  int FPageDataSize;
};

}  // namespace vdb
