/*
 * Implements the database component: setters that refuse changes while connected, and an Open
 * that, under the session's lock, checks the name and file, connects with a TVDBLocalSession built
 * from a snapshot of the settings, retries wrong passwords through OnPassword, handles repair,
 * reads the file's real settings back and registers with the session. Close undoes this: datasets
 * close (queries first), the connection is dropped and the session registration removed.
 * Connected() means FFile is set, so Connect and Disconnect change FFile, FConnection and
 * FSessionID together. Create, delete, rename and truncate need the database closed and refuse a
 * file the process has open.
 */
#include "engine/interface/database.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/native_errors.h"
#include "engine/file/commit_journal.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/session.h"
#include "engine/io/memory_file_system.h"

namespace vdb {

// Rounds the version to hundredths, then prints the whole part, the tenths digit and the
// hundredths digit: a version of 2.5 gives 250, then "2", ".", "5", "0", so "2.50 " with the
// trailing space.
std::string CurrentVersionText() {
  // Built from integers: printf's "%.2f" would follow a decimal-comma locale.
  const int hundredths = static_cast<int>(format::kVersion * 100 + 0.5);
  return std::to_string(hundredths / 100) + "." + std::to_string(hundredths / 10 % 10) +
         std::to_string(hundredths % 10) + " ";
}

// SetFileSystem with a null pointer also returns to this default.
TVDBDatabase::TVDBDatabase() : FFileSystem(TVDBFileSystem::Default()) {}

TVDBDatabase::~TVDBDatabase() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close leaves nothing half done.
  }
}

void TVDBDatabase::CheckClosed() const {
  if (Connected()) RaiseDatabaseError(host_messages::kDatabaseOpen);
}

void TVDBDatabase::CheckOpen() const {
  if (!Connected()) RaiseDatabaseError(host_messages::kDatabaseClosed);
}

// Refused while open, like most setters; only the file name closes the database instead of
// refusing.
void TVDBDatabase::SetDatabaseName(const std::string& name) {
  CheckClosed();
  FDatabaseName = name;
}

void TVDBDatabase::SetDatabaseFileName(const std::string& fileName) {
  // Setting the same name again keeps an open database open; any other name closes it first.
  if (fileName == FDatabaseFileName) return;
  Close();
  FDatabaseFileName = fileName;
}

void TVDBDatabase::SetSessionName(const std::string& sessionName) {
  CheckClosed();
  // An empty name falls back to kDefaultSessionName, so Session() never looks up an empty name.
  FSessionName = sessionName.empty() ? kDefaultSessionName : sessionName;
}

void TVDBDatabase::SetPasswordText(std::string_view utf8) {
  // Not guarded by CheckClosed; the conversion is given the algorithm set at the time of the call,
  // and only the converted text is kept.
  FPassword = TVDBPassword::FromText(utf8, FCryptoAlgorithm).Password;
}

void TVDBDatabase::SetCryptoAlgorithm(TVDBCryptoAlgorithm algorithm) {
  CheckClosed();
  FCryptoAlgorithm = algorithm;
}

void TVDBDatabase::SetPageSize(int32_t pageSize) {
  CheckClosed();
  FPageSize = pageSize;
}

void TVDBDatabase::SetPageCountInExtent(int32_t count) {
  CheckClosed();
  FPageCountInExtent = count;
}

void TVDBDatabase::SetMaxConnections(int32_t count) {
  CheckClosed();
  FMaxConnections = count;
}

void TVDBDatabase::SetMultiUser(bool multiUser) {
  CheckClosed();
  FMultiUser = multiUser;
}

void TVDBDatabase::SetExclusive(bool exclusive) {
  CheckClosed();
  FExclusive = exclusive;
}

void TVDBDatabase::SetReadOnly(bool readOnly) {
  CheckClosed();
  FReadOnly = readOnly;
}

void TVDBDatabase::SetFileSystem(TVDBFileSystem* fileSystem) {
  CheckClosed();
  FFileSystem = fileSystem ? fileSystem : TVDBFileSystem::Default();
}

void TVDBDatabase::SetFileWaits(int lockRetryCount, int lockRetryDelayMs, int reopenDelayMs) {
  CheckClosed();
  FLockRetryCount = lockRetryCount;
  FLockRetryDelayMs = lockRetryDelayMs;
  FReopenDelayMs = reopenDelayMs;
}

void TVDBDatabase::SetConnected(bool connected) {
  if (connected)
    Open();
  else
    Close();
}

bool TVDBDatabase::InTransaction() const {
  // False while closed without touching the page manager; otherwise it asks only about this
  // connection's session ID.
  return FFile && FFile->PageManager().InTransaction(FSessionID);
}

