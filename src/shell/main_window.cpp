/*
 * Builds the main window and carries its settings record between the widgets and storage. The
 * constructor creates commands, tree, panels, status bar, progress window, notebook commands,
 * current-section binding and bar toggles in an order where each step uses widgets made before it.
 * It then loads the settings and picks the notebook path. LoadPreferences pushes FSettings into
 * the widgets through the Apply steps, and SavePreferences reads the widgets back into FSettings
 * and stores it. The last notebook opens either in the constructor (startup flag) or on the first
 * showEvent. closeEvent runs the exit sequence once, guarded by FExitDone.
 */
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>

#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "editing/ruler.h"
#include "shell/bar_toggles.h"
#include "shell/bars.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/language_files.h"
#include "shell/program_icons.h"
#include "shell/progress_window.h"
#include "shell/scratch_folder.h"
#include "shell/section_tree_view.h"
#include "shell/skins.h"
#include "shell/status_bar.h"
#include "shell/title_bar.h"
#include "shell/toolbar_customizer.h"
#include "shell/toolbar_layout.h"
#include "shell/tree_popup.h"
#include "store/notebook.h"
#include "store/section_tree.h"
#include "store/section_tree_model.h"

namespace qp {

namespace {

// Number of the information-bar message shown when no notebook is open.
constexpr int kNoNotebookMessage = 1;

// A null icon from the program's icon files is replaced by the style's standard pixmap, so the
// window always gets some icon.
QIcon ProgramIcon(const TSettingsLocations& locations, const QString& name,
                  QStyle::StandardPixmap fallback) {
  const QIcon icon = qp::ProgramIcon(locations.ProgramDir, name);
  return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

}  // namespace

// Only the command-line flags and the notebook path are taken over; FileSystem stays nullptr. A
// relative path is made absolute against the current directory, so "notes" started from /home/u
// becomes /home/u/notes.
TStartOptions TStartOptions::FromCommandLine(const TCommandLine& commandLine,
                                             const TSettingsLocations& locations,
                                             const TSystemFacts& facts) {
  TStartOptions o;
  o.Startup = commandLine.Startup;
  o.ReadOnly = commandLine.ReadOnly;
  o.NoNotebook = commandLine.NoNotebook;
  o.Repair = commandLine.Repair;
  if (!commandLine.NotebookPath.isEmpty())
    o.NotebookPath = QFileInfo(commandLine.NotebookPath).absoluteFilePath();
  o.Locations = locations;
  o.Facts = facts;
  return o;
}

TVeskQuillpad::TVeskQuillpad(const TStartOptions& options, QWidget* parent)
    : QMainWindow(parent), FOptions(options) {
  setObjectName("TVeskQuillpad");
  setWindowIcon(ProgramIcon(options.Locations, "quillpad", QStyle::SP_FileDialogDetailedView));
  FStartupFlag = options.Startup;
  // The notebook exists before any widget, because the commands, tree binding and current section
  // below refer to it.
  FNotebook = std::make_unique<TNotebook>(options.FileSystem);
  FNotebook->SetReadOnlyStart(options.ReadOnly);
  FNotebook->SetRepairStart(options.Repair);
  FChooseFile = ChooseNotebookFile;

  FSkins = std::make_unique<TSkins>(options.Locations.ProgramDir);
  // CreateTree must precede CreatePanels, which puts FTree into the dock. CreatePanels must
  // precede CreateStatusBar and CreateCurrentSection, which use FEditor. The toggles need the
  // status bar, ruler, editor, tree bar and information bar to exist already.
  CreateActions();
  CreateTree();
  CreatePanels();
  CreateStatusBar();
  FProgress = new TProgress(this);
  CreateNotebookCommands();
  CreateTreeCommands();
  BindNotebook();
  CreateCurrentSection();
  FToggles = new TBarToggles(this, *FCommands, *FBars,
                             {FStatusBar, FRuler, FEditor, FTreeBar, FInfobar}, FSettings);
  ClearTree();

  // Runs after the toggles exist, because ApplyBarSettings calls into them.
  LoadPreferences();
  FLastNotebookPath = FSettings.LastDatabase;
  // A command-line path overrides LastDatabase, and NoNotebook overrides both by leaving the path
  // empty.
  if (!options.NotebookPath.isEmpty()) FLastNotebookPath = options.NotebookPath;
  if (options.NoNotebook) FLastNotebookPath.clear();

  // With the startup flag the window is not shown here. FFirstShowDone is set first, so a later
  // showEvent does not open the notebook a second time.
  if (FStartupFlag) {
    FFirstShowDone = true;
    OpenLastNotebook();
    ShowTrayIcon();
    FStartupFlag = false;
  }
}

TVeskQuillpad::~TVeskQuillpad() {
  // The notebook reports to widgets that are about to go: it closes without telling them.
  FNotebook->Events() = TNotebookEvents();
  // The filter was installed on the whole application in CreateCurrentSection. Removing it stops
  // events from reaching a window that is being destroyed.
  qApp->removeEventFilter(this);
  // The hooks capture this, so they are emptied before the objects they reach go away.
  FTreeHooks = TTreeHooks();
  // The view goes before its model, the model before the notebook that holds the tree.
  delete FTree;
  FTreeModel.reset();
  FCurrent.reset();
  FNotebook.reset();
  FBusy.reset();
  // They refer to the bars and commands, which go before the window's children do.
  delete FCustomizer;
  delete FToggles;
}

// Every language setting other than kRussian, including a language file, gets the English text.
QString TVeskQuillpad::Tr(const char* english, const char* russian) const {
  return QString::fromUtf8(FSettings.Language == kRussian ? russian : english);
}

void TVeskQuillpad::CreateActions() {
  FCommands = std::make_unique<TCommands>(this, FOptions.Locations.ProgramDir);
  TCommands& c = *FCommands;
  connect(c["Exit"], &QAction::triggered, this, &TVeskQuillpad::ExitProgram);
  connect(c["About"], &QAction::triggered, this, &TVeskQuillpad::ShowAbout);
  connect(c["Customize"], &QAction::triggered, this, &TVeskQuillpad::Customize);
  connect(c["Transparent"], &QAction::toggled, this, [this](bool on) {
    // TranspLevel is clamped to 0–255 before scaling: 200 gives about 0.78, 300 gives 1.0.
    // Unchecking restores full opacity.
    setWindowOpacity(on ? std::clamp(FSettings.TranspLevel, 0, 255) / 255.0 : 1.0);
  });
  connect(c["StayOnTop"], &QAction::toggled, this, [this](bool on) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);  // recreates the window: show it again
    if (shown) show();
    // Opacity is set again after the flag change whenever Transparent is checked.
    if (FCommands->Find("Transparent")->isChecked())
      setWindowOpacity(std::clamp(FSettings.TranspLevel, 0, 255) / 255.0);
  });
  FBars = std::make_unique<TMainBars>(this, c);
}

