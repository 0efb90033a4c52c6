/*
 * Builds the main window's menu bar, ten customizable command bars, a bar that carries the menu
 * bar, a calculator bar and two empty dock panels. Menus and bars are filled from comma-separated
 * lists of command names resolved through TCommands. The constructor's order matters: menus come
 * first because CreateBars places the menu bar on its own bar, then the bars, then
 * RestoreDefaults, which needs the bars. A bar's content can be read and rewritten by name, and
 * SetLanguage retitles everything from the tables' English and Russian columns.
 */
#include "shell/bars.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "shell/built_in_texts.h"
#include "shell/commands.h"

namespace qp {

namespace {

// Name is the bar's object name and its key in FBars; English and Russian are the window titles
// that SetLanguage chooses between.
struct TBarInfo {
  const char* Name;
  const char* English;
  const char* Russian;
  const char* Items;  // comma-separated default content
};

// clang-format off
const TBarInfo kBars[] = {
    {"Toolbar8", "System", "Система",
     "New,Open,-,Print,Preview,PageSetup,-,Transparent,StayOnTop,-,Preferences"},
    {"Toolbar1", "Tree", "Дерево", "Add,AddChild,Delete,-,Up,Down,-,Opts,-,Back,Forward"},
    {"Toolbar10", "Tools", "Инструменты", "Ruler,Status,Att,Cal,Tree"},
    {"Toolbar5", "Edit", "Правка",
     "Cut,Copy,Paste,-,Undo,Redo,-,Find,FindNext,Replace,-,CheckSpelling"},
    {"Toolbar2", "Font", "Шрифт",
     "StylesCombo,FontCombo,FontSizeCombo,-,Bold,Italic,Underline,StrikeOut"},
    {"Toolbar3", "Paragraph", "Абзац",
     "AlignLeft,AlignCenter,AlignRight,AlignJustify,-,Bullets,Numbering,-,IndentDec,IndentInc"},
    {"Toolbar4", "Colors", "Цвета", "FontColor,FontBgColor,Background,EditorBackground"},
    {"Toolbar7", "Insert", "Вставка",
     "InsertPicture,InsertTableItem1,InsertLink,InsertSymbol,InsertLine,InsertPageBreak,"
     "InsertDateTime"},
    {"Toolbar9", "Table cells", "Ячейки таблицы",
     "TableInsertRowAbove,TableInsertRowBelow,TableInsertColLeft,TableInsertColRight,-,"
     "TableDeleteRows,TableDeleteCols,-,TableMerge,TableSplit,-,TableSelect"},
    {"Toolbar6", "Table borders", "Границы таблицы",
     "BorderAll,BorderNone,BorderOutside,BorderInside,-,BorderLeft,BorderTop,BorderRight,"
     "BorderBottom"},
};

// Menus and their content; "" is a separator, ">Name" a submenu filled elsewhere.
struct TMenuInfo {
  const char* Name;
  const char* English;
  const char* Russian;
  const char* Items;
};
// The order fixes each menu's index in FMenus: SetLanguage reads titles by that index, and the
// first entry must be the File menu, because it becomes FFileMenu.
const TMenuInfo kMenus[] = {
    {"FileMenu", "&File", "&Файл",
     "New,Open,>RecentMenu,Close,>DatabaseMenu,-,Print,Preview,PageSetup,-,Password,-,Exit"},
    {"EditMenu", "&Edit", "&Правка",
     "Undo,Redo,-,Cut,Copy,Paste,-,Find,FindNext,Replace,-,CheckSpelling"},
    {"ViewMenu", "&View", "&Вид", ">ToolbarsMenu,-,Transparent,StayOnTop"},
    {"InsertMenu", "&Insert", "Вст&авка",
     "InsertPicture,InsertTableItem1,InsertLink,InsertSymbol,InsertLine,InsertPageBreak,"
     "InsertDateTime,-,InsFile"},
    {"FormatMenu", "F&ormat", "Фор&мат",
     "Bold,Italic,Underline,StrikeOut,-,AlignLeft,AlignCenter,AlignRight,AlignJustify,-,Bullets,"
     "Numbering,IndentDec,IndentInc,-,FontColor,FontBgColor,Background,EditorBackground"},
    {"TableMenu", "T&able", "Т&аблица",
     "TableInsertRowAbove,TableInsertRowBelow,TableInsertColLeft,TableInsertColRight,-,"
     "TableDeleteRows,TableDeleteCols,-,TableMerge,TableSplit,TableSelect,-,BorderAll,BorderNone,"
     "BorderOutside,BorderInside,BorderLeft,BorderTop,BorderRight,BorderBottom"},
    {"TreeMenu", "&Tree", "&Дерево", "Add,AddChild,Delete,-,Up,Down,-,Opts,-,Back,Forward"},
    {"ToolsMenu", "T&ools", "&Сервис", "Preferences"},
    {"HelpMenu", "&Help", "&Справка", "About"},
};
// clang-format on

const TBarInfo* FindBar(const QString& name) {
  for (const TBarInfo& b : kBars)
    if (name == QLatin1String(b.Name)) return &b;
  return nullptr;
}

QStringList SplitItems(const char* items) {
  return QString::fromLatin1(items).split(',', Qt::SkipEmptyParts);
}

// A fixed gap that stands for a blank separator.
QAction* NewBlankSeparator(QToolBar* bar) {
  // The object name marks the action as a blank gap, so Items reports it as kBlankSeparatorItem,
  // and SetItems and RemoveItem delete it as they do separators; the gap widget goes to the action
  // as its default widget.
  auto* action = new QWidgetAction(bar);
  auto* gap = new QWidget;
  gap->setFixedWidth(8);
  action->setDefaultWidget(gap);
  action->setObjectName(kBlankSeparatorName);
  return action;
}

// Unknown options fall back to icons only, though SetTextOption rejects values outside its range
// before this is reached.
Qt::ToolButtonStyle ButtonStyle(int textOption) {
  switch (textOption) {
    case kIconsSelectiveText:
      return Qt::ToolButtonTextBesideIcon;  // text of priority actions
    case kIconsAndText:
      return Qt::ToolButtonTextUnderIcon;
    case kTextOnly:
      return Qt::ToolButtonTextOnly;
    default:
      return Qt::ToolButtonIconOnly;
  }
}

}  // namespace

const QStringList& CustomizableBarNames() {
  static const QStringList names = [] {
    QStringList list;
    for (const TBarInfo& b : kBars) list << b.Name;
    return list;
  }();
  return names;
}

QStringList DefaultBarItems(const QString& barName) {
  const TBarInfo* info = FindBar(barName);
  return info ? SplitItems(info->Items) : QStringList();
}

TMainBars::TMainBars(QMainWindow* window, TCommands& commands)
    : FWindow(window), FCommands(commands) {
  CreateMenus();
  CreateBars();
  RestoreDefaults();
}

void TMainBars::CreateMenus() {
  // Made without a parent; CreateBars places it on MenuToolbar. The native menu bar is off so that
  // it stays inside the window.
  FMenuBar = new QMenuBar;
  FMenuBar->setObjectName("MainMenu");
  FMenuBar->setNativeMenuBar(false);
  FRecentMenu = new QMenu(FWindow);
  FRecentMenu->setObjectName("RecentMenu");
  FDatabaseMenu = new QMenu(FWindow);
  FDatabaseMenu->setObjectName("DatabaseMenu");
  FDatabaseMenu->setEnabled(false);  // until a notebook is open
  FToolbarsMenu = new QMenu(FWindow);
  FToolbarsMenu->setObjectName("ToolbarsMenu");
  for (int tag = 1; tag <= 17; ++tag)
    FToolbarsMenu->addAction(FCommands.Find(QString("ToolbarToggle%1").arg(tag)));
  FToolbarsMenu->addSeparator();
  for (const char* name : {"ShowAll", "LockToolbars", "Customize"})
    FToolbarsMenu->addAction(FCommands.Find(name));
  for (const TMenuInfo& m : kMenus) {
    QMenu* menu = FMenuBar->addMenu(QString());
    menu->setObjectName(m.Name);
    FMenus << menu;
    for (const QString& item : SplitItems(m.Items)) {
      // Only ">RecentMenu" keeps its item, in FRecentItem, because SetRecentVisible later shows or
      // hides that item and inserts "Open" before it.
      if (item == kSeparatorItem)
        menu->addSeparator();
      else if (item == ">RecentMenu")
        FRecentItem = menu->addMenu(FRecentMenu);
      else if (item == ">DatabaseMenu")
        menu->addMenu(FDatabaseMenu);
      else if (item == ">ToolbarsMenu")
        menu->addMenu(FToolbarsMenu);
      else
        menu->addAction(FCommands.Find(item));
    }
  }
  FFileMenu = FMenus.value(0);
  // Starts in recent mode, which takes "Open" out of the File menu.
  SetRecentVisible(true);
}

void TMainBars::SetRecentVisible(bool recent) {
  // The File menu holds either "Open" or the "Recent" submenu; on the System bar "Open" carries
  // the recent list as its drop-down.
  // (An action given a menu stands for that menu's own action afterwards: the File menu's item
  // is the one kept in FRecentItem.)
  QAction* open = FCommands.Find("Open");
  FRecentItem->setVisible(recent);
  // Leaving recent mode puts "Open" back just before the hidden Recent item; the contains check
  // keeps a second call from adding it twice.
  if (recent)
    FFileMenu->removeAction(open);
  else if (!FFileMenu->actions().contains(open))
    FFileMenu->insertAction(FRecentItem, open);
  open->setMenu(recent ? FRecentMenu : nullptr);
}

QToolBar* TMainBars::NewBar(const QString& name, Qt::ToolBarArea area) {
  auto* bar = new QToolBar(FWindow);
  bar->setObjectName(name);
  bar->toggleViewAction()->setVisible(false);  // the "Toolbars" menu holds the toggles
  FWindow->addToolBar(area, bar);
  return bar;
}

void TMainBars::CreateBars() {
  FMenuToolbar = NewBar("MenuToolbar", Qt::TopToolBarArea);
  FMenuToolbar->addWidget(FMenuBar);
  for (const TBarInfo& b : kBars) {
    const QString name = b.Name;
    // A break starts a new row before the Tools bar and before the table-cells bar, which gives
    // three rows: Menu, System, Tree; then Tools, Edit, Font, Paragraph, Colors, Insert; then
    // Table cells, Table borders.
    if (name == "Toolbar10" || name == "Toolbar9") FWindow->addToolBarBreak();
    FBars.insert(name, NewBar(name, Qt::TopToolBarArea));
  }
  // Both table bars start hidden; toggles of tags 6 and 7 show them.
  for (const char* hidden : {"Toolbar9", "Toolbar6"}) FBars.value(hidden)->hide();
  // The calculator is not in FBars, so customization and icon size never reach it.
  FCalculator = NewBar("Calculator", Qt::BottomToolBarArea);
  FCalculator->hide();
  // Panels of later features: present and empty.
  for (auto [panel, name] : {std::pair{&FAttachments, "Attachments"}, {&FCalendar, "Calendar"}}) {
    *panel = new QDockWidget(FWindow);
    (*panel)->setObjectName(name);
    (*panel)->setWidget(new QWidget);
    (*panel)->toggleViewAction()->setVisible(false);
    // Docked on the right and hidden at first.
    FWindow->addDockWidget(Qt::RightDockWidgetArea, *panel);
    (*panel)->hide();
  }
}

QList<QToolBar*> TMainBars::CustomizableBars() const {
  QList<QToolBar*> list;
  for (const QString& name : CustomizableBarNames()) list << FBars.value(name);
  return list;
}

// Gives one entry per action in bar order: the separator item, the blank gap item or the action's
// object name. An unknown bar gives an empty list.
QStringList TMainBars::Items(const QString& barName) const {
  QStringList items;
  const QToolBar* bar = FBars.value(barName);
  if (!bar) return items;
  for (QAction* a : bar->actions()) {
    if (a->isSeparator())
      items << kSeparatorItem;
    else if (a->objectName() == QLatin1String(kBlankSeparatorName))
      items << kBlankSeparatorItem;
    else
      items << a->objectName();
  }
  return items;
}

int TMainBars::SetItems(const QString& barName, const QStringList& items) {
  QToolBar* bar = FBars.value(barName);
  if (!bar) return items.size();
  for (QAction* a : bar->actions()) {
    // Separators and blank gaps belong to this bar and are deleted; command actions are only
    // removed, because the same objects also sit in menus and possibly on other bars.
    bar->removeAction(a);
    if (a->isSeparator() || a->objectName() == QLatin1String(kBlankSeparatorName)) delete a;
  }
  int skipped = 0;
  // The result counts the items InsertItem refused, such as unknown names, toolbar toggles or a
  // repeat of a command already placed.
  for (const QString& item : items)
    if (!InsertItem(barName, item, -1)) ++skipped;
  return skipped;
}

bool TMainBars::InsertItem(const QString& barName, const QString& item, int index) {
  QToolBar* bar = FBars.value(barName);
  if (!bar) return false;
  const QList<QAction*> actions = bar->actions();
  // An index of -1, or any index past the end, appends; for example, index 2 on a bar of five
  // actions inserts before the third.
  QAction* before = index >= 0 && index < actions.size() ? actions[index] : nullptr;
  if (item == kSeparatorItem) {
    bar->insertSeparator(before);
    return true;
  }
  if (item == kBlankSeparatorItem) {
    bar->insertAction(before, NewBlankSeparator(bar));
    return true;
  }
  // A command can appear at most once on a bar, though separators and gaps may repeat; the same
  // command may still sit on other bars.
  QAction* action = FCommands.Find(item);
  // Toggles of the "Toolbars" menu and its closing items stay in the menu.
  if (!action || item.startsWith("ToolbarToggle") || item == "ShowAll" || item == "LockToolbars" ||
      actions.contains(action))
    return false;
  bar->insertAction(before, action);
  return true;
}

bool TMainBars::RemoveItem(const QString& barName, int index) {
  QToolBar* bar = FBars.value(barName);
  if (!bar) return false;
  const QList<QAction*> actions = bar->actions();
  if (index < 0 || index >= actions.size()) return false;
  QAction* a = actions[index];
  bar->removeAction(a);
  if (a->isSeparator() || a->objectName() == QLatin1String(kBlankSeparatorName)) delete a;
  return true;
}

void TMainBars::SetTextOption(const QString& barName, int option) {
  QToolBar* bar = FBars.value(barName);
  // An unknown bar or an option outside the range is ignored; an accepted choice is kept per bar
  // in FTextOptions.
  if (!bar || option < kIconsSelectiveText || option > kTextOnly) return;
  FTextOptions.insert(barName, option);
  bar->setToolButtonStyle(ButtonStyle(option));
}

void TMainBars::SetIconOption(int option) {
  // Any other value is ignored; 24×24 or 16×16 applies to the customizable bars only, not to the
  // menu bar's holder or the calculator.
  if (option != kLargeImages && option != kSmallImages) return;
  FIconOption = option;
  const QSize size = option == kLargeImages ? QSize(24, 24) : QSize(16, 16);
  for (QToolBar* bar : FBars) bar->setIconSize(size);
}

// Resets content, text option and icon size to the tables' defaults; visibility and positions are
// left as they are.
void TMainBars::RestoreDefaults() {
  for (const TBarInfo& b : kBars) {
    SetItems(b.Name, SplitItems(b.Items));
    SetTextOption(b.Name, kDefaultTextOption);
  }
  SetIconOption(kDefaultIconOption);
}

void TMainBars::SetFullSizeMenuBar(bool on) {
  // Full size: the menu bar alone on a row of its own above every bar; else beside the bars.
  if (on) {
    // Removing first keeps a single break before the System bar however often this is called; with
    // that break the menu bar's row holds nothing else, since System and Tree move to the next
    // row.
    FWindow->removeToolBarBreak(FBars.value("Toolbar8"));
    FWindow->insertToolBarBreak(FBars.value("Toolbar8"));
  } else {
    FWindow->removeToolBarBreak(FBars.value("Toolbar8"));
  }
  FMenuToolbar->setProperty("FullSize", on);
}

void TMainBars::SetLanguage(int language) {
  // Any language other than kRussian gets English titles.
  const bool ru = language == kRussian;
  for (const TBarInfo& b : kBars)
    FBars.value(b.Name)->setWindowTitle(QString::fromUtf8(ru ? b.Russian : b.English));
  // FMenus[i] matches kMenus[i] because CreateMenus appended one menu per table entry, in order.
  for (int i = 0; i < FMenus.size(); ++i)
    FMenus[i]->setTitle(QString::fromUtf8(ru ? kMenus[i].Russian : kMenus[i].English));
  FToolbarsMenu->setTitle(QString::fromUtf8(ru ? "&Панели инструментов" : "&Toolbars"));
  FRecentMenu->setTitle(QString::fromUtf8(ru ? "Последние" : "Recent"));
  FDatabaseMenu->setTitle(QString::fromUtf8(ru ? "&База данных" : "&Database"));
  FMenuToolbar->setWindowTitle(QString::fromUtf8(ru ? "Меню" : "Menu"));
  FCalculator->setWindowTitle(QString::fromUtf8(ru ? "Калькулятор" : "Calculator"));
  FAttachments->setWindowTitle(QString::fromUtf8(ru ? "Вложения" : "Attachments"));
  FCalendar->setWindowTitle(QString::fromUtf8(ru ? "Календарь" : "Calendar"));
}

}  // namespace qp
