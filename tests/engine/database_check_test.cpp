// The database check on damaged files: each kind of damage is reported once, as itself, and a
// damaged page does not bring reports about the pages around it. Files that are no database or
// are cut short get one plain sentence before any open.
#include "engine/chain/database_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vdb {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

// Pages this small make the slots file of the database built with 1000 span three pages, a count
// the first test asserts and several cases aim at.
constexpr uint16_t kPageSize = 512;
// Page 0 starts at byte 380, after the fixed records; the probe test's "18 of 380 bytes" sentence
// rests on the same size.
constexpr int64_t kFirstPage = 380;

// Where the system files of the test database lie.
struct TLayout {
  // Build fills each field from the freshly created database, and the damage lambdas use them to
  // aim at pages whose numbers depend on the layout.
  int32_t SlotsPage = -1;  // first page of the connection slots chain
  int32_t SlotsPageCount = 0;
  int32_t TableListPage = -1;
};

// Byte offset of a page in the file: page 2 lies at 380 + 2 * 512 = 1404. The widening to int64_t
// keeps the product from overflowing 32 bits.
int64_t PageOffset(int32_t pageNo) { return kFirstPage + int64_t{pageNo} * kPageSize; }

// A case runs only in the pass whose encryption matches Encrypted, against a fresh copy of the
// pristine file of that kind.
struct TDamageCase {
  const char* Name;
  bool Encrypted;
  // Changes the file's bytes.
  std::function<void(std::vector<uint8_t>&, const TLayout&)> Damage;
  // Every fault the check must report, each given by a part of its text.
  std::vector<std::string> Faults;
  // Texts that must appear nowhere among the faults.
  std::vector<std::string> Absent;
};

class EngineDatabaseCheck : public test::TempDirTest {
 protected:
  // A database of 512-byte pages whose slots file spans several pages.
  TLayout Build(const std::string& name, bool encrypted) {
    // The layout is read while db is still in scope; Create opens the database, so its structure
    // can be asked directly.
    test::TTestDatabase db(TVDBFileSystem::Default(), name);
    db.Create(encrypted ? TVDBPassword{"pw", craTwofish_128} : TVDBPassword{}, 1000, kPageSize);
    TLayout layout;
    layout.SlotsPage = db.Structure->ConnectionSlots().StartPageNo();
    layout.SlotsPageCount =
        static_cast<int32_t>(db.Structure->ConnectionSlots().PageNumbers().size());
    layout.TableListPage = db.Structure->Directory().GetFileFirstPageNo(dbftTablesList);
    return layout;
  }

  // Opens read-only, without repair and as the only user, so the check sees the damaged bytes as
  // written; the password must be the one Build used.
  TVDBCheckReport Check(const std::string& name, bool encrypted) {
    TVDBDiskPageManager pm;
    bool readOnly = true;
    bool repair = false;
    bool multiUser = false;
    pm.OpenDatabase(name, encrypted ? TVDBPassword{"pw", craTwofish_128} : TVDBPassword{}, readOnly,
                    repair, false, multiUser);
    return CheckDatabaseStructure(pm);
  }
};

// Each line gets a newline and two spaces in front, so the faults print as an indented list in
// failure messages.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "\n  " + line;
  return all;
}

