// The toolbar customizer (`TToolbarCustomizer`): tab "Toolbars" (visibility of every bar and
// panel, text and icon options, skins), tab "Commands" (drag a command onto a bar to add it, drag
// a button off its bar to remove it; separators and blank separators too) and tab "Shortcuts"
// (assign a key to a command, asking before taking it from another command), with "Close" and
// "Default Options". Its captions are set in the current language each time it is shown. While
// it is shown the bars accept drops and their buttons can be dragged. UI thread only.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QMimeData;
class QPushButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QGroupBox;

namespace qp {

class TBarToggles;
class TCommands;
class TMainBars;

inline constexpr char kCommandMime[] = "application/x-vesk-quillpad-command";
inline constexpr char kBarItemMime[] = "application/x-vesk-quillpad-bar-item";

class TToolbarCustomizer : public QDialog {
  Q_OBJECT

 public:
  // Asks a yes/no question (title, text); the shortcut reassignment uses it.
  using TAsker = std::function<bool(const QString& title, const QString& text)>;

  TToolbarCustomizer(TMainBars& bars, TCommands& commands, TBarToggles& toggles,
                     QWidget* parent = nullptr);

  void SetLanguage(int language) { FLanguage = language; }
  void SetSkins(const QStringList& names, const QString& current);
  void SetAsker(TAsker asker) { FAsk = std::move(asker); }
  // With the program's own caption on, the dialog gets one too (frameless, skinned).
  void SetSkinnedHeader(bool on);

  // Assigns `sequence` to the command `name`; when another command has it, asks first and takes
  // it from that command on yes. False when nothing changed.
  bool ChangeShortcut(const QString& name, const QKeySequence& sequence);
  // Back to the default content, text and icon options and shortcuts.
  void DefaultOptions();
  // Handles a drop of a command or a bar item onto `bar` at `pos` (bar coordinates).
  bool DropOnBar(QToolBar* bar, const QMimeData* mime, const QPoint& pos);
  // A bar item dragged off every bar: removed from its bar.
  bool DropOffBar(const QMimeData* mime);

  QTabWidget* Tabs() const { return FTabs; }
  QListWidget* CommandList() const { return FCommandList; }
  QTreeWidget* ShortcutList() const { return FShortcutList; }
  // Names of the commands the shortcut list offers.
  QStringList ShortcutCommands() const;

 signals:
  void SkinChosen(const QString& name);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* CreateToolbarsTab();
  QWidget* CreateCommandsTab();
  QWidget* CreateShortcutsTab();
  void ApplyTexts();
  void FillBarList();
  void FillCommandList();
  void FillShortcutList();
  void BarSelected();
  void SetCustomizing(bool on);
  void StartButtonDrag(QToolBar* bar, QWidget* button);
  QString Text(int key) const;

  TMainBars& FBars;
  TCommands& FCommands;
  TBarToggles& FToggles;
  int FLanguage = 0;
  TAsker FAsk;
  QPoint FPressPos;
  QWidget* FPressed = nullptr;

  QTabWidget* FTabs;
  QListWidget* FBarList;
  QComboBox* FTextOptions;
  QComboBox* FIconOptions;
  QLabel* FTextLabel;
  QLabel* FIconLabel;
  QLabel* FVisibleLabel;
  QGroupBox* FOptionsGroup;
  QGroupBox* FSkinsGroup;
  QListWidget* FSkinList;
  QLabel* FHint;
  QListWidget* FCommandList;
  QTreeWidget* FShortcutList;
  QKeySequenceEdit* FShortcutEdit;
  QPushButton* FChange;
  QPushButton* FClose;
  QPushButton* FDefaults;
};

}  // namespace qp
