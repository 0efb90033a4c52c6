#include "engine/interface/table_copier.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/base/object_guid.h"
#include "engine/interface/blob_value_copy.h"
#include "engine/table/cursor_closer.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

bool IsIntegerFieldType(TVDBBaseFieldType type) {
  return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

bool TableExists(TVDBDiskDatabaseData& data, const std::string& name) {
  const std::string upper = UpperObjectName(name);
  for (const std::string& table : data.TableNames())
    if (UpperObjectName(table) == upper) return true;
  return false;
}

const char kScratchPrefix[] = "COPY_";
// "_" and the GUID in braces.
constexpr size_t kScratchSuffixLength = 1 + 38;

}  // namespace

std::string CopyScratchName(const std::string& tableName) {
  return kScratchPrefix + tableName + "_" + NewGuidText();
}

bool IsCopyScratchName(const std::string& name) {
  const size_t prefix = sizeof(kScratchPrefix) - 1;
  if (name.size() <= prefix + kScratchSuffixLength || name.compare(0, prefix, kScratchPrefix) != 0)
    return false;
  const size_t suffixAt = name.size() - kScratchSuffixLength;
  return name[suffixAt] == '_' && IsGuidText(name.substr(suffixAt + 1));
}

TVDBTableCopier::TVDBTableCopier(TVDBCopyTarget target, TVDBCopySourceOpener openSource)
    : FTarget(target), FOpenSource(std::move(openSource)) {}

void TVDBTableCopier::SetBatchLimits(int64_t rows, size_t bytes) {
  FBatchRows = rows > 0 ? rows : 1;
  FBatchBytes = bytes > 0 ? bytes : 1;
}

int64_t TVDBTableCopier::Execute(const TVDBCopyStatement& input) {
  CheckCopyStatement(input);
  TVDBCopyFilter filter = input.Filter;
  filter.Normalize();
  TVDBDiskDatabaseData& target = *FTarget.Data;
  if (target.PageManager().InTransaction(FTarget.SessionID)) {
    throw EVDBException("Cannot perform 'ExecSQL' operation on a database in transaction",
                        errors::kCopyInTransaction);
  }
  if (TableExists(target, input.TargetTable)) {
    throw EVDBException(
        FormatText("Cannot create table. Table '%s' already exists", input.TargetTable.c_str()),
        errors::kCopyTargetExists);
  }

  const std::unique_ptr<TVDBCopySource> source =
      FOpenSource(input.SourceFileName, input.SourcePassword);
  TVDBTableCursor from;
  from.SessionID = source->SessionID();
  from.TableName = input.SourceTable;
  TVDBDiskTableData& sourceTable = source->Data().OpenTable(from);
  const TVDBCursorCloser closeSource(source->Data(), from);

  if (filter.Kind != TVDBCopyFilterKind::None) {
    const int fieldNo = sourceTable.Fields().FieldNo(filter.FieldName);
    if (fieldNo < 0) {
      throw EVDBException(FormatText("Field '%s' not found in table '%s'", filter.FieldName.c_str(),
                                     input.SourceTable.c_str()),
                          errors::kFieldNotFound);
    }
    if (!IsIntegerFieldType(sourceTable.Fields().Fields()[fieldNo].BaseFieldType)) {
      throw EVDBException(
          FormatText("Field '%s' of table '%s' does not hold integers; rows cannot be chosen by it",
                     filter.FieldName.c_str(), input.SourceTable.c_str()),
          errors::kCopyFilterNotInteger);
    }
  }

  // The target takes the source's definitions under new object ids, without indexes or
  // constraints.
  TVDBFieldDefs fields = sourceTable.Fields().Fields();
  for (int i = 0; i < fields.Count(); ++i) fields[i].ObjectID = -1;
  // The rows go into a scratch table that takes the target's name in one commit at the end, so
  // that the target is never seen half filled.
  const std::string scratch = CopyScratchName(input.TargetTable);
  TVDBTableCursor to;
  to.SessionID = FTarget.SessionID;
  to.TableName = scratch;
  target.CreateTable(to, fields);
  try {
    int64_t rows = 0;
    {
      target.OpenTable(to);
      const TVDBCursorCloser closeTarget(target, to);
      rows = CopyRows(filter, from, to);
    }
    target.RenameTable(scratch, input.TargetTable, FTarget.SessionID);
    return rows;
  } catch (...) {
    try {
      if (target.PageManager().InTransaction(FTarget.SessionID)) target.Rollback(FTarget.SessionID);
    } catch (...) {
    }
    try {
      target.DeleteTable(scratch, FTarget.SessionID);
    } catch (...) {
    }
    throw;
  }
}

