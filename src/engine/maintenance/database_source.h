// The rebuild's source over an open database component: its tables in table-list order, each
// read through a cursor in natural order, BLOB values copied as stored bytes when the target
// field stores values alike (every block's checksum checked) and recompressed otherwise. The
// component stays open - exclusively - for as long as the source is used.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/interface/database.h"
#include "engine/maintenance/rebuild.h"

namespace vdb {

class TVDBDatabaseRebuildSource : public TVDBRebuildSource {
 public:
  // REQUIRES: `database` is open and outlives this source.
  explicit TVDBDatabaseRebuildSource(TVDBDatabase& database) : FDatabase(database) {}

  std::vector<std::string> TableNames(TVDBRebuildLog& log) override;
  std::unique_ptr<TVDBRebuildTable> OpenTable(const std::string& name,
                                              TVDBRebuildLog& log) override;
  uint64_t FileSize() override;

 private:
  TVDBDatabase& FDatabase;
};

}  // namespace vdb
