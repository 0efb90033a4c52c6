// The stored toolbar layout: in section "Toolbars" the main window's state ("Layout", Base64),
// each bar's content that differs from its default ("Items.<bar>", item names joined by ","),
// its text option ("TextOption.<bar>") and the icon size ("IconOption"); in section "Shortcuts"
// every shortcut that differs from its command's default (action name = portable key text, empty
// for none). Reading keeps whatever can be read; applying skips unknown bars and actions, bad key
// texts and a state the window cannot restore, one at a time, and applies the rest.
// UI thread only.
#pragma once

#include "shell/program_settings.h"
#include "shell/settings_store.h"

class QMainWindow;

namespace qp {

class TCommands;
class TMainBars;

inline constexpr char kToolbarsSection[] = "Toolbars";
inline constexpr char kShortcutsSection[] = "Shortcuts";
inline constexpr int kMaxBarItems = 200;

void ReadToolbarLayout(const TSettingsStore& store, TProgramSettings& s);
// Replaces both sections.
void WriteToolbarLayout(TSettingsStore& store, const TProgramSettings& s);

// What applying a stored layout left out.
struct TLayoutApplyReport {
  int SkippedItems = 0;      // unknown item names and unknown bars
  int SkippedShortcuts = 0;  // unknown actions and bad key texts
  bool StateRestored = false;
};

TLayoutApplyReport ApplyToolbarLayout(const TProgramSettings& s, QMainWindow& window,
                                      TMainBars& bars, TCommands& commands);
// Takes the window's current layout into the settings record.
void CaptureToolbarLayout(const QMainWindow& window, const TMainBars& bars,
                          const TCommands& commands, TProgramSettings& s);

}  // namespace qp
