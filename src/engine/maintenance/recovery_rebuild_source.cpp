/*
 * Adapts TVDBRecoverySource to the rebuild's source interface. Opening a table lists its readable
 * records up front through ForEachRecord, keeping each record's page item id and its running
 * number, and logs the losses of that scan. Next then reads the listed records again one at a
 * time, and a record that fails this second read is logged by its number and skipped. BLOB values
 * go through RecoverBlobValue, which returns a loss text instead of raising, and the text becomes
 * a log line. Finish logs the in-use pages that no table accounted for and that cannot be read.
 */
#include "engine/maintenance/recovery_rebuild_source.h"

#include <utility>

#include "engine/base/exception.h"
#include "engine/maintenance/recovery_blob.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

class TRecoveredTable : public TVDBRebuildTable {
 public:
  TRecoveredTable(TVDBRecoverySource& source, TVDBRebuildLog& log) : FSource(source), FLog(log) {}

  // False when the table is lost (logged).
  bool Open(const std::string& name) {
    FCursor.TableName = name;
    std::string text;
    // FOpen tells the destructor whether to close the table; on failure the recovery source has
    // already put the loss line in text.
    FOpen = FSource.OpenTable(FCursor, text);
    if (!FOpen) {
      FLog.AddLines(text);
      return false;
    }
    const TVDBRecoveredSchema schema = FSource.Schema(FCursor);
    FFields = schema.Fields;
    FIndexes = schema.Indexes;
    FConstraints = schema.ColumnConstraints;
    // The readable records are listed first; what was lost on the way is logged now.
    FSource.ForEachRecord(
        FCursor,
        [&](int64_t recNo) {
          // recNo comes from ForEachRecord, which also counts the records it skipped, so the
          // numbers in later log lines match those of the scan.
          FRecords.emplace_back(FCursor.CurrentRecordID, recNo);
          return true;
        },
        text);
    FLog.AddLines(text);
    return true;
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
    // FNext advances before the read, so a record that fails is not tried again.
    if (Read(FNext++)) return TVDBRebuildRead::Record;
    // Read sets FCurrent even when it fails, so the number logged is that of the record just
    // tried.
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
  // Reads listed record `index` into the cursor; false when it cannot be read.
  bool Read(size_t index) {
    FCurrent = FRecords[index];
    FCursor.CurrentRecordID = FCurrent.first;
    TVDBDiskTableData& table = *FCursor.Table;
    try {
      // The table lock is held only for the single GetRecord call.
      const TVDBTableLockGuard guard(table);
      // A false answer from GetRecord is reported as Skipped, the same as a read that raises.
      return table.Records().GetRecord(FCursor.SessionID, FCurrent.first,
                                       FCursor.RecordBuffer.data());
    } catch (const EVDBException&) {
      return false;
    }
  }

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

std::vector<std::string> TVDBRecoveryRebuildSource::TableNames(TVDBRebuildLog& log) {
  std::string text;
  std::vector<std::string> names = FSource.TableNames(text);
  log.AddLines(text);
  return names;
}

std::unique_ptr<TVDBRebuildTable> TVDBRecoveryRebuildSource::OpenTable(const std::string& name,
                                                                       TVDBRebuildLog& log) {
  auto table = std::make_unique<TRecoveredTable>(FSource, log);
  // The lost table is destroyed here; its FOpen is false, so its destructor closes nothing.
  if (!table->Open(name)) return nullptr;
  return table;
}

void TVDBRecoveryRebuildSource::Finish(TVDBRebuildLog& log) {
  std::string text;
  FSource.ReportUnreadablePages(text);
  log.AddLines(text);
}

uint64_t TVDBRecoveryRebuildSource::FileSize() {
  const int64_t size = FSource.PageManager().File().GetSize();
  // A negative file size is reported as 0.
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace vdb
