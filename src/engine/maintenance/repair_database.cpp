#include "engine/maintenance/repair_database.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_structure.h"
#include "engine/file/commit_journal.h"
#include "engine/maintenance/recovery_blob.h"
#include "engine/maintenance/recovery_source.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr int kProgressEvery = 30;

void RemoveFile(TVDBFileSystem* fs, const std::string& name) {
  if (fs->FileExists(name)) fs->DeleteFile(name);
}

[[noreturn]] void RaiseFileError(TVDBFileSystem* fs, const std::string& what, int error) {
  throw EVDBException(what + ": " + fs->ErrorText(error), errors::kRepairWriteFailed);
}

// Writes the bytes of the open source file to `copyName`, synced.
void KeepCopy(TVDBRecoverySource& source, TVDBFileSystem* fs, const std::string& copyName) {
  TVDBDatabaseFile& from = source.PageManager().File();
  std::unique_ptr<TVDBFile> to;
  int rc = fs->OpenFile(copyName, amReadWrite, smExclusive, true, &to);
  if (rc == 0) rc = to->Truncate(0);
  if (rc != 0) RaiseFileError(fs, "Cannot write " + copyName, rc);
  const int64_t size = from.GetSize();
  std::vector<uint8_t> buffer(1 << 20);
  for (int64_t at = 0; at < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - at, buffer.size()));
    if (!from.ReadBuffer(buffer.data(), at, n))
      throw EVDBException("Cannot read the damaged file to keep a copy of it",
                          errors::kRepairReadFailed);
    rc = to->WriteAt(static_cast<uint64_t>(at), buffer.data(), static_cast<size_t>(n));
    if (rc != 0) RaiseFileError(fs, "Cannot write " + copyName, rc);
    at += n;
  }
  rc = to->Sync();
  if (rc == 0) rc = fs->SyncDirectory(copyName);
  if (rc != 0) RaiseFileError(fs, "Cannot write " + copyName, rc);
}

// The new file while it is written.
struct TTarget {
  explicit TTarget(TVDBFileSystem* fs) : Pm(fs) {}
  ~TTarget() {
    Data.reset();
    Structure.reset();
    try {
      if (Pm.GetIsOpened()) Pm.CloseDatabase();
    } catch (...) {
    }
  }
  TVDBDiskPageManager Pm;
  std::unique_ptr<TVDBDatabaseStructure> Structure;
  std::unique_ptr<TVDBDiskDatabaseData> Data;
};

class TRepairCopier {
 public:
  TRepairCopier(const TVDBRepairRequest& request, TVDBRecoverySource& source, TTarget& target,
                std::string& log)
      : FRequest(request), FSource(source), FTarget(target), FLog(log) {}

  // False when cancelled.
  bool CopyTables();

 private:
  bool CopyTable(const std::string& name, double from, double to);
  // Inserts the pending records; a record that cannot be posted is logged and left out.
  void InsertBatch(TVDBTableCursor& in, TVDBTableCursor& out);
  // Fills the target record from the source cursor's record; BLOB values that cannot be read
  // keep their complete blocks, or become NULL.
  void FillRecord(TVDBTableCursor& in, TVDBTableCursor& out, int64_t recNo, std::string& log);
  void CopyBlob(TVDBTableCursor& in, TVDBTableCursor& out, int field, int64_t recNo,
                std::string& log);
  bool Report(double percent) { return !FRequest.Progress || FRequest.Progress(percent); }

  struct TPending {
    TVDBPageItemID Id;
    int64_t RecNo = 0;
  };

  const TVDBRepairRequest& FRequest;
  TVDBRecoverySource& FSource;
  TTarget& FTarget;
  std::string& FLog;
  std::vector<TPending> FBatch;
};

bool TRepairCopier::CopyTables() {
  const std::vector<std::string> names = FSource.TableNames(FLog);
  const auto n = static_cast<int>(names.size());
  for (int i = 0; i < n; ++i) {
    if (!CopyTable(names[i], i * 100 / n, (i + 1) * 100 / n)) return false;
  }
  FSource.ReportUnreadablePages(FLog);
  return Report(100);
}

