/*
 * Ties each "ToolbarToggle<tag>" action, and for five tags a twin on the Tools bar, to one handler
 * that shows or hides that tag's bar, panel, status bar or ruler. SyncChecks rewrites every check
 * mark from real visibility with FSyncing set, so the toggled signals it raises are ignored rather
 * than calling SetShown again. The event filter resyncs whenever a watched widget is shown or
 * hidden some other way. Locking pins the bars and strips the captions of docked panels, and while
 * the program is inactive its visible floating bars and panels can be hidden and later restored
 * without touching the checks.
 */
#include "shell/bar_toggles.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QToolBar>

#include "shell/bars.h"
#include "shell/commands.h"
#include "shell/info_bar.h"
#include "shell/program_settings.h"

namespace qp {

namespace {

// Bars of tags 1–9.
constexpr const char* kTagBars[] = {"Toolbar2", "Toolbar3", "Toolbar4", "Toolbar5", "Toolbar7",
                                    "Toolbar9", "Toolbar6", "Toolbar8", "Toolbar1"};

// The twin on the "Tools" bar of a tag, or nullptr.
const char* TwinName(int tag) {
  // The returned names are object names of the Tools bar's actions, matching its default items
  // "Ruler,Status,Att,Cal,Tree"; every other tag has no twin.
  switch (tag) {
    case kRulerTag:
      return "Ruler";
    case kStatusTag:
      return "Status";
    case kAttachmentsTag:
      return "Att";
    case kCalendarTag:
      return "Cal";
    case kTreePanelTag:
      return "Tree";
    default:
      return nullptr;
  }
}

bool IsFloating(QWidget* w) {
  if (auto* bar = qobject_cast<QToolBar*>(w)) return bar->isFloating();
  if (auto* dock = qobject_cast<QDockWidget*>(w)) return dock->isFloating();
  return false;
}

}  // namespace

// Every action looked up here must exist in FCommands, since each result is used directly: the
// seventeen toggles, the five twins, "ShowAll" and "LockToolbars".
TBarToggles::TBarToggles(QMainWindow* window, TCommands& commands, TMainBars& bars,
                         const TToggleTargets& targets, TProgramSettings& settings)
    : QObject(window),
      FWindow(window),
      FCommands(commands),
      FBars(bars),
      FTargets(targets),
      FSettings(settings) {
  for (int tag = 1; tag <= kToggleCount; ++tag) {
    QAction* toggle = Toggle(tag);
    toggle->setData(tag);
    connect(toggle, &QAction::toggled, this, [this, tag](bool on) {
      // Without the FSyncing guard, each setChecked in SyncChecks would call SetShown back, and
      // SetShown calls SyncChecks again.
      if (!FSyncing) SetShown(tag, on);
    });
    if (const char* twin = TwinName(tag)) {
      QAction* t = FCommands.Find(twin);
      t->setData(tag);
      // The twin copies the toggle's enabled state only once, here.
      t->setEnabled(toggle->isEnabled());
      connect(t, &QAction::toggled, this, [this, tag](bool on) {
        if (!FSyncing) SetShown(tag, on);
      });
    }
    // A bar or panel closed by its own close button unchecks its toggle.
    if (QWidget* target = Target(tag); target && tag != kRulerTag) target->installEventFilter(this);
  }
  // Show and hide events of the editor move the ruler rather than resyncing the checks; see
  // eventFilter.
  if (FTargets.Editor) FTargets.Editor->installEventFilter(this);
  connect(FCommands.Find("ShowAll"), &QAction::triggered, this, &TBarToggles::ShowAll);
  connect(FCommands.Find("LockToolbars"), &QAction::toggled, this, [this](bool on) {
    if (!FSyncing) SetLocked(on);
  });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          &TBarToggles::ApplicationStateChanged);
  // A locked panel hides its caption only while docked, so floating or redocking must reapply the
  // lock. The tree bar takes part only if it is a QDockWidget; otherwise the cast gives nullptr
  // and it is skipped.
  for (QDockWidget* dock :
       {FBars.Attachments(), FBars.Calendar(), qobject_cast<QDockWidget*>(FTargets.TreeBar)}) {
    if (!dock) continue;
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock] { ApplyLockToPanel(dock); });
  }
}

QAction* TBarToggles::Toggle(int tag) const {
  return FCommands.Find(QString("ToolbarToggle%1").arg(tag));
}

QWidget* TBarToggles::Target(int tag) const {
  // Tags 1–9 index kTagBars, so tag 1 gives "Toolbar2" and tag 9 gives "Toolbar1"; tag 17 is the
  // Tools bar "Toolbar10".
  if (tag >= 1 && tag <= 9) return FBars.Bar(kTagBars[tag - 1]);
  switch (tag) {
    case kMenuTag:
      return FBars.MenuToolbar();
    case kStatusTag:
      return FTargets.StatusBar;
    case kRulerTag:
      return FTargets.Ruler;
    case kCalculatorTag:
      return FBars.Calculator();
    case kAttachmentsTag:
      return FBars.Attachments();
    case kCalendarTag:
      return FBars.Calendar();
    case kTreePanelTag:
      return FTargets.TreeBar;
    case 17:
      return FBars.Bar("Toolbar10");
    default:
      return nullptr;
  }
}

bool TBarToggles::IsShown(int tag) const {
  // The ruler counts as shown while it is switched on, even while a hidden editor keeps it
  // invisible.
  if (tag == kRulerTag) return FSettings.ShowRuler;
  QWidget* target = Target(tag);
  return target && !target->isHidden();
}

