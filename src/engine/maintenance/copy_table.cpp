// TVDBTable::CopyTable: the table and its records copied into a table of the same or another
// database file.
//
//   1. The source table is opened (an open one keeps its position, restored at the end).
//   2. The destination database is connected as a component "TempDb" + GUID in the source's
//      session (with ignoreErrors a failed connection only skips the copy). A copy onto the
//      table itself fails with 30447.
//   3. Every field definition has a field object (20297).
//   4. The destination table is created with the source's field definitions and, when asked,
//      its index definitions, under a scratch name (CopyScratchName); an existing table of the
//      new name is replaced only when overwriting is asked. Failures raise or log 30450
//      "Create table '%s.%s' error: '%s'".
//   5. The records are copied in natural order (copy_records.h), with the three log lines for
//      a value, a record that was refused and a record that could not be read.
//   6. Progress minProgress..maxProgress at most 30 records apart through OnCopyProgress; a
//      handler that clears continueWork stops the copy with "Terminated by User.".
//   7. The filled table takes the new name: a table it replaces is renamed aside
//      (RestructureAsideName) first and deleted last.
// A raised error after the destination table was created deletes it again, so that a failed
// copy leaves the destination file as it was. A crash leaves under the new name the former
// table or the complete copy, never a part: the next open deletes a scratch table and puts an
// aside table back in place of what stands under its name.
#include <mutex>

#include "engine/base/native_errors.h"
#include "engine/base/object_guid.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/interface/table_copier.h"
#include "engine/maintenance/copy_records.h"
#include "engine/maintenance/restructure_names.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

const char kCrLf[] = "\r\n";

// Locks one or two open files for a scope (the same file once).
class TTwoFileLock {
 public:
  TTwoFileLock(std::recursive_mutex& a, std::recursive_mutex& b)
      : FA(a), FB(&a == &b ? nullptr : &b) {
    if (FB)
      std::lock(FA, *FB);
    else
      FA.lock();
  }
  ~TTwoFileLock() {
    FA.unlock();
    if (FB) FB->unlock();
  }
  TTwoFileLock(const TTwoFileLock&) = delete;
  TTwoFileLock& operator=(const TTwoFileLock&) = delete;

 private:
  std::recursive_mutex& FA;
  std::recursive_mutex* FB;
};

}  // namespace

