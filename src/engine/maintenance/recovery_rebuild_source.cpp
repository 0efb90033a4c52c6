#include "engine/maintenance/recovery_rebuild_source.h"

#include <utility>

#include "engine/base/exception.h"
#include "engine/maintenance/recovery_blob.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

// Adds each CR LF ended line of `text` to the log.
void AddLines(TVDBRebuildLog& log, const std::string& text) {
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    log.Add(text.substr(at, end - at));
  if (at < text.size()) log.Add(text.substr(at));
}

class TRecoveredTable : public TVDBRebuildTable {
 public:
  TRecoveredTable(TVDBRecoverySource& source, const std::string& name, TVDBRebuildLog& log)
      : FSource(source), FLog(log) {
    FCursor.TableName = name;
    std::string text;
    if (!FSource.OpenTable(FCursor, text)) throw EVDBException(text.substr(0, text.find('\r')), 0);
    FOpen = true;
    const TVDBRecoveredSchema schema = FSource.Schema(FCursor);
    FFields = schema.Fields;
    FIndexes = schema.Indexes;
    FConstraints = schema.ColumnConstraints;
    // The readable records are listed first; what was lost on the way is logged now.
    FSource.ForEachRecord(
        FCursor,
        [&](int64_t recNo) {
          FRecords.emplace_back(FCursor.CurrentRecordID, recNo);
          return true;
        },
        text);
    AddLines(FLog, text);
  }
  ~TRecoveredTable() override {
    if (FOpen) FSource.CloseTable(FCursor);
  }

  const TVDBFieldDefs& FieldDefs() override { return FFields; }
  const TVDBIndexDefs& IndexDefs() override { return FIndexes; }
  const TVDBConstraintDefs& ConstraintDefs() override { return FConstraints; }
  int64_t RecordCount() override { return static_cast<int64_t>(FRecords.size()); }

  TVDBRebuildRead Next() override {
    if (FNext >= FRecords.size()) return TVDBRebuildRead::End;
    FCurrent = FRecords[FNext++];
    FCursor.CurrentRecordID = FCurrent.first;
    TVDBDiskTableData& table = *FCursor.Table;
    try {
      const TVDBTableLockGuard guard(table);
      if (table.Records().GetRecord(FCursor.SessionID, FCurrent.first, FCursor.RecordBuffer.data()))
        return TVDBRebuildRead::Record;
    } catch (const EVDBException&) {
    }
    FLog.Add("Record #" + std::to_string(FCurrent.second) + " corrupted and skipped.");
    return TVDBRebuildRead::Skipped;
  }

  const uint8_t* RecordImage() override { return FCursor.RecordBuffer.data(); }
  bool BlobIsNull(int field) override {
    return FCursor.Table->Fields().IsNull(FCursor.RecordBuffer.data(), field);
  }
  void CopyBlob(int field, TVDBTableCursor& target, int targetField) override {
    const std::string loss = RecoverBlobValue(FCursor, field, target, targetField);
    if (!loss.empty())
      FLog.Add("Error copying table \"" + FCursor.TableName + "\". Record #" +
               std::to_string(FCurrent.second) + ", field '" +
               FCursor.Table->Fields().Fields()[field].Name + "'" + loss);
  }

 private:
  TVDBRecoverySource& FSource;
  TVDBRebuildLog& FLog;
  TVDBTableCursor FCursor;
  bool FOpen = false;
  TVDBFieldDefs FFields;
  TVDBIndexDefs FIndexes;
  TVDBConstraintDefs FConstraints;
  std::vector<std::pair<TVDBPageItemID, int64_t>> FRecords;
  size_t FNext = 0;
  std::pair<TVDBPageItemID, int64_t> FCurrent;
};

}  // namespace

std::vector<std::string> TVDBRecoveryRebuildSource::TableNames() {
  FListLog.clear();
  return FSource.TableNames(FListLog);
}

std::unique_ptr<TVDBRebuildTable> TVDBRecoveryRebuildSource::OpenTable(const std::string& name,
                                                                       TVDBRebuildLog& log) {
  return std::make_unique<TRecoveredTable>(FSource, name, log);
}

uint64_t TVDBRecoveryRebuildSource::FileSize() {
  const int64_t size = FSource.PageManager().File().GetSize();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace vdb
