// ProbeDatabaseFile, CutShortText and CipherName of database_check.h: what the tools say about
// a file before and around the check.
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/chain/database_check.h"
#include "engine/file/database_file.h"
#include "engine/file/db_header.h"

namespace vdb {

std::string CutShortText(int64_t actual, int64_t expected) {
  return FormatText("the file is cut short: %lld of %lld bytes", static_cast<long long>(actual),
                    static_cast<long long>(expected));
}

std::string ProbeDatabaseFile(TVDBFileSystem* fileSystem, const std::string& fileName) {
  TVDBDatabaseFile file(fileSystem);
  file.OpenFile(fileName, amReadOnly, smShareDenyNone);
  // The header may sit behind other data; the engine looks for it the same way.
  int64_t offset = 0;
  if (!file.FindSignature(offset)) return "not a notebook database";
  const int64_t size = file.GetSize();
  // The fixed records before the first page.
  constexpr int64_t kFixedRecords = format::kDBHeaderSize + format::kCryptoHeaderSize +
                                    format::kLockedByteSize + format::kLastObjectIDSize;
  int64_t expected = offset + kFixedRecords;
  if (size - offset >= format::kDBHeaderSize) {
    uint8_t bytes[format::kDBHeaderSize];
    if (!file.ReadBuffer(bytes, offset, format::kDBHeaderSize)) return "not a notebook database";
    const TVDBDBHeader header = TVDBDBHeader::Decode(bytes);
    // Pages count only when the header's page geometry makes sense; the open reports the rest.
    if (header.PageSize >= format::kMinPageSize && header.TotalPageCount > 0) {
      expected += static_cast<int64_t>(header.TotalPageCount) * header.PageSize;
    }
  }
  file.CloseFile();
  return size < expected ? CutShortText(size, expected) : std::string();
}

const char* CipherName(int algorithm) {
  static const char* const names[] = {"aes128",   "aes256",     "des",        "3des",
                                      "blowfish", "twofish128", "twofish256", "square"};
  return algorithm >= 0 && algorithm < 8 ? names[algorithm] : "none";
}

}  // namespace vdb
