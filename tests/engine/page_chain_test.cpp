// Page chains, the system directory, the table list and the layout of a new database file,
// over the in-memory file system.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/transacted_access_file.h"
#include "support/error_of.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb {
namespace {

using test::TFaultFileSystem;
using test::TTestDatabase;

using test::ErrorOf;

// Each seed gives a distinct, non-repeating byte run, so a misplaced or stale byte shows up in a
// comparison. For example, with seed 1, index 0 gives 1 and index 1 gives 8. Index 251 gives (1 +
// 1757 + 1) mod 256 = 223, because the i / 251 term starts adding one there.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// The helpers read page headers straight through the page manager, so the chain classes under test
// are checked against the bytes they actually wrote.
class EnginePageCacheChain : public ::testing::Test {
 protected:
  // Only the header region of the page is read; the type is the little field at kPgPageType.
  uint16_t RawType(int32_t pageNo) {
    uint8_t header[format::kPageHeaderSize];
    Db.Pm->ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
    return GetU16(header + format::kPgPageType);
  }
  // A value of -1 ends a chain, as the grown and shrunk chains below show.
  int32_t RawNext(int32_t pageNo) {
    uint8_t header[format::kPageHeaderSize];
    Db.Pm->ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
    return GetI32(header + format::kPgNextPageNo);
  }

  // Fs is declared before Db, so it is constructed first and is alive when Db takes its address.
  TFaultFileSystem Fs;
  TTestDatabase Db{&Fs, "/db/notebook.vik"};
};

// Up to 4046 connection slots, with or without encryption, the new file is the same 24956 bytes
// and six pages. Pages 0 to 4 hold the five system structures in a fixed order, and page 5 is
// counted but not yet used.
TEST_F(EnginePageCacheChain, NewFileLayout) {
  struct {
    TVDBPassword password;
    int32_t connections;
  } cases[] = {{{}, 1}, {{}, 500}, {{}, 4046}, {{"secret", craRijndael_256}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connections);
    Db.Create(c.password, c.connections);
    EXPECT_EQ(Fs.Contents(Db.Name()).size(), 24956u);
    const TVDBDBHeader header = Db.Pm->GetDBHeader();
    EXPECT_EQ(header.TotalPageCount, 6);
    EXPECT_EQ(header.LastUsedPageNo, 4);
    const uint16_t types[] = {format::ptPFS, format::ptEAM, format::ptFileSystemDirectory,
                              format::ptActiveSessionList, format::ptTableList};
    // Each of the five system pages must carry its expected type and be marked used in the PFS.
    for (int32_t pageNo = 0; pageNo < 5; ++pageNo) {
      EXPECT_EQ(RawType(pageNo), types[pageNo]) << pageNo;
      EXPECT_TRUE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
    }
    EXPECT_FALSE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(5));
    const auto& items = Db.Structure->Directory().Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].FileID, dbftActiveSessionsList);
    EXPECT_EQ(items[0].FirstPageNo, 3);
    EXPECT_EQ(items[1].FileID, dbftTablesList);
    EXPECT_EQ(items[1].FirstPageNo, 4);
    // The connection slots page is stored plain even in an encrypted file; the others are not.
    uint8_t cipher = 0xEE;
    // The byte starts at 0xEE, so only a real read of a zero cipher type passes.
    Db.Pm->ReadPageRegion(&cipher, 3, format::kPgCipherType, 1);
    EXPECT_EQ(cipher, 0);
    uint8_t chainHeader[kChainHeaderSize];
    Db.Pm->ReadPageRegion(chainHeader, 3, format::kPageHeaderSize, kChainHeaderSize);
    // The slots chain records the connection count as its stored size, and reopening reads
    // MaxSessionCount back from it.
    EXPECT_EQ(TVDBChainHeader::Decode(chainHeader).StoredSize, c.connections);
    Db.Open(c.password);
    EXPECT_EQ(Db.Structure->MaxSessionCount(), c.connections);
  }
  // One slot more than a page holds takes a second page, and the table list moves to page 5.
  Db.Create({}, 4047);
  // With 4047 slots the slots chain spans pages 3 and 4, so the table list is created one page
  // later.
  EXPECT_EQ(Db.Structure->ConnectionSlots().PageNumbers(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Db.Structure->Directory().GetFileFirstPageNo(dbftTablesList), 5);
  EXPECT_EQ(Db.Pm->GetDBHeader().LastUsedPageNo, 5);
}

