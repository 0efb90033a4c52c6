#include "engine/maintenance/repair_database.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/maintenance/rebuild.h"
#include "engine/maintenance/recovery_rebuild_source.h"
#include "engine/maintenance/recovery_source.h"

namespace vdb {
namespace {

[[noreturn]] void RaiseFileError(TVDBFileSystem* fs, const std::string& what, int error) {
  throw EVDBException(what + ": " + fs->ErrorText(error), errors::kRepairWriteFailed);
}

// Writes the bytes of the open source file to `copyName`, synced.
void WriteCopy(TVDBRecoverySource& source, TVDBFileSystem* fs, const std::string& copyName) {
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

// WriteCopy; a copy that could not be completed is removed again.
void KeepCopy(TVDBRecoverySource& source, TVDBFileSystem* fs, const std::string& copyName) {
  try {
    WriteCopy(source, fs, copyName);
  } catch (...) {
    fs->DeleteFile(copyName);
    throw;
  }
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

  // The source is read without a lock that keeps others out; another program that has the file
  // open would go on writing to the replaced file. (Checked here, not held: the read-only open
  // below cannot share a file with a handle that denies others.)
  {
    std::unique_ptr<TVDBFile> probe;
    if (fs->OpenFile(request.FileName, amReadOnly, smExclusive, false, &probe) == EBUSY)
      throw EVDBException(
          "Cannot repair database '" + request.FileName + "': it is in use by another program",
          errors::kRebuildFileInUse);
  }
  TVDBRecoverySource recovery(fs, request.FileName, request.Password);
  TVDBRecoveryRebuildSource source(recovery);
  TVDBRebuildLog rebuildLog(log);
  TVDBRebuildOptions options;
  options.FileSystem = fs;
  options.TargetFileName = target;
  // The repaired file keeps the damaged one's settings.
  options.Password = recovery.Password();
  options.PageSize = recovery.PageManager().PageSize();
  options.PageCountInExtent = recovery.PageManager().GetDBHeader().PageCountInExtent;
  options.MaxConnections = recovery.MaxConnections();
  options.IgnoreErrors = true;
  options.Progress = request.Progress;
  options.BatchRecords = request.BatchRows;
  options.BeforeReplace = [&] {
    if (!inPlace || rebuildLog.Empty()) return;
    const std::string kept = DamagedCopyName(request.FileName);
    KeepCopy(recovery, fs, kept);
    rebuildLog.Add("The damaged file was kept as \"" + kept + "\".");
  };
  return RebuildDatabase(source, options, rebuildLog);
}

}  // namespace vdb
