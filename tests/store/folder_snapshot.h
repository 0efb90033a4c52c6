// Every file of a folder with its bytes, for checking that an operation left a folder as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace qp::test {

using TFolder = std::map<std::string, std::string>;

inline TFolder Snapshot(const std::filesystem::path& folder) {
  TFolder files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace qp::test
