// The list of recently used notebooks (`RecentFiles` of the settings, most recent first, at most
// ten paths) and its drop-down under "Recent", rebuilt each time it opens. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

namespace qp {

// Puts `path` first, dropping the tenth entry, unless the list already holds it (exact,
// case-sensitive comparison: the entry keeps its place). Returns whether the list changed.
bool AddToRecent(QStringList& list, const QString& path);

struct TRecentMenuActions {
  std::function<void(const QString& path)> Open;  // a path item was chosen
  std::function<void()> Clear;                    // "Clear this List"
};

// Fills `menu`: `openItem` ("Open..."), a separator, then "None" (disabled) for an empty list,
// else one item per path, enabled only while its file exists, a separator and "Clear this List".
void FillRecentMenu(QMenu* menu, QAction* openItem, const QStringList& list, int language,
                    const TRecentMenuActions& actions);

}  // namespace qp
