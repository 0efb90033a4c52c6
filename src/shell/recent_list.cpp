/*
 * Maintains recent-path lists and rebuilds the recent-files menu from such a list, with the
 * window's Open action first.
 */
#include "shell/recent_list.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "shell/built_in_texts.h"
#include "shell/program_settings.h"

namespace qp {

// Returns true only when the path was actually added. Blank entries are dropped first, and a path
// already present (compared case-sensitively) is left where it is rather than moved to the front.
// When the list grows past kMaxRecent, the oldest entries are cut.
bool AddToRecent(QStringList& list, const QString& path) {
  if (path.isEmpty()) return false;
  list.removeAll(QString());
  if (list.contains(path, Qt::CaseSensitive)) return false;
  list.prepend(path);
  while (list.size() > kMaxRecent) list.removeLast();
  return true;
}

void FillRecentMenu(QMenu* menu, QAction* openItem, const QStringList& list, int language,
                    const TRecentMenuActions& actions) {
  // The old items go; "Open..." is the window's own action and stays alive.
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    if (action != openItem) action->deleteLater();
  }
  menu->addAction(openItem);
  menu->addSeparator();
  int shown = 0;
  for (const QString& path : list) {
    // The first empty entry ends the menu, so any entries after it are never shown.
    if (path.isEmpty() || shown == kMaxRecent) break;
    ++shown;
    QAction* item = menu->addAction(path);
    item->setObjectName(QStringLiteral("RecentFile%1").arg(shown));
    // Paths that are no longer existing files stay listed but disabled.
    item->setEnabled(QFileInfo(path).isFile());
    // The lambda holds its own copies of the path and the Open callable, so it does not depend on
    // `list` or `actions` after this call.
    QObject::connect(item, &QAction::triggered, menu, [open = actions.Open, path] { open(path); });
  }
  // With no entries, the menu gets a disabled placeholder and no Clear item.
  if (shown == 0) {
    QAction* none = menu->addAction(TBuiltInTexts::Text(kTextRecentNone, language));
    none->setObjectName("RecentNone");
    none->setEnabled(false);
    return;
  }
  menu->addSeparator();
  QAction* clear = menu->addAction(TBuiltInTexts::Text(kTextClearList, language));
  clear->setObjectName("RecentClear");
  QObject::connect(clear, &QAction::triggered, menu, [c = actions.Clear] { c(); });
}

}  // namespace qp