void TVeskQuillpad::CreatePanels() {
  FTreeBar = new QDockWidget(this);
  FTreeBar->setObjectName("TreeBar");
  FTreeBar->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable |
                        QDockWidget::DockWidgetFloatable);
  FTreeBar->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  FTreeBar->setWidget(FTree);
  FTreeBar->toggleViewAction()->setVisible(false);
  addDockWidget(Qt::LeftDockWidgetArea, FTreeBar);

  // The editor shows once a section is shown; without one the area stays empty.
  auto* editorArea = new QFrame;
  editorArea->setObjectName("EditorArea");
  editorArea->setFrameShape(QFrame::StyledPanel);
  editorArea->setBackgroundRole(QPalette::Base);
  editorArea->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(editorArea);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FRuler = new TRuler;
  FRuler->setVisible(false);
  FEditor = new TRichViewEdit;
  FEditor->setVisible(false);
  // The ruler is tied to the editor before both enter the layout. The editor gets stretch 1, so it
  // takes all height the ruler leaves.
  FRuler->AttachEditor(FEditor);
  layout->addWidget(FRuler);
  layout->addWidget(FEditor, 1);
  setCentralWidget(editorArea);

  FInfobar = new TInfoBar(this);
  // The information bar is a toolbar docked in the bottom area, not part of the status bar.
  addToolBar(Qt::BottomToolBarArea, FInfobar);
}