// A page added before the directory is created takes the free page the directory would have used,
// so CreateDirectory finds its page at the wrong number and refuses.
TEST_F(EnginePageCacheChain, SystemDirectoryMustStartAtPageTwo) {
  auto pm = std::make_unique<TVDBDiskPageManager>(&Fs);
  pm->CreateAndOpenDatabase("/db/odd.vik", {}, 8, 4096);
  // The page reference is a temporary; only the page allocation matters here.
  TVDBPageRef(pm.get(), pm->AddPage(kSchemaSessionID, format::ptTableMetaData));
  TVDBSystemDirectory directory(pm.get());
  EXPECT_EQ(ErrorOf([&] { directory.CreateDirectory(); }),
            "Error Creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=2.");
}

// A 20-byte chain fits one page. The larger write of 2 * dataSize + 100 bytes grows it to three
// linked pages. Rewriting 20 bytes shrinks it back to its first page, whose next link becomes -1.
TEST_F(EnginePageCacheChain, TransactedChainGrowsAndShrinks) {
  Db.Create();
  const int32_t dataSize = Db.Pm->PageDataSize();
  TVDBInternalDBTransactedAccessFile chain(Db.Pm.get(), format::ptTableMetaData);
  const int32_t first = chain.CreateFile(kSchemaSessionID);
  const auto small = Pattern(20, 1);
  chain.WriteFile(kSchemaSessionID, small.data(), 0, acaNone, 20);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  EXPECT_EQ(chain.PageNumbers(kSchemaSessionID).size(), 1u);

  const auto big = Pattern(static_cast<size_t>(2 * dataSize + 100), 2);
  chain.WriteFile(kSchemaSessionID, big.data(), 0, acaNone, static_cast<int32_t>(big.size()));
  Db.Pm->ApplyChanges(kSchemaSessionID);
  const std::vector<int32_t> grown = chain.PageNumbers(kSchemaSessionID);
  ASSERT_EQ(grown.size(), 3u);
  EXPECT_EQ(RawNext(grown[0]), grown[1]);
  EXPECT_EQ(RawNext(grown[1]), grown[2]);
  EXPECT_EQ(RawNext(grown[2]), -1);

  // Reopening drops the cached chain, so the big content must be read back from the pages
  // themselves.
  Db.Open();
  TVDBInternalDBTransactedAccessFile reopened(Db.Pm.get(), format::ptTableMetaData);
  reopened.OpenFile(first);
  EXPECT_EQ(reopened.ReadAll(kSchemaSessionID), big);
  reopened.WriteFile(kSchemaSessionID, small.data(), 0, acaNone, 20);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  EXPECT_EQ(reopened.PageNumbers(kSchemaSessionID), std::vector<int32_t>{first});
  EXPECT_EQ(RawNext(first), -1);
  EXPECT_EQ(reopened.ReadAll(kSchemaSessionID), small);
}

// 20000 copies of one byte compress with zlib to under 200 stored bytes, so the whole chain stays
// on one page while its plain size reads 20000.
TEST_F(EnginePageCacheChain, CompressedContentAndReadErrors) {
  Db.Create();
  TVDBInternalDBTransactedAccessFile chain(Db.Pm.get(), format::ptTableMetaData);
  chain.CreateFile(kSchemaSessionID);
  const std::vector<uint8_t> plain(20000, 'x');
  chain.WriteFile(kSchemaSessionID, plain.data(), 1, acaZLIB, 20000);
  const auto size = chain.GetFileSize(kSchemaSessionID);
  EXPECT_EQ(size.PlainSize, 20000);
  EXPECT_LT(size.StoredSize, 200);
  EXPECT_EQ(size.Algorithm, acaZLIB);
  EXPECT_EQ(chain.PageNumbers(kSchemaSessionID).size(), 1u);
  EXPECT_EQ(chain.ReadAll(kSchemaSessionID), plain);

  std::vector<uint8_t> buffer(20001);
  // A read one byte past the plain size is refused, and the message names both sizes.
  EXPECT_EQ(ErrorOf([&] { chain.ReadFile(kSchemaSessionID, buffer.data(), false, 20001); }),
            "Cannot Read internal file. FileSize=20000. ReadSize=20001");
  // Writing with acaPPM is refused with a compression error.
  EXPECT_EQ(ErrorOf([&] { chain.WriteFile(kSchemaSessionID, plain.data(), 1, acaPPM, 10); }),
            "Table file compression error");
  {
    // Damage the stored stream inside the cached page.
    TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(kSchemaSessionID, chain.StartPageNo()));
    // The flipped byte lies inside the stored compressed stream, just after the chain header.
    // Marking the cached page dirty keeps the damaged copy in use, so the next ReadAll
    // decompresses it.
    page->Data()[kChainHeaderSize + 4] ^= 0xFF;
    page->SetDirty();
  }
  const std::string error = ErrorOf([&] { chain.ReadAll(kSchemaSessionID); });
  // Only the prefix is compared, because the message goes on with details inside the parentheses.
  EXPECT_EQ(error.rfind("Table file decompression error. Possible table corruption (", 0), 0u)
      << error;
}

