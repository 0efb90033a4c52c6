// CheckBlobStorage: verifies the BLOB storage of one open table without writing anything - the
// BLOB page index against its shared pages (every listed page a sound BLOB page of the table
// holding values, the listed amount equal to its entries), every BLOB id of every record
// resolving to exactly one value that no other record names, every large value's page list,
// and every block of every value (header sizes, decompression, CRC). Shared-page entries that
// no record names are notes. Pages it reaches are added to `reached`.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/blob/blob_manager.h"

namespace vdb {

struct TVDBBlobCheckResult {
  std::vector<std::string> Faults;
  std::vector<std::string> Notes;
  int64_t Values = 0;
  int64_t PlainBytes = 0;
};

void CheckBlobStorage(TVDBDiskBlobManager& blobs, int32_t sessionID,
                      const TVDBDiskBlobManager::TRecordSource& records,
                      TVDBBlobCheckResult& result, std::set<int32_t>& reached);

// Reads every plain byte of the value through the block format; raises what a reader would.
// Returns the plain size.
int64_t VerifyBlobValue(TVDBByteStore& stored, const TVDBBLOBDescriptor& descriptor);

}  // namespace vdb
