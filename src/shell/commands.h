// The main window's commands: one QAction per command, each with a stable object name that the
// menus, the toolbars, the customizer and the stored layout refer to. The table below gives each
// command's texts in both built-in languages, its icon, its default shortcut and whether it works
// yet; commands whose feature has not arrived are present and disabled. UI thread only.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidgetAction>
#include <functional>

class QAction;
class QWidget;

namespace qp {

struct TCommandInfo {
  const char* Name;     // object name of the action
  const char* English;  // menu text with its mnemonic
  const char* Russian;
  const char* Icon;  // freedesktop icon name, or a file in the program's icons folder ("@name")
  const char* Shortcut = "";  // portable key text
  bool Checkable = false;
  bool Works = false;  // false: the feature has not arrived, the action stays disabled
};

// Every command of the main window in menu order.
const QList<TCommandInfo>& CommandTable();
const TCommandInfo* FindCommandInfo(const QString& name);

// An action that puts a fresh combo box into each bar it is added to (style, font, font size).
class TComboAction : public QWidgetAction {
  Q_OBJECT

 public:
  TComboAction(const QString& name, int width, QObject* parent);

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  int FWidth;
};

// The actions of the window, created from the table and owned by `owner`.
class TCommands {
 public:
  TCommands(QWidget* owner, const QString& programDir);
  TCommands(const TCommands&) = delete;
  TCommands& operator=(const TCommands&) = delete;

  // nullptr for an unknown name.
  QAction* Find(const QString& name) const { return FActions.value(name); }
  QAction* operator[](const QString& name) const { return Find(name); }
  const QList<QAction*>& All() const { return FOrder; }
  // The shortcut the table gives the command (empty when it has none).
  QKeySequence DefaultShortcut(const QString& name) const;

  void SetLanguage(int language);

 private:
  QHash<QString, QAction*> FActions;
  QList<QAction*> FOrder;
};

// Reads a stored key text ("" = no shortcut) into `out`. False, leaving `out` alone, when it is
// not a shortcut this program can use: too long, unparsable, or not written back the same way.
bool ParseShortcut(const QString& text, QKeySequence* out);

}  // namespace qp