void TVeskQuillpad::CreateStatusBar() {
  FStatusBar = new TStatusBar(FOptions.Locations.ProgramDir, this);
  setStatusBar(FStatusBar);
  FStatusBar->AttachEditor(FEditor);
  connect(FStatusBar, &TStatusBar::AttachClicked, this, [this] { FBars->Attachments()->show(); });
}

QLabel* TVeskQuillpad::StatusBarLabel() const { return FStatusBar->StatusBarLabel(); }
QLabel* TVeskQuillpad::PortableItem() const { return FStatusBar->PortableItem(); }
QAction* TVeskQuillpad::AddAction() const { return FCommands->Find("Add"); }
QAction* TVeskQuillpad::AddChildAction() const { return FCommands->Find("AddChild"); }

void TVeskQuillpad::ApplyLanguage() {
  FInfobar->SetLanguage(FSettings.Language);
  FCommands->SetLanguage(FSettings.Language);
  FBars->SetLanguage(FSettings.Language);
  FStatusBar->SetLanguage(FSettings.Language);
  FTreeBar->setWindowTitle(Tr("Tree", "Дерево"));
  if (FCustomizer) FCustomizer->SetLanguage(FSettings.Language);
  FInfobar->ShowInfoMsg(0);
  ApplyTreeSettings();
}

void TVeskQuillpad::LoadPreferences() {
  FSettings = LoadProgramSettings(FOptions.Locations, FOptions.Facts);
  // When the chosen language file is missing or unreadable, Language becomes kEnglish. The next
  // SavePreferences stores that choice.
  if (FSettings.Language == kLanguageFile &&
      !LoadLanguageMessages(FOptions.Locations.ProgramDir, FSettings.LangFilename))
    FSettings.Language = kEnglish;
  // The bars come before the language, so their texts are set on existing widgets. Geometry and
  // document settings follow.
  FStatusBar->SetPortable(FSettings.Portable);
  ApplyBarSettings();
  ApplyLanguage();
  ApplyGeometry();
  ApplyDocumentSettings();
}

void TVeskQuillpad::ApplyBarSettings() {
  // A skin that is not installed (any more) shows as "Default" but stays chosen.
  ShowSkin(FSettings.Skin);
  ApplyToolbarLayout(FSettings, *this, *FBars, *FCommands);
  // SplitterPos is applied as the tree dock's width; SavePreferences reads it back from the same
  // width.
  resizeDocks({FTreeBar}, {FSettings.SplitterPos}, Qt::Horizontal);
  FStatusBar->setVisible(FSettings.ShowStatusBar);
  FBars->SetFullSizeMenuBar(FSettings.FullSizeMenuBar);
  // The window's own caption is read once, at start.
  if (FSettings.SkinnedHeader && !FTitleBar) {
    FTitleBar = new TTitleBar(this);
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTitleBar);
    setMenuWidget(top);
    FTitleBar->Install();
  }
  // The toggles get the lock and hide settings before their checks are synchronised at the end.
  FToggles->SetLocked(FSettings.LockToolbars);
  SetHideWhenInactive();
  ChangeUnits(FSettings.Units);
  FToggles->EditorVisibilityChanged();
  FToggles->SyncChecks();
  ApplyRecentVisibility();
}

void TVeskQuillpad::ShowReplaceCount(int count) { FInfobar->ShowReplaceCount(count); }

void TVeskQuillpad::ChangeUnits(int units) {
  // Values outside 0–5, such as 6 or -1, are ignored and leave FSettings.Units unchanged.
  if (units < 0 || units > 5) return;
  FSettings.Units = units;
  FRuler->ChangeUnits(units);
}

void TVeskQuillpad::SetHideWhenInactive() {
  FToggles->SetHideWhenInactive(FSettings.HideInstruments);
}

// Stores the name that ShowSkin actually applied. ApplyBarSettings calls ShowSkin without storing,
// so a skin that is not installed stays chosen there.
void TVeskQuillpad::ApplySkin(const QString& name) { FSettings.Skin = ShowSkin(name); }

