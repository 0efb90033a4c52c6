// TNotebook: the open notebook - the database object `Database1` (one file of the engine, in
// silent mode with its password handler) and its four table objects: data (read through its
// index "Primary"), config, attach and icons. It creates, opens, closes, repairs and compacts
// notebooks, keeps the read-only, maintenance, prompt and choice flags and the tag counter,
// and tells the window what happens through TNotebookEvents (info messages by number,
// progress, the busy state, the read-only and shared-use markers); it shows nothing itself.
// Window-side work that belongs to later parts of the store (the tree, the current section's
// document, backups) comes in as hooks, called at their steps.
//
// Invariants:
//   1. While ReadOnlyMode() is set, no path of the store writes to the file.
//   2. Every path that sets the maintenance flag or starts the busy state ends them, however it
//      leaves.
//   3. The database object is closed and its file name and password cleared whenever the
//      notebook is found gone (the path no longer names the file that was opened).
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "engine/io/file_system.h"
#include "store/info_messages.h"

namespace qp {

struct TLayoutReport;
class TSectionTree;
class TSectionDocuments;
struct TSectionScan;
namespace schema {
struct TTableSpec;
}

// Captions of the progress window; the window translates them (EnglishProgressCaption gives
// the English text).
enum class TProgressCaption {
  UpdatingFormat,  // "...updating database format..."
  RefreshingData,  // "...refreshing data..."
  Repairing,       // "...repairing database..."
  Compacting,      // "...compacting database..."
};
QString EnglishProgressCaption(TProgressCaption caption);

// What the notebook tells the window, and the window's hooks called at their steps. Every
// member may be empty; the store then does without it (no message, no progress, ...).
struct TNotebookEvents {
  // The information bar: show or hide info message `number` (TInfoMessage).
  std::function<void(int number)> ShowMessage;
  std::function<void(int number)> HideMessage;
  // An error box with the engine's log text (a failed rebuild during repair).
  std::function<void(const QString& log)> ShowErrorLog;
  // Long operations: the window is disabled, the busy marker and the hourglass shown while
  // busy; the progress window shows `caption` at `position` of `maximum`.
  std::function<void(bool busy)> SetBusy;
  std::function<void(TProgressCaption caption)> ProgressStart;
  std::function<void(int position, int maximum)> Progress;
  std::function<void()> ProgressEnd;
  // Markers of the status bar: read-only mode, shared use (the file has other connections).
  std::function<void(bool on)> ReadOnlyChanged;
  std::function<void(bool on)> SharedUseChanged;
  // The file label of the status bar: " " and the full path, or empty.
  std::function<void(const QString& label)> FileLabelChanged;
  // The caption changed (UpdateCaption): "name - Vesk Quillpad" or "Vesk Quillpad".
  std::function<void(const QString& caption)> CaptionChanged;
  // The "Database" submenu, "Compact", "Repair" and "Close" follow whether a notebook is open.
  std::function<void(bool open)> NotebookCommandsEnabled;

  // The engine asks for the password of an encrypted file (Database1Password): the handler
  // sets the database object's password and answers whether to try again. Without a handler
  // a wrong password fails the opening (info message 6).
  std::function<bool(vdb::TVDBDatabase& database)> Password;
  // Hooks of the tree and the current section (later issues): save the section shown and the
  // notebook state (StoreCaretAndScroll, UpdateCurrentRecord, StoreNotebookState, flush) before
  // the notebook is left, repaired or compacted; load and clear the tree; the backup events.
  std::function<void()> SaveCurrentState;
  std::function<void()> LoadTree;
  std::function<void()> ClearTree;
  std::function<void()> BackupOnClose;
};

// The config row as the tree loading and the notebook information read it.
struct TConfigState {
  bool Present = false;  // the row could be read
  int32_t RecNo = 0;
  int32_t Splitter = 0;
  bool HasModified = false;
  double Modified = 0;  // days since 1899-12-30
  bool ReadOnly = false;
  double Version = 0;
};

// One line of the notebook information ("Database" submenu): label, tab, value.
enum class TDatabaseLineId {
  Nodes,
  Compression,
  Attachments,
  Icons,
  Filesize,
  LastModified,
  MaximumUsers,
  Encryption
};
struct TDatabaseLine {
  TDatabaseLineId Id;
  QString Label;  // English label ("Nodes:"); the window translates by Id
  QString Value;
};
// A byte count in groups of three digits separated by spaces ("1 234 567"), at any size.
QString GroupedDigits(uint64_t value);
// The name of a page cipher as the notebook information shows it.
QString CipherDisplayName(int cipher);

// Outcome of RepairNotebook.
struct TRepairResult {
  bool Done = false;          // the notebook was repaired (the store's own steps ran)
  bool NotAvailable = false;  // the engine's rebuild or repair is missing in this engine
  QString EngineProblem;      // why the engine's part did not run, empty when it did
  QStringList Log;            // the engine's logs and the store's own repair lines
};

class TNotebook {
 public:
  // `fileSystem`: where notebook files live (nullptr: the POSIX one). Tests pass the fault one.
  explicit TNotebook(vdb::TVDBFileSystem* fileSystem = nullptr);
  ~TNotebook();
  TNotebook(const TNotebook&) = delete;
  TNotebook& operator=(const TNotebook&) = delete;

