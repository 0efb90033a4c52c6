#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/built_in_texts.h"
#include "shell/info_bar.h"
#include "shell/language_files.h"
#include "shell/scratch_folder.h"

namespace qp {

namespace {

constexpr char kCaption[] = "Vesk Quillpad";
constexpr char kRootItem[] = "Quillpad";
constexpr int kNoNotebookMessage = 1;

QIcon ProgramIcon(const TSettingsLocations& locations, const QString& name,
                  QStyle::StandardPixmap fallback) {
  const QString path = QDir(locations.ProgramDir).filePath("icons/" + name + ".svg");
  if (QFileInfo::exists(path)) return QIcon(path);
  return QApplication::style()->standardIcon(fallback);
}

}  // namespace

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
  FReadOnlyStartFlag = options.ReadOnly;
  FRepairStartFlag = options.Repair;

  CreateActions();
  CreateMenus();
  CreatePanels();
  CreateStatusBar();
  ClearTree();

  LoadPreferences();
  FLastNotebookPath = FSettings.LastDatabase;
  if (!options.NotebookPath.isEmpty()) FLastNotebookPath = options.NotebookPath;
  if (options.NoNotebook) FLastNotebookPath.clear();

  if (FStartupFlag) {
    FFirstShowDone = true;
    OpenLastNotebook();
    ShowTrayIcon();
    FStartupFlag = false;
  }
}

TVeskQuillpad::~TVeskQuillpad() = default;

QString TVeskQuillpad::Tr(const char* english, const char* russian) const {
  return QString::fromUtf8(FSettings.Language == kRussian ? russian : english);
}

void TVeskQuillpad::CreateActions() {
  const TSettingsLocations& loc = FOptions.Locations;
  FNewAction = new QAction(ProgramIcon(loc, "notebook-new", QStyle::SP_FileIcon), {}, this);
  FNewAction->setShortcut(QKeySequence::New);
  FOpenAction =
      new QAction(ProgramIcon(loc, "notebook-open", QStyle::SP_DialogOpenButton), {}, this);
  FOpenAction->setShortcut(QKeySequence::Open);
  // Creating and opening notebooks arrive with the notebook store.
  FNewAction->setEnabled(false);
  FOpenAction->setEnabled(false);
  FExitAction = new QAction(this);
  FExitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(FExitAction, &QAction::triggered, this, &TVeskQuillpad::ExitProgram);
  FAddAction = new QAction(ProgramIcon(loc, "node-add", QStyle::SP_FileIcon), {}, this);
  FAddChildAction =
      new QAction(ProgramIcon(loc, "node-add-child", QStyle::SP_ArrowRight), {}, this);
  FStatusBarAction = new QAction(this);
  FStatusBarAction->setCheckable(true);
  connect(FStatusBarAction, &QAction::toggled, this, [this](bool on) {
    statusBar()->setVisible(on);
    FSettings.ShowStatusBar = on;
  });
  FAboutAction = new QAction(this);
  connect(FAboutAction, &QAction::triggered, this, &TVeskQuillpad::ShowAbout);
}

void TVeskQuillpad::CreateMenus() {
  FFileMenu = menuBar()->addMenu(QString());
  FFileMenu->addAction(FNewAction);
  FFileMenu->addAction(FOpenAction);
  FFileMenu->addSeparator();
  FFileMenu->addAction(FExitAction);
  FTreeMenu = menuBar()->addMenu(QString());
  FTreeMenu->addAction(FAddAction);
  FTreeMenu->addAction(FAddChildAction);
  FViewMenu = menuBar()->addMenu(QString());
  FToolbarsMenu = FViewMenu->addMenu(QString());
  FViewMenu->addAction(FStatusBarAction);
  FHelpMenu = menuBar()->addMenu(QString());
  FHelpMenu->addAction(FAboutAction);
}

