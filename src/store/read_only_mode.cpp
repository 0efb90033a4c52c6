// Read-only mode and lost files. Read-only mode is entered by /ro, by the config row's mark, by
// the engine opening the file for reading only and by a failed write; while it is set nothing
// of the store writes. A notebook is "lost" when its path no longer names the file that was
// opened (deleted or replaced: on Linux neither makes later writes fail, so the store looks at
// the device and inode after each write group and on every write error).
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/quietly.h"

namespace qp {

void TNotebook::SetTablesReadOnly(bool readOnly) {
  for (vdb::TVDBTable* table : {FData.get(), FConfig.get(), FAttach.get(), FIcons.get()})
    table->SetReadOnly(readOnly);
}

void TNotebook::EnterReadOnlyMode(bool showMessage) {
  FReadOnlyMode = true;
  if (FEvents.ReadOnlyChanged) FEvents.ReadOnlyChanged(true);
  SetTablesReadOnly(true);
  if (showMessage) ShowMessage(kMsgWriteFailed);
}

void TNotebook::LeaveReadOnlyMode() {
  const bool was = FReadOnlyMode;
  FReadOnlyMode = false;
  SetTablesReadOnly(false);
  if (was && FEvents.ReadOnlyChanged) FEvents.ReadOnlyChanged(false);
  HideMessage(kMsgWriteFailed);
}

void TNotebook::ToggleReadOnlyCommand() {
  if (!FDatabase->Connected() || !FData->Active()) return;
  const bool readOnly = !FReadOnlyMode;
  if (readOnly)
    EnterReadOnlyMode(false);
  else
    LeaveReadOnlyMode();
  if (!FConfig->Active()) return;
  // The config table is made writable for this one write.
  FConfig->SetReadOnly(false);
  const bool posted = Quietly([&] {
    FConfig->First();
    if (FConfig->Eof()) throw std::runtime_error("no config row");
    FConfig->Edit();
    FConfig->FieldByName("ReadOnly").SetAsBoolean(readOnly);
    FConfig->Post();
  });
  if (!posted) {
    Quietly([&] { FConfig->Cancel(); });
    FConfig->SetReadOnly(readOnly);
    return;
  }
  const bool flushed = Quietly([&] { FDatabase->FlushBuffers(); });
  FConfig->SetReadOnly(readOnly);
  if (!flushed || !FileStillPresent()) CheckDatabaseLost();
}

bool TNotebook::FileStillPresent() {
  const std::string& name = FDatabase->DatabaseFileName();
  if (name.empty()) return false;
  if (!FHaveIdentity) return FFileSystem->FileExists(name);
  vdb::TVDBFileIdentity now;
  if (FFileSystem->GetFileIdentity(name, &now) != 0) return false;
  return now == FIdentity;
}

bool TNotebook::CheckDatabaseLost() {
  if (FileStillPresent()) {
    ShowMessage(kMsgCorruption);
    return false;
  }
  ShowMessage(kMsgFileLost);
  Disconnect();
  FDatabase->SetDatabaseFileName("");
  FDatabase->SetPassword("");
  SetFileLabel({});
  if (FEvents.SharedUseChanged) FEvents.SharedUseChanged(false);
  ClearTree();
  if (FEvents.NotebookCommandsEnabled) FEvents.NotebookCommandsEnabled(false);
  UpdateCaption();
  return true;
}

bool TNotebook::AfterWriteGroup() {
  if (!FDatabase->Connected()) return false;
  if (FileStillPresent()) return true;
  CheckDatabaseLost();
  return false;
}

void TNotebook::HandleWriteError() {
  if (FileStillPresent())
    EnterReadOnlyMode(true);
  else
    CheckDatabaseLost();
}

}  // namespace qp
