// The list of installed interface language files ("*.lng" in the program's "Languages" folder).
// Only the list is built here; loading a file's texts belongs to the language module. UI thread.
#pragma once

#include <QList>
#include <QString>

namespace qp {

struct TLanguageFileInfo {
  QString Version;
  QString FileName;
  QString LanguageName;
  QString Translator;
  int Codepage = 1252;
  int LangID = 0;
};

inline constexpr int kMaxLanguageFiles = 49;

// Accepted files (Version 2.5 or later, never "english.lng"), at most 49, in directory order.
QList<TLanguageFileInfo> ScanLanguageFiles(const QString& programDir);

// Copies the message texts (keys 1001–1107 of section "Data") and the toolbar customizer's
// texts (20001–20023) of language file `fileName` into
// the language-file slots of the built-in texts; "<BR>" in keys 1002, 1003 and 1056 becomes a
// line break. Keys the file lacks keep the slot's previous text. False when the file is unreadable.
bool LoadLanguageMessages(const QString& programDir, const QString& fileName);

}  // namespace qp
