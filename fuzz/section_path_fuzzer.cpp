// Fuzzes the section paths of quillpad-cli with any bytes: the text before the first zero byte
// is a path resolved as given; the rest builds a tree, one section per line (its first byte
// chooses the depth, at most one deeper than the line before; the rest is the name). Every
// section whose path holds no empty name must be found again from the path text made of its
// names, or be reported ambiguous with its own tag among those listed. Anything else is a fault.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "section_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string path(input.substr(0, split));
  std::vector<qp::cli::TPathSection> sections;
  if (split != std::string_view::npos) {
    std::string_view rest = input.substr(split + 1);
    int32_t tag = 0;
    while (!rest.empty() && sections.size() < 200) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty()) continue;
      const int previous = sections.empty() ? 0 : sections.back().Level;
      const int level =
          std::min(static_cast<int>(static_cast<uint8_t>(line[0]) % 5) + 1, previous + 1);
      const std::string name(line.substr(1));
      sections.push_back({level, ++tag, QString::fromUtf8(name.data(), name.size())});
    }
  }
  std::string error;
  const auto found = qp::cli::ResolveSectionPath(path, sections, &error);
  if (found && *found >= sections.size()) std::abort();
  if (!found && error.empty()) std::abort();

  std::vector<QString> names;  // the path of the section being checked
  for (size_t i = 0; i < sections.size(); ++i) {
    names.resize(static_cast<size_t>(sections[i].Level - 1));
    names.push_back(sections[i].Name);
    bool emptyName = false;
    for (const QString& name : names) emptyName = emptyName || name.isEmpty();
    if (emptyName) continue;
    const auto again = qp::cli::ResolveSectionPath(qp::cli::PathText(names), sections, &error);
    if (again) {
      if (*again != i) std::abort();
    } else if (error.find(" #" + std::to_string(sections[i].Tag) + " ") == std::string::npos &&
               error.find(" #" + std::to_string(sections[i].Tag) + ";") == std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