  TNotebookEvents& Events() { return FEvents; }

  // The engine objects (the window's `Database1` and table objects).
  vdb::TVDBDatabase& Database1() { return *FDatabase; }
  vdb::TVDBTable& DataTable() { return *FData; }
  vdb::TVDBTable& ConfigTable() { return *FConfig; }
  vdb::TVDBTable& AttachTable() { return *FAttach; }
  vdb::TVDBTable& IconsTable() { return *FIcons; }
  vdb::TVDBFileSystem& FileSystem() { return *FFileSystem; }
  // The section tree: the mirror of table "data", loaded at every opening, emptied at closing.
  TSectionTree& Tree() { return *FTree; }
  // The sections' documents, positions and save points (section_document.h).
  TSectionDocuments& Documents() { return *FDocuments; }

  // State.
  QString FileName() const;  // the open notebook's full path; empty when none
  bool Connected() const { return FDatabase->Connected(); }
  bool IsOpen() const { return FData->Active(); }
  bool ReadOnlyMode() const { return FReadOnlyMode; }
  bool Maintenance() const { return FMaintenance; }
  // Start flags of the command line: /ro (read-only at the first opening) and /repair (no
  // layout upgrades while set; RepairNotebook clears it).
  bool ReadOnlyStart() const { return FReadOnlyStart; }
  void SetReadOnlyStart(bool on) { FReadOnlyStart = on; }
  bool RepairStart() const { return FRepairStart; }
  void SetRepairStart(bool on) { FRepairStart = on; }
  // The password prompt's flags for the current opening.
  bool PromptFlag() const { return FPromptFlag; }
  void SetPromptFlag(bool on) { FPromptFlag = on; }
  bool ChoiceOpenOther() const { return FChoiceOpenOther; }
  bool ChoiceCreateNew() const { return FChoiceCreateNew; }
  bool ChoiceCancelled() const { return FChoiceCancelled; }
  void SetChoices(bool openOther, bool createNew, bool cancelled);
  // The tag counter: the largest `Tag` (set by the tree loading); NextTag raises and returns it.
  int32_t TagCounter() const { return FTagCounter; }
  void SetTagCounter(int32_t value) { FTagCounter = value; }
  int32_t NextTag() { return ++FTagCounter; }
  // The largest `Tag` of the data table (0 when empty or without the field).
  int32_t ReadLargestTag();

  // Lifecycle. Paths are full paths (UTF-8 in the engine).
  // "New": closes the open notebook, deletes a file of that name, CreateNotebook. Appends
  // ".vik" unless the extension is exactly ".vik". Returns whether the data table is open.
  bool NewNotebook(const QString& path);
  // Makes the database object's file an empty notebook (the caller deleted any old file).
  bool CreateNotebook();
  // The same with a password (8-bit, in the system code page) and cipher: the command-line
  // tool's "new"; the window creates without and sets a password in the properties later.
  bool CreateNotebook(const std::string& password, vdb::TVDBCryptoAlgorithm cipher);
  // "Open" / a recent item: leaves the open notebook (hooks, tables and database closed) and
  // runs OpenBase on `path`. `checkExists`: a recent item - a missing file gives message 11.
  bool OpenNotebook(const QString& path, bool checkExists = false);
  // Opens the notebook whose path the database object holds. Returns whether the data table
  // is open.
  bool OpenBase();
  // "Close": saves through the hooks, closes tables and database, clears, message 1.
  void CloseNotebook();
  // Exit: closes the database object, ignoring errors.
  void CloseForExit();
  QString Caption() const;  // UpdateCaption's text
  void UpdateCaption();