QString TVeskQuillpad::ShowSkin(const QString& name) {
  const QString applied = FSkins->ApplySkin(name);
  // The ruler takes the skin's header colour, or the button face under "Default".
  FRuler->SetFaceColor(FSkins->HeaderColor().isValid()
                           ? FSkins->HeaderColor()
                           : QApplication::palette().color(QPalette::Button));
  // Documents keep their own colours whatever the skin's palette says.
  FEditor->ShowPageColor();
  return applied;
}

void TVeskQuillpad::SetFullSizeMenuBar(bool on) {
  FSettings.FullSizeMenuBar = on;
  FBars->SetFullSizeMenuBar(on);
}

TToolbarCustomizer* TVeskQuillpad::Customizer() {
  // The customizer is created once. The language and skin list are refreshed on every call, so
  // skins installed since the last opening appear.
  if (!FCustomizer) {
    FCustomizer = new TToolbarCustomizer(*FBars, *FCommands, *FToggles, this);
    FCustomizer->SetSkinnedHeader(FTitleBar != nullptr);
    connect(FCustomizer, &TToolbarCustomizer::SkinChosen, this, &TVeskQuillpad::ApplySkin);
    // Connected only once, at creation, so each closing synchronises the toggles and saves the
    // settings exactly once.
    connect(FCustomizer, &QDialog::finished, this, [this] {
      FToggles->SyncChecks();
      SavePreferences();
    });
  }
  FCustomizer->SetLanguage(FSettings.Language);
  FCustomizer->SetSkins(FSkins->SkinNames(), FSkins->Current());
  return FCustomizer;
}

void TVeskQuillpad::Customize() {
  TToolbarCustomizer* customizer = Customizer();
  customizer->show();
  customizer->raise();
  customizer->activateWindow();
}

void TVeskQuillpad::keyPressEvent(QKeyEvent* event) {
  // Esc hides a visible information bar first.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
      FInfobar->isVisible()) {
    FInfobar->HideInfoMsg(0);
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

QMenu* TVeskQuillpad::createPopupMenu() {
  // The bars' context menu is the "Toolbars" submenu.
  auto* menu = new QMenu(this);
  // The same QAction objects as the "Toolbars" submenu are added, so checking an item here acts on
  // the same toggles.
  menu->addActions(FBars->ToolbarsMenu()->actions());
  return menu;
}

void TVeskQuillpad::ApplyGeometry() {
  // Size and position are applied before maximising, so the stored bounds become the normal
  // geometry restored later.
  resize(FSettings.MainWindowSizeX, FSettings.MainWindowSizeY);
  move(FSettings.MainWindowX, FSettings.MainWindowY);
  if (FSettings.WindowState) setWindowState(windowState() | Qt::WindowMaximized);
}

void TVeskQuillpad::SavePreferences() {
  // In the exit sequence the notebook is closed by now; it was remembered before it closed.
  if (!FExitDone) FSettings.LastDatabase = DatabaseFileName();
  if (FSettings.DontStoreLast) FSettings.LastDatabase.clear();
  FSettings.WindowState = isMaximized();
  // The remembered bounds are the normal ones, also while the window is maximised.
  const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (normal.isValid()) {
    // geometry() is the client area and move() places the frame, so X and Y are stored as frame
    // positions. For a frame at (100,80) with its client at (108,111), the offset is (8,31), and a
    // normal x of 108 is stored as 100.
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    FSettings.MainWindowSizeX = normal.width();
    FSettings.MainWindowSizeY = normal.height();
    FSettings.MainWindowX = normal.x() - frameOffset.x();
    FSettings.MainWindowY = normal.y() - frameOffset.y();
  }
  FSettings.SplitterPos = FTreeBar->width();
  FToggles->ApplicationStateChanged(Qt::ApplicationActive);  // store what the user chose
  CaptureToolbarLayout(*this, *FBars, *FCommands, FSettings);
  SaveProgramSettings(FSettings, FOptions.Locations);
  // The portable indicator is re-evaluated after saving, because UseIniFile may have changed.
  FStatusBar->SetPortable(IsPortable(FSettings.UseIniFile, FOptions.Locations));
}

void TVeskQuillpad::ShowNoNotebookState() {
  ClearTree();
  ShowInfoMsg(kNoNotebookMessage);
}

void TVeskQuillpad::ShowInfoMsg(int number) { FInfobar->ShowInfoMsg(number); }

void TVeskQuillpad::HideInfoMsg(int number) { FInfobar->HideInfoMsg(number); }

void TVeskQuillpad::ShowTrayIcon() {
  // Without a notification area the window itself is the only way back to the program.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    show();
    return;
  }
  if (!FTray) {
    FTray = new QSystemTrayIcon(windowIcon(), this);
    FTray->setToolTip(windowTitle());
    connect(FTray, &QSystemTrayIcon::activated, this, [this] {
      if (!FDialogBusy) ShowInstance();  // a file dialog of "New" or "Open" is up
    });
  }
  FTray->show();
}

