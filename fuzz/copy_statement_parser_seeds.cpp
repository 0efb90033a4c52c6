// Writes the copy statements the notebook runs (whole table, a range, a list; quotes in the path
// and password) into the folder given on the command line, to start the copy statement parser
// fuzzer's corpus from.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const char* seeds[] = {
      "SELECT * INTO Sections FROM '/home/ann/notes.vik'.Sections PASSWORD ''",
      "select * into T_1 from '/home/ann/it''s.vik'.T_1 password 'pa''ss' where Idx>=-5 and "
      "Idx<=120",
      "SELECT * INTO Attachments FROM '/tmp/b.vik'.Attachments PASSWORD 'x' WHERE Owner IN (1, "
      "-2, 30000, 9223372036854775807)",
  };
  int n = 0;
  for (const char* seed : seeds) {
    const std::string name = std::string(argv[1]) + "/statement-" + std::to_string(++n);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return 1;
    const std::string text(seed);
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
