#include "engine/maintenance/rebuild.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_structure.h"
#include "engine/file/commit_journal.h"
#include "engine/file/disk_page_manager.h"
#include "engine/maintenance/table_rebuild.h"
#include "engine/table/database_data.h"

namespace vdb {
namespace {

// The session the new file is written in.
constexpr int32_t kTargetSession = 1;

// Deletes `name` and its commit journal when they exist, then makes that durable.
void DeleteWithJournal(TVDBFileSystem& fs, const std::string& name) {
  bool deleted = false;
  const std::string journal = TVDBCommitJournal::JournalName(name);
  if (fs.FileExists(journal)) deleted |= fs.DeleteFile(journal) == 0;
  if (fs.FileExists(name)) deleted |= fs.DeleteFile(name) == 0;
  if (deleted) fs.SyncDirectory(name);
}

void CheckFreeSpace(TVDBFileSystem& fs, const std::string& target, uint64_t needed) {
  uint64_t available = 0;
  const int error = fs.GetFreeSpace(target, &available);
  // A file system that cannot tell is not refused here; a full disk still fails the writes.
  if (error == ENOTSUP) return;
  if (error != 0 || available < needed) {
    throw EVDBException(
        "There is not enough free space on drive to perform required operation with the "
        "database file.",
        errors::kNotEnoughFreeSpace);
  }
}

// Renames the complete, synced new file over the target in one step and syncs the folder;
// `beforeRename` runs once the rename is known to be allowed.
void ReplaceTarget(TVDBFileSystem& fs, const std::string& temporary, const std::string& target,
                   const std::function<void()>& beforeRename) {
  // A journal beside the target holds the last commit of the old file; the new file under
  // that name would have it applied on its next open.
  if (fs.FileExists(TVDBCommitJournal::JournalName(target))) {
    throw EVDBException(
        FormatText("Cannot replace database '%s': a commit journal lies beside it; open the "
                   "database once to complete its last commit",
                   target.c_str()),
        errors::kRebuildJournalBesideTarget);
  }
  if (beforeRename) beforeRename();
  if (const int error = fs.RenameFile(temporary, target)) {
    throw EVDBException(FormatText("Cannot rename '%s' to '%s': %s", temporary.c_str(),
                                   target.c_str(), fs.ErrorText(error).c_str()),
                        errors::kCannotRenameFile);
  }
  if (const int error = fs.SyncDirectory(target)) {
    throw EVDBException(FormatText("Cannot make the new name of '%s' durable: %s", target.c_str(),
                                   fs.ErrorText(error).c_str()),
                        errors::kCannotRenameFile);
  }
}

// Writes every table of `source` into the open new file. Returns false when the user
// cancelled.
bool CopyTables(TVDBRebuildSource& source, TVDBDiskDatabaseData& data,
                const TVDBRebuildOptions& options, TVDBRebuildLog& log) {
  const std::vector<std::string> tables = source.TableNames(log);
  const int n = static_cast<int>(tables.size());
  const auto report = [&](double percent) {
    return !options.Progress || options.Progress(percent);
  };
  for (int i = 0; i < n; ++i) {
    if (options.TableStarted) options.TableStarted(tables[static_cast<size_t>(i)]);
    TVDBTableRebuild table(data, kTargetSession, options, log);
    const bool goOn =
        table.Copy(source, tables[static_cast<size_t>(i)], i * 100 / n, (i + 1) * 100 / n, report);
    if (!goOn) return false;
  }
  source.Finish(log);
  if (report(100)) return true;
  log.Add("Terminated by User.");
  return false;
}

}  // namespace

void TVDBRebuildLog::AddLines(const std::string& text) {
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    Add(text.substr(at, end - at));
  if (at < text.size()) Add(text.substr(at));
}

std::string RebuildTemporaryName(const std::string& targetFileName) {
  return targetFileName + ".tmp";
}

bool RebuildDatabase(TVDBRebuildSource& source, const TVDBRebuildOptions& options,
                     TVDBRebuildLog& log) {
  TVDBFileSystem& fs = options.FileSystem ? *options.FileSystem : *TVDBFileSystem::Default();
  const std::string temporary = RebuildTemporaryName(options.TargetFileName);
  log.Clear();
  // Step 1: what an interrupted earlier rebuild left never was a database.
  DeleteWithJournal(fs, temporary);
  // Step 2.
  CheckFreeSpace(fs, options.TargetFileName, source.FileSize());

  bool completed = false;
  TVDBDiskPageManager pageManager(&fs);
  // The new file is this rebuild's alone: a lock refused on it, or a handle lost, is a failure
  // of the file system, not something to wait out.
  pageManager.SetLockRetry(1, 0);
  pageManager.File().SetReopenDelayMs(0);
  try {
    // Step 3.
    pageManager.CreateAndOpenDatabase(temporary, options.Password,
                                      static_cast<uint16_t>(options.PageCountInExtent),
                                      static_cast<uint16_t>(options.PageSize));
    {
      TVDBDatabaseStructure structure(&pageManager);
      structure.Create(options.MaxConnections);
      pageManager.SetJournalOff(true);
      TVDBDiskDatabaseData data(pageManager, structure);
      // Steps 4 and 5.
      completed = CopyTables(source, data, options, log);
    }
    if (completed) {
      pageManager.TruncateDatabase();
      // The one sync of the new file's pages; it raises when the disk did not take them.
      pageManager.FlushDatabase();
    }
    pageManager.CloseDatabase();
  } catch (...) {
    pageManager.CloseDatabase();
    DeleteWithJournal(fs, temporary);
    throw;
  }
  // Step 6.
  if (!completed || !(options.IgnoreErrors || log.Empty())) {
    DeleteWithJournal(fs, temporary);
    return false;
  }
  // Step 7.
  try {
    ReplaceTarget(fs, temporary, options.TargetFileName, options.BeforeReplace);
  } catch (...) {
    DeleteWithJournal(fs, temporary);
    throw;
  }
  return true;
}

}  // namespace vdb