void TBarToggles::SetShown(int tag, bool shown) {
  QWidget* target = Target(tag);
  if (!target) return;
  if (tag == kRulerTag) {
    FSettings.ShowRuler = shown;
    target->setVisible(shown && FTargets.Editor && !FTargets.Editor->isHidden());
  } else {
    if (tag == kStatusTag) FSettings.ShowStatusBar = shown;
    target->setVisible(shown);
  }
  SyncChecks();
}

void TBarToggles::SyncChecks() {
  FSyncing = true;
  for (int tag = 1; tag <= kToggleCount; ++tag) {
    const bool shown = IsShown(tag);
    Toggle(tag)->setChecked(shown);
    if (const char* twin = TwinName(tag)) FCommands.Find(twin)->setChecked(shown);
  }
  FCommands.Find("LockToolbars")->setChecked(FLocked);
  FSyncing = false;
  MenuVisibilityChanged();
}

void TBarToggles::ShowAll() {
  // The nine command bars, the calculator, the main menu bar and the status bar; the ruler is
  // switched on and shows when the editor does. Panels and the "Tools" bar stay as they are.
  for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 9, kCalculatorTag, kMenuTag, kStatusTag}) {
    if (!Toggle(tag)->isEnabled()) continue;  // a feature that has not arrived
    if (tag == kStatusTag) FSettings.ShowStatusBar = true;
    // Shows the widget directly rather than through SetShown; the one SetShown call for the ruler
    // then ends with a single SyncChecks that sets every check mark.
    Target(tag)->show();
  }
  SetShown(kRulerTag, true);
}

void TBarToggles::SetLocked(bool locked) {
  FLocked = locked;
  FSettings.LockToolbars = locked;
  for (QToolBar* bar : FWindow->findChildren<QToolBar*>()) {
    if (bar->objectName() == QLatin1String("Infobar")) continue;  // never movable
    bar->setMovable(!locked);
  }
  for (QWidget* panel : {static_cast<QWidget*>(FBars.Attachments()),
                         static_cast<QWidget*>(FBars.Calendar()), FTargets.TreeBar})
    ApplyLockToPanel(panel);
  SyncChecks();
}

void TBarToggles::ApplyLockToPanel(QWidget* panel) {
  auto* dock = qobject_cast<QDockWidget*>(panel);
  if (!dock) return;
  // Example: locked and docked gives an empty placeholder title bar, which hides the standard
  // caption; locked and floating, or unlocked, restores the standard caption by passing nullptr.
  const bool hideCaption = FLocked && !dock->isFloating();
  const bool hidden = dock->titleBarWidget() != nullptr;
  if (hideCaption == hidden) return;
  QWidget* old = dock->titleBarWidget();
  dock->setTitleBarWidget(hideCaption ? new QWidget(dock) : nullptr);
  delete old;
  // A locked panel can only be closed; an unlocked one may also be moved and floated.
  QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetClosable;
  if (!FLocked) features |= QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
  dock->setFeatures(features);
}

QList<QWidget*> TBarToggles::HideWhenInactiveTargets() const {
  QList<QWidget*> list;
  // The status bar, the ruler and the Tools bar are never hidden for inactivity; a tag without a
  // widget adds nullptr, which the caller skips.
  for (int tag : {1, 2, 3, 4, 5, 6, 7, 8, 9, kCalculatorTag, kMenuTag, kAttachmentsTag,
                  kCalendarTag, kTreePanelTag})
    list << Target(tag);
  return list;
}

void TBarToggles::SetHideWhenInactive(bool on) {
  FHideWhenInactive = on;
  if (!on) ApplicationStateChanged(Qt::ApplicationActive);
}

void TBarToggles::ApplicationStateChanged(Qt::ApplicationState state) {
  FSyncing = true;  // neither the toggles nor the stored layout change
  if (state == Qt::ApplicationActive) {
    for (const QPointer<QWidget>& w : FHiddenWhileInactive)
      if (w) w->show();
    FHiddenWhileInactive.clear();
  } else if (FHideWhenInactive) {
    for (QWidget* w : HideWhenInactiveTargets()) {
      // Only visible floating widgets are hidden and remembered; docked ones stay as part of the
      // window.
      if (w && !w->isHidden() && IsFloating(w)) {
        w->hide();
        FHiddenWhileInactive << w;
      }
    }
  }
  FSyncing = false;
}

void TBarToggles::EditorVisibilityChanged() {
  if (FTargets.Ruler)
    FTargets.Ruler->setVisible(FSettings.ShowRuler && FTargets.Editor &&
                               !FTargets.Editor->isHidden());
}

void TBarToggles::MenuVisibilityChanged() {
  const bool shown = !FBars.MenuToolbar()->isHidden();
  // FMenuShown starts true, so nothing happens until the menu bar's visibility actually changes,
  // and a repeated state is ignored.
  if (shown == FMenuShown) return;
  FMenuShown = shown;
  if (!FTargets.Infobar) return;
  // Message 3 is always dropped when the menu returns, but it is posted on hiding only if
  // MenuCloseMsg is set.
  if (shown)
    FTargets.Infobar->HideInfoMsg(kMenuHiddenMessage);
  else if (FSettings.MenuCloseMsg)
    FTargets.Infobar->ShowInfoMsg(kMenuHiddenMessage);
}

bool TBarToggles::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Ignored under FSyncing, so the hides and shows done for inactivity leave the checks unchanged.
  if ((type == QEvent::ShowToParent || type == QEvent::HideToParent) && !FSyncing) {
    // A widget still listed as hidden-while-inactive does not trigger a resync, so its check stays
    // on.
    if (watched == FTargets.Editor)
      EditorVisibilityChanged();
    else if (!FHiddenWhileInactive.contains(qobject_cast<QWidget*>(watched)))
      SyncChecks();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qp