bool TRepairCopier::CopyTable(const std::string& name, double from, double to) {
  if (!Report(from)) return false;
  TVDBTableCursor in;
  in.TableName = name;
  if (!FSource.OpenTable(in, FLog)) return true;
  struct TCloser {
    TVDBRecoverySource& Source;
    TVDBTableCursor& Cursor;
    ~TCloser() { Source.CloseTable(Cursor); }
  } closeIn{FSource, in};

  TVDBDiskDatabaseData& data = *FTarget.Data;
  const TVDBRecoveredSchema schema = FSource.Schema(in);
  TVDBTableCursor out;
  out.TableName = name;
  out.Exclusive = true;
  try {
    data.CreateTable(out, schema.Fields, schema.Indexes, schema.ColumnConstraints);
  } catch (const EVDBException& e) {
    FLog += "Create table '" + name + "' error: '" + e.Text() + "'" + kCrLf;
    return true;
  }
  data.OpenTable(out);
  struct TTargetCloser {
    TVDBDiskDatabaseData& Data;
    TVDBTableCursor& Cursor;
    ~TTargetCloser() {
      try {
        Data.CloseTable(Cursor);
      } catch (...) {
      }
    }
  } closeOut{data, out};

  const int64_t total = FSource.FoundRecordCount(in);
  int64_t done = 0;
  bool go = true;
  FBatch.clear();
  FSource.ForEachRecord(
      in,
      [&](int64_t recNo) {
        FBatch.push_back({in.CurrentRecordID, recNo});
        if (static_cast<int64_t>(FBatch.size()) >= FRequest.BatchRows) InsertBatch(in, out);
        if (++done % kProgressEvery == 0 && total > 0)
          go = Report(from + (to - from) * static_cast<double>(done - 1) / total);
        return go;
      },
      FLog);
  if (!go) return false;
  InsertBatch(in, out);
  return true;
}

void TRepairCopier::InsertBatch(TVDBTableCursor& in, TVDBTableCursor& out) {
  if (FBatch.empty()) return;
  TVDBDiskDatabaseData& data = *FTarget.Data;
  const int32_t session = out.SessionID;
  TVDBDiskTableData& source = *in.Table;
  TVDBDiskTableData& target = *out.Table;
  // A post that fails after it changed pages ends the transaction and so drops the batch: the
  // batch is then written again without that record (each failure leaves one out, so this ends).
  for (;;) {
    std::string batchLog;
    bool replay = false;
    data.StartTransaction(session);
    for (size_t i = 0; i < FBatch.size(); ++i) {
      in.CurrentRecordID = FBatch[i].Id;
      {
        const TVDBTableLockGuard guard(source);
        source.Records().GetRecord(in.SessionID, in.CurrentRecordID, in.RecordBuffer.data());
      }
      FillRecord(in, out, FBatch[i].RecNo, batchLog);
      try {
        target.InsertRecord(out);
      } catch (const EVDBException& e) {
        {
          const TVDBTableLockGuard guard(target);
          target.Blobs().ReleaseCaches(out.RecordBuffer.data());
        }
        FLog += "Error copying table \"" + target.TableName() + "\". Record #" +
                std::to_string(FBatch[i].RecNo) + " was not imported due to error: " + e.Text() +
                kCrLf;
        if (!FTarget.Pm.InTransaction(session)) {
          FBatch.erase(FBatch.begin() + static_cast<std::ptrdiff_t>(i));
          replay = true;
          break;
        }
      }
    }
    if (replay) continue;
    data.Commit(session, false);
    FLog += batchLog;
    FBatch.clear();
    return;
  }
}

void TRepairCopier::FillRecord(TVDBTableCursor& in, TVDBTableCursor& out, int64_t recNo,
                               std::string& log) {
  TVDBDiskTableData& source = *in.Table;
  TVDBDiskTableData& target = *out.Table;
  const TVDBBaseFieldManager& fields = source.Fields();
  target.InitRecordForInsert(out);
  std::memcpy(out.RecordBuffer.data(), in.RecordBuffer.data(),
              static_cast<size_t>(fields.RecordBufferSize()));
  for (int f = 0; f < fields.FieldCount(); ++f) {
    if (!fields.Fields()[f].IsBlob()) continue;
    // The image refers to the source file's BLOB store; the value is copied in its place.
    target.Fields().SetFieldValue(out.RecordBuffer.data(), f, TVDBVariant::Null());
    if (!fields.IsNull(in.RecordBuffer.data(), f)) CopyBlob(in, out, f, recNo, log);
  }
}

