// Test helpers shared by the engine tests: a temporary folder removed with everything in it when
// the fixture ends, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vdb::test {

// A fresh folder under TMPDIR (or /tmp), deleted recursively by the destructor.
class TTempDir {
 public:
  TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  ~TTempDir();

  const std::filesystem::path& Path() const { return FPath; }
  // Full name of `name` inside the folder.
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// GoogleTest fixture owning one TTempDir.
class TempDirTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return FDir.File(name); }
  TTempDir FDir;
};

std::vector<uint8_t> ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace vdb::test