void TVeskQuillpad::CreatePanels() {
  FTreeToolbar = addToolBar(QString());
  FTreeToolbar->setObjectName("Toolbar1");
  FTreeToolbar->setIconSize(QSize(16, 16));
  FTreeToolbar->addAction(FNewAction);
  FTreeToolbar->addAction(FOpenAction);
  FTreeToolbar->addSeparator();
  FTreeToolbar->addAction(FAddAction);
  FTreeToolbar->addAction(FAddChildAction);

  FTree = new QTreeWidget;
  FTree->setObjectName("Tree1");
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(true);
  FTree->setUniformRowHeights(true);
  auto* root = new QTreeWidgetItem(FTree, {kRootItem});
  root->setIcon(0, ProgramIcon(FOptions.Locations, "notebook", QStyle::SP_DirIcon));
  FTreeBar = new QDockWidget(this);
  FTreeBar->setObjectName("TreeBar");
  FTreeBar->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
  FTreeBar->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  FTreeBar->setWidget(FTree);
  addDockWidget(Qt::LeftDockWidgetArea, FTreeBar);

  // The editor stands here once a section is shown; without one the area stays empty.
  auto* editorArea = new QFrame;
  editorArea->setObjectName("EditorArea");
  editorArea->setFrameShape(QFrame::StyledPanel);
  editorArea->setBackgroundRole(QPalette::Base);
  editorArea->setAutoFillBackground(true);
  setCentralWidget(editorArea);

  FInfobar = new TInfoBar(this);
  addToolBar(Qt::BottomToolBarArea, FInfobar);

  FToolbarsMenu->addAction(FTreeToolbar->toggleViewAction());
  FToolbarsMenu->addAction(FTreeBar->toggleViewAction());
}

void TVeskQuillpad::CreateStatusBar() {
  FPortableItem = new QLabel;
  FPortableItem->setObjectName("PortableItem");
  FPortableItem->setPixmap(
      ProgramIcon(FOptions.Locations, "portable", QStyle::SP_DriveFDIcon).pixmap(16, 16));
  FPortableItem->setVisible(false);
  FStatusBarLabel = new QLabel;
  FStatusBarLabel->setObjectName("StatusBarLabel");
  FStatusBarLabel->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(FStatusBarLabel, 1);
  statusBar()->addPermanentWidget(FPortableItem);
}

void TVeskQuillpad::ApplyLanguage() {
  FInfobar->SetLanguage(FSettings.Language);
  FFileMenu->setTitle(Tr("&File", "&Файл"));
  FNewAction->setText(Tr("&New Database...", "&Новая база данных..."));
  FOpenAction->setText(Tr("&Open Database...", "&Открыть базу данных..."));
  FExitAction->setText(Tr("E&xit", "В&ыход"));
  FTreeMenu->setTitle(Tr("&Tree", "&Дерево"));
  FAddAction->setText(Tr("&Add Node", "&Добавить узел"));
  FAddChildAction->setText(Tr("Add &Child Node", "Добавить &подузел"));
  FViewMenu->setTitle(Tr("&View", "&Вид"));
  FToolbarsMenu->setTitle(Tr("&Toolbars", "&Панели инструментов"));
  FTreeToolbar->setWindowTitle(Tr("Tree", "Дерево"));
  FTreeBar->setWindowTitle(Tr("Tree", "Дерево"));
  FStatusBarAction->setText(Tr("Status bar", "Строка состояния"));
  FHelpMenu->setTitle(Tr("&Help", "&Справка"));
  FAboutAction->setText(Tr("&About Vesk Quillpad", "&О программе Vesk Quillpad"));
  FPortableItem->setToolTip(Tr("Portable mode", "Переносной режим"));
  FInfobar->ShowInfoMsg(0);
}

