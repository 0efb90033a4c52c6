// Damaged and hostile database files: whatever the bytes, opening and using the file either
// works or raises EVDBException; it never crashes or reads outside its buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "support/temp_dir.h"

namespace vdb {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

class EngineFileDamaged : public test::TempDirTest {};

// Opens the file and exercises every page and the free-space map. Returns whether it opened;
// `allocation` receives the error of the page allocation, if any.
bool UseDatabase(const std::string& name, const TVDBPassword& password,
                 std::string* allocation = nullptr) {
  TVDBDiskPageManager manager;
  manager.SetLockRetry(2, 1);
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  try {
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
  } catch (const EVDBException&) {
    return false;
  }
  try {
    const TVDBDBHeader header = manager.GetDBHeader();
    for (int32_t p = 0; p < std::min(header.TotalPageCount, 64); ++p) {
      TVDBPage page(p);
      try {
        manager.InternalReadPage(page);
      } catch (const EVDBException&) {
      }
    }
    manager.GetNextObjectID();
  } catch (const EVDBException&) {
  }
  try {
    const int32_t got = manager.FreeSpaceManager().GetPage(-1);
    manager.FreeSpaceManager().FreePage(got);
  } catch (const EVDBException& e) {
    if (allocation != nullptr) *allocation = e.Text();
  }
  return true;
}

TEST_F(EngineFileDamaged, RandomlyDamagedFilesFailCleanly) {
  for (const bool encrypted : {false, true}) {
    const TVDBPassword password = encrypted ? TVDBPassword{"pw", craTwofish_128} : TVDBPassword{};
    const std::string original = File("original.vik");
    {
      TVDBDiskPageManager manager;
      manager.CreateAndOpenDatabase(original, password, 8, 512);
      for (int i = 0; i < 30; ++i) {
        TVDBPage page;
        manager.InternalAddPage(page);
        page.Buffer()[100] = static_cast<uint8_t>(i);
        manager.InternalWritePage(page);
      }
    }
    const auto bytes = ReadWholeFile(original);
    ASSERT_TRUE(UseDatabase(original, password));

    std::mt19937 random(encrypted ? 2 : 1);
    const std::string damaged = File("damaged.vik");
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
      auto copy = bytes;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) {
        // Mostly the fixed records, sometimes the map pages and data pages.
        const size_t limit = random() % 3 == 0 ? copy.size() : 380;
        copy[random() % limit] = static_cast<uint8_t>(random());
      }
      if (random() % 10 == 0) copy.resize(random() % copy.size());
      WriteWholeFile(damaged, copy);
      opened += UseDatabase(damaged, password) ? 1 : 0;
    }
    // Most single-byte damage of unchecked bytes still opens; the loop above is about not
    // crashing, this only guards against a harness that never gets past the open.
    EXPECT_GT(opened, 0);
  }
}

TEST_F(EngineFileDamaged, ExtremeHeaderValuesFailCleanly) {
  const std::string original = File("original.vik");
  {
    TVDBDiskPageManager manager;
    manager.CreateAndOpenDatabase(original, {}, 8, 4096);
    TVDBPage page;
    manager.InternalAddPage(page);
    manager.InternalWritePage(page);
  }
  const auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  };
  const struct {
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {30, le32(0x7FFFFFF0)},   // TotalPageCount near the limit
      {34, le32(0xFFFFFFFF)},   // LastUsedPageNo -1: growth without search
      {26, {0xFF, 0xFF}},       // PageSize 65535
      {28, {0xFF, 0xFF}},       // PageCountInExtent 65535
      {356, {0xFF, 0x7F}},      // LockedByteSize 32767
      {376, le32(0x7FFFFFFF)},  // LastObjectID at the limit
  };
  const auto bytes = ReadWholeFile(original);
  const std::string damaged = File("damaged.vik");
  // Each case alone opens (and then works or fails cleanly); all of them together describe a
  // map whose pages cannot be numbered in 32 bits, which is refused at open.
  auto cumulative = bytes;
  for (const auto& c : cases) {
    auto copy = bytes;
    std::copy(c.bytes.begin(), c.bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(c.offset));
    std::copy(c.bytes.begin(), c.bytes.end(),
              cumulative.begin() + static_cast<std::ptrdiff_t>(c.offset));
    WriteWholeFile(damaged, copy);
    EXPECT_TRUE(UseDatabase(damaged, {})) << c.offset;
  }
  WriteWholeFile(damaged, cumulative);
  EXPECT_FALSE(UseDatabase(damaged, {}));

  // A huge page count and no used page: growth would pass the largest page number.
  auto copy = bytes;
  const auto total = le32(0x7FFFFFF0);
  const auto none = le32(0xFFFFFFFF);
  std::copy(total.begin(), total.end(), copy.begin() + 30);
  std::copy(none.begin(), none.end(), copy.begin() + 34);
  WriteWholeFile(damaged, copy);
  std::string error;
  EXPECT_TRUE(UseDatabase(damaged, {}, &error));
  EXPECT_EQ(error, "Database file cannot grow. TotalPageCount=2147483632");
}

}  // namespace
}  // namespace vdb
