/*
 * Turns a section path from the command line into one section of a notebook's tree. A path is
 * either #Tag or names joined by /, where a backslash makes the next character literal.
 * ParseSectionPath splits the text, MatchSectionPath finds every fitting section in a flat list in
 * tree order (each section followed by its descendants at greater Level), and ResolveSectionPath
 * accepts a single match and otherwise says what is missing or ambiguous. PathText writes names
 * back in the same escaped form, which parses back to the same names when none is empty;
 * PrintableName masks control characters for display.
 */
#include "section_path.h"

#include <QStringList>
#include <cstdint>

namespace qp::cli {

namespace {

// "#12": a whole number above 0 that fits a Tag; nothing otherwise.
std::optional<int32_t> ParseTag(const std::string& digits) {
  // More than ten digits cannot fit an int32_t, and the limit keeps value within int64_t;
  // "2147483648" has ten digits but exceeds INT32_MAX and is refused, as are "0" and "".
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The children of the section at `parent` (npos: the root) whose name is `name`.
void AddChildrenNamed(const std::vector<TPathSection>& sections, size_t parent, const QString& name,
                      std::vector<size_t>& out) {
  // npos stands for the root, whose children are at level 1; a section's descendants follow it
  // with greater Level, so the scan stops at the first entry at its level or above. E.g. levels
  // 1,2,3,2,1 with parent 0 scan indices 1 to 3 and find children 1 and 3.
  const bool root = parent == std::string::npos;
  const int level = root ? 0 : sections[parent].Level;
  for (size_t i = root ? 0 : parent + 1; i < sections.size() && sections[i].Level > level; ++i)
    if (sections[i].Level == level + 1 && sections[i].Name == name) out.push_back(i);
}

// The sections the first `parts` names of `path` fit.
std::vector<size_t> MatchPrefix(const TSectionPath& path, const std::vector<TPathSection>& sections,
                                size_t parts) {
  // Starts at the root and, name by name, replaces the set with the matching children of its
  // members; sibling sections with one name make it grow, and an empty set ends the loop early.
  std::vector<size_t> found = {std::string::npos};
  for (size_t k = 0; k < parts && !found.empty(); ++k) {
    std::vector<size_t> next;
    for (const size_t parent : found) AddChildrenNamed(sections, parent, path.Names[k], next);
    found = std::move(next);
  }
  return found;
}

std::string Quoted(const QString& text) { return "\"" + PrintableName(text) + "\""; }

// Re-escapes the first parts names, so a message shows them as they would be typed.
std::string JoinedPath(const TSectionPath& path, size_t parts) {
  const std::vector<QString> names(path.Names.begin(),
                                   path.Names.begin() + static_cast<long>(parts));
  return Quoted(QString::fromStdString(PathText(names)));
}

}  // namespace

std::string PathText(const std::vector<QString>& names) {
  QStringList escapedNames;
  for (QString escaped : names) {
    // Backslashes are doubled before slashes are escaped, so the backslash added for a slash is
    // not doubled; e.g. a/b becomes a\/b.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('/'), QLatin1String("\\/"));
    // Only a leading # needs escaping, since only a path starting with # is read as a tag.
    if (escaped.startsWith(QLatin1Char('#'))) escaped.prepend(QLatin1Char('\\'));
    escapedNames << escaped;
  }
  return escapedNames.join(QLatin1Char('/')).toStdString();
}

std::string PrintableName(const QString& name) {
  QString shown = name;
  // Each UTF-16 unit below 0x20, and DEL, becomes ?, so a name cannot break or move the output
  // line.
  for (QChar& c : shown)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
  return shown.toStdString();
}

std::optional<TSectionPath> ParseSectionPath(const std::string& text, std::string* error) {
  TSectionPath path;
  if (text.empty()) {
    *error = "an empty section path";
    return std::nullopt;
  }
  // A leading # makes the whole text a tag: "#12" gives Tag 12, while "#x" or "#0" is an error.
  if (text[0] == '#') {
    path.Tag = ParseTag(text.substr(1));
    if (!path.Tag) {
      *error = "\"" + text +
               "\" is not a tag: write # and the section's number (\\# for a name that starts "
               "with #)";
      return std::nullopt;
    }
    return path;
  }
  // Every part, the last included, must hold a name: a separator at the start or the end, or
  // two in a row, leave one empty.
  std::string part;
  bool emptyPart = false;
  // Runs one past the end so the last part is closed like the others; e.g. "a\/b/c" gives the
  // names "a/b" and "c".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      emptyPart = emptyPart || part.empty();
      path.Names.push_back(QString::fromStdString(part));
      part.clear();
    } else if (text[i] == '\\') {
      // The backslash is dropped and the next byte kept as it is, whatever it is.
      if (++i == text.size()) {
        *error = "\"" + text + "\" ends with a lone backslash (write \\\\ for a backslash)";
        return std::nullopt;
      }
      part += text[i];
    } else {
      part += text[i];
    }
  }
  if (emptyPart) {
    *error = "\"" + text +
             "\" has an empty name in it (a / at the start or the end, or //); name a section "
             "without a name by its #Tag";
    return std::nullopt;
  }
  return path;
}

std::vector<size_t> MatchSectionPath(const TSectionPath& path,
                                     const std::vector<TPathSection>& sections) {
  // A tag resolves to the first section holding it; names may fit several.
  if (path.Tag) {
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].Tag == *path.Tag) return {i};
    return {};
  }
  return MatchPrefix(path, sections, path.Names.size());
}

std::optional<size_t> ResolveSectionPath(const std::string& text,
                                         const std::vector<TPathSection>& sections,
                                         std::string* error) {
  const std::optional<TSectionPath> path = ParseSectionPath(text, error);
  if (!path) return std::nullopt;
  const std::vector<size_t> found = MatchSectionPath(*path, sections);
  if (found.size() == 1) return found.front();
  if (path->Tag) {
    *error = "no section has the tag #" + std::to_string(*path->Tag);
    return std::nullopt;
  }
  if (found.empty()) {
    // Name the first part that is missing, under the longest part of the path that exists.
    size_t parts = 1;
    while (parts < path->Names.size() && !MatchPrefix(*path, sections, parts).empty()) ++parts;
    *error = parts == 1 ? "no top-level section is named " + Quoted(path->Names[0])
                        : "no section named " + Quoted(path->Names[parts - 1]) + " under " +
                              JoinedPath(*path, parts - 1);
    return std::nullopt;
  }
  *error = JoinedPath(*path, path->Names.size()) + " is ambiguous: it fits the sections";
  for (const size_t i : found) *error += " #" + std::to_string(sections[i].Tag);
  *error += "; name one by its #Tag";
  return std::nullopt;
}

}  // namespace qp::cli
