// TVDBDatabase: one notebook file as a component - its settings (applied when a file is
// created, read back from the file once it is open), its connection to the process's open-file
// object, its transactions, its datasets and its events. Opening runs under the session's lock:
// the file must exist; the connection is made with copies of the settings; a wrong password
// (30445) asks OnPassword and retries while the handler says so; a file that needs repair asks
// OnNeedRepair (never in silent mode; without a handler the answer is no); a file of the old
// format (version below 2.99) is refused with 20238. The engine shows no dialogs: every question
// without a handler is answered no. Main thread; the open-file object serialises the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "engine/interface/dataset.h"
#include "engine/interface/open_file.h"
#include "engine/io/file_system.h"

namespace vdb {

class TVDBSession;

// The file format version the components report, "7.90 ": two decimals and a trailing space,
// with a point whatever the locale.
std::string CurrentVersionText();

class TVDBDatabase {
 public:
  using TNotifyEvent = std::function<void(TVDBDatabase& sender)>;
  using TPasswordEvent = std::function<void(TVDBDatabase& sender, bool& retry)>;
  using TNeedRepairEvent = std::function<void(TVDBDatabase& sender, bool& repair)>;
  using TProgressEvent =
      std::function<void(TVDBDatabase& sender, double percentDone, bool& continueWork)>;

  TVDBDatabase();
  ~TVDBDatabase();
  TVDBDatabase(const TVDBDatabase&) = delete;
  TVDBDatabase& operator=(const TVDBDatabase&) = delete;