TEST_F(EngineDatabaseCheck, EachDamageIsReportedOnceAsItself) {
  // XOR with the mask: a zero reserved byte flipped with 0x5A becomes 90, the value the
  // ReservedHeaderByte case expects in its text.
  const auto flip = [](std::vector<uint8_t>& b, int64_t at, uint8_t mask) {
    b[static_cast<size_t>(at)] ^= mask;
  };
  // The offsets are sums whose parts reappear in the expected texts: 44 + 7 = 51 in the header,
  // and in the crypto header at 76 the bytes 3 and 264 + 15 = 279.
  const TDamageCase cases[] = {
      {"Pristine", false, [](auto&, const auto&) {}, {}, {}},
      {"PristineEncrypted", true, [](auto&, const auto&) {}, {}, {}},
      {"ReservedHeaderByte",
       false,
       [&](auto& b, const auto&) { flip(b, 44 + 7, 0x5A); },
       {"Header: reserved byte 51 is 90, not zero"},
       {}},
      {"ReservedCryptoByte",
       true,
       [&](auto& b, const auto&) { flip(b, 76 + 264 + 15, 1); },
       {"Crypto header: reserved byte 279 is 1, not zero"},
       {}},
      {"CryptoMode",
       false,
       [&](auto& b, const auto&) { flip(b, 76 + 3, 2); },
       {"Crypto header: reserved byte 3 is 2, not zero"},
       {}},
      {"ChecksumOnMapPage",
       true,
       [&](auto& b, const auto&) { flip(b, PageOffset(0) + 15, 1); },
       {"Page 0: a checksum or cipher byte is set, but the page is never encrypted"},
       {}},
      {"CipherByteOnSlotsPage",
       true,
       [&](auto& b, const auto& l) { flip(b, PageOffset(l.SlotsPage + 1) + 20, 3); },
       {"a checksum or cipher byte is set, but the page is never encrypted"},
       {}},
      {"ChecksumOnPlainDataPage",
       false,
       [&](auto& b, const auto& l) { flip(b, PageOffset(l.TableListPage) + 14, 0x80); },
       {"a checksum or cipher byte is set, but the page is never encrypted"},
       {}},
      {"SlotsChainLongerThanItsSize",
       false,
       [](auto& b, const auto& l) { PutI32(&b[PageOffset(l.SlotsPage) + 40 + 1], 10); },
       {"Connection slots: the chain has 3 pages, but its 10 bytes need 1"},
       {}},
      {"SlotsChainLoops",
       true,
       [](auto& b, const auto& l) {
         // Writes the first slots page's number at byte 10 of the last slots page, so the chain
         // leads back to its start; the check must stop and report the loop.
         PutI32(&b[PageOffset(l.SlotsPage + l.SlotsPageCount - 1) + 10], l.SlotsPage);
       },
       {"Connection slots: the chain loops back to page"},
       {}},
      // A damaged encrypted page is one fault; the slots pages beside it are never decrypted.
      {"DamagedTableListPage",
       true,
       [&](auto& b, const auto& l) { flip(b, PageOffset(l.TableListPage) + 100, 4); },
       {"Decrypt page error. Check CRC failed"},
       {"Table list:"}},
      {"DamagedDirectoryPage",
       true,
       [&](auto& b, const auto&) { flip(b, PageOffset(2) + 60, 1); },
       {"Page 2: Decrypt page error. Check CRC failed"},
       {"System directory:", "Connection"}},
  };
  // Each kind of file is built once, and every case damages its own copy of the bytes, so no
  // damage carries over to the next case.
  for (const bool encrypted : {false, true}) {
    const std::string pristine = File(encrypted ? "pristine-enc.vik" : "pristine.vik");
    const TLayout layout = Build(pristine, encrypted);
    // The slots cases aim at SlotsPage + 1 and at the last of the pages, and one expects "the
    // chain has 3 pages"; all rely on this count.
    ASSERT_EQ(layout.SlotsPageCount, 3);
    const std::vector<uint8_t> bytes = ReadWholeFile(pristine);
    for (const TDamageCase& c : cases) {
      if (c.Encrypted != encrypted) continue;
      SCOPED_TRACE(c.Name);
      std::vector<uint8_t> damaged = bytes;
      c.Damage(damaged, layout);
      const std::string name = File(std::string(c.Name) + ".vik");
      WriteWholeFile(name, damaged);
      const TVDBCheckReport report = Check(name, encrypted);
      const std::string faults = Joined(report.Faults);
      // The count check is what makes "reported once" hold: extra faults about neighbouring pages
      // would fail here even when every expected text is found.
      EXPECT_EQ(report.Faults.size(), c.Faults.size()) << faults;
      for (const std::string& expected : c.Faults)
        EXPECT_NE(faults.find(expected), std::string::npos) << expected << " in" << faults;
      // Absent texts catch reports about files read through the damaged page, such as the table
      // list or directory behind a page that failed to decrypt.
      for (const std::string& absent : c.Absent)
        EXPECT_EQ(faults.find(absent), std::string::npos) << absent << " in" << faults;
    }
  }
}

