/*
 * Moves the toolbar customization between the settings store and the running window.
 * ReadToolbarLayout checks stored values into TProgramSettings. ApplyToolbarLayout then pushes
 * them into the bars, the commands and the window state, and counts what it could not use.
 * CaptureToolbarLayout takes the current state back, keeping only what differs from the defaults,
 * and WriteToolbarLayout replaces both settings sections with it.
 */
#include "shell/toolbar_layout.h"

#include <QAction>
#include <QMainWindow>

#include "shell/bars.h"
#include "shell/commands.h"

namespace qp {

namespace {

constexpr char kLayoutKey[] = "Layout";
constexpr char kItemsPrefix[] = "Items.";
constexpr char kTextOptionPrefix[] = "TextOption.";
constexpr char kIconOptionKey[] = "IconOption";

}  // namespace

void ReadToolbarLayout(const TSettingsStore& store, TProgramSettings& s) {
  // The window state is stored as Base64. Any decoding error leaves an empty layout rather than
  // partial bytes.
  const auto decoded =
      QByteArray::fromBase64Encoding(store.ReadString(kToolbarsSection, kLayoutKey, {}).toLatin1(),
                                     QByteArray::AbortOnBase64DecodingErrors);
  s.ToolbarLayout = decoded ? *decoded : QByteArray();
  s.ToolbarItems.clear();
  s.ToolbarTextOptions.clear();
  for (const QString& key : store.Keys(kToolbarsSection)) {
    if (key.startsWith(kItemsPrefix)) {
      // Empty entries are dropped, so "a,,b," gives two items. A list longer than kMaxBarItems is
      // cut to that length.
      QStringList items =
          store.ReadString(kToolbarsSection, key, {}).split(',', Qt::SkipEmptyParts);
      if (items.size() > kMaxBarItems) items = items.mid(0, kMaxBarItems);
      // The key "Items.X" holds the items of bar X.
      s.ToolbarItems.insert(key.mid(qsizetype(strlen(kItemsPrefix))), items);
    } else if (key.startsWith(kTextOptionPrefix)) {
      const int option = store.ReadInteger(kToolbarsSection, key, -1);
      // Missing or out-of-range text options are dropped, so that bar keeps its current option.
      if (option >= kIconsSelectiveText && option <= kTextOnly)
        s.ToolbarTextOptions.insert(key.mid(qsizetype(strlen(kTextOptionPrefix))), option);
    }
  }
  const int icons = store.ReadInteger(kToolbarsSection, kIconOptionKey, -1);
  // -1 means no icon option is stored, and Apply and Write then leave the icon option alone.
  s.ToolbarIconOption = icons == kLargeImages || icons == kSmallImages ? icons : -1;
  s.Shortcuts.clear();
  // Shortcut strings are taken as they are; ApplyToolbarLayout parses them.
  for (const QString& key : store.Keys(kShortcutsSection))
    s.Shortcuts.insert(key, store.ReadString(kShortcutsSection, key, {}));
}

void WriteToolbarLayout(TSettingsStore& store, const TProgramSettings& s) {
  // Erasing first removes entries for bars and commands that are back at their defaults.
  store.EraseSection(kToolbarsSection);
  store.EraseSection(kShortcutsSection);
  if (!s.ToolbarLayout.isEmpty())
    store.WriteString(kToolbarsSection, kLayoutKey,
                      QString::fromLatin1(s.ToolbarLayout.toBase64()));
  for (auto it = s.ToolbarItems.begin(); it != s.ToolbarItems.end(); ++it)
    store.WriteString(kToolbarsSection, kItemsPrefix + it.key(), it.value().join(','));
  for (auto it = s.ToolbarTextOptions.begin(); it != s.ToolbarTextOptions.end(); ++it)
    store.WriteInteger(kToolbarsSection, kTextOptionPrefix + it.key(), it.value());
  if (s.ToolbarIconOption >= 0)
    store.WriteInteger(kToolbarsSection, kIconOptionKey, s.ToolbarIconOption);
  for (auto it = s.Shortcuts.begin(); it != s.Shortcuts.end(); ++it)
    store.WriteString(kShortcutsSection, it.key(), it.value());
}

TLayoutApplyReport ApplyToolbarLayout(const TProgramSettings& s, QMainWindow& window,
                                      TMainBars& bars, TCommands& commands) {
  TLayoutApplyReport report;
  for (auto it = s.ToolbarItems.begin(); it != s.ToolbarItems.end(); ++it) {
    if (!CustomizableBarNames().contains(it.key())) {
      // Every item stored for a bar that cannot be customized counts as skipped.
      report.SkippedItems += int(it.value().size());
      continue;
    }
    report.SkippedItems += bars.SetItems(it.key(), it.value());
  }
  for (auto it = s.ToolbarTextOptions.begin(); it != s.ToolbarTextOptions.end(); ++it)
    bars.SetTextOption(it.key(), it.value());
  if (s.ToolbarIconOption >= 0) bars.SetIconOption(s.ToolbarIconOption);
  for (auto it = s.Shortcuts.begin(); it != s.Shortcuts.end(); ++it) {
    QAction* action = commands.Find(it.key());
    QKeySequence sequence;
    // An unknown command or an unparsable string is counted, and that command's shortcut is left
    // unchanged.
    if (!action || !ParseShortcut(it.value(), &sequence)) {
      ++report.SkippedShortcuts;
      continue;
    }
    action->setShortcut(sequence);
  }
  // An empty layout counts as not restored, and restoreState returns false for data it rejects.
  report.StateRestored = !s.ToolbarLayout.isEmpty() && window.restoreState(s.ToolbarLayout);
  return report;
}

void CaptureToolbarLayout(const QMainWindow& window, const TMainBars& bars,
                          const TCommands& commands, TProgramSettings& s) {
  s.ToolbarLayout = window.saveState();
  s.ToolbarItems.clear();
  s.ToolbarTextOptions.clear();
  // Only customizable bars are recorded, and only where their items or text option differ from the
  // defaults.
  for (const QString& bar : CustomizableBarNames()) {
    const QStringList items = bars.Items(bar);
    if (items != DefaultBarItems(bar)) s.ToolbarItems.insert(bar, items);
    if (bars.TextOption(bar) != kDefaultTextOption)
      s.ToolbarTextOptions.insert(bar, bars.TextOption(bar));
  }
  s.ToolbarIconOption = bars.IconOption() != kDefaultIconOption ? bars.IconOption() : -1;
  s.Shortcuts.clear();
  for (QAction* action : commands.All()) {
    // PortableText writes the keys in a platform-independent form.
    if (action->shortcut() != commands.DefaultShortcut(action->objectName()))
      s.Shortcuts.insert(action->objectName(),
                         action->shortcut().toString(QKeySequence::PortableText));
  }
}

}  // namespace qp