// In a Blowfish-encrypted file, one flipped byte on disk makes the page fail its CRC check on
// decrypt. InitFileHeader then rewrites the chain as empty, keeping its first page and page type,
// so it reads again with size 0.
TEST_F(EnginePageCacheChain, InitFileHeaderResetsAPageWithABadChecksum) {
  Db.Create({"secret", craBlowfish});
  TVDBInternalDBTransactedAccessFile chain(Db.Pm.get(), format::ptTableMostUpdated);
  const int32_t first = chain.CreateFile(kSchemaSessionID);
  const auto content = Pattern(5000, 3);
  chain.WriteFile(kSchemaSessionID, content.data(), 0, acaNone, 5000);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Db.Open({"secret", craBlowfish});
  // Flip one byte of the encrypted data area on disk.
  uint8_t byte = 0;
  Db.Pm->ReadPageRegion(&byte, first, 100, 1);
  byte ^= 0x10;
  Db.Pm->WritePageRegion(&byte, first, 100, 1);
  TVDBInternalDBTransactedAccessFile damaged(Db.Pm.get(), format::ptTableMostUpdated);
  damaged.OpenFile(first);
  EXPECT_EQ(ErrorOf([&] { damaged.GetSize(kSchemaSessionID); }),
            FormatText("Decrypt page error. Check CRC failed. PageNo: %d", first));
  damaged.InitFileHeader(kSchemaSessionID);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Db.Open({"secret", craBlowfish});
  TVDBInternalDBTransactedAccessFile reset(Db.Pm.get(), format::ptTableMostUpdated);
  reset.OpenFile(first);
  EXPECT_EQ(reset.GetSize(kSchemaSessionID), 0);
  EXPECT_EQ(reset.PageNumbers(kSchemaSessionID), std::vector<int32_t>{first});
  EXPECT_EQ(RawType(first), format::ptTableMostUpdated);
}

// A 5000-byte direct chain takes two pages. Each page holds 4056 data bytes minus the 10-byte
// chain header, which is 4046 content bytes on the first page. So a 300-byte write at 3900 crosses
// into the second page.
TEST_F(EnginePageCacheChain, DirectChainRawAccessAndByteLocks) {
  Db.Create({"secret", craRijndael_128});
  TVDBInternalDBDirectAccessFile locks(Db.Pm.get(), format::ptTableLocks);
  const int32_t first = locks.CreateFile(5000);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Db.Open({"secret", craRijndael_128});
  TVDBInternalDBDirectAccessFile file(Db.Pm.get(), format::ptTableLocks);
  file.OpenFile(first);
  EXPECT_EQ(file.GetSize(), 5000);
  ASSERT_EQ(file.PageNumbers().size(), 2u);
  // A write across the page boundary, read back raw.
  const auto bytes = Pattern(300, 9);
  file.WriteBuffer(bytes.data(), 300, 3900);
  std::vector<uint8_t> back(300);
  file.ReadBuffer(back.data(), 300, 3900);
  EXPECT_EQ(back, bytes);
  uint8_t raw = 0;
  Db.Pm->ReadPageRegion(&raw, file.PageNumbers()[1], format::kPageHeaderSize, 1);
  // The second page's first data byte is file offset 4046, which is bytes[4046 - 3900] =
  // bytes[146].
  EXPECT_EQ(raw, bytes[4056 - 10 - 3900]);

  struct {
    std::function<void()> action;
    std::string expected;
  } errors[] = {
      {[&] { file.WriteBuffer(bytes.data(), 10, 4995); },
       "Cannot write after end of file. FileSize=5000. Position=4995, Count=10"},
      {[&] { file.ReadBuffer(back.data(), 1, 5001); },
       "Seek position bigger then file size. FileSize=5000. Position=5001"},
      {[&] {
         TVDBInternalDBDirectAccessFile wrong(Db.Pm.get(), format::ptActiveSessionList);
         wrong.OpenFile(first);
       },
       "Invalid PageType found: 7 but expecting: 5"},
  };
  // The three cases are a write running past the size, a seek past the size, and opening the chain
  // with a page type that does not match. Each must fail with its exact message.
  for (auto& e : errors) EXPECT_EQ(ErrorOf(e.action), e.expected);

  // Byte 4050 lies on the second page. A region counts as locked when it covers any locked byte:
  // 4000..4099 does, 4051..4950 does not.
  EXPECT_TRUE(file.LockByte(4050));
  EXPECT_TRUE(file.IsByteLocked(4050));
  EXPECT_FALSE(file.IsByteLocked(4051));
  EXPECT_TRUE(file.IsRegionLocked(4000, 100));
  EXPECT_FALSE(file.IsRegionLocked(4051, 900));
  EXPECT_TRUE(file.UnlockByte(4050));
  EXPECT_FALSE(file.IsRegionLocked(0, 5000));
}

