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
inline constexpr int kTextNewNode = 1001;
inline constexpr int kTextDeleteQuestion = 1002;
inline constexpr int kTextNewVersion = 1004;
inline constexpr int kTextMoreInfo = 1005;
inline constexpr int kTextLineOf = 1020;
inline constexpr int kTextColumn = 1021;
inline constexpr int kTextOverwrite = 1022;
inline constexpr int kTextInsert = 1023;
inline constexpr int kTextReplaceCount = 1028;
inline constexpr int kTextWords = 1098;
inline constexpr int kTextParagraphs = 1099;
inline constexpr int kTextCharacters = 1100;
inline constexpr int kTextReadOnlyHint = 90101;
inline constexpr int kTextBusyHint = 90102;
inline constexpr int kTextAttachHint = 90103;
inline constexpr int kTextMultiUserHint = 90104;
inline constexpr int kTextPortableHint = 90105;
// Notebook files, the recent list, the "Database" submenu and the long operations.
inline constexpr int kTextVikFilter = 90110;
inline constexpr int kTextNewTitle = 90111;
inline constexpr int kTextOpenTitle = 90112;
inline constexpr int kTextRecentNone = 90113;
inline constexpr int kTextClearList = 90114;
inline constexpr int kTextRecentOpen = 90115;
inline constexpr int kTextDatabaseProps = 90116;
inline constexpr int kTextNodes = 90117;
inline constexpr int kTextCompression = 90118;
inline constexpr int kTextAttachments = 90119;
inline constexpr int kTextIcons = 90120;
inline constexpr int kTextFilesize = 90121;
inline constexpr int kTextLastModified = 90122;
inline constexpr int kTextMaxUsers = 90123;
inline constexpr int kTextEncryption = 90124;
inline constexpr int kTextRepairing = 90125;
inline constexpr int kTextCompacting = 90126;
inline constexpr int kTextEngineCorrupted = 90127;
inline constexpr int kTextRepairFailed = 90128;
inline constexpr int kTextUpdatingFormat = 90129;
inline constexpr int kTextRefreshingData = 90130;
// The question at exit after the last save of the shown section failed.
inline constexpr int kTextExitUnsaved = 90131;

// The toolbar customizer's captions, 20001 (title) to 20023, in the order it assigns them.
inline constexpr int kCustomizerFirstText = 20001;
inline constexpr int kCustomizerLastText = 20023;

inline constexpr int kReplaceCountMessage = 5;

// The plural ending of message 5 ("There were %d replacement%s made") for `count`: in English
// (and for language files) "" for 1 and "s" otherwise; in Russian by the last digit, with the
// counts whose last two digits are 11 to 14 taking no ending.
QString ReplacementEnding(int count, int language);

}  // namespace qp
