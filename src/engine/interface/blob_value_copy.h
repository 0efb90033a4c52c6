// Copying one BLOB value from a record of one table into the record being written of another
// table (of the same or another database file), as the copy statement and compaction need it.
//
// When both fields store values alike (algorithm, mode and block size agree) the stored bytes
// are copied as they are, without compressing again: the source value's block headers are
// walked and every block's checksum is checked first (each block decompressed once, its plain
// bytes dropped), so a damaged value raises instead of being carried over. Otherwise the
// value is decompressed block by block and compressed again with the target field's settings.
// Either way the value is never whole in memory, and it becomes the target record's pending
// value (stored when that record is posted).
#pragma once

#include <cstdint>

#include "engine/compress/blob_block.h"
#include "engine/table/table_cursor.h"

namespace vdb {

// Whether values stored with `a` can be taken as they are by a field with settings `b`.
bool BlobSettingsAgree(const TVDBBLOBDescriptor& a, const TVDBBLOBDescriptor& b);

// Copies field `sourceField` of `source`'s current record into field `targetField` of
// `target`'s record buffer. A NULL source value leaves the target field as it is. Returns
// true when the stored bytes were copied as they are, false when the value was recompressed
// or NULL. Takes each table's lock.
bool CopyBlobValue(TVDBTableCursor& source, int sourceField, TVDBTableCursor& target,
                   int targetField);

}  // namespace vdb