int64_t TVDBTableCopier::CopyRows(const TVDBCopyFilter& filter, TVDBTableCursor& source,
                                  TVDBTableCursor& target) {
  TVDBDiskTableData& in = *source.Table;
  TVDBDiskTableData& out = *target.Table;
  const TVDBBaseFieldManager& inFields = in.Fields();
  const TVDBBaseFieldManager& outFields = out.Fields();
  // Equal definitions give equal memory images: a record is copied as a whole, then its BLOB
  // fields, whose images refer to the source file's BLOB store, are replaced.
  const size_t imageSize = static_cast<size_t>(inFields.RecordBufferSize());
  bool sameLayout = outFields.RecordBufferSize() == inFields.RecordBufferSize() &&
                    outFields.FieldCount() == inFields.FieldCount();
  std::vector<int> blobFields;
  for (int i = 0; sameLayout && i < inFields.FieldCount(); ++i) {
    const TVDBFieldDef& a = inFields.Fields()[i];
    const TVDBFieldDef& b = outFields.Fields()[i];
    sameLayout = a.BaseFieldType == b.BaseFieldType && a.MemoryOffset == b.MemoryOffset &&
                 a.MemoryDataSize == b.MemoryDataSize;
    if (a.IsBlob()) blobFields.push_back(i);
  }
  if (!sameLayout) throw std::logic_error("copy target laid out unlike its source");
  const int filterField =
      filter.Kind == TVDBCopyFilterKind::None ? -1 : inFields.FieldNo(filter.FieldName);

  TVDBDiskDatabaseData& data = *FTarget.Data;
  const int32_t session = FTarget.SessionID;
  const size_t rowBytes = static_cast<size_t>(outFields.DiskRecordBufferSize());
  int64_t rows = 0;
  int64_t batchRows = 0;
  size_t batchBytes = 0;
  data.StartTransaction(session);
  source.AtBOF = true;
  source.AtEOF = false;
  while (in.GetRecordBuffer(source, grmNext) == grrOK) {
    const uint8_t* record = source.RecordBuffer.data();
    if (filterField >= 0) {
      const bool isNull = inFields.IsNull(record, filterField);
      if (!filter.Matches(isNull,
                          isNull ? 0 : inFields.GetFieldValue(record, filterField).AsInt64()))
        continue;
    }
    out.InitRecordForInsert(target);
    std::memcpy(target.RecordBuffer.data(), record, imageSize);
    try {
      for (const int fieldNo : blobFields) {
        outFields.SetFieldValue(target.RecordBuffer.data(), fieldNo, TVDBVariant::Null());
        if (!inFields.IsNull(record, fieldNo)) CopyBlobValue(source, fieldNo, target, fieldNo);
      }
      out.InsertRecord(target);
    } catch (...) {
      // Pending values of a record that was not stored go with it.
      const TVDBTableLockGuard guard(out);
      out.Blobs().ReleaseCaches(target.RecordBuffer.data());
      throw;
    }
    ++rows;
    ++batchRows;
    batchBytes += rowBytes;
    // A batch is also committed before its changed pages outgrow half the page cache: past
    // the whole cache they would be written ahead and read back for the next records.
    if (batchRows >= FBatchRows || batchBytes >= FBatchBytes ||
        2 * data.PageManager().DirtyPageCount(session) >= data.PageManager().CacheCapacity()) {
      // Unsynced: the last commit syncs the file, and a crash before it leaves a partial copy
      // either way.
      data.Commit(session, false);
      data.StartTransaction(session);
      batchRows = 0;
      batchBytes = 0;
    }
  }
  data.Commit(session, true);
  return rows;
}

}  // namespace vdb
