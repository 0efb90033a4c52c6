/*
 * Creates a unique temporary folder with mkdtemp and deletes it with all its contents on
 * destruction. Also provides whole-file read and write helpers that report no errors.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vdb::test {

// An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in the buffer in place,
// which is why the edited pattern becomes FPath.
TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vdb-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

// Errors go into ignored, so the destructor never throws. A missing or half-deleted folder simply
// ends the cleanup.
TTempDir::~TTempDir() {
  std::error_code ignored;
  // Files made read-only by a test must become writable again to be removed everywhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FPath, ignored)) {
    chmod(entry.path().c_str(), 0700);
  }
  std::filesystem::remove_all(FPath, ignored);
}

// Opened at the end, so tellg gives the size. A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Truncates any existing file; failures to open or write are not reported.
void WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vdb::test
