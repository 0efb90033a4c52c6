// Copying the values of one record into the record being written of another table, field by
// field, as table copies, restructures and batch moves need it: which target field takes each
// source field (a field map), and the copy itself. BLOB values go through CopyBlobValue (stored
// bytes as they are when both fields store alike, else recompressed); other values are
// converted to the target field's type. A value that cannot be copied leaves the target field
// NULL and is reported, so the caller decides between logging and raising.
#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "engine/table/field_manager.h"
#include "engine/table/table_cursor.h"

namespace vdb {

// For each source field, the number of the target field that takes its value, or -1.
using TVDBFieldMap = std::vector<int>;

// Fields matched by name (case ignored).
TVDBFieldMap FieldMapByName(const TVDBBaseFieldManager& source, const TVDBBaseFieldManager& target);

// Called for a value that could not be copied: the source field's number and the error. It may
// raise to stop the copy.
using TVDBFieldCopyError = std::function<void(int sourceField, const std::exception& error)>;

// Copies the mapped values of `source`'s current record into `target`'s record buffer (a record
// being inserted: BLOB values become its pending values).
void TransferRecord(TVDBTableCursor& source, TVDBTableCursor& target, const TVDBFieldMap& map,
                    const TVDBFieldCopyError& onFieldError);

// Frees the pending BLOB values of `target`'s record buffer (a record that is not stored).
void DropPendingValues(TVDBTableCursor& target);

}  // namespace vdb