  // Properties. Settings that shape the connection change only while closed ("Cannot perform
  // this operation on an open database"); DatabaseFileName closes the database instead.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& fileName);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& sessionName);
  // 8-bit text in the system code page; empty: not encrypted.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& password) { FPassword = password; }
  // The password as the user typed it (UTF-8), converted to the system code page.
  void SetPasswordText(std::string_view utf8);
  TVDBCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TVDBCryptoAlgorithm algorithm);
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t pageSize);
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t count);
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t count);
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool silent) { FSilentMode = silent; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }
  static std::string CurrentVersion() { return CurrentVersionText(); }
  bool Connected() const { return FFile != nullptr; }
  void SetConnected(bool connected);
  bool InTransaction() const;
  // The file system the file lives on (the POSIX one unless a test or the in-memory database
  // says otherwise); changes only while closed.
  TVDBFileSystem* FileSystem() const { return FFileSystem; }
  void SetFileSystem(TVDBFileSystem* fileSystem);
  // Shortens the file layer's waits for the next open (tests; negative: defaults).
  void SetFileWaits(int lockRetryCount, int lockRetryDelayMs, int reopenDelayMs);
  // Gives this object the lock-retry and reopen waits of `other` (a helper database opened for
  // another's work waits as that one does).
  void CopyFileWaitsFrom(const TVDBDatabase& other) {
    FLockRetryCount = other.FLockRetryCount;
    FLockRetryDelayMs = other.FLockRetryDelayMs;
    FReopenDelayMs = other.FReopenDelayMs;
  }

  // Events.
  TPasswordEvent OnPassword;
  TNeedRepairEvent OnNeedRepair;
  TNotifyEvent BeforeCompact, AfterCompact, BeforeRepair, AfterRepair, BeforeChangePassword,
      AfterChangePassword, BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TProgressEvent OnCompactProgress, OnRepairProgress, OnChangePasswordProgress,
      OnChangeDatabaseSettingsProgress;

  // Operations.
  void Open();
  void Close();
  void CreateDatabase();
  void DeleteDatabase();
  void RenameDatabase(const std::string& newDatabaseFileName);
  void TruncateDatabase();
  // Maintenance (defined by the maintenance layer, maintenance/database_maintenance.cpp): each
  // requires the database closed and rebuilds the file into a fresh one with the wanted
  // settings (see maintenance/rebuild.h), raising the operation's Before, progress and After
  // events; After is raised on every path.
  // Writes a compacted copy to `newDatabaseFileName`; raises 30456 with the log when the
  // result is failure.
  bool CompactDatabase(const std::string& newDatabaseFileName);
  // Compacts in place: the compacted file replaces this one in one rename.
  bool CompactDatabase();
  // Repair (defined with the maintenance code): copies every table and every record whose
  // pages can be read into a new file, in place of the database file or into the named file,
  // listing each loss in `log` (CR LF after each line; an empty log: nothing was lost). Raises
  // BeforeRepair, OnRepairProgress and AfterRepair (AfterRepair on every path). The database
  // must be closed. Returns false when a progress handler cancelled (the file is unchanged);
  // the in-place form then puts "Unknown error" into an empty log. Errors are raised with
  // the database file unchanged.
  bool RepairDatabase(std::string& log);
  bool RepairDatabase(const std::string& newDatabaseFileName, std::string& log);
  // The log of the repair the last Open ran after OnNeedRepair said yes ("" when none).
  const std::string& LastRepairLog() const { return FLastRepairLog; }
  // Rebuilds in place with new settings (20274 for connection slots below 1); on success
  // Password and CryptoAlgorithm take the new values.
  bool ChangeDatabaseSettings(std::string& log, bool ignoreErrors, int32_t newMaxConnections,
                              int32_t newPageCountInExtent, int32_t newPageSize,
                              TVDBCryptoAlgorithm newCryptoAlgorithm,
                              const std::string& newPassword);
  // Rebuilds in place with a new password (empty: not encrypted), keeping the cipher, or with
  // a new cipher too.
  void ChangePassword(const std::string& newPassword, bool& result);
  void ChangePassword(const std::string& newPassword, TVDBCryptoAlgorithm newCryptoAlgorithm,
                      bool& result);
  int GetDBFileConnectionsCount();
  void FlushBuffers();
  // Never fails: errors leave the list as far as it got.
  void GetTablesList(std::vector<std::string>& list);
  bool TableExists(const std::string& tableName);
  void StartTransaction();
  void Commit(bool doFlushBuffers = true);
  void Rollback();
  void CloseDataSets();

  // For datasets and statement executors of this database (open only).
  TVDBOpenFile& OpenFile();
  TVDBDiskDatabaseData& Data() { return OpenFile().Data(); }
  // The page-cache session of this connection.
  int32_t SessionID() const { return FSessionID; }
  // Whether temporary data may go to disk: never for an encrypted file.
  bool TempFilesAllowed() const;
  void RegisterDataSet(TVDBDataSet* dataSet);
  void UnregisterDataSet(TVDBDataSet* dataSet);
  TVDBSession& Session() const;

  // Runs `work` between the before and after events of a maintenance operation, passing it a
  // progress callback that raises the progress event and answers whether to continue.
  void RunWithProgress(const TNotifyEvent& before, const TProgressEvent& progress,
                       const TNotifyEvent& after,
                       const std::function<void(const std::function<bool(double)>&)>& work);

 private:
  void CheckClosed() const;
  void CheckOpen() const;
  TVDBConnectParams ConnectParams() const;
  void Connect();
  // Asks OnNeedRepair (or answers no); refuses files of the old format. A yes repairs the
  // file (RepairForOpen) and connects again.
  void HandleRepairNeeded();
  // Puts back tables a restructure interrupted by a crash left renamed aside and deletes the
  // scratch tables of interrupted copies (built in engine/maintenance/).
  void RecoverInterruptedTableOperations();
  // The repair of a file Open found not closed correctly, with further repair questions
  // suppressed; any error becomes 20238.
  void RepairForOpen();
  bool RunRepair(const std::string& targetFileName, std::string& log);
  void Disconnect();

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FSessionName = "Default";
  std::string FPassword;
  TVDBCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  int32_t FPageSize = format::kDefaultPageSize;
  int32_t FPageCountInExtent = format::kDefaultPageCountInExtent;
  int32_t FMaxConnections = 500;
  bool FMultiUser = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FSilentMode = false;
  bool FDisableTempFiles = false;
  TVDBFileSystem* FFileSystem;
  int FLockRetryCount = -1;
  int FLockRetryDelayMs = -1;
  int FReopenDelayMs = -1;
  // The connection while open, and its open-file object.
  std::unique_ptr<TVDBLocalSession> FConnection;
  TVDBOpenFile* FFile = nullptr;
  int32_t FSessionID = 0;
  TVDBSession* FRegisteredIn = nullptr;
  std::vector<TVDBDataSet*> FDataSets;
  std::string FLastRepairLog;
};

}  // namespace vdb
