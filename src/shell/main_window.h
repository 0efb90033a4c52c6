// TVeskQuillpad: the main window. It holds the settings record, the section tree panel, the
// information bar and the status bar, decides at start-up which notebook is opened, and owns the
// exit sequence. Notebook logic lives in the store and editing layers; this window binds them to
// widgets. UI thread only.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "shell/command_line.h"
#include "shell/file_choice.h"
#include "shell/preferences.h"
#include "shell/program_settings.h"

class QAction;
class QDockWidget;
class QLabel;
class QSystemTrayIcon;
class QToolBar;
class QTreeWidget;

namespace vdb {
class TVDBFileSystem;
}

namespace qp {

class TBarToggles;
class TBusyScope;
class TNotebook;
class TProgress;
class TCommands;
class TInfoBar;
class TMainBars;
class TRichViewEdit;
class TRuler;
class TSkins;
class TStatusBar;
class TTitleBar;
class TToolbarCustomizer;

// What the process start hands to the main window.
struct TStartOptions {
  bool Startup = false;
  bool ReadOnly = false;
  bool NoNotebook = false;
  bool Repair = false;
  QString NotebookPath;  // absolute, or empty
  TSettingsLocations Locations;
  TSystemFacts Facts;
  // Where notebook files live; nullptr is the system's own file system (tests pass others).
  vdb::TVDBFileSystem* FileSystem = nullptr;

  static TStartOptions FromCommandLine(const TCommandLine& commandLine,
                                       const TSettingsLocations& locations,
                                       const TSystemFacts& facts);
};

class TVeskQuillpad : public QMainWindow {
  Q_OBJECT

 public:
  explicit TVeskQuillpad(const TStartOptions& options, QWidget* parent = nullptr);
  ~TVeskQuillpad() override;

  TProgramSettings& Settings() { return FSettings; }
  const TProgramSettings& Settings() const { return FSettings; }

  void LoadPreferences();
  void SavePreferences();

  // Opens the notebook of the last-notebook path (repairing it first with /repair), or shows
  // the no-notebook state.
  void OpenLastNotebook();

  // The open notebook: `Database1` and its tables. The window binds its events to the bars.
  TNotebook& Notebook() const { return *FNotebook; }
  // "New", "Open" (and "Recent" itself), a recent item, "Close".
  void NewNotebook();
  void OpenNotebook();
  void OpenRecent(const QString& path);
  void CloseNotebook();
  // Opens the notebook whose path the database object holds.
  void OpenBase();
  void UpdateCaption();
  // Puts `path` first in the recent list (nothing with DontStoreRecent).
  void AddToRecent(const QString& path);
  void EnterReadOnlyMode(bool showMessage);
  void LeaveReadOnlyMode();
  // "ReadOnly": toggles the mode and stores it in the notebook.
  void ToggleReadOnly();
  // After a failed write: message 13, or message 14 and closing when the file is gone.
  void CheckDatabaseLost();
  // "Repair" (reopening afterwards) and "Compact".
  void RepairNotebook(bool reopen);
  void CompactNotebook();
  // Rebuilds the drop-downs as they open.
  void FillRecentMenu();
  void FillDatabaseMenu();
  // "Open" or "Recent" in the File menu, after DontStoreRecent.
  void ApplyRecentVisibility();

  // Tests put their own file choices and error boxes in.
  void SetFileChooser(TFileChooser chooser) { FChooseFile = std::move(chooser); }
  void SetErrorBox(std::function<void(const QString& text)> box) { FErrorBox = std::move(box); }
  // Set while a file dialog of "New" or "Open" is up; tray clicks are ignored meanwhile.
  bool DialogBusy() const { return FDialogBusy; }
  TProgress* Progress() const { return FProgress; }

  void ShowInfoMsg(int number);
  void HideInfoMsg(int number);
  // Message 5 with the number of replacements made.
  void ShowReplaceCount(int count);

