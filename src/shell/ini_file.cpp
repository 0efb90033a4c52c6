/*
 * Keeps ini content as an ordered list of sections, each an ordered list of key/value entries, so
 * saving preserves the order in which sections and keys were read or added. FromText parses text,
 * and Load feeds it a UTF-8 file. Text serialises the content, re-quoting values so they read back
 * the same, and Save writes that text atomically. Every lookup is a linear, case-insensitive
 * search through FindSection and SameName. A section pointer from FindSection is invalidated when
 * a later section is appended to FSections.
 */
#include "shell/ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace qp {

namespace {

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value keeps surrounding spaces or quotes only when it is written inside a pair of quotes.
QString QuoteIfNeeded(const QString& value) {
  // Example: " a" is written as "\" a\"", and "\"x\"" as "\"\"x\"\"". FromText trims the value and
  // Unquote strips one pair, giving back the original.
  if (value.isEmpty()) return value;
  const bool edgeSpace = value.front().isSpace() || value.back().isSpace();
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  return edgeSpace || quoted ? '"' + value + '"' : value;
}

// Strips only the outermost pair of quotes.
QString Unquote(const QString& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

TIniFile TIniFile::FromText(const QString& text) {
  TIniFile ini;
  TSection* current = nullptr;
  QString body = text;
  // Drops a UTF-8 byte-order mark so the first header is still recognised.
  if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
  const QStringList lines = body.split('\n');
  for (QString line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) continue;
    // A header seen again continues the first section of that name instead of adding a second one.
    if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
      const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
      current = ini.FindSection(name);
      if (!current) {
        ini.FSections.push_back({name, {}});
        current = &ini.FSections.back();
      }
      continue;
    }
    // A line without '=', a line starting with '=', or any key line before the first header is
    // skipped.
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0 || !current) continue;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty()) continue;
    bool known = false;
    for (const TEntry& e : current->Entries) known = known || SameName(e.Key, key);
    // A later duplicate key is ignored, so the first value wins.
    if (!known) current->Entries.push_back({key, Unquote(line.mid(eq + 1).trimmed())});
  }
  return ini;
}

bool TIniFile::Load(const QString& path) {
  // Cleared first, so an unreadable file leaves the object empty as well as returning false.
  FSections.clear();
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  *this = FromText(QString::fromUtf8(file.readAll()));
  return true;
}

QString TIniFile::Text() const {
  QString out;
  for (const TSection& s : FSections) {
    out += '[' + s.Name + "]\n";
    for (const TEntry& e : s.Entries) out += e.Key + '=' + QuoteIfNeeded(e.Value) + '\n';
    // Each section, even an empty one, is written with its header followed by a blank line.
    out += '\n';
  }
  return out;
}

bool TIniFile::Save(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = Text().toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

std::optional<QString> TIniFile::Value(const QString& section, const QString& key) const {
  if (const TSection* s = FindSection(section)) {
    for (const TEntry& e : s->Entries)
      if (SameName(e.Key, key)) return e.Value;
  }
  return std::nullopt;
}

// An existing key keeps its original spelling and position; a new key goes to the end of its
// section, and a new section to the end of the file. "\r\n" becomes two spaces.
void TIniFile::SetValue(const QString& section, const QString& key, const QString& value) {
  // Line breaks cannot live in an ini line; they become spaces.
  QString flat = value;
  flat.replace('\r', ' ').replace('\n', ' ');
  TSection* s = FindSection(section);
  if (!s) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  for (TEntry& e : s->Entries) {
    if (SameName(e.Key, key)) {
      e.Value = flat;
      return;
    }
  }
  s->Entries.push_back({key, flat});
}

void TIniFile::RemoveKey(const QString& section, const QString& key) {
  if (TSection* s = FindSection(section)) {
    std::erase_if(s->Entries, [&](const TEntry& e) { return SameName(e.Key, key); });
  }
}

void TIniFile::EraseSection(const QString& section) {
  std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, section); });
}

bool TIniFile::HasSection(const QString& section) const { return FindSection(section); }

QStringList TIniFile::Sections() const {
  QStringList names;
  for (const TSection& s : FSections) names << s.Name;
  return names;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList keys;
  if (const TSection* s = FindSection(section))
    for (const TEntry& e : s->Entries) keys << e.Key;
  return keys;
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const {
  for (const TSection& s : FSections)
    if (SameName(s.Name, name)) return &s;
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const QString& name) {
  for (TSection& s : FSections)
    if (SameName(s.Name, name)) return &s;
  return nullptr;
}

}  // namespace qp
