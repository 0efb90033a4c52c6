// The rebuild's source for a repair: a damaged file read through TVDBRecoverySource behind the
// rebuild's source interface. Tables come as the recovery source finds them (a damaged table
// list is logged); a table's records are those whose pages can be read, in page order (their
// losses are logged when the table is opened, "Record #n corrupted and skipped." for each) and
// can be read again; a BLOB value keeps its complete blocks when it cannot be read whole
// (logged), else becomes NULL (logged) - CopyBlob never raises for a damaged value. A table whose
// metadata cannot be read is logged as lost (OpenTable answers nullptr). At the end the used
// pages nobody accounted for that cannot be read are logged.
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

  std::vector<std::string> TableNames(TVDBRebuildLog& log) override;
  std::unique_ptr<TVDBRebuildTable> OpenTable(const std::string& name,
                                              TVDBRebuildLog& log) override;
  void Finish(TVDBRebuildLog& log) override;
  uint64_t FileSize() override;

 private:
  TVDBRecoverySource& FSource;
};

}  // namespace vdb
