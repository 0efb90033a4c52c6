// How quillpad-cli names a section on its command line: either "#Tag" (the section's permanent
// number) or a path of names from the top, parts separated by "/" ("Work/2025/Notes"). Inside a
// name a backslash takes the next character as it is: "\/" is a "/" in the name, "\\" a
// backslash, and "\#" at the start a name that begins with "#". Names compare exactly (case and
// all). A path that fits several sections is ambiguous: the error lists their tags, so that the
// caller can name one by "#Tag". Pure functions over a pre-order listing; any thread.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qp::cli {

// One section of the tree as the resolver sees it, in pre-order (a parent before its children):
// its depth under the root (1 for a top-level section), its Tag and its name.
struct TPathSection {
  int Level = 1;
  int32_t Tag = 0;
  QString Name;
};

// A parsed section path: a tag, or the names from the top.
struct TSectionPath {
  std::optional<int32_t> Tag;
  std::vector<QString> Names;
};

// Parses `text` (UTF-8). Fails, with the reason in `error`, on an empty text or an empty part
// ("A//B", "/A", "A/"), a backslash at the end, and "#" not followed by a whole number above 0.
std::optional<TSectionPath> ParseSectionPath(const std::string& text, std::string* error);

// The positions (0-based, in `sections`) of every section the path fits, in pre-order.
std::vector<size_t> MatchSectionPath(const TSectionPath& path,
                                     const std::vector<TPathSection>& sections);

// The one section `text` names, or nothing with a sentence in `error`: the parse error, which
// part of the path is missing, or the tags of all the sections an ambiguous path fits.
std::optional<size_t> ResolveSectionPath(const std::string& text,
                                         const std::vector<TPathSection>& sections,
                                         std::string* error);

// The path text (UTF-8) that parses back to `names`: "/", "\\" and a leading "#" escaped.
std::string PathText(const std::vector<QString>& names);

// `name` as UTF-8 for one line of a terminal: control characters (a newline in a name) become
// '?'.
std::string PrintableName(const QString& name);

}  // namespace qp::cli
