#include "engine/maintenance/table_rebuild.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "engine/maintenance/copy_records.h"
#include "engine/table/cursor_closer.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

// Progress is reported at least this often (in records).
constexpr int64_t kProgressInterval = 30;

// The definitions for a new table: object ids, index roots and constraint references are
// handed out anew by the target; temporary indexes and index constraints (made again from
// their indexes) are left out.
void PrepareDefinitions(TVDBFieldDefs& fields, TVDBIndexDefs& indexes,
                        TVDBConstraintDefs& constraints, const TVDBIndexDefs& sourceIndexes,
                        const TVDBConstraintDefs& sourceConstraints) {
  for (int i = 0; i < fields.Count(); ++i) fields[i].ObjectID = -1;
  for (int i = 0; i < sourceIndexes.Count(); ++i) {
    if (sourceIndexes[i].Temporary) continue;
    TVDBIndexDef index = sourceIndexes[i];
    index.ObjectID = -1;
    index.RootPageNo = -1;
    indexes.Add(std::make_unique<TVDBIndexDef>(std::move(index)));
  }
  for (int i = 0; i < sourceConstraints.Count(); ++i) {
    const TVDBConstraintDef& c = sourceConstraints[i];
    if (dynamic_cast<const TVDBIndexConstraintDef*>(&c)) continue;
    std::unique_ptr<TVDBConstraintDef> copy = c.Clone();
    copy->ObjectID = -1;
    copy->TableID = -1;
    if (auto* column = dynamic_cast<TVDBColumnConstraintDef*>(copy.get())) column->ColumnID = -1;
    constraints.Add(std::move(copy));
  }
}

// Records are copied as whole memory images: the target must lay its fields out like the
// source.
void CheckLayout(const TVDBFieldDefs& in, const TVDBFieldDefs& out) {
  bool same = in.Count() == out.Count();
  for (int i = 0; same && i < in.Count(); ++i) {
    same = in[i].BaseFieldType == out[i].BaseFieldType &&
           in[i].MemoryOffset == out[i].MemoryOffset &&
           in[i].MemoryDataSize == out[i].MemoryDataSize;
  }
  if (!same) throw std::logic_error("rebuilt table laid out unlike its source");
}

}  // namespace

std::string CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorText(e);
  } catch (...) {
    return "Unknown error";
  }
}

TVDBTableRebuild::TVDBTableRebuild(TVDBDiskDatabaseData& target, int32_t sessionID,
                                   const TVDBRebuildOptions& options, TVDBRebuildLog& log)
    : FTarget(target), FSessionID(sessionID), FOptions(options), FLog(log) {}

void TVDBTableRebuild::LogOrRaise(const std::string& line) {
  if (!FOptions.IgnoreErrors) throw;
  FLog.Add(line);
}

bool TVDBTableRebuild::Copy(TVDBRebuildSource& source, const std::string& name, int minProgress,
                            int maxProgress, const std::function<bool(double)>& progress) {
  FTableName = name;
  if (!progress(minProgress)) {
    FLog.Add("Terminated by User.");
    return false;
  }
  std::unique_ptr<TVDBRebuildTable> in;
  try {
    in = source.OpenTable(name, FLog);
  } catch (...) {
    LogOrRaise(
        FormatText("Table '%s' cannot be read: %s", name.c_str(), CurrentErrorText().c_str()));
    return true;
  }
  // A table the source lost (and logged) is left out.
  if (!in) return true;
  TVDBTableCursor out;
  if (!CreateTarget(*in, name, out)) return true;
  const TVDBCursorCloser closer(FTarget, out);
  StartBatch();
  const bool goOn = CopyRecords(*in, out, minProgress, maxProgress, progress);
  FTarget.Commit(FSessionID, false);
  return goOn;
}

bool TVDBTableRebuild::CreateTarget(TVDBRebuildTable& in, const std::string& name,
                                    TVDBTableCursor& out) {
  out.SessionID = FSessionID;
  out.TableName = name;
  try {
    TVDBFieldDefs fields = in.FieldDefs();
    TVDBIndexDefs indexes;
    TVDBConstraintDefs constraints;
    PrepareDefinitions(fields, indexes, constraints, in.IndexDefs(), in.ConstraintDefs());
    if (FOptions.AdjustFields) FOptions.AdjustFields(name, fields);
    FTarget.CreateTable(out, fields, indexes, constraints);
    FTarget.OpenTable(out);
    CheckLayout(in.FieldDefs(), out.Table->Fields().Fields());
  } catch (...) {
    LogOrRaise(
        FormatText("Create table '%s' error: '%s'", name.c_str(), CurrentErrorText().c_str()));
    return false;
  }
  return true;
}