TEST_F(EnginePageCacheChain, TableListOfFifteenTablesTakesTwoPages) {
  Db.Create();
  TVDBTableListFile& list = Db.Structure->TableList();
  for (int i = 0; i < 15; ++i) {
    // The page numbers given here are only stored in the list entries, and each one must read back
    // unchanged for its table.
    list.AddTable(100 + i, "table" + std::to_string(i), 1000 + i, 2000 + i, 3000 + i);
  }
  Db.Pm->ApplyChanges(kSchemaSessionID);
  TVDBInternalDBTransactedAccessFile chain(Db.Pm.get(), format::ptTableList);
  chain.OpenFile(Db.Structure->Directory().GetFileFirstPageNo(dbftTablesList));
  // 15 x 272 content bytes and the 10-byte chain header: 4090 > 4056 bytes of one page.
  EXPECT_EQ(chain.GetSize(kSchemaSessionID), 15 * 272);
  EXPECT_EQ(chain.PageNumbers(kSchemaSessionID).size(), 2u);
  Db.Open();
  const std::vector<std::string> names = Db.Structure->TableList().GetTablesList();
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "table0");
  EXPECT_EQ(names.back(), "table14");
  // Lookup ignores case, so "TABLE7" finds table7 with ID 107 and its three page numbers.
  const TVDBTableListItem item = Db.Structure->TableList().OpenTable("TABLE7");
  EXPECT_EQ(item.TableID, 107);
  EXPECT_EQ(item.LocksFilePageNo, 1007);
  EXPECT_EQ(item.MostUpdatedFilePageNo, 2007);
  EXPECT_EQ(item.MetaDataFilePageNo, 3007);
}

// Names compare without regard to case. "DATA" collides with data, and "Config" removes config. A
// renamed entry keeps its place in the list, and a 300-character name is stored cut to 255
// characters. It is still found by a 300-character name in other case.
TEST_F(EnginePageCacheChain, TableListChanges) {
  Db.Create();
  TVDBTableListFile& list = Db.Structure->TableList();
  list.AddTable(1, "data", 10, 11, 12);
  list.AddTable(2, "config", 20, 21, 22);
  list.AddTable(3, "attach", 30, 31, 32);
  struct {
    std::function<void()> action;
    std::string expected;
  } errors[] = {
      {[&] { list.AddTable(4, "DATA", 1, 1, 1); },
       "Cannot create table. Table 'DATA' already exists"},
      {[&] { list.OpenTable("icons"); }, "Table 'icons' not exists."},
      {[&] { list.RemoveTable("icons"); }, "Table 'icons' not exists."},
      {[&] { list.RenameTable("icons", "x"); }, "Table 'icons' not exists."},
      {[&] { list.OpenFile(4); }, "Table list file already opened."},
  };
  // Each failing call must leave the list unchanged, so the edits after the loop start from the
  // three tables.
  for (auto& e : errors) EXPECT_EQ(ErrorOf(e.action), e.expected);
  list.RemoveTable("Config");
  list.RenameTable("attach", "Attachments");
  list.AddTable(5, std::string(300, 'n'), 50, 51, 52);
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Db.Open();
  TVDBTableListFile& reopened = Db.Structure->TableList();
  EXPECT_EQ(reopened.GetTablesList(),
            (std::vector<std::string>{"data", "Attachments", std::string(255, 'n')}));
  EXPECT_TRUE(reopened.TableExists("ATTACHMENTS"));
  EXPECT_FALSE(reopened.TableExists("config"));
  EXPECT_EQ(reopened.OpenTable(std::string(300, 'N')).TableID, 5);
}

}  // namespace
}  // namespace vdb