  // Units 0–5 of the Units setting; the ruler shows them, documents stay in pixels.
  void ChangeUnits(int units);
  // Applies HideInstruments to the floating bars and panels.
  void SetHideWhenInactive();
  // Applies a skin by name (unknown names give "Default"), stores it in Skin and recolours the
  // ruler.
  void ApplySkin(const QString& name);
  void SetFullSizeMenuBar(bool on);
  // "Customize...": shows the toolbar customizer; closing it resynchronises the toggles and
  // saves the settings.
  void Customize();

  // The show-instance request of a later copy: bring this window forward.
  void ShowInstance();

  // "Exit": closes the window for good.
  void ExitProgram();

  QString LastNotebookPath() const { return FLastNotebookPath; }
  // The open notebook's full path; empty when none is open.
  QString DatabaseFileName() const;
  bool StartupFlag() const { return FStartupFlag; }
  bool ReadOnlyStartFlag() const;
  bool RepairStartFlag() const;
  bool FirstShowDone() const { return FFirstShowDone; }

  TInfoBar* Infobar() const { return FInfobar; }
  QTreeWidget* Tree1() const { return FTree; }
  QDockWidget* TreeBar() const { return FTreeBar; }
  QLabel* StatusBarLabel() const;
  QLabel* PortableItem() const;
  QAction* AddAction() const;
  QAction* AddChildAction() const;
  TCommands& Commands() const { return *FCommands; }
  TMainBars& Bars() const { return *FBars; }
  TBarToggles& Toggles() const { return *FToggles; }
  TStatusBar* StatusBar() const { return FStatusBar; }
  TRichViewEdit* RichViewEdit1() const { return FEditor; }
  TRuler* RVRuler1() const { return FRuler; }
  TSkins& Skins() const { return *FSkins; }
  TTitleBar* TitleBar1() const { return FTitleBar; }
  // Created on first use.
  TToolbarCustomizer* Customizer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QMenu* createPopupMenu() override;

 private:
  void CreateActions();
  void CreatePanels();
  void CreateStatusBar();
  void ApplyBarSettings();
  QString ShowSkin(const QString& name);
  void ApplyLanguage();
  void ApplyGeometry();
  void FitToWorkArea();
  // Only the root item is left and everything that needs a notebook is off.
  void ClearTree();
  void ShowNoNotebookState();
  void BindNotebook();
  void CreateNotebookCommands();
  void SetNotebookCommandsEnabled(bool open);
  void ShowReadOnlyState(bool on);
  void SetBusy(bool busy);
  // Saves what the window holds of the current section before the notebook is left (the
  // section documents fill it in).
  void SaveCurrentState();
  QString ChooseFile(const TFileChoice& choice);
  QString Text(int key) const;
  void ShowTrayIcon();
  void ShowAbout();
  QString Tr(const char* english, const char* russian) const;

  TStartOptions FOptions;
  TProgramSettings FSettings;
  std::unique_ptr<TNotebook> FNotebook;
  TFileChooser FChooseFile;
  std::function<void(const QString&)> FErrorBox;
  std::unique_ptr<TBusyScope> FBusy;
  TProgress* FProgress = nullptr;
  bool FDialogBusy = false;

  QString FLastNotebookPath;
  bool FStartupFlag = false;
  bool FFirstShowDone = false;
  bool FFittedToWorkArea = false;
  bool FExitDone = false;

  TInfoBar* FInfobar = nullptr;
  QTreeWidget* FTree = nullptr;
  QDockWidget* FTreeBar = nullptr;
  TStatusBar* FStatusBar = nullptr;
  TRichViewEdit* FEditor = nullptr;
  TRuler* FRuler = nullptr;
  TTitleBar* FTitleBar = nullptr;
  TToolbarCustomizer* FCustomizer = nullptr;
  QSystemTrayIcon* FTray = nullptr;
  std::unique_ptr<TCommands> FCommands;
  std::unique_ptr<TMainBars> FBars;
  std::unique_ptr<TSkins> FSkins;
  TBarToggles* FToggles = nullptr;
};

}  // namespace qp
