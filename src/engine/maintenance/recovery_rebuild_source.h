// The rebuild's source for a repair: a damaged file read through TVDBRecoverySource behind the
// rebuild's source interface. Tables come as the recovery source finds them; a table's records
// are those whose pages can be read, in page order (their losses are logged when the table is
// opened, "Record #n corrupted and skipped." for each); a BLOB value keeps its complete blocks
// when it cannot be read whole (logged), else becomes NULL (logged) - CopyBlob never raises for
// a damaged value. A table that cannot be opened at all raises with a text naming it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maintenance/rebuild.h"
#include "engine/maintenance/recovery_source.h"

namespace vdb {

class TVDBRecoveryRebuildSource : public TVDBRebuildSource {
 public:
  // `source` must outlive this object.
  explicit TVDBRecoveryRebuildSource(TVDBRecoverySource& source) : FSource(source) {}

  std::vector<std::string> TableNames() override;
  std::unique_ptr<TVDBRebuildTable> OpenTable(const std::string& name,
                                              TVDBRebuildLog& log) override;
  uint64_t FileSize() override;

  // What finding the tables logged (a damaged table list), for the caller's log.
  const std::string& TableListLog() const { return FListLog; }

 private:
  TVDBRecoverySource& FSource;
  std::string FListLog;
};

}  // namespace vdb