void TVeskQuillpad::LoadPreferences() {
  FSettings = LoadProgramSettings(FOptions.Locations, FOptions.Facts);
  if (FSettings.Language == kLanguageFile &&
      !LoadLanguageMessages(FOptions.Locations.ProgramDir, FSettings.LangFilename))
    FSettings.Language = kEnglish;
  FPortableItem->setVisible(FSettings.Portable);
  if (!FSettings.ToolbarLayout.isEmpty()) restoreState(FSettings.ToolbarLayout);
  resizeDocks({FTreeBar}, {FSettings.SplitterPos}, Qt::Horizontal);
  FStatusBarAction->setChecked(FSettings.ShowStatusBar);
  statusBar()->setVisible(FSettings.ShowStatusBar);
  ApplyLanguage();
  ApplyGeometry();
}

void TVeskQuillpad::ApplyGeometry() {
  resize(FSettings.MainWindowSizeX, FSettings.MainWindowSizeY);
  move(FSettings.MainWindowX, FSettings.MainWindowY);
  if (FSettings.WindowState) setWindowState(windowState() | Qt::WindowMaximized);
}

void TVeskQuillpad::SavePreferences() {
  FSettings.LastDatabase = FSettings.DontStoreLast ? QString() : FDatabaseFileName;
  FSettings.WindowState = isMaximized();
  // The remembered bounds are the normal ones, also while the window is maximised.
  const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (normal.isValid()) {
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    FSettings.MainWindowSizeX = normal.width();
    FSettings.MainWindowSizeY = normal.height();
    FSettings.MainWindowX = normal.x() - frameOffset.x();
    FSettings.MainWindowY = normal.y() - frameOffset.y();
  }
  FSettings.SplitterPos = FTreeBar->width();
  FSettings.ToolbarLayout = saveState();
  SaveProgramSettings(FSettings, FOptions.Locations);
  FPortableItem->setVisible(IsPortable(FSettings.UseIniFile, FOptions.Locations));
}

void TVeskQuillpad::OpenLastNotebook() {
  if (!FLastNotebookPath.isEmpty() && QFileInfo(FLastNotebookPath).isFile() && FOpener) {
    const bool repair = FRepairStartFlag;
    FRepairStartFlag = false;
    if (FOpener(FLastNotebookPath, FReadOnlyStartFlag, repair)) {
      FDatabaseFileName = FLastNotebookPath;
      FReadOnlyStartFlag = false;
      return;
    }
  }
  ShowNoNotebookState();
}

void TVeskQuillpad::ClearTree() {
  FDatabaseFileName.clear();
  FAddAction->setEnabled(false);
  FAddChildAction->setEnabled(false);
  FTree->setEnabled(false);
  FStatusBarLabel->clear();
  setWindowTitle(kCaption);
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
    FTray->setToolTip(kCaption);
    connect(FTray, &QSystemTrayIcon::activated, this, [this] { ShowInstance(); });
  }
  FTray->show();
}

void TVeskQuillpad::ShowInstance() {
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
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QRect frame = frameGeometry();
  QPoint pos = frame.topLeft();
  QSize client = size();
  if (frame.left() + frame.width() > area.left() + area.width()) {
    pos.setX(area.left() + 10);
    client.setWidth(area.width() - 60);
  }
  if (frame.top() + frame.height() > area.top() + area.height()) {
    pos.setY(area.top() + 10);
    client.setHeight(area.height() - 60);
  }
  if (client != size()) resize(client);
  if (pos != frame.topLeft()) move(pos);
}

void TVeskQuillpad::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!FFittedToWorkArea) {
    FFittedToWorkArea = true;
    if (!isMaximized()) FitToWorkArea();
  }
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
    FExitDone = true;
    if (FTray) FTray->hide();
    FInfobar->SetClosing(true);
    FTree->setEnabled(false);
    if (FSettings.ExitClearClipb) QApplication::clipboard()->clear();
    SavePreferences();
    ShredFolder(ScratchFolderPath());
  }
  event->accept();
  QCoreApplication::quit();
}

}  // namespace qp
