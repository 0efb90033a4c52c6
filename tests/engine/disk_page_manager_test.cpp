#include "engine/file/disk_page_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/crc32.h"
#include "engine/base/exception.h"
#include "engine/crypto/page_crypt.h"
#include "support/temp_dir.h"

namespace vdb {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

class EngineFileContainer : public test::TempDirTest {
 protected:
  std::string Create(const TVDBPassword& password = {}, uint16_t pageSize = 4096) {
    const std::string name = File("notebook.vik");
    TVDBDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, password, 8, pageSize);
    manager.CloseDatabase();
    return name;
  }

  // Opens `name` read-write and multi-user; returns RepairNeeded.
  bool Open(TVDBDiskPageManager& manager, const std::string& name,
            const TVDBPassword& password = {}) {
    bool readOnly = false;
    bool repair = false;
    bool multiUser = true;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    return repair;
  }

  void ExpectOpenError(const std::string& name, const TVDBPassword& password, int number,
                       const std::string& text) {
    TVDBDiskPageManager manager;
    try {
      Open(manager, name, password);
      ADD_FAILURE() << "opened; expected: " << text;
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), number) << e.what();
      EXPECT_EQ(e.Text(), text);
    }
    EXPECT_FALSE(manager.GetIsOpened());
  }
};

TEST_F(EngineFileContainer, HeaderBytesAfterCreate) {
  for (const bool withPassword : {false, true}) {
    TVDBPassword password;
    if (withPassword) password = {"secret", craTwofish_256};
    const auto bytes = ReadWholeFile(Create(password));
    SCOPED_TRACE(withPassword);
    ASSERT_EQ(bytes.size(), 380u);  // no pages yet
    const uint8_t* b = bytes.data();
    // TVDBDBHeader
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 16), "VESK_SOFTWARE_DB");
    EXPECT_EQ(GetI16(b + 16), 76);
    EXPECT_EQ(GetDouble(b + 18), 7.9);
    EXPECT_EQ(GetU16(b + 26), 4096);
    EXPECT_EQ(GetU16(b + 28), 8);
    EXPECT_EQ(GetI32(b + 30), 0);
    EXPECT_EQ(GetI32(b + 34), -1);
    EXPECT_EQ(GetI32(b + 38), 0);
    EXPECT_EQ(b[42], 2);
    EXPECT_EQ(b[43], withPassword ? 0xFF : 0);
    EXPECT_EQ(std::vector<uint8_t>(b + 44, b + 76), std::vector<uint8_t>(32, 0));
    // TVDBCryptoHeader
    EXPECT_EQ(GetI16(b + 76), 280);
    EXPECT_EQ(b[78], withPassword ? craTwofish_256 : craRijndael_128);
    EXPECT_EQ(b[79], 0);
    const std::vector<uint8_t> control(b + 80, b + 336);
    const uint32_t controlCrc = GetU32(b + 336);
    if (withPassword) {
      // The stored block is the encrypted random block; its plain form has the stored CRC.
      EXPECT_NE(controlCrc, EngineCrc32(control.data(), control.size()));
      auto plain = control;
      TVDBPageCrypt crypt("secret");
      ASSERT_TRUE(crypt.Decrypt(craTwofish_256, plain.data(), plain.size()));
      EXPECT_EQ(controlCrc, EngineCrc32(plain.data(), plain.size()));
    } else {
      EXPECT_EQ(control, std::vector<uint8_t>(256, 0));
      EXPECT_EQ(controlCrc, 0u);
    }
    EXPECT_EQ(std::vector<uint8_t>(b + 340, b + 356), std::vector<uint8_t>(16, 0));
    // TVDBLockedBytes and LastObjectID
    EXPECT_EQ(GetI16(b + 356), 20);
    EXPECT_EQ(GetI32(b + 376), 0);
  }
}

TEST_F(EngineFileContainer, OffsetsFollowTheHeader) {
  TVDBDiskPageManager manager;
  manager.CreateAndOpenDatabase(File("a.vik"), {}, 8, 4096);
  EXPECT_EQ(manager.OffsetToDBHeader(), 0);
  EXPECT_EQ(manager.OffsetToCryptoHeader(), 76);
  EXPECT_EQ(manager.OffsetToLockedBytes(), 356);
  EXPECT_EQ(manager.OffsetToLastObjectID(), 376);
  EXPECT_EQ(manager.OffsetToFirstPage(), 380);
  EXPECT_EQ(manager.PageAddress(3), 380 + 3 * 4096);
  EXPECT_EQ(manager.PageDataSize(), 4056);
  try {
    manager.PageAddress(-1);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Invalid PageNo = -1");
    EXPECT_EQ(e.NativeError(), 10471);
  }
}

}  // namespace
}  // namespace vdb
