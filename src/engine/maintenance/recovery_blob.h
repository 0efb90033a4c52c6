// One BLOB value of a record read for repair, copied into the record being written of another
// table: as stored when every block of it decompresses and checks out, else as much of it as
// its complete blocks hold (read in the block format's repair mode), else NULL.
#pragma once

#include <string>

#include "engine/table/table_cursor.h"

namespace vdb {

// Copies field `field` of `source`'s current record (a cursor in repair mode, its value not
// NULL) into field `targetField` of `target`'s record buffer. Returns "" when the value came
// over whole; otherwise the end of a log line saying what became of it:
// " was copied with Null value due to error: <error>" or " kept the <n> bytes of its readable
// blocks due to error: <error>".
std::string RecoverBlobValue(TVDBTableCursor& source, int field, TVDBTableCursor& target,
                             int targetField);

}  // namespace vdb
