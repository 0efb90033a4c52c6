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

namespace vdb {
class TVDBFileSystem;
}

namespace qp {

class TBarToggles;
class TBusyScope;
class TNotebook;
class TProgress;
class TCommands;
class TCurrentSection;
class TInfoBar;
class TMainBars;
class TRichViewEdit;
class TRuler;
class TSectionTree;
class TSectionTreeModel;
class TSectionTreeView;
class TSkins;
class TStatusBar;
class TTitleBar;
class TToolbarCustomizer;
class TTreePopup;
enum class TTreeCommand;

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

// A Yes/No question with a warning sign; true for Yes. Tests answer it themselves.
using TQuestionBox = std::function<bool(QWidget* parent, const QString& text)>;

// Work of later features at the steps of the tree's clearing and loading, and around the
// selection. Every member may be empty.
struct TTreeHooks {
  // ClearTree: the navigation history emptied; the editor reset to its defaults.
  std::function<void()> ResetHistory;
  std::function<void()> ResetEditor;
  // ClearTree: the notebook's own icons removed; LoadTree: loaded from table "icons".
  std::function<void()> RemoveNotebookIcons;
  std::function<void()> LoadNotebookIcons;
  // ClearTree: the attachments panel hidden (automatic mode) and its list cleared; after a
  // rename: the list refilled.
  std::function<void()> ClearAttachments;
  std::function<void()> RefillAttachments;
  // The selection handler: shows the focused section; `recordHistory` false while loading.
  std::function<void(bool recordHistory)> SelectionChanged;
  // LoadTree: the history starts at the focused position (0 for none).
  std::function<void(int position)> StartHistory;
  // LoadTree: a backup when automatic backups on opening are chosen.
  std::function<void()> BackupOnOpen;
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
  void SetQuestionBox(TQuestionBox box) { FQuestionBox = std::move(box); }
  TTreeHooks& TreeHooks() { return FTreeHooks; }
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
  TSectionTreeView* Tree1() const { return FTree; }
  TSectionTree& SectionTree() const;
  TSectionTreeModel& TreeModel() const { return *FTreeModel; }
  TTreePopup& TreePopup() const { return *FTreePopup; }

  // The tree commands (toolbar, Tree menu, pop-up, keys).
  void RunTreeCommand(TTreeCommand command);
  void AddSection(bool child);
  void DeleteSection();
  void MoveSection(bool up);
  void RenameSection();
  // The tree's behaviour and colour settings, the new sections' name and default style.
  void ApplyTreeSettings();
  // The enabling rules of the Tree menu and toolbar, for the focused item.
  void UpdateTreeCommands();
  // Fills the tree from the open notebook's data table.
  void LoadTree();
  // The `Idx` of the focused item: 0 for the root, -1 when nothing is focused.
  int FocusedIdx() const;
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
  // The section the editor shows: selection handler, save points, Back and Forward.
  TCurrentSection& CurrentSection() const { return *FCurrent; }
  // The program gained or lost the foreground: losing it saves the current section.
  void ApplicationStateChanged(Qt::ApplicationState state);
  // Ctrl+S (exactly Ctrl): saves the current section when a notebook is open and writable.
  void SaveShortcut();
  TRuler* RVRuler1() const { return FRuler; }
  TSkins& Skins() const { return *FSkins; }
  TTitleBar* TitleBar1() const { return FTitleBar; }
  // Created on first use.
  TToolbarCustomizer* Customizer();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window previews the keys and mouse buttons of all its widgets: Ctrl+S, the browser
  // Back/Forward keys and the mouse's back and forward buttons.
  bool eventFilter(QObject* watched, QEvent* event) override;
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
  void CreateTree();
  void CreateTreeCommands();
  void ShowTreePopup(const QPoint& pos);
  void FocusSection(int idx);
  void RunSelectionHandler(bool recordHistory);
  void ShowNoNotebookState();
  void BindNotebook();
  void CreateNotebookCommands();
  void CreateCurrentSection();
  // The editor defaults and the idle save point from the settings.
  void ApplyDocumentSettings();
  // Step 3 of the exit: false when the shown section could not be saved and the user chose
  // to stay.
  bool SaveForExit();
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
  std::unique_ptr<TCurrentSection> FCurrent;
  bool FApplicationActive = true;
  TFileChooser FChooseFile;
  std::function<void(const QString&)> FErrorBox;
  TQuestionBox FQuestionBox;
  TTreeHooks FTreeHooks;
  std::unique_ptr<TBusyScope> FBusy;
  TProgress* FProgress = nullptr;
  bool FDialogBusy = false;

  QString FLastNotebookPath;
  bool FStartupFlag = false;
  bool FFirstShowDone = false;
  bool FFittedToWorkArea = false;
  bool FExitDone = false;

  TInfoBar* FInfobar = nullptr;
  std::unique_ptr<TSectionTreeModel> FTreeModel;
  std::unique_ptr<TTreePopup> FTreePopup;
  TSectionTreeView* FTree = nullptr;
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
