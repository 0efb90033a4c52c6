// TVeskQuillpad: the main window. It holds the settings record, the section tree panel, the
// information bar and the status bar, decides at start-up which notebook is opened, and owns the
// exit sequence. Notebook logic lives in the store and editing layers; this window binds them to
// widgets. UI thread only.
#pragma once

#include <QMainWindow>
#include <functional>

#include "shell/command_line.h"
#include "shell/preferences.h"
#include "shell/program_settings.h"

class QAction;
class QDockWidget;
class QLabel;
class QSystemTrayIcon;
class QToolBar;
class QTreeWidget;

namespace qp {

class TInfoBar;

// What the process start hands to the main window.
struct TStartOptions {
  bool Startup = false;
  bool ReadOnly = false;
  bool NoNotebook = false;
  bool Repair = false;
  QString NotebookPath;  // absolute, or empty
  TSettingsLocations Locations;
  TSystemFacts Facts;

  static TStartOptions FromCommandLine(const TCommandLine& commandLine,
                                       const TSettingsLocations& locations,
                                       const TSystemFacts& facts);
};

class TVeskQuillpad : public QMainWindow {
  Q_OBJECT

 public:
  // Opens a notebook file; `repair` asks for a repair first. Returns false when it stays closed.
  using TNotebookOpener = std::function<bool(const QString& path, bool readOnly, bool repair)>;

  explicit TVeskQuillpad(const TStartOptions& options, QWidget* parent = nullptr);
  ~TVeskQuillpad() override;

  TProgramSettings& Settings() { return FSettings; }
  const TProgramSettings& Settings() const { return FSettings; }

  void LoadPreferences();
  void SavePreferences();

  // Opens the notebook of the last-notebook path, or shows the no-notebook state.
  void OpenLastNotebook();
  void SetNotebookOpener(TNotebookOpener opener) { FOpener = std::move(opener); }

  void ShowInfoMsg(int number);
  void HideInfoMsg(int number);

  // The show-instance request of a later copy: bring this window forward.
  void ShowInstance();

  // "Exit": closes the window for good.
  void ExitProgram();

  QString LastNotebookPath() const { return FLastNotebookPath; }
  QString DatabaseFileName() const { return FDatabaseFileName; }
  bool StartupFlag() const { return FStartupFlag; }
  bool ReadOnlyStartFlag() const { return FReadOnlyStartFlag; }
  bool RepairStartFlag() const { return FRepairStartFlag; }
  bool FirstShowDone() const { return FFirstShowDone; }

  TInfoBar* Infobar() const { return FInfobar; }
  QTreeWidget* Tree1() const { return FTree; }
  QLabel* StatusBarLabel() const { return FStatusBarLabel; }
  QLabel* PortableItem() const { return FPortableItem; }
  QAction* AddAction() const { return FAddAction; }
  QAction* AddChildAction() const { return FAddChildAction; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreatePanels();
  void CreateStatusBar();
  void ApplyLanguage();
  void ApplyGeometry();
  void FitToWorkArea();
  // Only the root item is left and everything that needs a notebook is off.
  void ClearTree();
  void ShowNoNotebookState();
  void ShowTrayIcon();
  void ShowAbout();
  QString Tr(const char* english, const char* russian) const;

  TStartOptions FOptions;
  TProgramSettings FSettings;
  TNotebookOpener FOpener;

  QString FLastNotebookPath;
  QString FDatabaseFileName;
  bool FStartupFlag = false;
  bool FReadOnlyStartFlag = false;
  bool FRepairStartFlag = false;
  bool FFirstShowDone = false;
  bool FFittedToWorkArea = false;
  bool FExitDone = false;

  TInfoBar* FInfobar = nullptr;
  QTreeWidget* FTree = nullptr;
  QDockWidget* FTreeBar = nullptr;
  QToolBar* FTreeToolbar = nullptr;
  QLabel* FStatusBarLabel = nullptr;
  QLabel* FPortableItem = nullptr;
  QSystemTrayIcon* FTray = nullptr;

  QAction* FNewAction = nullptr;
  QAction* FOpenAction = nullptr;
  QAction* FExitAction = nullptr;
  QAction* FAddAction = nullptr;
  QAction* FAddChildAction = nullptr;
  QAction* FStatusBarAction = nullptr;
  QAction* FAboutAction = nullptr;
  QMenu* FFileMenu = nullptr;
  QMenu* FTreeMenu = nullptr;
  QMenu* FViewMenu = nullptr;
  QMenu* FToolbarsMenu = nullptr;
  QMenu* FHelpMenu = nullptr;
};

}  // namespace qp
