/*
 * Lists the installed interface language files and loads one file's texts. ScanLanguageFiles reads
 * each "*.lng" file in the program's "Languages" folder as an INI file and keeps those whose Info
 * section passes the version check. LoadLanguageMessages copies the Data section's keys into the
 * built-in text table through TBuiltInTexts::SetFileText.
 */
#include "shell/language_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "shell/built_in_texts.h"
#include "shell/ini_file.h"

namespace qp {

QList<TLanguageFileInfo> ScanLanguageFiles(const QString& programDir) {
  QList<TLanguageFileInfo> list;
  const QDir dir(programDir + "/Languages");
  const QStringList names =
      dir.entryList({"*.lng"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    // The cap is checked before a file is read. Files that come later in the unsorted directory
    // order are never looked at once 49 have been accepted.
    if (list.size() >= kMaxLanguageFiles) break;
    if (name == QLatin1String("english.lng")) continue;
    TIniFile ini;
    if (!ini.Load(dir.filePath(name))) continue;
    TLanguageFileInfo info;
    info.Version = ini.Value("Info", "Version").value_or("2.5");
    bool ok = false;
    const double version = info.Version.trimmed().toDouble(&ok);
    if (!ok || version < 2.5) continue;
    info.FileName = name;
    info.LanguageName = ini.Value("Info", "Language").value_or(QString());
    info.Translator = ini.Value("Info", "Translator").value_or(QString());
    // A missing Codepage reads as "1252", and text that is not an integer also falls back to 1252.
    // LangID below follows the same pattern with 0.
    const int codepage = ini.Value("Info", "Codepage").value_or("1252").toInt(&ok);
    info.Codepage = ok ? codepage : 1252;
    const int langId = ini.Value("Info", "LangID").value_or("0").toInt(&ok);
    info.LangID = ok ? langId : 0;
    list << info;
  }
  return list;
}

bool LoadLanguageMessages(const QString& programDir, const QString& fileName) {
  TIniFile ini;
  const QString path = QDir(programDir + "/Languages").filePath(fileName);
  // On false nothing has been copied, so every slot keeps its earlier text.
  if (!QFileInfo::exists(path) || !ini.Load(path)) return false;
  static const QRegularExpression kBreak("<BR>", QRegularExpression::CaseInsensitiveOption);
  const auto copy = [&](int first, int last) {
    for (int key = first; key <= last; ++key) {
      auto text = ini.Value("Data", QString::number(key));
      // A key the file lacks leaves that slot's previous text in place.
      if (!text) continue;
      // The match ignores case, so "a<br>b" becomes "a" followed by "\n\r" and "b". Only these
      // three keys get the replacement.
      if (key == 1002 || key == 1003 || key == 1056) text->replace(kBreak, "\n\r");
      TBuiltInTexts::SetFileText(key, *text);
    }
  };
  copy(1001, 1107);
  copy(kCustomizerFirstText, kCustomizerLastText);
  return true;
}

}  // namespace qp