  // Tables (each does nothing when not connected or read-only, and is silent on failure).
  void CreateConfigTable();
  void CreateAttachTable();
  void CreateIconsTable();
  // The config row (TConfigState::Present false when it cannot be read).
  TConfigState ReadConfig();
  // The config part of the tree loading: the stored read-only mark (entered without a
  // message). Returns the state read.
  TConfigState ApplyStoredConfig();

  // Read-only mode.
  void EnterReadOnlyMode(bool showMessage);
  void LeaveReadOnlyMode();
  // The "ReadOnly" command: toggles the mode and stores the mark in the config row.
  void ToggleReadOnlyCommand();

  // Lost files: true when the path still names the file that was opened.
  bool FileStillPresent();
  // After a failed write or a refused read: message 13 when the file is there, else message 14
  // and the notebook closed. Returns whether the file is lost.
  bool CheckDatabaseLost();
  // After each write group: when the file was deleted or replaced, message 14 and closing.
  // Returns whether the notebook is still open.
  bool AfterWriteGroup();
  // A write failed: read-only mode with message 10 when the file is there, else as lost.
  void HandleWriteError();

  // Maintenance.
  TRepairResult RepairNotebook(bool reopen);
  // "Compact": returns false when the engine has no compaction (message then in `error`).
  bool CompactNotebook(QString* error = nullptr);

  // The notebook information lines.
  std::vector<TDatabaseLine> DatabaseLines();

 private:
  friend class TNotebookOpening;
  friend class TNotebookMaintenance;
  friend class TNotebookUpgrade;

  void Notify(const std::function<void(int)>& f, int number) const {
    if (f) f(number);
  }
  void ShowMessage(int number) const { Notify(FEvents.ShowMessage, number); }
  void HideMessage(int number) const { Notify(FEvents.HideMessage, number); }
  void SetFileLabel(const QString& label) const;
  void ClearTree();
  // Writes the kept caret and scroll positions (closing; errors ignored).
  void WriteKeptPositions();
  // After-open work of the data table.
  void DataTableAfterOpen();
  // The layout upgrades of the data, config and attach tables (notebook_upgrade.cpp).
  void RunLayoutUpgrades();
  void UpgradeNameField(bool typeMissing);
  void UpgradeDataTable(const TLayoutReport& report);
  void UpgradeConfigTable();
  void UpgradeAttachTable();
  // OpenBase step 5 and 6: config, attach and icons opened (created when they fail), the
  // attach and icons tables on their index "Primary" (added when missing).
  void OpenSideTables();
  void OpenIndexedSideTable(vdb::TVDBTable& table, void (TNotebook::*create)());
  // Reconnects after maintenance and opens the four tables again (data at `recNo`).
  void ReopenAfterMaintenance(int64_t recNo);
  // The store's part of the repair: sections and attachment rows made consistent.
  void RepairSections(QStringList& log);
  // Closes tables and database, ignoring errors; clears name and password.
  void Disconnect();
  void SetTablesReadOnly(bool readOnly);
  void RememberFileIdentity();
  // Connects the database object and opens the data table on "Primary" (raises on failure).
  void ConnectAndOpenData();
  // Drops `table` when it exists and creates it empty as `spec` declares, opened on its index.
  void RecreateTable(vdb::TVDBTable& table, const schema::TTableSpec& spec);
  std::string EngineName(const QString& path) const;

  vdb::TVDBFileSystem* FFileSystem;
  TNotebookEvents FEvents;
  std::unique_ptr<vdb::TVDBDatabase> FDatabase;
  std::unique_ptr<vdb::TVDBTable> FData, FConfig, FAttach, FIcons;
  std::unique_ptr<TSectionTree> FTree;
  std::unique_ptr<TSectionDocuments> FDocuments;
  bool FReadOnlyMode = false;
  bool FMaintenance = false;
  bool FReadOnlyStart = false;
  bool FRepairStart = false;
  bool FPromptFlag = false;
  bool FChoiceOpenOther = false;
  bool FChoiceCreateNew = false;
  bool FChoiceCancelled = false;
  bool FUpgrading = false;
  // The largest `Tag` the layout check of this opening read (-1: not read; scan again).
  int32_t FScannedLargestTag = -1;  // the after-open work is detached while an upgrade runs
  // OpenBase reads the data rows once: the layout check's fill check runs in the pass that reads
  // the section tree's rows, which LoadTree then takes (null: none read, LoadTree reads them).
  bool FScanTreeInLayoutCheck = false;
  std::unique_ptr<TSectionScan> FOpeningScan;
  int32_t FTagCounter = 0;
  bool FHaveIdentity = false;
  vdb::TVDBFileIdentity FIdentity;
};

}  // namespace qp