TVDBSession& TVDBDatabase::Session() const {
  // Looked up by name on each call in the process-wide list; a missing session raises
  // EVDBDatabaseError instead of returning null.
  TVDBSession* session = TVDBSessionList::Instance().FindSession(FSessionName);
  if (!session) throw EVDBDatabaseError(FormatMessage("Session '%s' not found", {FSessionName}));
  return *session;
}

// A snapshot by value: setter calls after Connect do not affect the connection already made.
TVDBConnectParams TVDBDatabase::ConnectParams() const {
  TVDBConnectParams params;
  params.FileSystem = FFileSystem;
  params.FileName = FDatabaseFileName;
  params.SessionName = FSessionName;
  params.Password = TVDBPassword{FPassword, FCryptoAlgorithm};
  params.ReadOnly = FReadOnly;
  params.Exclusive = FExclusive;
  params.MultiUser = FMultiUser;
  params.MaxConnections = FMaxConnections;
  params.LockRetryCount = FLockRetryCount;
  params.LockRetryDelayMs = FLockRetryDelayMs;
  params.ReopenDelayMs = FReopenDelayMs;
  return params;
}

void TVDBDatabase::Connect() {
  // FConnection is assigned only after Connect succeeds, so a throw leaves FFile null (still
  // closed) and the unique_ptr destroys the half-made session.
  auto connection = std::make_unique<TVDBLocalSession>(ConnectParams());
  connection->Connect();
  FConnection = std::move(connection);
  FFile = &FConnection->File();
  FSessionID = FConnection->SessionID();
}

void TVDBDatabase::Disconnect() {
  // FFile points into the connection, so it is cleared before the connection is destroyed.
  FFile = nullptr;
  FConnection.reset();
  FSessionID = 0;
}

void TVDBDatabase::HandleRepairNeeded() {
  // Runs while connected: Open calls it right after Connect, and the version comes from the file's
  // header.
  const double version = FFile->PageManager().GetDBHeader().Version;
  // The default answer is no: in silent mode or without a handler, repair stays false and the
  // function returns, leaving the file open as it is.
  bool repair = false;
  if (version < format::kMinVersionWithoutRepair) {
    // Older page layouts are not read at all, silent or not.
    repair = true;
  } else if (!FSilentMode && OnNeedRepair) {
    OnNeedRepair(*this, repair);
  }
  if (!repair) return;
  // Disconnects before either outcome, so the old-format error leaves the object closed and
  // RepairForOpen runs without this object holding the file.
  Disconnect();
  if (version < format::kMinVersionWithoutRepair) {
    // Older page layouts are not read at all, so they cannot be converted either.
    throw MakeException(errors::kCannotConvertDatabase,
                        "Cannot convert database to the new format. Please contact %s with this "
                        "issue",
                        {std::string(kEngineSupportAddress)});
  }
  RepairForOpen();
  // Reconnects to the repaired file; Open then reads its settings back as usual.
  Connect();
}

void TVDBDatabase::Open() {
  // Already connected: nothing is checked or redone.
  if (Connected()) return;
  if (FDatabaseName.empty()) RaiseDatabaseError(host_messages::kDatabaseNameMissing);
  TVDBSession& session = Session();
  // The lock covers the whole open, so the duplicate-name check and the AddDatabase at the end
  // happen under the same lock.
  TVDBSessionLock lock(session);
  // A registration of this same object does not count as a duplicate.
  if (TVDBDatabase* other = session.FindDatabase(FDatabaseName); other && other != this)
    RaiseDatabaseError(host_messages::kDuplicateDatabaseName, {FDatabaseName});
  if (FDatabaseFileName.empty() || !FFileSystem->FileExists(FDatabaseFileName))
    RaiseDatabaseError(host_messages::kDatabaseFileNotFound, {FDatabaseFileName});
  // Connect rebuilds ConnectParams on every pass, so a password changed inside OnPassword is used
  // on the retry; any other error, or a handler leaving retry false, propagates.
  for (;;) {
    try {
      Connect();
      break;
    } catch (const EVDBException& e) {
      if (e.NativeError() != errors::kIncorrectPassword) throw;
      // No dialogs: without a handler the answer is no.
      bool retry = false;
      if (OnPassword) OnPassword(*this, retry);
      if (!retry) throw;
    }
  }
  // Any failure after connecting disconnects again, so Open either completes with registration or
  // leaves the object closed.
  try {
    if (FFile->RepairNeeded()) HandleRepairNeeded();
    TVDBDiskPageManager& pm = FFile->PageManager();
    // The properties are overwritten with the file's actual values, so after Open they describe
    // the file, not what was requested.
    FPageSize = pm.PageSize();
    FPageCountInExtent = pm.GetDBHeader().PageCountInExtent;
    FMaxConnections = FFile->Structure().MaxSessionCount();
    // The cipher is read back only for an encrypted file; an unencrypted one keeps the configured
    // algorithm.
    if (pm.GetEncrypted())
      FCryptoAlgorithm = static_cast<TVDBCryptoAlgorithm>(pm.GetCryptoHeader().CryptoAlgorithm);
    FPassword = pm.GetPassword().Password;
    FReadOnly = FFile->ReadOnly();
    RecoverInterruptedTableOperations();
  } catch (...) {
    Disconnect();
    throw;
  }
  // Registration happens only once every step above has succeeded.
  session.AddDatabase(this);
  FRegisteredIn = &session;
}

