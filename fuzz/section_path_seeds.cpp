// Writes starting inputs for the section path fuzzer into the folder given on the command line:
// a path, a zero byte, then one section per line (first byte: depth, rest: name) - a repeated
// name, a name with "/", one starting with "#", one with a backslash, and a tag.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string tree = std::string(
                               "\x01Work\n\x02"
                               "2025\n\x03Notes\n\x02"
                               "a/b\n\x01Work\n\x01#1\n\x01") +
                           "back\\slash\n";
  const std::string seeds[] = {
      "Work/2025/Notes", "Work", "Work/a\\/b", "\\#1", "back\\\\slash", "#3", "Work//x", "#",
  };
  int n = 0;
  for (const std::string& path : seeds) {
    const std::string name = std::string(argv[1]) + "/path-" + std::to_string(++n);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return 1;
    const std::string input = path + std::string(1, '\0') + tree;
    if (std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