bool TVDBTableRebuild::CopyRecords(TVDBRebuildTable& in, TVDBTableCursor& out, int minProgress,
                                   int maxProgress, const std::function<bool(double)>& progress) {
  const int64_t count = in.RecordCount();
  int64_t recordNo = 0;
  for (;;) {
    TVDBRebuildRead read;
    try {
      read = in.Next();
    } catch (...) {
      // The source cannot go past a record it cannot read.
      LogOrRaise("Record #" + std::to_string(recordNo + 1) + " corrupted and skipped.");
      break;
    }
    if (read == TVDBRebuildRead::End) break;
    ++recordNo;
    if (read == TVDBRebuildRead::Record) CopyRecord(in, out, recordNo);
    if (recordNo % kProgressInterval == 0 && count > 0) {
      const double percent =
          std::round(minProgress + static_cast<double>(recordNo - 1) * (maxProgress - minProgress) /
                                       static_cast<double>(count));
      if (!progress(percent)) {
        FLog.Add("Terminated by User.");
        return false;
      }
    }
  }
  return true;
}

void TVDBTableRebuild::StartBatch() {
  FTarget.StartTransaction(FSessionID);
  FBatchRecords = 0;
}

void TVDBTableRebuild::CopyRecord(TVDBRebuildTable& in, TVDBTableCursor& out, int64_t recordNo) {
  if (!StoreRecord(in, out, recordNo)) {
    // A refusal found before anything changed (a constraint) leaves the batch; one that rolled
    // the batch back is a failure of the new file itself (a write, a full disk): the rebuild
    // fails rather than report records as lost that the source still holds.
    if (!FTarget.PageManager().InTransaction(FSessionID)) std::rethrow_exception(FRefusal);
    return;
  }
  ++FBatchRecords;
  CountRecord();
}

bool TVDBTableRebuild::StoreRecord(TVDBRebuildTable& in, TVDBTableCursor& out, int64_t recordNo) {
  TVDBDiskTableData& table = *out.Table;
  const TVDBBaseFieldManager& fields = table.Fields();
  const size_t imageSize = static_cast<size_t>(fields.RecordBufferSize());
  table.InitRecordForInsert(out);
  std::memcpy(out.RecordBuffer.data(), in.RecordImage(), imageSize);
  try {
    for (int f = 0; f < fields.FieldCount(); ++f) {
      if (!fields.Fields()[f].IsBlob()) continue;
      // The image's BLOB bytes refer to the source's storage.
      fields.SetFieldValue(out.RecordBuffer.data(), f, TVDBVariant::Null());
      if (in.BlobIsNull(f)) continue;
      try {
        in.CopyBlob(f, out, f);
      } catch (...) {
        LogOrRaise(FormatText(
            "Error copying table \"%s\". Record #%lld, field '%s' was copied with Null value "
            "due to error: %s",
            FTableName.c_str(), static_cast<long long>(recordNo), fields.Fields()[f].Name.c_str(),
            CurrentErrorText().c_str()));
        fields.SetFieldValue(out.RecordBuffer.data(), f, TVDBVariant::Null());
      }
    }
    table.InsertRecord(out);
  } catch (...) {
    {
      // Pending values of a record that was not stored go with it.
      const TVDBTableLockGuard guard(table);
      table.Blobs().ReleaseCaches(out.RecordBuffer.data());
    }
    FRefusal = std::current_exception();
    LogOrRaise(FormatText(
        "Error copying table \"%s\". Record #%lld was not imported due to error: %s",
        FTableName.c_str(), static_cast<long long>(recordNo), CurrentErrorText().c_str()));
    return false;
  }
  return true;
}

void TVDBTableRebuild::CountRecord() {
  if (FBatchRecords < FOptions.BatchRecords) return;
  FTarget.Commit(FSessionID, false);
  StartBatch();
}

}  // namespace vdb
