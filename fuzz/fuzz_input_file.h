// The fuzz input as a file on disk, for harnesses of code that opens files by name: one file
// per process under TMPDIR (or /tmp), rewritten for each input and removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qp::fuzz {

class TFuzzInputFile {
 public:
  // `tag` keeps the files of different harnesses apart.
  explicit TFuzzInputFile(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    FName = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + tag + "-" +
            std::to_string(getpid()) + ".vik";
  }

  // Writes the input; false when the file cannot be written (the input is then skipped).
  bool Write(const std::uint8_t* data, std::size_t size) const {
    std::FILE* file = std::fopen(FName.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
  }

  void Remove() const { std::remove(FName.c_str()); }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

}  // namespace qp::fuzz