bool TVDBTable::CopyTable(const std::string& newTableName, std::string& log, int maxProgress,
                          int minProgress, bool copyIndexes, bool overwriteExistingTable,
                          bool ignoreErrors, const std::string& destDatabasePassword,
                          const std::string& destDatabaseFileName, bool& continueWork) {
  // 1. The source, its position remembered.
  const bool wasActive = Active();
  bool hadRecord = false;
  TVDBBookmark bookmark;
  if (wasActive) {
    CheckBrowse();
    hadRecord = OnRecord();
    if (hadRecord) bookmark = GetBookmark();
  } else {
    Open();
  }
  struct TRestore {
    TVDBTable& Table;
    bool WasActive;
    bool HadRecord;
    TVDBBookmark Bookmark;
    ~TRestore() {
      try {
        if (!WasActive) {
          Table.Close();
        } else if (Table.Active() && HadRecord && Table.BookmarkValid(Bookmark)) {
          Table.GotoBookmark(Bookmark);
        }
      } catch (...) {
      }
    }
  } restore{*this, wasActive, hadRecord, bookmark};
  TVDBDatabase& source = *FDatabase;

  // 2. The destination database.
  const bool sameFile = destDatabaseFileName.empty();
  TVDBDatabase dest;
  dest.SetSessionName(source.SessionName());
  dest.SetDatabaseName("TempDb" + NewGuidText());
  dest.SetFileSystem(source.FileSystem());
  dest.CopyFileWaitsFrom(source);
  dest.SetDatabaseFileName(sameFile ? source.DatabaseFileName() : destDatabaseFileName);
  dest.SetCryptoAlgorithm(source.CryptoAlgorithm());
  dest.SetPassword(sameFile && destDatabasePassword.empty() ? source.Password()
                                                            : destDatabasePassword);
  dest.SetSilentMode(true);
  try {
    dest.Open();
  } catch (const std::exception&) {
    if (ignoreErrors) return false;
    throw;
  }
  if (&dest.OpenFile() == &source.OpenFile() &&
      UpperObjectName(newTableName) == UpperObjectName(FTableName)) {
    const EVDBException error =
        MakeException(errors::kCopyTableIntoItself, "Cannot copy table '%s.%s' into it self",
                      {source.DatabaseName(), FTableName});
    if (!ignoreErrors) throw error;
    log += error.Text() + kCrLf;
    return false;
  }

  // 3. Field objects.
  const TVDBFieldDefs& defs = TableData().Fields().Fields();
  for (int i = 0; i < defs.Count(); ++i) {
    if (i < FieldCount() && Fields(i).FieldName() == defs[i].Name) continue;
    throw MakeException(errors::kCopyTableFieldObject,
                        "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                        {FTableName, defs[i].Name});
  }

  // 4. The destination table, under a scratch name until it is complete. Without overwriting,
  // creating it under the new name reports the existing table.
  const bool replace = dest.TableExists(newTableName);
  const std::string scratch = CopyScratchName(newTableName);
  TVDBTable target;
  target.SetDatabase(&dest);
  target.SetTableName(replace && !overwriteExistingTable ? newTableName : scratch);
  try {
    target.AdvFieldDefs() = AdvFieldDefsOf(defs, TableData().Constraints().Defs());
    if (copyIndexes) target.AdvIndexDefs() = AdvIndexDefsOf(TableData().Indexes().Defs());
    target.CreateTable();
  } catch (const std::exception& e) {
    const EVDBException error =
        MakeException(errors::kCopyTableCreateError, "Create table '%s.%s' error: '%s'",
                      {dest.DatabaseFileName(), newTableName, ErrorText(e)});
    if (!ignoreErrors) throw error;
    log += error.Text() + kCrLf;
    return false;
  }

  // 5, 6. The records.
  TVDBCopyHandlers handlers;
  handlers.Progress = [&](int64_t recordNo, int64_t count) {
    continueWork = true;
    if (OnCopyProgress)
      OnCopyProgress(*this, ScaledProgress(minProgress, maxProgress, recordNo, count),
                     continueWork);
    if (!continueWork) log += "Terminated by User." + std::string(kCrLf);
    return continueWork;
  };
  if (ignoreErrors) {
    handlers.FieldError = [&](int64_t recordNo, int field, const std::exception& e) {
      log += FormatText(
                 "Error copying table \"%s\". Record #%lld, field '%s' was copied with "
                 "Null value due to error: %s",
                 FTableName.c_str(), static_cast<long long>(recordNo), defs[field].Name.c_str(),
                 ErrorText(e).c_str()) +
             kCrLf;
    };
    handlers.PostError = [&](int64_t recordNo, const std::exception& e) {
      log += FormatText(
                 "Error copying table \"%s\". Record #%lld was not imported due to error: "
                 "%s",
                 FTableName.c_str(), static_cast<long long>(recordNo), ErrorText(e).c_str()) +
             kCrLf;
    };
    handlers.ReadError = [&](int64_t recordNo, const std::exception&) {
      log += "Record #" + std::to_string(recordNo) + " corrupted and skipped." + kCrLf;
    };
  }
  TVDBTableCursor from;
  from.SessionID = source.SessionID();
  from.TableName = FTableName;
  TVDBTableCursor to;
  to.SessionID = dest.SessionID();
  to.TableName = scratch;
  bool stopped = false;
  {
    TTwoFileLock lock(source.OpenFile().Lock(), dest.OpenFile().Lock());
    try {
      TVDBDiskTableData& in = source.Data().OpenTable(from);
      try {
        TVDBDiskTableData& out = dest.Data().OpenTable(to);
        try {
          stopped = CopyRecords(dest.Data(), from, to, FieldMapByName(in.Fields(), out.Fields()),
                                handlers)
                        .Stopped;
        } catch (...) {
          dest.Data().CloseTable(to);
          throw;
        }
        dest.Data().CloseTable(to);
      } catch (...) {
        source.Data().CloseTable(from);
        throw;
      }
      source.Data().CloseTable(from);
    } catch (...) {
      try {
        dest.Data().DeleteTable(scratch, dest.SessionID());
      } catch (...) {
      }
      throw;
    }
  }

  // 7. The copy takes the new name (a stopped copy too, with the records copied so far).
  TVDBTable old;
  old.SetDatabase(&dest);
  old.SetTableName(newTableName);
  const std::string aside = RestructureAsideName(newTableName, NewGuidText());
  try {
    if (replace) old.RenameTable(aside);
    target.SetTableName(scratch);
    target.RenameTable(newTableName);
  } catch (...) {
    try {
      if (replace && dest.TableExists(aside) && !dest.TableExists(newTableName))
        old.RenameTable(newTableName);
      if (dest.TableExists(scratch)) dest.Data().DeleteTable(scratch, dest.SessionID());
    } catch (...) {
    }
    throw;
  }
  // Should this fail, the next open puts the former table back: the copy reported failure.
  if (replace) old.DeleteTable();
  return !stopped;
}

}  // namespace vdb