void TRepairCopier::CopyBlob(TVDBTableCursor& in, TVDBTableCursor& out, int field, int64_t recNo,
                             std::string& log) {
  const std::string loss = RecoverBlobValue(in, field, out, field);
  if (!loss.empty())
    log += "Error copying table \"" + in.Table->TableName() + "\". Record #" +
           std::to_string(recNo) + ", field '" + in.Table->Fields().Fields()[field].Name + "'" +
           loss + kCrLf;
}

}  // namespace

bool RepairDatabaseFile(const TVDBRepairRequest& request, std::string& log) {
  TVDBFileSystem* fs = request.FileSystem;
  const std::string target =
      request.TargetFileName.empty() ? request.FileName : request.TargetFileName;
  bool inPlace = target == request.FileName;
  TVDBFileIdentity a, b;
  if (!inPlace && fs->GetFileIdentity(request.FileName, &a) == 0 &&
      fs->GetFileIdentity(target, &b) == 0)
    inPlace = a == b;
  const std::string temp = target + ".tmp";

  TVDBRecoverySource source(fs, request.FileName, request.Password);
  // A stale copy from an interrupted repair or compaction, and its journal.
  RemoveFile(fs, TVDBCommitJournal::JournalName(temp));
  RemoveFile(fs, temp);

  bool completed = false;
  try {
    {
      TTarget out(fs);
      // Nobody else can hold the new file's locks: a failing lock call fails at once instead of
      // waiting for a competitor.
      out.Pm.File().SetReopenDelayMs(0);
      out.Pm.SetLockRetry(1, 0);
      const TVDBDBHeader header = source.PageManager().GetDBHeader();
      CreateDatabaseFile(out.Pm, temp, source.Password(), header.PageCountInExtent,
                         static_cast<uint16_t>(source.PageManager().PageSize()),
                         source.MaxConnections());
      bool readOnly = false;
      bool repairNeeded = false;
      bool multiUser = false;
      out.Pm.OpenDatabase(temp, source.Password(), readOnly, repairNeeded, true, multiUser);
      out.Structure = std::make_unique<TVDBDatabaseStructure>(&out.Pm);
      out.Structure->Open();
      out.Data = std::make_unique<TVDBDiskDatabaseData>(out.Pm, *out.Structure);
      TRepairCopier copier(request, source, out, log);
      completed = copier.CopyTables();
      if (completed) {
        out.Data.reset();
        out.Structure.reset();
        out.Pm.TruncateDatabase();
        out.Pm.FlushDatabase();
        out.Pm.CloseDatabase();
      }
    }
    if (!completed) {
      log += std::string("Terminated by User.") + kCrLf;
      RemoveFile(fs, TVDBCommitJournal::JournalName(temp));
      RemoveFile(fs, temp);
      return false;
    }
    RemoveFile(fs, TVDBCommitJournal::JournalName(temp));
    if (inPlace && source.PageManager().InspectJournal() == TVDBJournalStatus::Hot)
      throw EVDBException("A commit journal beside " + request.FileName +
                              " must be rolled back first: open the file once, then repair it",
                          errors::kRebuildJournalBesideTarget);
    if (inPlace && !log.empty()) {
      const std::string kept = DamagedCopyName(request.FileName);
      KeepCopy(source, fs, kept);
      log += "The damaged file was kept as \"" + kept + "\"." + kCrLf;
    }
    int rc = fs->RenameFile(temp, target);
    if (rc != 0) RaiseFileError(fs, "Cannot rename " + temp + " to " + target, rc);
    rc = fs->SyncDirectory(target);
    if (rc != 0) RaiseFileError(fs, "Cannot sync the folder of " + target, rc);
  } catch (...) {
    try {
      RemoveFile(fs, TVDBCommitJournal::JournalName(temp));
      RemoveFile(fs, temp);
    } catch (...) {
    }
    throw;
  }
  return true;
}

}  // namespace vdb
