// CheckTables: reads every table of an open database and reports what is wrong with it - its
// metadata and change counters, its record page index against the record pages (page type,
// owner, free-space map bit, slot bitmap, RecordCount) and every index (tree integrity, one
// entry per record with the key built from that record, uniqueness). It writes nothing.
// Called with the database's in-process lock held, after CheckDatabaseStructure.
#pragma once

#include "engine/chain/database_check.h"

namespace vdb {

class TVDBDiskPageManager;

void CheckTables(TVDBDiskPageManager& pageManager, TVDBCheckReport& report);

}  // namespace vdb
