// The "Toolbars" toggles of the main window: one handler for tags 1–17 (bars, panels, status bar,
// ruler), the twin toggles on the "Tools" bar kept in step, "Show all", "Lock", the main menu
// bar's message 3, and hiding floating bars and panels while the program is inactive. Check marks
// always follow the real visibility. UI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;
class QWidget;

namespace qp {

class TCommands;
class TMainBars;
class TInfoBar;
struct TProgramSettings;

inline constexpr int kToggleCount = 17;
inline constexpr int kMenuTag = 10;
inline constexpr int kStatusTag = 11;
inline constexpr int kRulerTag = 12;
inline constexpr int kCalculatorTag = 13;
inline constexpr int kAttachmentsTag = 14;
inline constexpr int kCalendarTag = 15;
inline constexpr int kTreePanelTag = 16;
inline constexpr int kMenuHiddenMessage = 3;

struct TToggleTargets {
  QWidget* StatusBar = nullptr;
  QWidget* Ruler = nullptr;
  QWidget* Editor = nullptr;  // the ruler shows only while the editor is visible
  QWidget* TreeBar = nullptr;
  TInfoBar* Infobar = nullptr;
};

class TBarToggles : public QObject {
  Q_OBJECT

 public:
  TBarToggles(QMainWindow* window, TCommands& commands, TMainBars& bars,
              const TToggleTargets& targets, TProgramSettings& settings);

  // The bar or panel of a tag (1–17); nullptr outside.
  QWidget* Target(int tag) const;
  QAction* Toggle(int tag) const;
  // Shows (checked) or hides the bar or panel of `tag`, keeping its twin in step.
  void SetShown(int tag, bool shown);
  // Whether the tag's bar or panel is shown (the ruler: whether it is switched on).
  bool IsShown(int tag) const;
  // Sets every check mark from the real visibility.
  void SyncChecks();
  void ShowAll();
  void SetLocked(bool locked);
  // Copies HideInstruments to the floating bars and panels.
  void SetHideWhenInactive(bool on);
  void ApplicationStateChanged(Qt::ApplicationState state);
  // The ruler follows the editor's visibility.
  void EditorVisibilityChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MenuVisibilityChanged();
  void ApplyLockToPanel(QWidget* panel);
  QList<QWidget*> HideWhenInactiveTargets() const;

  QMainWindow* FWindow;
  TCommands& FCommands;
  TMainBars& FBars;
  TToggleTargets FTargets;
  TProgramSettings& FSettings;
  bool FSyncing = false;
  bool FLocked = false;
  bool FHideWhenInactive = false;
  bool FMenuShown = true;
  QList<QPointer<QWidget>> FHiddenWhileInactive;
};

}  // namespace qp
