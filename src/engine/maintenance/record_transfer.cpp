/*
 * Builds a name-based field map and copies one record's values, field by field, into a target
 * cursor's record buffer. Each mapped target field is set to NULL before it is filled, so a NULL
 * source value, a BLOB/non-BLOB mismatch or a failed copy all leave NULL behind. A field's error
 * goes to the caller's callback, or is raised again when no callback is given. DropPendingValues
 * frees the pending BLOB caches of a buffer whose record will not be stored.
 */
#include "engine/maintenance/record_transfer.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/interface/blob_value_copy.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {

TVDBFieldMap FieldMapByName(const TVDBBaseFieldManager& source,
                            const TVDBBaseFieldManager& target) {
  TVDBFieldMap map(static_cast<size_t>(source.FieldCount()), -1);
  // Every entry is overwritten with target.FieldNo, so the -1 fill only shapes the vector.
  for (int i = 0; i < source.FieldCount(); ++i) map[i] = target.FieldNo(source.Fields()[i].Name);
  return map;
}

void TransferRecord(TVDBTableCursor& source, TVDBTableCursor& target, const TVDBFieldMap& map,
                    const TVDBFieldCopyError& onFieldError) {
  const TVDBBaseFieldManager& in = source.Table->Fields();
  const TVDBBaseFieldManager& out = target.Table->Fields();
  const uint8_t* record = source.RecordBuffer.data();
  for (int i = 0; i < in.FieldCount(); ++i) {
    const int j = map[static_cast<size_t>(i)];
    if (j < 0) continue;
    const bool sourceBlob = in.Fields()[i].IsBlob();
    const bool targetBlob = out.Fields()[j].IsBlob();
    try {
      // Cleared first so that each early exit below, the NULL continue and every throw, finds the
      // field already NULL.
      out.SetFieldValue(target.RecordBuffer.data(), j, TVDBVariant::Null());
      if (in.IsNull(record, i)) continue;
      if (sourceBlob && targetBlob) {
        CopyBlobValue(source, i, target, j);
      } else if (sourceBlob || targetBlob) {
        throw EVDBException(
            FormatText("Field '%s' cannot take a value of field '%s': one stores BLOB values and "
                       "the other does not",
                       out.Fields()[j].Name.c_str(), in.Fields()[i].Name.c_str()),
            errors::kInvalidFieldValue);
      } else {
        out.SetFieldValue(target.RecordBuffer.data(), j, in.GetFieldValue(record, i));
      }
    } catch (const std::exception& e) {
      // Reset after a failure so whatever the failed conversion or BLOB copy wrote is not kept.
      out.SetFieldValue(target.RecordBuffer.data(), j, TVDBVariant::Null());
      // With no callback the error propagates and the fields after this one are not copied.
      if (!onFieldError) throw;
      onFieldError(i, e);
    }
  }
}

void DropPendingValues(TVDBTableCursor& target) {
  TVDBDiskTableData& table = *target.Table;
  // Nothing is released for a table without BLOB fields or for a buffer that was never sized.
  if (!table.Blobs().HasBlobFields() || target.RecordBuffer.empty()) return;
  const TVDBTableLockGuard guard(table);
  table.Blobs().ReleaseCaches(target.RecordBuffer.data());
}

}  // namespace vdb