void TVDBDatabase::Close() {
  // Closing a closed database does nothing, so Close may be called repeatedly, as the destructor
  // and SetDatabaseFileName do.
  if (!Connected()) return;
  // Datasets close while the file is still connected.
  CloseDataSets();
  Disconnect();
  if (FRegisteredIn) FRegisteredIn->RemoveDatabase(this);
  FRegisteredIn = nullptr;
}

void TVDBDatabase::CloseDataSets() {
  // Queries first, then tables; a dataset unregisters itself when it closes.
  for (const bool queries : {true, false}) {
    // Iterates a copy on each pass because Close calls UnregisterDataSet, which erases from
    // FDataSets.
    std::vector<TVDBDataSet*> sets = FDataSets;
    for (TVDBDataSet* set : sets)
      if (set->IsQuery() == queries) set->Close();
  }
}

void TVDBDatabase::RegisterDataSet(TVDBDataSet* dataSet) {
  // Duplicate registrations are ignored, so each dataset is closed once.
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
    FDataSets.push_back(dataSet);
}

void TVDBDatabase::UnregisterDataSet(TVDBDataSet* dataSet) {
  // Erase-remove drops every occurrence; an unregistered pointer changes nothing.
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

TVDBOpenFile& TVDBDatabase::OpenFile() {
  CheckOpen();
  return *FFile;
}

bool TVDBDatabase::TempFilesAllowed() const {
  if (FDisableTempFiles) return false;
  // False when disabled, when the open file is encrypted, or whenever a password is set, even
  // while closed.
  return !(FFile && FFile->PageManager().GetEncrypted()) && FPassword.empty();
}

void TVDBDatabase::CreateDatabase() {
  CheckClosed();
  TVDBSessionLock lock(Session());
  if (TVDBOpenFileList::Instance().IsOpen(FFileSystem, FDatabaseFileName))
    throw EVDBException("Cannot create database. Database is already open",
                        errors::kCannotCreateOpenDatabase);
  // Creation uses its own page manager, not a connection, and the database stays closed
  // afterwards.
  TVDBDiskPageManager pm(FFileSystem);
  // The waits set for this database hold for the creation too.
  if (FReopenDelayMs >= 0) pm.File().SetReopenDelayMs(FReopenDelayMs);
  // The lock retry is applied only when both count and delay are non-negative; a negative value
  // keeps the page manager's defaults.
  if (FLockRetryCount >= 0 && FLockRetryDelayMs >= 0)
    pm.SetLockRetry(FLockRetryCount, FLockRetryDelayMs);
  CreateDatabaseFile(pm, FDatabaseFileName, TVDBPassword{FPassword, FCryptoAlgorithm},
                     static_cast<uint16_t>(FPageCountInExtent), static_cast<uint16_t>(FPageSize),
                     FMaxConnections);
}

void TVDBDatabase::DeleteDatabase() {
  CheckClosed();
  TVDBSessionLock lock(Session());
  if (TVDBOpenFileList::Instance().IsOpen(FFileSystem, FDatabaseFileName))
    throw MakeException(errors::kCannotDeleteFile, "Cannot delete database '%s': it is open",
                        {FDatabaseFileName});
  // A nonzero return is the file system's error code, turned into text for the message.
  if (const int error = FFileSystem->DeleteFile(FDatabaseFileName))
    throw MakeException(errors::kCannotDeleteFile, "Cannot delete database '%s': %s",
                        {FDatabaseFileName, FFileSystem->ErrorText(error)});
  // A journal left by an interrupted commit belongs to the deleted file only.
  const std::string journal = TVDBCommitJournal::JournalName(FDatabaseFileName);
  if (FFileSystem->FileExists(journal)) FFileSystem->DeleteFile(journal);
  // Syncs the directory so the removal of the name is written out.
  FFileSystem->SyncDirectory(FDatabaseFileName);
}

void TVDBDatabase::RenameDatabase(const std::string& newDatabaseFileName) {
  CheckClosed();
  TVDBSessionLock lock(Session());
  TVDBOpenFileList& list = TVDBOpenFileList::Instance();
  if (list.IsOpen(FFileSystem, FDatabaseFileName))
    throw MakeException(errors::kCannotRenameFile, "Cannot rename database '%s': it is open",
                        {FDatabaseFileName});
  // The journal of an interrupted commit is found by the database's name: it must be applied
  // (by opening the file) before the name changes.
  if (FFileSystem->FileExists(TVDBCommitJournal::JournalName(FDatabaseFileName)))
    throw MakeException(errors::kCannotRenameFile,
                        "Cannot rename database '%s': a commit journal lies beside it; open the "
                        "database once to complete its last commit",
                        {FDatabaseFileName});
  // An existing target is refused, not replaced.
  if (FFileSystem->FileExists(newDatabaseFileName))
    throw MakeException(errors::kCannotRenameFile, "Cannot rename database '%s': '%s' exists",
                        {FDatabaseFileName, newDatabaseFileName});
  if (const int error = FFileSystem->RenameFile(FDatabaseFileName, newDatabaseFileName))
    throw MakeException(errors::kCannotRenameFile, "Cannot rename database '%s': %s",
                        {FDatabaseFileName, FFileSystem->ErrorText(error)});
  FFileSystem->SyncDirectory(newDatabaseFileName);
  // The name changes only after the rename succeeded; a failure leaves FDatabaseFileName naming
  // the unchanged file.
  FDatabaseFileName = newDatabaseFileName;
}

void TVDBDatabase::TruncateDatabase() {
  // Must start closed; it opens itself and closes on both paths, so it never leaves the database
  // open.
  CheckClosed();
  Open();
  try {
    // The guard ends with the try block, so the file lock is released before Close runs in either
    // path.
    std::lock_guard guard(FFile->Lock());
    FFile->PageManager().TruncateDatabase();
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TVDBDatabase::RunWithProgress(
    const TNotifyEvent& before, const TProgressEvent& progress, const TNotifyEvent& after,
    const std::function<void(const std::function<bool(double)>&)>& work) {
  if (before) before(*this);
  // The callback returns false once a handler sets continueWork false; what cancelling means is up
  // to work. After is raised only when work returns normally.
  work([&](double percent) {
    bool continueWork = true;
    if (progress) progress(*this, percent, continueWork);
    return continueWork;
  });
  if (after) after(*this);
}

int TVDBDatabase::GetDBFileConnectionsCount() {
  CheckOpen();
  // An in-memory file system reports 0 connections.
  if (dynamic_cast<TVDBMemoryFileSystem*>(FFileSystem)) return 0;
  return FFile->ConnectionsCount();
}

void TVDBDatabase::FlushBuffers() {
  CheckOpen();
  std::lock_guard guard(FFile->Lock());
  FFile->PageManager().FlushDatabase();
}

void TVDBDatabase::GetTablesList(std::vector<std::string>& list) {
  list.clear();
  // Opens temporarily if needed and closes again only when it did the opening; errors from that
  // Close are swallowed too.
  const bool wasOpen = Connected();
  try {
    if (!wasOpen) Open();
    std::lock_guard guard(FFile->Lock());
    // The list is filled in one assignment, so a failure before it leaves the list empty.
    list = FFile->Data().TableNames();
  } catch (...) {
    // Never fails: the list stays as far as it got.
  }
  if (!wasOpen) {
    try {
      Close();
    } catch (...) {
    }
  }
}

bool TVDBDatabase::TableExists(const std::string& tableName) {
  // Opens a closed database and leaves it open.
  Open();
  std::lock_guard guard(FFile->Lock());
  return FFile->Data().TableExists(tableName);
}

void TVDBDatabase::StartTransaction() {
  CheckOpen();
  // Nested transactions are refused before the file lock is taken.
  if (InTransaction()) RaiseDatabaseError(host_messages::kAlreadyInTransaction);
  std::lock_guard guard(FFile->Lock());
  FFile->Data().StartTransaction(FSessionID);
}

void TVDBDatabase::Commit(bool doFlushBuffers) {
  CheckOpen();
  if (!InTransaction())
    throw EVDBException("Database is not within a transaction. Cannot perform operation",
                        errors::kNotInTransaction);
  std::lock_guard guard(FFile->Lock());
  // doFlushBuffers is passed on to the data layer's commit.
  FFile->Data().Commit(FSessionID, doFlushBuffers);
}

void TVDBDatabase::Rollback() {
  CheckOpen();
  if (!InTransaction())
    throw EVDBException("Database is not within a transaction. Cannot perform operation",
                        errors::kNotInTransaction);
  std::lock_guard guard(FFile->Lock());
  FFile->Data().Rollback(FSessionID);
}

}  // namespace vdb