TEST_F(EngineDatabaseCheck, DamagedPageLeavesItsFileUnreadAndSaysSo) {
  const std::string name = File("table-list.vik");
  const TLayout layout = Build(name, true);
  std::vector<uint8_t> bytes = ReadWholeFile(name);
  // Flipping bit 0x10 at byte 300 of the encrypted table list page breaks its checksum, so
  // decryption fails for that page alone.
  bytes[static_cast<size_t>(PageOffset(layout.TableListPage) + 300)] ^= 0x10;
  WriteWholeFile(name, bytes);
  const TVDBCheckReport report = Check(name, true);
  ASSERT_EQ(report.Faults.size(), 1u) << Joined(report.Faults);
  // The page number appears twice: once in the check's prefix and once inside the engine's error
  // text.
  EXPECT_EQ(report.Faults[0],
            FormatText("Page %d: Decrypt page error. Check CRC failed. PageNo: %d",
                       layout.TableListPage, layout.TableListPage));
  // The unread file is noted in Info, not in Faults, so the decrypt error stays the only fault.
  EXPECT_NE(
      Joined(report.Info)
          .find(FormatText("Table list: not read, its page %d is damaged", layout.TableListPage)),
      std::string::npos)
      << Joined(report.Info);
  // The connection slots were still checked.
  EXPECT_NE(Joined(report.Info).find("Connection slots: 1000"), std::string::npos);
}

TEST_F(EngineDatabaseCheck, FilesThatAreNoWholeDatabaseGetOneSentence) {
  const std::string whole = File("whole.vik");
  Build(whole, false);
  const std::vector<uint8_t> bytes = ReadWholeFile(whole);
  // Cut-short sentences compare the bytes present against this full length of the database.
  const auto expected = static_cast<int64_t>(bytes.size());
  const auto prefix = [&](size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n);
  };
  // The first 2000 bytes of the file lie behind 1000 bytes of 'x', so the sentence counts 3000
  // bytes present and expects the full size plus the 1000 in front.
  std::vector<uint8_t> behindOtherData(1000, 'x');
  behindOtherData.insert(behindOtherData.end(), bytes.begin(), bytes.begin() + 2000);
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Sentence;
  } cases[] = {
      {"whole", bytes, ""},
      {"empty", {}, "not a notebook database"},
      {"text", std::vector<uint8_t>(30000, 'z'), "not a notebook database"},
      {"signature only", prefix(18), FormatText("the file is cut short: 18 of 380 bytes")},
      {"inside the fixed records", prefix(300),
       FormatText("the file is cut short: 300 of %lld bytes", static_cast<long long>(expected))},
      {"inside the pages", prefix(2000),
       FormatText("the file is cut short: 2000 of %lld bytes", static_cast<long long>(expected))},
      {"behind other data", behindOtherData,
       FormatText("the file is cut short: 3000 of %lld bytes",
                  static_cast<long long>(expected + 1000))},
  };
  for (const auto& c : cases) {
    const std::string name = File(std::string(c.Name) + ".bin");
    WriteWholeFile(name, c.Bytes);
    // An empty sentence means the file holds a whole database, as the first case expects.
    EXPECT_EQ(ProbeDatabaseFile(TVDBFileSystem::Default(), name), c.Sentence) << c.Name;
  }
}

}  // namespace
}  // namespace vdb
