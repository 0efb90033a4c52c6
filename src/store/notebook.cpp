/*
 * Owns the notebook's database object and its four tables, and drives creating, opening and
 * closing a notebook file, reporting to the window through the optional callbacks in FEvents.
 * CreateNotebook builds a fresh file under a sibling name and renames it into place. OpenNotebook
 * and OpenBase connect, run the layout upgrades through DataTableAfterOpen, load the section tree
 * and apply the stored configuration. Before leaving a connected notebook, closing and reopening
 * save its state, kept positions and backup. Disconnect closes everything quietly and forgets the
 * file identity and any pending opening scan.
 */
#include "store/notebook.h"

#include <QFileInfo>
#include <atomic>
#include <exception>

#include "engine/base/exception.h"
#include "store/connect.h"
#include "store/quietly.h"
#include "store/schema.h"
#include "store/section_document.h"
#include "store/section_tree.h"

namespace qp {

namespace {

const QString kProgramTitle = QStringLiteral("Vesk Quillpad");
// Suffix of the sibling file a new notebook is built in.
constexpr char kCreatingSuffix[] = ".creating";

// Each notebook object's database gets its own name in the session.
std::string NextDatabaseName() {
  // The counter is static and atomic, so names stay distinct across all notebook objects in the
  // process: the first is Database1, the third Database1#3.
  static std::atomic<int> counter{0};
  const int n = ++counter;
  return n == 1 ? std::string("Database1") : "Database1#" + std::to_string(n);
}

}  // namespace

QString EnglishProgressCaption(TProgressCaption caption) {
  switch (caption) {
    case TProgressCaption::UpdatingFormat:
      return QStringLiteral("...updating database format...");
    case TProgressCaption::RefreshingData:
      return QStringLiteral("...refreshing data...");
    case TProgressCaption::Repairing:
      return QStringLiteral("...repairing database...");
    case TProgressCaption::Compacting:
      return QStringLiteral("...compacting database...");
  }
  return {};
}

TNotebook::TNotebook(vdb::TVDBFileSystem* fileSystem)
    : FFileSystem(fileSystem ? fileSystem : vdb::TVDBFileSystem::Default()),
      FDatabase(std::make_unique<vdb::TVDBDatabase>()),
      FData(std::make_unique<vdb::TVDBTable>()),
      FConfig(std::make_unique<vdb::TVDBTable>()),
      FAttach(std::make_unique<vdb::TVDBTable>()),
      FIcons(std::make_unique<vdb::TVDBTable>()),
      FTree(std::make_unique<TSectionTree>(*this)),
      FDocuments(std::make_unique<TSectionDocuments>(*this)) {
  FDatabase->SetDatabaseName(NextDatabaseName());
  FDatabase->SetFileSystem(FFileSystem);
  FDatabase->SetSilentMode(true);
  // Several running copies may share a notebook whose connection limit allows it: each takes
  // one slot of the file. A new notebook has one slot, so by default a second copy is refused.
  FDatabase->SetMultiUser(true);
  // retry takes the Password callback's answer, and is false when no callback is set.
  FDatabase->OnPassword = [this](vdb::TVDBDatabase& db, bool& retry) {
    retry = FEvents.Password ? FEvents.Password(db) : false;
  };
  const schema::TTableSpec* specs[] = {&schema::DataTable(), &schema::ConfigTable(),
                                       &schema::AttachTable(), &schema::IconsTable()};
  vdb::TVDBTable* tables[] = {FData.get(), FConfig.get(), FAttach.get(), FIcons.get()};
  // The order of tables must match the order of specs: data, config, attach, icons.
  for (int i = 0; i < 4; ++i) {
    tables[i]->SetDatabase(FDatabase.get());
    tables[i]->SetTableName(specs[i]->Name);
  }
}

TNotebook::~TNotebook() {
  // An engine error on close is swallowed, so the destructor does not throw.
  Quietly([&] { FDatabase->Close(); });
}

QString TNotebook::FileName() const {
  return QString::fromStdString(FDatabase->DatabaseFileName());
}

std::string TNotebook::EngineName(const QString& path) const { return path.toStdString(); }

void TNotebook::SetChoices(bool openOther, bool createNew, bool cancelled) {
  FChoiceOpenOther = openOther;
  FChoiceCreateNew = createNew;
  FChoiceCancelled = cancelled;
}

void TNotebook::SetFileLabel(const QString& label) const {
  if (FEvents.FileLabelChanged) FEvents.FileLabelChanged(label);
}

// Example: a file named work.vik gives "work - " followed by the title. Only the part after the
// last dot is cut, and a name without a dot stays whole.
QString TNotebook::Caption() const {
  if (!FDatabase->Connected() || !FData->Active()) return kProgramTitle;
  QString name = QFileInfo(FileName()).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name + QStringLiteral(" - ") + kProgramTitle;
}

void TNotebook::UpdateCaption() {
  if (FEvents.CaptionChanged) FEvents.CaptionChanged(Caption());
}

// Cached section documents are dropped first, then read-only mode ends and the tree empties, all
// before the window's ClearTree callback runs.
void TNotebook::ClearTree() {
  FDocuments->Forget();
  LeaveReadOnlyMode();
  FTree->Clear();
  if (FEvents.ClearTree) FEvents.ClearTree();
}

// Each close runs quietly and on its own, so one failing table stops neither the others nor the
// database from closing.
void TNotebook::Disconnect() {
  for (vdb::TVDBTable* table : {FData.get(), FConfig.get(), FAttach.get(), FIcons.get()})
    Quietly([&] { table->Close(); });
  Quietly([&] { FDatabase->Close(); });
  FHaveIdentity = false;
  FOpeningScan.reset();
}

// The identity is kept only when the file system reports success (0).
void TNotebook::RememberFileIdentity() {
  FHaveIdentity = FFileSystem->GetFileIdentity(FDatabase->DatabaseFileName(), &FIdentity) == 0;
}

void TNotebook::ConnectAndOpenData() {
  ConnectWithEverySlot(*FDatabase);
  RememberFileIdentity();
  FData->SetIndexName(schema::kPrimaryIndex);
  FData->Open();
}

// Finds the largest non-null Tag, then puts the cursor back: to its bookmark if it was on a
// record, otherwise to the first row. It returns 0 for a closed table or one without Tag, and if
// the scan throws partway, the largest value seen so far.
int32_t TNotebook::ReadLargestTag() {
  int32_t largest = 0;
  Quietly([&] {
    if (!FData->Active()) return;
    vdb::TVDBField* tag = FData->FindField("Tag");
    if (!tag) return;
    const vdb::TVDBBookmark here = FData->GetBookmark();
    const bool onRecord = FData->RecNo() > 0;
    for (FData->First(); !FData->Eof(); FData->Next())
      if (!tag->IsNull() && tag->AsInteger() > largest) largest = tag->AsInteger();
    if (onRecord)
      FData->GotoBookmark(here);
    else
      FData->First();
  });
  return largest;
}

// ---- Creating

bool TNotebook::NewNotebook(const QString& path) {
  QString name = path;
  // Appends .vik unless the name already ends in it. Example: notes becomes notes.vik, but
  // notes.VIK becomes notes.VIK.vik, because the suffix test is case-sensitive.
  if (QFileInfo(name).suffix() != QStringLiteral("vik") || !name.endsWith(QStringLiteral(".vik")))
    name += QStringLiteral(".vik");
  if (FDatabase->Connected()) CloseNotebook();
  FDatabase->SetDatabaseFileName(EngineName(name));
  // An existing file of that name is deleted through the engine. A failure there is ignored, and
  // creation goes on.
  if (FFileSystem->FileExists(FDatabase->DatabaseFileName()))
    Quietly([&] { FDatabase->DeleteDatabase(); });
  const bool open = CreateNotebook();
  if (open) ShowMessage(kMsgNoSections);
  return open;
}

bool TNotebook::CreateNotebook() { return CreateNotebook("", vdb::craRijndael_128); }

bool TNotebook::CreateNotebook(const std::string& password, vdb::TVDBCryptoAlgorithm cipher) {
  FTagCounter = 0;
  FTree->Clear();
  Disconnect();
  FDatabase->SetPassword(password);
  FDatabase->SetCryptoAlgorithm(cipher);
  FDatabase->SetPageSize(schema::kPageSize);
  FDatabase->SetPageCountInExtent(schema::kPagesPerExtent);
  // A new file gets the schema's fixed connection limit. Openings after that use every slot the
  // file has.
  FDatabase->SetMaxConnections(schema::kMaxConnections);
  FDatabase->SetReadOnly(false);
  LeaveReadOnlyMode();
  // The notebook is built complete under a sibling name and then renamed into place, so that
  // a crash leaves either no notebook or a whole one, never a file with some tables missing.
  const std::string target = FDatabase->DatabaseFileName();
  const std::string building = target + kCreatingSuffix;
  try {
    // A build file left over from an earlier attempt is removed first.
    if (FFileSystem->FileExists(building)) FFileSystem->DeleteFile(building);
    FDatabase->SetDatabaseFileName(building);
    FDatabase->CreateDatabase();
    FDatabase->Open();
    schema::Declare(schema::DataTable(), *FData);
    FData->CreateTable();
    CreateConfigTable();
    CreateAttachTable();
    CreateIconsTable();
    // The config table must be open with exactly one row, and every schema table must exist.
    // Otherwise the build fails and is discarded.
    bool complete = FConfig->Active() && FConfig->RecordCount() == 1;
    for (const schema::TTableSpec* spec : schema::AllTables())
      complete = complete && FDatabase->TableExists(spec->Name);
    if (!complete) throw vdb::EVDBException("The new notebook's tables could not be created", 0);
    FDatabase->FlushBuffers();
    // The database disconnects so the build file is closed before it is renamed. The directory is
    // synced before reconnecting under the target name.
    Disconnect();
    if (const int error = FFileSystem->RenameFile(building, target))
      throw vdb::EVDBException(FFileSystem->ErrorText(error), 0);
    if (const int error = FFileSystem->SyncDirectory(target))
      throw vdb::EVDBException(FFileSystem->ErrorText(error), 0);
    FDatabase->SetDatabaseFileName(target);
    ConnectAndOpenData();
  } catch (const std::exception&) {
    // On failure, the target name is restored and the partial build file is deleted. The target
    // path itself is never written by the build.
    Disconnect();
    FDatabase->SetDatabaseFileName(target);
    FFileSystem->DeleteFile(building);
    ShowMessage(kMsgOpenFailed);
    UpdateCaption();
    return false;
  }
  SetFileLabel(QStringLiteral(" ") + FileName());
  DataTableAfterOpen();
  OpenSideTables();
  UpdateCaption();
  // AfterWriteGroup can still make creation fail after the tables have opened.
  if (!AfterWriteGroup()) return false;
  return FData->Active();
}

// ---- Opening

bool TNotebook::OpenNotebook(const QString& path, bool checkExists) {
  // A missing file shows message 11 and returns before anything else happens, so the notebook
  // currently open stays open.
  if (checkExists && !FFileSystem->FileExists(EngineName(path))) {
    ShowMessage(kMsgRecentMissing);
    return false;
  }
  // For a connected notebook, its state is saved unless it is read-only, then kept positions are
  // written and the close backup runs. Each callback runs quietly.
  if (FDatabase->Connected()) {
    if (!FReadOnlyMode && FEvents.SaveCurrentState) Quietly(FEvents.SaveCurrentState);
    WriteKeptPositions();
    if (FEvents.BackupOnClose) Quietly(FEvents.BackupOnClose);
  }
  Disconnect();
  // The previous file's password is cleared so it is not tried on the next file.
  FDatabase->SetPassword("");
  FDatabase->SetDatabaseFileName(EngineName(path));
  ClearTree();
  return OpenBase();
}

bool TNotebook::OpenBase() {
  LeaveReadOnlyMode();
  SetFileLabel({});
  if (FEvents.CaptionChanged) FEvents.CaptionChanged(kProgramTitle);
  // The prompt flag and the three choices are reset before connecting. If connecting fails,
  // message 6 appears only when none of them was set during the attempt.
  FPromptFlag = false;
  FScannedLargestTag = -1;
  SetChoices(false, false, false);
  try {
    ConnectAndOpenData();
  } catch (const std::exception&) {
    Disconnect();
    if (!FPromptFlag && !FChoiceOpenOther && !FChoiceCreateNew) ShowMessage(kMsgOpenFailed);
    UpdateCaption();
    return false;
  }
  // The engine's question whether to repair a damaged file is answered no (silent mode).
  bool repairNeeded = false;
  Quietly([&] { repairNeeded = FDatabase->OpenFile().RepairNeeded(); });
  if (repairNeeded) ShowMessage(kMsgCorruption);
  FOpeningScan.reset();
  // The flag is true only while DataTableAfterOpen runs, and it is reset on both normal and
  // exceptional exit. FOpeningScan, cleared just above, may be filled during that call and is
  // handed to the tree below.
  FScanTreeInLayoutCheck = true;
  try {
    DataTableAfterOpen();
  } catch (...) {
    FScanTreeInLayoutCheck = false;
    throw;
  }
  FScanTreeInLayoutCheck = false;
  // If the data table did not stay open, for example after a failed upgrade, any collected scan is
  // dropped and opening fails.
  if (!FData->Active()) {
    FOpeningScan.reset();
    return false;
  }

  int connections = 1;
  // A single-user owner holds every slot of the file and so would count all of them; it is
  // the only user there is.
  Quietly([&] {
    connections = FDatabase->OpenFile().HoldsSlots() ? 1 : FDatabase->GetDBFileConnectionsCount();
  });
  // A count of 2 or more shows message 25 and reports shared use; a single-user holder always
  // counts as 1.
  if (connections < 2) {
    if (FEvents.SharedUseChanged) FEvents.SharedUseChanged(false);
  } else {
    ShowMessage(kMsgSharedUse);
    if (FEvents.SharedUseChanged) FEvents.SharedUseChanged(true);
  }
  OpenSideTables();
  HideMessage(kMsgOpenFailed);
  HideMessage(kMsgRecentMissing);

  SetFileLabel(QStringLiteral(" ") + FileName());
  // The section tree: every row read once, the tag counter, message 2; a table that breaks
  // the rows' rules makes the notebook read-only (message 13).
  if (FOpeningScan) {
    // A scan gathered during the layout check is handed to the tree so the rows are not read a
    // second time. Without one, the tree reads them itself.
    std::unique_ptr<TSectionScan> scan = std::move(FOpeningScan);
    FTree->LoadTree(std::move(*scan));
  } else {
    FTree->LoadTree();
  }
  ApplyStoredConfig();
  if (FEvents.LoadTree) FEvents.LoadTree();
  UpdateCaption();
  return FData->Active();
}

void TNotebook::DataTableAfterOpen() {
  // Read before the upgrades, because a failed upgrade disconnects and Connected would then be
  // false.
  const bool engineReadOnly = FDatabase->Connected() && FDatabase->ReadOnly();
  // Upgrades are skipped during a repair start and while an upgrade is already running.
  if (!FRepairStart && !FUpgrading) {
    // An upgrade that fails fails the opening (message 6).
    try {
      RunLayoutUpgrades();
    } catch (const std::exception&) {
      Disconnect();
      ShowMessage(kMsgOpenFailed);
      return;
    }
    // An upgrade that left the data table closed stops here, before commands are enabled.
    if (!FData->Active()) return;
  }
  if (!FRepairStart) {
    if (FEvents.NotebookCommandsEnabled) FEvents.NotebookCommandsEnabled(true);
    HideMessage(kMsgNoNotebook);
  }
  // A file the engine could only open for reading is never written, repair flag or not.
  if (FReadOnlyStart) {
    // FReadOnlyStart is used once and cleared, so a later opening is not affected by it.
    EnterReadOnlyMode(false);
    FReadOnlyStart = false;
  } else if (engineReadOnly) {
    EnterReadOnlyMode(true);
  }
}

// ---- Closing

void TNotebook::CloseNotebook() {
  // The database itself is closed only if every table closed without error. Disconnect afterwards
  // repeats all the closes quietly either way.
  if (FDatabase->Connected()) {
    if (!FReadOnlyMode && FEvents.SaveCurrentState) Quietly(FEvents.SaveCurrentState);
    WriteKeptPositions();
    if (FEvents.BackupOnClose) Quietly(FEvents.BackupOnClose);
    bool tablesClosed = true;
    for (vdb::TVDBTable* table : {FData.get(), FConfig.get(), FAttach.get(), FIcons.get()})
      if (!Quietly([&] { table->Close(); })) tablesClosed = false;
    if (tablesClosed) Quietly([&] { FDatabase->Close(); });
  }
  Disconnect();
  SetFileLabel({});
  // The file name and password are cleared so nothing of this file carries over to the next
  // operation.
  FDatabase->SetDatabaseFileName("");
  FDatabase->SetPassword("");
  if (FEvents.SharedUseChanged) FEvents.SharedUseChanged(false);
  ClearTree();
  ShowMessage(kMsgNoNotebook);
  if (FEvents.NotebookCommandsEnabled) FEvents.NotebookCommandsEnabled(false);
  UpdateCaption();
}

// On exit, only the kept positions are written. State saving, backup and window updates are
// skipped.
void TNotebook::CloseForExit() {
  if (FDatabase->Connected()) WriteKeptPositions();
  Disconnect();
}

// Skipped in read-only mode and when the data table is closed. A failure while writing is
// swallowed.
void TNotebook::WriteKeptPositions() {
  // Caret and scroll of sections left without edits, kept for the next commit: this one.
  if (!FReadOnlyMode && FData->Active()) Quietly([&] { FDocuments->WriteKeptPositions(); });
}

}  // namespace qp
