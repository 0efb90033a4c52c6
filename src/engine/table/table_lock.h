// TVDBTableLockGuard: holds a table object's (re-entrant) lock for a scope.
#pragma once

#include "engine/table/table_data.h"

namespace vdb {

class TVDBTableLockGuard {
 public:
  explicit TVDBTableLockGuard(TVDBTableData& table) : FTable(table) { FTable.Lock(); }
  ~TVDBTableLockGuard() { FTable.Unlock(); }
  TVDBTableLockGuard(const TVDBTableLockGuard&) = delete;
  TVDBTableLockGuard& operator=(const TVDBTableLockGuard&) = delete;

 private:
  TVDBTableData& FTable;
};

}  // namespace vdb
