/*
 * Implements the rebuild source over an open component. Each TDatabaseTable holds the open file's
 * lock for its whole life. It opens the named table through a cursor placed before the first
 * record and keeps copies of the field, index and constraint definitions. It steps records with
 * grmNext, gives the cursor's buffer as the record image and copies BLOB fields through
 * CopyBlobValue.
 */
#include "engine/maintenance/database_source.h"

#include <mutex>

#include "engine/interface/blob_value_copy.h"
#include "engine/table/database_data.h"

namespace vdb {
namespace {

class TDatabaseTable : public TVDBRebuildTable {
 public:
  TDatabaseTable(TVDBDatabase& database, const std::string& name)
      : FGuard(database.OpenFile().Lock()), FData(database.Data()) {
    FCursor.SessionID = database.SessionID();
    FCursor.TableName = name;
    FTable = &FData.OpenTable(FCursor);
    FCursor.AtBOF = true;
    FCursor.AtEOF = false;
    FFields = FTable->Fields().Fields();
    FIndexes = FTable->Indexes().Defs();
    FConstraints = FTable->Constraints().Defs();
  }
  ~TDatabaseTable() override {
    try {
      FData.CloseTable(FCursor);
    } catch (...) {
    }
  }
  TDatabaseTable(const TDatabaseTable&) = delete;
  TDatabaseTable& operator=(const TDatabaseTable&) = delete;

  const TVDBFieldDefs& FieldDefs() override { return FFields; }
  const TVDBIndexDefs& IndexDefs() override { return FIndexes; }
  const TVDBConstraintDefs& ConstraintDefs() override { return FConstraints; }
  int64_t RecordCount() override { return FTable->RecordCount(); }
  TVDBRebuildRead Next() override {
    // Exceptions from the read are not caught here and reach the rebuild.
    return FTable->GetRecordBuffer(FCursor, grmNext) == grrOK ? TVDBRebuildRead::Record
                                                              : TVDBRebuildRead::End;
  }
  // The image points into the cursor's buffer and is valid only until the next call to Next.
  const uint8_t* RecordImage() override { return FCursor.RecordBuffer.data(); }
  bool BlobIsNull(int field) override {
    return FTable->Fields().IsNull(FCursor.RecordBuffer.data(), field);
  }
  void CopyBlob(int field, TVDBTableCursor& target, int targetField) override {
    CopyBlobValue(FCursor, field, target, targetField);
  }

 private:
  // The open-file object's lock, held while the table is read.
  std::lock_guard<std::recursive_mutex> FGuard;
  TVDBDiskDatabaseData& FData;
  TVDBTableCursor FCursor;
  TVDBDiskTableData* FTable = nullptr;
  TVDBFieldDefs FFields;
  TVDBIndexDefs FIndexes;
  TVDBConstraintDefs FConstraints;
};

}  // namespace

std::vector<std::string> TVDBDatabaseRebuildSource::TableNames(TVDBRebuildLog& /*log*/) {
  std::lock_guard guard(FDatabase.OpenFile().Lock());
  // The table list is loaded under the lock before the names are taken from the data layer.
  FDatabase.OpenFile().Structure().TableList().Load();
  return FDatabase.Data().TableNames();
}

std::unique_ptr<TVDBRebuildTable> TVDBDatabaseRebuildSource::OpenTable(const std::string& name,
                                                                       TVDBRebuildLog& /*log*/) {
  return std::make_unique<TDatabaseTable>(FDatabase, name);
}

uint64_t TVDBDatabaseRebuildSource::FileSize() {
  std::lock_guard guard(FDatabase.OpenFile().Lock());
  // The rebuild checks this size against the target's free space before it writes anything.
  return static_cast<uint64_t>(FDatabase.OpenFile().PageManager().File().GetSize());
}

}  // namespace vdb