void TVeskQuillpad::ShowInstance() {
  // The tray icon only stays while the window is away; bringing the window back hides it.
  if (FTray && FTray->isVisible()) FTray->hide();
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

void TVeskQuillpad::ShowAbout() {
  QMessageBox::about(
      this, Tr("About Vesk Quillpad", "О программе Vesk Quillpad"),
      QString("<h3>Vesk Quillpad %1</h3><p>%2</p>")
          .arg(QApplication::applicationVersion(),
               Tr("A note keeper: a tree of rich-text sections in one notebook file.",
                  "Записная книжка: дерево разделов с форматированным текстом в "
                  "одном файле.")));
}

void TVeskQuillpad::FitToWorkArea() {
  const QScreen* s = screen();
  // A window with no screen yet is left as it is.
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QRect frame = frameGeometry();
  QPoint pos = frame.topLeft();
  QSize client = size();
  // When the frame passes the right edge, the window moves 10 pixels inside the area and its width
  // becomes the area's width minus 60. For an area 1920 wide and a frame from 500 to 2100, x
  // becomes 10 and the width 1860.
  if (frame.left() + frame.width() > area.left() + area.width()) {
    pos.setX(area.left() + 10);
    client.setWidth(area.width() - 60);
  }
  if (frame.top() + frame.height() > area.top() + area.height()) {
    pos.setY(area.top() + 10);
    client.setHeight(area.height() - 60);
  }
  // Resizing and moving happen only on a change, so a window that fits is left untouched.
  if (client != size()) resize(client);
  if (pos != frame.topLeft()) move(pos);
}

void TVeskQuillpad::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Fitting happens once, on the first show, and not for a maximised window.
  if (!FFittedToWorkArea) {
    FFittedToWorkArea = true;
    if (!isMaximized()) FitToWorkArea();
  }
  // Opens the last notebook on the first show unless the constructor already did so under the
  // startup flag.
  if (!FFirstShowDone) {
    FFirstShowDone = true;
    OpenLastNotebook();
  }
}

void TVeskQuillpad::ExitProgram() { close(); }

void TVeskQuillpad::closeEvent(QCloseEvent* event) {
  // Hiding to the notification area on close belongs to the tray behaviours; until they exist
  // closing the window always ends the program.
  if (!FExitDone) {
    // The shown section is saved first: when that fails the user may stay, with the text.
    if (!SaveForExit()) {
      event->ignore();
      return;
    }
    // Set before the remaining steps, so a later close event (for example from quit) skips the
    // sequence and is simply accepted.
    FExitDone = true;
    if (FTray) FTray->hide();
    FInfobar->SetClosing(true);
    FTree->setEnabled(false);
    // The open notebook is remembered as LastDatabase, not put into the recent list.
    const QString lastNotebook = DatabaseFileName();
    // The backup runs before CloseForExit, while the connection still exists.
    if (FNotebook->Connected() && FNotebook->Events().BackupOnClose)
      FNotebook->Events().BackupOnClose();
    FNotebook->CloseForExit();
    FEditor->clear();
    FSettings.LastDatabase = lastNotebook;
    if (FSettings.ExitClearClipb) QApplication::clipboard()->clear();
    // Runs after LastDatabase is set above, and the FExitDone guard inside SavePreferences keeps
    // that value. The scratch folder is shredded only after the settings are stored.
    SavePreferences();
    ShredFolder(ScratchFolderPath());
  }
  event->accept();
  QCoreApplication::quit();
}

}  // namespace qp
