// TVeskQuillpad's notebook commands: "New", "Open", the recent list, "Close", the "Database"
// submenu, read-only mode, repair and compaction. The notebook object does the work; this file
// asks for files, keeps the recent list and shows what the notebook reports on the bars.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "shell/bars.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/progress_window.h"
#include "shell/recent_list.h"
#include "shell/section_tree_view.h"
#include "shell/status_bar.h"
#include "store/notebook.h"

namespace qp {

namespace {

// The commands that need an open notebook.
constexpr const char* kNotebookCommands[] = {"Close", "Compact", "Repair", "ReadOnly"};
// Tree commands that write; off in read-only mode.
constexpr const char* kWritingTreeCommands[] = {"Add", "AddChild", "Delete", "Up", "Down"};

// The labels of the notebook information lines, by line.
int LineLabelKey(TDatabaseLineId id) {
  switch (id) {
    case TDatabaseLineId::Nodes:
      return kTextNodes;
    case TDatabaseLineId::Compression:
      return kTextCompression;
    case TDatabaseLineId::Attachments:
      return kTextAttachments;
    case TDatabaseLineId::Icons:
      return kTextIcons;
    case TDatabaseLineId::Filesize:
      return kTextFilesize;
    case TDatabaseLineId::LastModified:
      return kTextLastModified;
    case TDatabaseLineId::MaximumUsers:
      return kTextMaxUsers;
    case TDatabaseLineId::Encryption:
      return kTextEncryption;
  }
  return 0;
}

int ProgressCaptionKey(TProgressCaption caption) {
  switch (caption) {
    case TProgressCaption::Repairing:
      return kTextRepairing;
    case TProgressCaption::Compacting:
      return kTextCompacting;
    case TProgressCaption::RefreshingData:
      return kTextRefreshingData;
    case TProgressCaption::UpdatingFormat:
      return kTextUpdatingFormat;
  }
  return kTextUpdatingFormat;
}

}  // namespace

QString TVeskQuillpad::Text(int key) const { return TBuiltInTexts::Text(key, FSettings.Language); }

QString TVeskQuillpad::DatabaseFileName() const { return FNotebook->FileName(); }
bool TVeskQuillpad::ReadOnlyStartFlag() const { return FNotebook->ReadOnlyStart(); }
bool TVeskQuillpad::RepairStartFlag() const { return FNotebook->RepairStart(); }

void TVeskQuillpad::CreateNotebookCommands() {
  TCommands& c = *FCommands;
  connect(c["New"], &QAction::triggered, this, &TVeskQuillpad::NewNotebook);
  connect(c["Open"], &QAction::triggered, this, &TVeskQuillpad::OpenNotebook);
  connect(c["RecentOpen"], &QAction::triggered, this, &TVeskQuillpad::OpenNotebook);
  connect(c["Close"], &QAction::triggered, this, &TVeskQuillpad::CloseNotebook);
  connect(c["Compact"], &QAction::triggered, this, &TVeskQuillpad::CompactNotebook);
  connect(c["Repair"], &QAction::triggered, this, [this] { RepairNotebook(true); });
  connect(c["ReadOnly"], &QAction::triggered, this, &TVeskQuillpad::ToggleReadOnly);
  connect(FBars->RecentMenu(), &QMenu::aboutToShow, this, &TVeskQuillpad::FillRecentMenu);
  connect(FBars->DatabaseMenu(), &QMenu::aboutToShow, this, &TVeskQuillpad::FillDatabaseMenu);
  FillRecentMenu();
  FillDatabaseMenu();
  SetNotebookCommandsEnabled(false);
}

void TVeskQuillpad::BindNotebook() {
  TNotebookEvents& e = FNotebook->Events();
  e.ShowMessage = [this](int number) { ShowInfoMsg(number); };
  e.HideMessage = [this](int number) { HideInfoMsg(number); };
  e.ShowErrorLog = [this](const QString& log) { FErrorBox(log); };
  e.SetBusy = [this](bool busy) { SetBusy(busy); };
  e.ProgressStart = [this](TProgressCaption caption) {
    FProgress->Start(Text(ProgressCaptionKey(caption)));
  };
  e.Progress = [this](int position, int maximum) { FProgress->SetPosition(position, maximum); };
  e.ProgressEnd = [this] { FProgress->Finish(); };
  e.ReadOnlyChanged = [this](bool on) { ShowReadOnlyState(on); };
  e.SharedUseChanged = [this](bool on) { FStatusBar->SetMultiUser(on); };
  e.FileLabelChanged = [this](const QString& label) { FStatusBar->SetLabelText(label); };
  e.CaptionChanged = [this](const QString& caption) {
    setWindowTitle(caption);  // the title bar follows the window's title
    if (FTray) FTray->setToolTip(caption);
  };
  e.NotebookCommandsEnabled = [this](bool open) { SetNotebookCommandsEnabled(open); };
  e.SaveCurrentState = [this] { SaveCurrentState(); };
  e.ClearTree = [this] { ClearTree(); };
  e.LoadTree = [this] { LoadTree(); };
  FErrorBox = [this](const QString& text) { QMessageBox::critical(this, "Vesk Quillpad", text); };
}

void TVeskQuillpad::SetNotebookCommandsEnabled(bool open) {
  for (const char* name : kNotebookCommands) FCommands->Find(name)->setEnabled(open);
  FBars->DatabaseMenu()->setEnabled(open);
  // Notebook properties arrive with their dialog; backups with the backups.
  FCommands->Find("DatabaseProps")->setEnabled(false);
  FCommands->Find("Backup")->setEnabled(false);
}

void TVeskQuillpad::ShowReadOnlyState(bool on) {
  FStatusBar->SetReadOnly(on);
  // A section whose document could not be read stays read-only whatever the notebook's mode.
  FEditor->setReadOnly(on || FCurrent->Damaged());
  FCurrent->RefreshCommands();
  FCommands->Find("ReadOnly")->setChecked(on);
  FTree->SetReadOnly(on);
  if (on) {
    for (const char* name : kWritingTreeCommands) FCommands->Find(name)->setEnabled(false);
  } else {
    UpdateTreeCommands();
  }
}

void TVeskQuillpad::SetBusy(bool busy) {
  if (busy) {
    if (!FBusy) FBusy = std::make_unique<TBusyScope>(this, FStatusBar);
  } else {
    FBusy.reset();
  }
}

QString TVeskQuillpad::ChooseFile(const TFileChoice& choice) {
  FDialogBusy = true;
  const QString path = FChooseFile ? FChooseFile(this, choice) : QString();
  FDialogBusy = false;
  return path;
}

void TVeskQuillpad::OpenLastNotebook() {
  if (!FLastNotebookPath.isEmpty() && QFileInfo(FLastNotebookPath).isFile()) {
    if (FNotebook->RepairStart()) {
      // The repair works on the file the database object names.
      FNotebook->Database1().SetDatabaseFileName(
          QFile::encodeName(FLastNotebookPath).toStdString());
      RepairNotebook(true);
    } else {
      FNotebook->OpenNotebook(FLastNotebookPath);
    }
    return;
  }
  ShowNoNotebookState();
}

void TVeskQuillpad::NewNotebook() {
  TFileChoice choice;
  choice.Save = true;
  choice.Title = Text(kTextNewTitle);
  choice.Filter = Text(kTextVikFilter);
  choice.ProposedName = "NewBase.vik";
  const QString chosen = ChooseFile(choice);
  if (chosen.isEmpty()) return;
  if (FNotebook->Connected()) AddToRecent(DatabaseFileName());
  if (FNotebook->NewNotebook(QFileInfo(WithVikExtension(chosen)).absoluteFilePath())) {
    // A new notebook has no sections: its empty tree is loaded like any other (the root takes
    // the file's name; children of the root are what can be added).
    SectionTree().LoadTree();
    LoadTree();
  }
}

void TVeskQuillpad::OpenNotebook() {
  TFileChoice choice;
  choice.Title = Text(kTextOpenTitle);
  choice.Filter = Text(kTextVikFilter);
  choice.ProposedName = "*.vik";
  const QString chosen = ChooseFile(choice);
  if (chosen.isEmpty()) return;
  if (FNotebook->Connected()) AddToRecent(DatabaseFileName());
  FNotebook->OpenNotebook(QFileInfo(chosen).absoluteFilePath());
}

void TVeskQuillpad::OpenRecent(const QString& path) {
  // The notebook being left is not put into the recent list.
  FNotebook->OpenNotebook(path, true);
}

void TVeskQuillpad::CloseNotebook() {
  if (FNotebook->Connected()) AddToRecent(DatabaseFileName());
  FNotebook->CloseNotebook();
}

void TVeskQuillpad::OpenBase() { FNotebook->OpenBase(); }

void TVeskQuillpad::UpdateCaption() { FNotebook->UpdateCaption(); }

void TVeskQuillpad::AddToRecent(const QString& path) {
  if (FSettings.DontStoreRecent) return;
  qp::AddToRecent(FSettings.RecentFiles, path);
}

void TVeskQuillpad::FillRecentMenu() {
  TRecentMenuActions actions;
  actions.Open = [this](const QString& path) { OpenRecent(path); };
  actions.Clear = [this] { FSettings.RecentFiles.clear(); };
  qp::FillRecentMenu(FBars->RecentMenu(), FCommands->Find("RecentOpen"), FSettings.RecentFiles,
                     FSettings.Language, actions);
}

void TVeskQuillpad::ApplyRecentVisibility() { FBars->SetRecentVisible(!FSettings.DontStoreRecent); }

void TVeskQuillpad::FillDatabaseMenu() {
  QMenu* menu = FBars->DatabaseMenu();
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    if (action->objectName().startsWith("DatabaseLine") || action->isSeparator())
      action->deleteLater();
  }
  menu->addAction(FCommands->Find("DatabaseProps"));
  menu->addSeparator();
  if (FNotebook->IsOpen()) {
    int n = 0;
    for (const TDatabaseLine& line : FNotebook->DatabaseLines()) {
      const QString label = Text(LineLabelKey(line.Id));
      QAction* item = menu->addAction((label.isEmpty() ? line.Label : label) + '\t' + line.Value);
      item->setObjectName(QStringLiteral("DatabaseLine%1").arg(++n));
    }
    menu->addSeparator();
  }
  for (const char* name : {"Compact", "Repair", "Backup", "ReadOnly"})
    menu->addAction(FCommands->Find(name));
  FCommands->Find("ReadOnly")->setChecked(FNotebook->ReadOnlyMode());
}

void TVeskQuillpad::EnterReadOnlyMode(bool showMessage) {
  FNotebook->EnterReadOnlyMode(showMessage);
}

void TVeskQuillpad::LeaveReadOnlyMode() { FNotebook->LeaveReadOnlyMode(); }

void TVeskQuillpad::ToggleReadOnly() {
  FNotebook->ToggleReadOnlyCommand();
  // The action checks itself on a click; the notebook's mode decides.
  FCommands->Find("ReadOnly")->setChecked(FNotebook->ReadOnlyMode());
}

void TVeskQuillpad::CheckDatabaseLost() { FNotebook->CheckDatabaseLost(); }

void TVeskQuillpad::RepairNotebook(bool reopen) {
  const TRepairResult result = FNotebook->RepairNotebook(reopen);
  // A failed rebuild was shown by the notebook with the engine's log; a missing engine step is
  // said here, so that no one takes the store's own repair for the whole of it.
  if (result.NotAvailable) FErrorBox(Text(kTextRepairFailed) + "\n\n" + result.EngineProblem);
}

void TVeskQuillpad::CompactNotebook() {
  QString error;
  if (!FNotebook->CompactNotebook(&error) && !error.isEmpty()) FErrorBox(error);
}

}  // namespace qp
