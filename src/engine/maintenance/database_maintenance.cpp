// The maintenance operations of TVDBDatabase, each a rebuild of the component's file
// (database_rebuild.h).
#include <functional>
#include <string>

#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/open_file.h"
#include "engine/maintenance/database_rebuild.h"
#include "engine/maintenance/database_source.h"
#include "engine/maintenance/rebuild.h"

namespace vdb {
namespace {

// Raises the After event when the operation ends, however it ends.
class TAfterEvent {
 public:
  TAfterEvent(TVDBDatabase& database, const TVDBDatabase::TNotifyEvent& after)
      : FDatabase(database), FAfter(after) {}
  ~TAfterEvent() {
    if (!FAfter) return;
    try {
      FAfter(FDatabase);
    } catch (...) {
      // An exception of the handler cannot replace the operation's own outcome.
    }
  }
  TAfterEvent(const TAfterEvent&) = delete;
  TAfterEvent& operator=(const TAfterEvent&) = delete;

 private:
  TVDBDatabase& FDatabase;
  const TVDBDatabase::TNotifyEvent& FAfter;
};

// Opens the component exclusively and silently for a scope, then closes it and restores both
// settings.
class TExclusiveSource {
 public:
  explicit TExclusiveSource(TVDBDatabase& database)
      : FDatabase(database), FExclusive(database.Exclusive()), FSilent(database.SilentMode()) {
    FDatabase.SetExclusive(true);
    FDatabase.SetSilentMode(true);
    try {
      FDatabase.Open();
    } catch (...) {
      Restore();
      throw;
    }
    // An open that another program's handle keeps from writing falls back to reading; the
    // rebuild would replace the file under that program.
    if (FDatabase.ReadOnly() &&
        !FDatabase.FileSystem()->IsReadOnlyFile(FDatabase.DatabaseFileName())) {
      const std::string name = FDatabase.DatabaseFileName();
      try {
        FDatabase.Close();
      } catch (...) {
      }
      Restore();
      throw MakeException(errors::kRebuildFileInUse,
                          "Cannot rebuild database '%s': it is in use by another program", {name});
    }
  }
  ~TExclusiveSource() {
    try {
      FDatabase.Close();
    } catch (...) {
    }
    Restore();
  }
  TExclusiveSource(const TExclusiveSource&) = delete;
  TExclusiveSource& operator=(const TExclusiveSource&) = delete;

 private:
  void Restore() {
    FDatabase.SetExclusive(FExclusive);
    FDatabase.SetSilentMode(FSilent);
  }

  TVDBDatabase& FDatabase;
  bool FExclusive;
  bool FSilent;
};

// Checks that the file opens (a damaged, locked or wrongly-passworded file fails here, before
// anything is written).
void OpenAndClose(TVDBDatabase& database) {
  database.Open();
  database.Close();
}

}  // namespace

bool RebuildDatabaseComponent(TVDBDatabase& database, const TVDBRebuildEvents& events,
                              const std::string& target, bool ignoreErrors, std::string& logText,
                              const std::function<void(TVDBRebuildOptions&)>& settings) {
  TVDBRebuildLog log(logText);
  log.Clear();
  if (events.Before) events.Before(database);
  const TAfterEvent after(database, events.After);
  // Another component of this process with the file open would share the connection and keep
  // writing to the replaced file: the rebuild needs the file to itself.
  if (TVDBOpenFileList::Instance().IsOpen(database.FileSystem(), database.DatabaseFileName())) {
    throw MakeException(errors::kRebuildFileInUse,
                        "Cannot rebuild database '%s': it is open in this program",
                        {database.DatabaseFileName()});
  }
  const TExclusiveSource open(database);
  TVDBRebuildOptions options;
  options.FileSystem = database.FileSystem();
  options.TargetFileName = target;
  options.Password = TVDBPassword{database.Password(), database.CryptoAlgorithm()};
  options.PageSize = database.PageSize();
  options.PageCountInExtent = database.PageCountInExtent();
  options.MaxConnections = database.MaxConnections();
  options.IgnoreErrors = ignoreErrors;
  options.Progress = [&](double percent) {
    bool continueWork = true;
    if (events.Progress) events.Progress(database, percent, continueWork);
    return continueWork;
  };
  if (settings) settings(options);
  TVDBDatabaseRebuildSource source(database);
  return RebuildDatabase(source, options, log);
}

bool TVDBDatabase::CompactDatabase(const std::string& newDatabaseFileName) {
  CheckClosed();
  OpenAndClose(*this);
  std::string log;
  if (!RebuildDatabaseComponent(*this, {BeforeCompact, OnCompactProgress, AfterCompact},
                                newDatabaseFileName, false, log, {})) {
    throw MakeException(errors::kOperationFailed, "Operation %s failed: %s",
                        {std::string("CompactDatabase"), log});
  }
  return true;
}

bool TVDBDatabase::CompactDatabase() {
  CheckClosed();
  return CompactDatabase(FDatabaseFileName);
}

bool TVDBDatabase::ChangeDatabaseSettings(std::string& log, bool ignoreErrors,
                                          int32_t newMaxConnections, int32_t newPageCountInExtent,
                                          int32_t newPageSize,
                                          TVDBCryptoAlgorithm newCryptoAlgorithm,
                                          const std::string& newPassword) {
  CheckClosed();
  OpenAndClose(*this);
  if (newMaxConnections <= 0) {
    throw MakeException(errors::kMaxConnectionsNotPositive,
                        "MaxConnections value must be positive ( >= 0)", {});
  }
  const bool done = RebuildDatabaseComponent(
      *this,
      {BeforeChangeDatabaseSettings, OnChangeDatabaseSettingsProgress, AfterChangeDatabaseSettings},
      FDatabaseFileName, ignoreErrors, log, [&](TVDBRebuildOptions& options) {
        options.MaxConnections = newMaxConnections;
        options.PageCountInExtent = newPageCountInExtent;
        options.PageSize = newPageSize;
        options.Password = TVDBPassword{newPassword, newCryptoAlgorithm};
      });
  if (done) {
    FPassword = newPassword;
    FCryptoAlgorithm = newCryptoAlgorithm;
  }
  return done;
}

void TVDBDatabase::ChangePassword(const std::string& newPassword, bool& result) {
  CheckClosed();
  result = false;
  std::string log;
  TVDBCryptoAlgorithm algorithm = FCryptoAlgorithm;
  // The cipher stays the file's own (known once the source is open).
  result = RebuildDatabaseComponent(
      *this, {BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword},
      FDatabaseFileName, false, log, [&](TVDBRebuildOptions& options) {
        algorithm = options.Password.CryptoAlgorithm;
        options.Password.Password = newPassword;
      });
  if (result) {
    FPassword = newPassword;
    FCryptoAlgorithm = algorithm;
  }
}

void TVDBDatabase::ChangePassword(const std::string& newPassword,
                                  TVDBCryptoAlgorithm newCryptoAlgorithm, bool& result) {
  CheckClosed();
  result = false;
  std::string log;
  result = RebuildDatabaseComponent(
      *this, {BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword},
      FDatabaseFileName, false, log, [&](TVDBRebuildOptions& options) {
        options.Password = TVDBPassword{newPassword, newCryptoAlgorithm};
      });
  if (result) {
    FPassword = newPassword;
    FCryptoAlgorithm = newCryptoAlgorithm;
  }
}

}  // namespace vdb
