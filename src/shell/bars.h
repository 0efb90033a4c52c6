// The main window's bars: the main menu (held by the bar `MenuToolbar`), the command toolbars
// `Toolbar1` to `Toolbar10`, the empty `Calculator` bar and the dockable panels `Attachments` and
// `Calendar`, with each bar's default content. A bar's content is a list of item names: action
// object names, "-" for a separator and "|" for a blank separator. UI thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QToolBar;

namespace qp {

class TCommands;

inline constexpr char kSeparatorItem[] = "-";
inline constexpr char kBlankSeparatorItem[] = "|";
inline constexpr char kBlankSeparatorName[] = "BlankSeparator";

// The bars whose content the user may change, in the order the customizer lists them.
const QStringList& CustomizableBarNames();
// The default content of a customizable bar; empty for other names.
QStringList DefaultBarItems(const QString& barName);

// Text options of a bar (the customizer's order) and the icon sizes of all bars.
enum TTextOption { kIconsSelectiveText = 0, kIconsOnly = 1, kIconsAndText = 2, kTextOnly = 3 };
enum TIconOption { kLargeImages = 0, kSmallImages = 1 };
inline constexpr int kDefaultTextOption = kIconsOnly;
inline constexpr int kDefaultIconOption = kSmallImages;

class TMainBars {
 public:
  TMainBars(QMainWindow* window, TCommands& commands);
  TMainBars(const TMainBars&) = delete;
  TMainBars& operator=(const TMainBars&) = delete;

  QToolBar* Bar(const QString& name) const { return FBars.value(name); }
  QList<QToolBar*> CustomizableBars() const;
  QToolBar* MenuToolbar() const { return FMenuToolbar; }
  QMenuBar* MainMenu() const { return FMenuBar; }
  QToolBar* Calculator() const { return FCalculator; }
  QDockWidget* Attachments() const { return FAttachments; }
  QDockWidget* Calendar() const { return FCalendar; }
  QMenu* ToolbarsMenu() const { return FToolbarsMenu; }
  QMenu* RecentMenu() const { return FRecentMenu; }
  QMenu* DatabaseMenu() const { return FDatabaseMenu; }
  QMenu* FileMenu() const { return FFileMenu; }
  // The "Recent" item of the File menu.
  QAction* RecentItem() const { return FRecentItem; }
  // "Recent" (true) or "Open" (false, when no recent list is kept) in the File menu.
  void SetRecentVisible(bool recent);

  // The current content of a bar as item names.
  QStringList Items(const QString& barName) const;
  // Replaces a bar's content; unknown names are skipped. Returns the number of names skipped.
  int SetItems(const QString& barName, const QStringList& items);
  // Inserts one item before position `index` (-1 or past the end: at the end). False for an
  // unknown item or bar.
  bool InsertItem(const QString& barName, const QString& item, int index);
  // Removes the item at `index` of the bar's content.
  bool RemoveItem(const QString& barName, int index);

  int TextOption(const QString& barName) const {
    return FTextOptions.value(barName, kDefaultTextOption);
  }
  void SetTextOption(const QString& barName, int option);
  int IconOption() const { return FIconOption; }
  void SetIconOption(int option);

  // Default content, text options and icon size for every customizable bar.
  void RestoreDefaults();

  // The menu bar alone on a row of the full window width, or sharing its row.
  void SetFullSizeMenuBar(bool on);

  void SetLanguage(int language);

 private:
  void CreateMenus();
  void CreateBars();
  QToolBar* NewBar(const QString& name, Qt::ToolBarArea area);

  QMainWindow* FWindow;
  TCommands& FCommands;
  QMap<QString, QToolBar*> FBars;
  QMap<QString, int> FTextOptions;
  int FIconOption = kDefaultIconOption;
  QToolBar* FMenuToolbar = nullptr;
  QMenuBar* FMenuBar = nullptr;
  QToolBar* FCalculator = nullptr;
  QDockWidget* FAttachments = nullptr;
  QDockWidget* FCalendar = nullptr;
  QList<QMenu*> FMenus;
  QMenu* FToolbarsMenu = nullptr;
  QMenu* FRecentMenu = nullptr;
  QMenu* FDatabaseMenu = nullptr;
  QMenu* FFileMenu = nullptr;
  QAction* FRecentItem = nullptr;
};

}  // namespace qp
