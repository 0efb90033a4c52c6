// BuiltInTexts: the program's own messages as triples (English, Russian, language file), picked
// by the current interface language; and the numbers of the information-bar messages.
// UI thread only (the language-file slots are filled by the language module).
#pragma once

#include <QString>

namespace qp {

enum TLanguage { kEnglish = 0, kRussian = 1, kLanguageFile = 2 };

class TBuiltInTexts {
 public:
  // The text of message table key `key` (1001–1107, or one of the program's own keys for texts
  // that language files cannot replace) in `language`; "" for an unknown key. With a language
  // file the slot's text is used even when empty, as a file that lacks a key leaves it so.
  static QString Text(int key, int language);
  static void SetFileText(int key, const QString& text);
  static void ClearFileTexts();
};

inline constexpr int kInfoMessageCount = 25;
inline constexpr int kNewVersionMessage = 21;

// The message table key of information-bar message `number` (1–25; 21 is built from two keys by
// the information bar); 0 outside that range.
int InfoMessageKey(int number);

// Keys used directly.
inline constexpr int kTextNewVersion = 1004;
inline constexpr int kTextMoreInfo = 1005;

}  // namespace qp
