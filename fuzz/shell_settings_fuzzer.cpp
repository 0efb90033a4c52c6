// Outside input of the shell: skin files (header comment and url() rewriting) and the stored
// toolbar layout (ini text through the settings store, then every stored key text through the
// shortcut parser). The first byte chooses which one gets the rest.
#include <QByteArray>
#include <QKeySequence>
#include <cstddef>
#include <cstdint>

#include "shell/commands.h"
#include "shell/ini_file.h"
#include "shell/settings_store.h"
#include "shell/skins.h"
#include "shell/toolbar_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  if (data[0] % 2 == 0) {
    if (auto skin = qp::ParseSkin(rest, "/program/Skins/fuzz.skn")) {
      const QPalette palette = skin->Palette(QPalette());
      (void)palette;
    }
    return 0;
  }
  qp::TIniSettingsStore store(qp::TIniFile::FromText(QString::fromUtf8(rest)));
  qp::TProgramSettings settings;
  qp::ReadToolbarLayout(store, settings);
  for (auto it = settings.Shortcuts.begin(); it != settings.Shortcuts.end(); ++it) {
    QKeySequence sequence;
    if (qp::ParseShortcut(it.value(), &sequence) && !sequence.isEmpty()) {
      // A parsed key text is one this program writes back the same way.
      QKeySequence again;
      if (!qp::ParseShortcut(sequence.toString(QKeySequence::PortableText), &again) ||
          again != sequence)
        __builtin_trap();
    }
  }
  return 0;
}
