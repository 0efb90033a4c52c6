// Our own small ini reader and writer for "Quillpad.ini" and the language files.
// Section headers "[name]" and "key=value" lines only: backslashes, semicolons and commas inside
// values are kept as they are (paths, palettes and texts survive unchanged). Files are UTF-8.
// Section and key names match without regard to case; the first of duplicate keys wins; lines
// starting with ';' or '#' are comments. Any thread, one object per thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qp {

class TIniFile {
 public:
  TIniFile() = default;

  // Parses ini text; never fails (lines that are neither a header nor key=value are skipped).
  static TIniFile FromText(const QString& text);
  // Reads a file. A missing file gives an empty object and true; an unreadable one gives false.
  bool Load(const QString& path);
  // Writes the whole file atomically (a failed write leaves the old file untouched).
  bool Save(const QString& path) const;
  QString Text() const;

  std::optional<QString> Value(const QString& section, const QString& key) const;
  void SetValue(const QString& section, const QString& key, const QString& value);
  void RemoveKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);
  bool HasSection(const QString& section) const;
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

 private:
  struct TEntry {
    QString Key;
    QString Value;
  };
  struct TSection {
    QString Name;
    std::vector<TEntry> Entries;
  };

  const TSection* FindSection(const QString& name) const;
  TSection* FindSection(const QString& name);

  std::vector<TSection> FSections;
};

}  // namespace qp
