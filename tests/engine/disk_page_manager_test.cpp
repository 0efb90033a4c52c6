/*
 * Checks the on-disk container that TVDBDiskPageManager creates and opens. The tests cover the
 * byte layout of the header, how offsets and page addresses follow from it, and refused or
 * repair-needing files. They also cover encryption and password checks, page and region access,
 * the free-space bitmap, byte-range locks, the commit protocol and truncation. Each test builds
 * its file in the TempDirTest directory, usually through Create, then reopens it with fresh
 * managers or patches raw bytes with Patch. Expected error codes are compared as plain numbers
 * together with the exact message text.
 */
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

// Fixture helpers shared by every test; File() from TempDirTest supplies a path inside the
// per-test temporary directory.
class EngineFileContainer : public test::TempDirTest {
 protected:
  // Builds a fresh database with 8 pages per extent and closes it again, so the returned file
  // holds only the 380-byte header and no pages; an empty password leaves it unencrypted.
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
    // OpenDatabase takes these flags by reference and may rewrite them, as the read-only tests
    // show, so they must be variables rather than literals.
    bool readOnly = false;
    bool repair = false;
    bool multiUser = true;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    return repair;
  }

  // Asserts that opening fails with both the given native error and the exact text, and that a
  // failed open leaves the manager closed.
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
    // 380 is the 76-byte database header plus the 280-byte crypto header, the 20 bytes of the
    // locked-byte area and 4 bytes for the last object id.
    ASSERT_EQ(bytes.size(), 380u);  // no pages yet
    const uint8_t* b = bytes.data();
    // TVDBDBHeader
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 16), "VESK_SOFTWARE_DB");
    // This value equals the offset at which the crypto header starts.
    EXPECT_EQ(GetI16(b + 16), 76);
    EXPECT_EQ(GetDouble(b + 18), 7.9);
    EXPECT_EQ(GetU16(b + 26), 4096);
    EXPECT_EQ(GetU16(b + 28), 8);
    EXPECT_EQ(GetI32(b + 30), 0);
    EXPECT_EQ(GetI32(b + 34), -1);
    EXPECT_EQ(GetI32(b + 38), 0);
    // Offset 42 holds WriteChangesState; 2 is the value after a finished commit, as
    // CommitProtocolMarksTheHeader confirms.
    EXPECT_EQ(b[42], 2);
    // The byte after WriteChangesState shows whether the file is encrypted: 0xFF with a password,
    // 0 without.
    EXPECT_EQ(b[43], withPassword ? 0xFF : 0);
    EXPECT_EQ(std::vector<uint8_t>(b + 44, b + 76), std::vector<uint8_t>(32, 0));
    // TVDBCryptoHeader
    EXPECT_EQ(GetI16(b + 76), 280);
    // Without a password the stored algorithm byte still reads craRijndael_128 rather than the
    // caller's choice.
    EXPECT_EQ(b[78], withPassword ? craTwofish_256 : craRijndael_128);
    EXPECT_EQ(b[79], 0);
    // The 256-byte control block runs from 80 to 336 and its CRC follows at 336, so opening can
    // check a password by decrypting this block alone.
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
  // 380 + 3 * 4096 = 12668: pages follow the header back to back with no gaps.
  EXPECT_EQ(manager.PageAddress(3), 380 + 3 * 4096);
  // 4096 minus the 40-byte page header that every test skips when filling buffers.
  EXPECT_EQ(manager.PageDataSize(), 4056);
  try {
    manager.PageAddress(-1);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Invalid PageNo = -1");
    EXPECT_EQ(e.NativeError(), 10471);
  }
}

// Patches bytes of a file in place.
void Patch(const std::string& name, size_t offset, const std::vector<uint8_t>& bytes) {
  auto content = ReadWholeFile(name);
  // The patched range must lie inside the existing file, because the copy writes into the read
  // buffer without growing it.
  std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
  WriteWholeFile(name, content);
}

// Little-endian encoding of the low 16 bits: 281 (0x119) gives {0x19, 0x01}.
std::vector<uint8_t> LE16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

TEST_F(EngineFileContainer, ForeignSignatureNamesBothTexts) {
  // 30000 bytes is longer than the header, so this case is refused because of the signature and
  // not because of the file's length.
  std::vector<uint8_t> bytes(30000, 0);
  const std::string foreign = "SQLite format 3";
  std::copy(foreign.begin(), foreign.end(), bytes.begin());
  const std::string name = File("foreign.db");
  WriteWholeFile(name, bytes);
  // Byte 15 of the file is zero, and the quoted found signature ends at that byte.
  ExpectOpenError(name, {}, 10470,
                  "Invalid file format. Found signature: 'SQLite format 3', expected: "
                  "'VESK_SOFTWARE_DB'");
  // A file shorter than the header is refused the same way.
  WriteWholeFile(name, {'h', 'i'});
  ExpectOpenError(name, {}, 10470,
                  "Invalid file format. Found signature: 'hi', expected: 'VESK_SOFTWARE_DB'");
}

TEST_F(EngineFileContainer, DamagedHeaderValuesAreRefused) {
  // Each case damages one header field in a fresh file; all of them must give the same generic
  // format error instead of a crash or a wrong page address.
  const struct {
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {76, LE16(281)},                 // CryptoHeaderSize
      {76, LE16(0)},                   // CryptoHeaderSize
      {26, LE16(0)},                   // PageSize
      {28, LE16(0)},                   // PageCountInExtent
      {30, {0xFF, 0xFF, 0xFF, 0xFF}},  // TotalPageCount -1
      {356, LE16(2)},                  // LockedByteSize too small to hold the lock bytes
  };
  for (const auto& c : cases) {
    const std::string name = Create();
    Patch(name, c.offset, c.bytes);
    SCOPED_TRACE(c.offset);
    ExpectOpenError(name, {}, 20237, "Invalid database format");
  }
}

TEST_F(EngineFileContainer, InterruptedCommitOrOldVersionNeedsRepair) {
  // An eight-byte version field holding 2.5, lower than the 7.9 that Create writes.
  std::vector<uint8_t> oldVersion(8);
  PutDouble(oldVersion.data(), 2.5);
  const struct {
    size_t offset;
    std::vector<uint8_t> bytes;
    bool repair;
  } cases[] = {
      {42, {1}, true},
      {18, oldVersion, true},
      {42, {2}, false},
  };
  for (const auto& c : cases) {
    const std::string name = Create();
    Patch(name, c.offset, c.bytes);
    TVDBDiskPageManager manager;
    EXPECT_EQ(Open(manager, name), c.repair) << c.offset;
  }
}

TEST_F(EngineFileContainer, OpeningTwiceIsRefused) {
  const std::string name = Create();
  TVDBDiskPageManager manager;
  Open(manager, name);
  try {
    // A second open on an already opened manager is refused as "in use" instead of silently
    // reopening the file.
    Open(manager, name);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Error - database file " + name + " is in use.");
    EXPECT_EQ(e.NativeError(), 10462);
  }
}

TEST_F(EngineFileContainer, ReadOnlyAttributeOpensReadOnlySingleUser) {
  const std::string name = Create();
  // With the file mode set to read-only, the request for read-write multi-user access is
  // downgraded through the reference flags.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  const auto before = ReadWholeFile(name);
  TVDBDiskPageManager manager;
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  manager.OpenDatabase(name, {}, readOnly, repair, false, multiUser);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(multiUser);
  EXPECT_TRUE(manager.ReadOnly());
  // Object ids are handed out but not written.
  EXPECT_GE(manager.GetNextObjectID(), 1);
  manager.CloseDatabase();
  // The whole file is byte-for-byte unchanged, including the last-object-id field.
  EXPECT_EQ(ReadWholeFile(name), before);
}

TEST_F(EngineFileContainer, SecondSingleUserOpenerFallsBackToReadOnly) {
  const std::string name = Create();
  TVDBDiskPageManager first;
  bool readOnly = false;
  bool repair = false;
  bool multiUser = false;
  first.OpenDatabase(name, {}, readOnly, repair, false, multiUser);
  EXPECT_FALSE(readOnly);
  TVDBDiskPageManager second;
  bool readOnly2 = false;
  bool multiUser2 = false;
  // The first opener holds single-user write access, so the second single-user request is
  // downgraded to read-only instead of failing.
  second.OpenDatabase(name, {}, readOnly2, repair, false, multiUser2);
  EXPECT_TRUE(readOnly2);
  // Two multi-user openers both write.
  first.CloseDatabase();
  second.CloseDatabase();
  TVDBDiskPageManager a;
  TVDBDiskPageManager b;
  EXPECT_FALSE(Open(a, name));
  bool ro = false;
  bool mu = true;
  // After both earlier managers close, two multi-user openers both keep write access.
  b.OpenDatabase(name, {}, ro, repair, false, mu);
  EXPECT_FALSE(ro);
}

TEST_F(EngineFileContainer, DatabaseBehindOtherDataOpensWithShiftedAddresses) {
  const std::string name = File("inner.vik");
  std::vector<uint8_t> page(4096, 0);
  {
    TVDBDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, {"pw", craRijndael_256}, 8, 4096);
    TVDBPage p;
    // Pages 0 and 1 already exist after create, so the first added page is number 2.
    manager.InternalAddPage(p);
    ASSERT_EQ(p.PageNo(), 2);
    std::fill(p.Buffer() + 40, p.Buffer() + 4096, 0x77);
    manager.InternalWritePage(p);
  }
  // One MiB of 0xEE filler is placed before the database, and the opener must find the header
  // behind it.
  auto bytes = std::vector<uint8_t>(1 << 20, 0xEE);
  const auto database = ReadWholeFile(name);
  bytes.insert(bytes.end(), database.begin(), database.end());
  WriteWholeFile(name, bytes);

  TVDBDiskPageManager manager;
  // The caller names craRijndael_128, but the file was made with craRijndael_256; the stored
  // algorithm is used, so the page still decrypts.
  Open(manager, name, {"pw", craRijndael_128});
  // Every offset moves by the filler length of 1048576, while page arithmetic inside the database
  // stays the same.
  EXPECT_EQ(manager.OffsetToDBHeader(), 1 << 20);
  EXPECT_EQ(manager.OffsetToFirstPage(), (1 << 20) + 380);
  EXPECT_EQ(manager.PageAddress(2), (1 << 20) + 380 + 2 * 4096);
  TVDBPage p(2);
  ASSERT_TRUE(manager.InternalReadPage(p));
  EXPECT_EQ(p.Buffer()[100], 0x77);
  EXPECT_EQ(manager.GetNextObjectID(), 1);
  // Adding page 2 grew the file to six pages.
  EXPECT_EQ(manager.GetPageCount(), 6);
}

TEST_F(EngineFileContainer, EncryptedPageIsPlainInMemoryAndCipheredOnDisk) {
  const std::string name = File("enc.vik");
  TVDBDiskPageManager manager;
  manager.CreateAndOpenDatabase(name, {"key", craSquare}, 8, 4096);
  TVDBPage p;
  manager.InternalAddPage(p);
  for (int i = 40; i < 4096; ++i) p.Buffer()[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> plain(p.Buffer(), p.Buffer() + 4096);
  manager.InternalWritePage(p);
  // After the write the in-memory buffer still holds plain data; only the bytes written to disk
  // are enciphered.
  EXPECT_TRUE(std::equal(plain.begin() + 40, plain.end(), p.Buffer() + 40));

  const auto disk = ReadWholeFile(name);
  const uint8_t* onDisk = disk.data() + manager.PageAddress(p.PageNo());
  // The page-header CRC at offset 14 covers the 4056 plain data bytes, not the ciphertext, so a
  // read can verify the data after decrypting it.
  EXPECT_EQ(GetU32(onDisk + 14), EngineCrc32(plain.data() + 40, 4056));
  EXPECT_EQ(onDisk[20], craSquare);
  EXPECT_EQ(GetI32(onDisk + 4), 1);  // State counted up by the write
  EXPECT_FALSE(std::equal(plain.begin() + 40, plain.end(), onDisk + 40));
  // Free-space pages stay plain.
  const uint8_t* pfs = disk.data() + manager.PageAddress(0);
  // Free-space page 0 is stored unenciphered; the count at offset 8 is 3, and from byte 40 on each
  // bit marks one page as in use.
  EXPECT_EQ(GetU16(pfs + 8), 3);
  EXPECT_EQ(pfs[40], 0b111);  // pages 0, 1, 2 in use

  TVDBPage back(p.PageNo());
  ASSERT_TRUE(manager.InternalReadPage(back));
  EXPECT_TRUE(back.Reloaded());
  EXPECT_TRUE(std::equal(plain.begin() + 40, plain.end(), back.Buffer() + 40));
}

TEST_F(EngineFileContainer, DamagedEncryptedPageFailsItsChecksum) {
  const std::string name = File("enc.vik");
  int64_t address = 0;
  {
    TVDBDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, {"key", craBlowfish}, 8, 4096);
    TVDBPage p;
    manager.InternalAddPage(p);
    manager.InternalWritePage(p);
    address = manager.PageAddress(p.PageNo());
  }
  // Flips one byte in the data area of page 2, which the page-header CRC covers.
  Patch(name, static_cast<size_t>(address + 1000), {0x01});
  TVDBDiskPageManager manager;
  Open(manager, name, {"key", craBlowfish});
  TVDBPage p(2);
  try {
    manager.InternalReadPage(p);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Decrypt page error. Check CRC failed. PageNo: 2");
    EXPECT_EQ(e.NativeError(), 30446);
  }
  // With CRC errors ignored, the same damaged page reads without throwing.
  manager.SetIgnoreCRCErrors(true);
  EXPECT_TRUE(manager.InternalReadPage(p));
}

TEST_F(EngineFileContainer, PasswordIsCheckedAtOpenForEveryCipher) {
  // Runs over every algorithm value below craNone, and each pass overwrites the same file name.
  for (int alg = craRijndael_128; alg < craNone; ++alg) {
    const auto algorithm = static_cast<TVDBCryptoAlgorithm>(alg);
    SCOPED_TRACE(alg);
    const std::string name = File("pw.vik");
    {
      TVDBDiskPageManager manager;
      manager.CreateAndOpenDatabase(name, {"Passw0rd", algorithm}, 8, 4096);
      TVDBPage p;
      manager.InternalAddPage(p);
      // Filling with alg + 1 gives each pass its own byte value, so a page read by the wrong
      // cipher would not match.
      std::fill(p.Buffer() + 40, p.Buffer() + 4096, static_cast<uint8_t>(alg + 1));
      manager.InternalWritePage(p);
    }
    ExpectOpenError(name, {"Passw0rc", algorithm}, 30445,
                    "Cannot open database - incorrect password");
    // An empty password is also rejected for an encrypted file rather than being treated as no
    // encryption.
    ExpectOpenError(name, {"", algorithm}, 30445, "Cannot open database - incorrect password");
    // Another algorithm named by the caller: the stored one wins.
    TVDBDiskPageManager manager;
    // Picks a different algorithm value within the range below craNone, to show that the algorithm
    // named by the caller is ignored.
    const auto other = static_cast<TVDBCryptoAlgorithm>((alg + 3) % craNone);
    Open(manager, name, {"Passw0rd", other});
    EXPECT_EQ(manager.GetPassword().CryptoAlgorithm, algorithm);
    TVDBPage p(2);
    ASSERT_TRUE(manager.InternalReadPage(p));
    EXPECT_EQ(p.Buffer()[2000], alg + 1);
  }
}

TEST_F(EngineFileContainer, EmptyPasswordMeansNoEncryption) {
  // An empty password makes the file unencrypted even though a cipher is named.
  const std::string name = Create({"", craBlowfish});
  TVDBDiskPageManager manager;
  Open(manager, name, {"anything", craSquare});
  EXPECT_FALSE(manager.GetEncrypted());
  TVDBPage p;
  manager.InternalAddPage(p);
  p.Buffer()[500] = 0x42;
  manager.InternalWritePage(p);
  // The byte appears unchanged at its page address, showing the page went to disk without a
  // cipher.
  EXPECT_EQ(ReadWholeFile(name)[manager.PageAddress(p.PageNo()) + 500], 0x42);
}

TEST_F(EngineFileContainer, PageRegionsAndStatesAreRaw) {
  TVDBDiskPageManager manager;
  manager.CreateAndOpenDatabase(File("raw.vik"), {"pw", craRijndael_128}, 8, 4096);
  TVDBPage p;
  manager.InternalAddPage(p);
  const uint8_t bytes[3] = {9, 8, 7};
  // Offset 4093 with a count of 3 ends exactly at 4096, the largest region that is still accepted.
  manager.WritePageRegion(bytes, p.PageNo(), 4093, 3);
  uint8_t back[3] = {};
  manager.ReadPageRegion(back, p.PageNo(), 4093, 3);
  EXPECT_EQ(back[2], 7);
  manager.InternalWritePageState(p.PageNo(), 12345);
  EXPECT_EQ(manager.InternalReadPageState(p.PageNo()), 12345);
  // A page state read past the end of the file gives 0x7FFFFFFF, the same value a removed page
  // gets.
  EXPECT_EQ(manager.InternalReadPageState(100000), 0x7FFFFFFF);  // beyond the file

  const struct {
    int32_t offset;
    int32_t count;
    bool write;
    int number;
  } cases[] = {{4094, 3, false, 10476},
               {-1, 1, false, 10476},
               {4094, 3, true, 10477},
               {0, 4097, true, 10477}};
  for (const auto& c : cases) {
    try {
      if (c.write) {
        manager.WritePageRegion(bytes, p.PageNo(), c.offset, c.count);
      } else {
        manager.ReadPageRegion(back, p.PageNo(), c.offset, c.count);
      }
      ADD_FAILURE();
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), c.number);
      EXPECT_EQ(e.Text(),
                "Error - invalid page offset = " + std::to_string(c.offset) + ", page size = 4096");
    }
  }
}

TEST_F(EngineFileContainer, RemovedPageIsMarkedFreedAndReused) {
  TVDBDiskPageManager manager;
  manager.CreateAndOpenDatabase(File("rm.vik"), {}, 8, 4096);
  TVDBPage a, b, c;
  manager.InternalAddPage(a);
  manager.InternalAddPage(b);
  manager.InternalAddPage(c);
  // Removing the middle page clears its bit in the free-space page and stamps its state with
  // 0x7FFFFFFF.
  manager.InternalRemovePage(b.PageNo());
  EXPECT_EQ(manager.InternalReadPageState(b.PageNo()), 0x7FFFFFFF);
  EXPECT_FALSE(manager.FreeSpaceManager().GetPageUsageFromPFS(b.PageNo()));
  TVDBPage d;
  manager.InternalAddPage(d);
  // Allocation reuses the lowest freed page before growing the file.
  EXPECT_EQ(d.PageNo(), b.PageNo());
  try {
    // Page 1 cannot be removed because it is a bookkeeping page, not a data page.
    manager.InternalRemovePage(1);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Cannot delete PFS or EAM page. PageNo=1");
    EXPECT_EQ(e.NativeError(), 30434);
  }
}

TEST_F(EngineFileContainer, ObjectIdsCountOnAcrossOpens) {
  const std::string name = Create();
  {
    TVDBDiskPageManager manager;
    Open(manager, name);
    EXPECT_EQ(manager.GetNextObjectID(), 1);
    EXPECT_EQ(manager.GetNextObjectID(), 2);
  }
  TVDBDiskPageManager manager;
  Open(manager, name);
  // The counter was stored at 376 when the first manager closed, so numbering goes on from 3
  // instead of restarting.
  EXPECT_EQ(manager.GetNextObjectID(), 3);
  EXPECT_EQ(GetI32(ReadWholeFile(name).data() + 376), 3);
}

TEST_F(EngineFileContainer, CommitProtocolMarksTheHeader) {
  const std::string name = Create();
  TVDBDiskPageManager manager;
  Open(manager, name);
  const auto headerOnDisk = [&] { return TVDBDBHeader::Decode(ReadWholeFile(name).data()); };
  // During the callback the header on disk already shows WriteChangesState 1, so a crash at that
  // point would leave the file marked for repair.
  manager.CommitUnderHeaderProtocol([&] {
    EXPECT_EQ(headerOnDisk().WriteChangesState, 1);
    TVDBPage p;
    manager.InternalAddPage(p);
    manager.InternalWritePage(p);
  });
  auto h = headerOnDisk();
  EXPECT_EQ(h.WriteChangesState, 2);
  EXPECT_EQ(h.State, 1);
  // The page added inside the callback survives the commit, and the counts it changed are stored
  // in the header.
  EXPECT_EQ(h.TotalPageCount, 6);  // the allocation inside is kept
  EXPECT_EQ(h.LastUsedPageNo, 2);

  // When the callback throws, the exception reaches the caller and WriteChangesState stays 1.
  EXPECT_THROW(manager.CommitUnderHeaderProtocol([] { throw EVDBException("disk full", 1); }),
               EVDBException);
  h = headerOnDisk();
  EXPECT_EQ(h.WriteChangesState, 1);
  EXPECT_EQ(h.State, 1);
  // The header lock was released: another opener gets it and sees the interrupted commit.
  TVDBDiskPageManager other;
  // The retry setting bounds how long the lock attempt waits before giving up.
  other.SetLockRetry(3, 1);
  EXPECT_TRUE(Open(other, name));
}

TEST_F(EngineFileContainer, HeaderLockIsReentrantInTheProcess) {
  const std::string name = Create();
  TVDBDiskPageManager manager;
  Open(manager, name);
  TVDBDatabaseFile probe;
  probe.OpenFile(name, amReadOnly, smShareDenyNone);
  // The header lock is byte 360, four bytes into the locked-byte area at 356.
  const int64_t headerByte = manager.OffsetToLockedBytes() + 4;
  ASSERT_TRUE(manager.LockDBHeader());
  // The header lock is counted: two locks need two unlocks before the byte is released, and one
  // more unlock returns false.
  ASSERT_TRUE(manager.LockDBHeader());
  EXPECT_TRUE(probe.IsByteLocked(headerByte));
  EXPECT_TRUE(manager.UnlockDBHeader());
  EXPECT_TRUE(probe.IsByteLocked(headerByte));
  EXPECT_TRUE(manager.UnlockDBHeader());
  EXPECT_FALSE(probe.IsByteLocked(headerByte));
  EXPECT_FALSE(manager.UnlockDBHeader());

  // Tables and object-id locks are single locks on their own bytes.
  ASSERT_TRUE(manager.LockTables());
  EXPECT_TRUE(probe.IsByteLocked(manager.OffsetToLockedBytes() + 3));
  EXPECT_TRUE(manager.UnlockTables());
  ASSERT_TRUE(manager.LockLastObjectID());
  EXPECT_TRUE(probe.IsByteLocked(376));
  EXPECT_TRUE(manager.UnlockLastObjectID());
}

TEST_F(EngineFileContainer, HeaderLockHeldElsewhereRefusesOpen) {
  const std::string name = Create();
  TVDBDatabaseFile holder;
  holder.OpenFile(name, amReadWrite, smShareDenyNone);
  // Another handle holds header byte 360, so opening cannot take the header lock and fails once
  // its retries run out.
  ASSERT_TRUE(holder.LockByte(1, 360));
  TVDBDiskPageManager manager;
  manager.SetLockRetry(3, 1);
  try {
    Open(manager, name);
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Database is locked");
    EXPECT_EQ(e.NativeError(), 20230);
  }
  EXPECT_FALSE(manager.GetIsOpened());
  // Byte 376 now stays locked elsewhere while the header is freed; opening succeeds, but handing
  // out an object id needs that byte and fails.
  ASSERT_TRUE(holder.LockByte(1, 376));
  holder.UnlockByte(1, 360);
  Open(manager, name);
  try {
    manager.GetNextObjectID();
    ADD_FAILURE();
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.Text(), "Cannot get NextObjectID. File area is Locked.");
    EXPECT_EQ(e.NativeError(), 30401);
  }
}

TEST_F(EngineFileContainer, PasswordsEqualAfterCodePageConversionOpenTheSameFile) {
  const char* saved = getenv("LC_ALL");
  const std::string savedValue = saved ? saved : "";
  setenv("LC_ALL", "en_US.UTF-8", 1);
  const std::string name = Create(TVDBPassword::FromText("пароль", craRijndael_128));
  TVDBDiskPageManager manager;
  // Both passwords become "??????" in Windows-1252.
  EXPECT_NO_THROW(Open(manager, name, TVDBPassword::FromText("абвгде", craRijndael_128)));
  if (saved) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST_F(EngineFileContainer, PageByteLocksSitAtThePageAddress) {
  const std::string name = Create();
  TVDBDiskPageManager manager;
  Open(manager, name);
  for (int i = 0; i < 4; ++i) {
    TVDBPage p;
    manager.InternalAddPage(p);
  }
  TVDBDatabaseFile probe;
  probe.OpenFile(name, amReadOnly, smShareDenyNone);
  // Adding four pages creates pages 2 to 5, so page 3 exists and its address lies inside the file.
  ASSERT_TRUE(manager.LockPageByte(3, 10));
  EXPECT_TRUE(probe.IsByteLocked(manager.PageAddress(3) + 10));
  EXPECT_FALSE(probe.IsByteLocked(manager.PageAddress(3) + 11));
  EXPECT_TRUE(manager.IsPageByteLocked(3, 10));
  // The region from offset 5 with length 10 covers 5..14, which includes 10; the region from 11
  // covers 11..20 and does not.
  EXPECT_TRUE(manager.IsPageRegionLocked(3, 5, 10));
  EXPECT_FALSE(manager.IsPageRegionLocked(3, 11, 10));
  // Unlike the header lock, a page byte lock is not counted: a second lock of the same byte fails.
  EXPECT_FALSE(manager.LockPageByte(3, 10));
  EXPECT_TRUE(manager.UnlockPageByte(3, 10));
  EXPECT_FALSE(probe.IsByteLocked(manager.PageAddress(3) + 10));
}

TEST_F(EngineFileContainer, TruncateDatabaseEndsAtTheLastUsedPage) {
  const std::string name = Create();
  TVDBDiskPageManager manager;
  Open(manager, name);
  std::vector<int32_t> pages;
  for (int i = 0; i < 20; ++i) {
    TVDBPage p;
    manager.InternalAddPage(p);
    pages.push_back(p.PageNo());
  }
  // 22 pages: pages 0 and 1 plus the 20 added, numbered 2 to 21.
  ASSERT_EQ(manager.GetPageCount(), 22);
  // Fewer free pages at the end than one growth step: freeing keeps them.
  for (int i = 0; i < 3; ++i) manager.InternalRemovePage(pages[19 - i]);
  EXPECT_EQ(manager.GetPageCount(), 22);
  // Truncation cuts the file after LastUsedPageNo, so the page count becomes 18 + 1 = 19.
  manager.TruncateDatabase();
  const TVDBDBHeader header = manager.GetDBHeader();
  EXPECT_EQ(header.LastUsedPageNo, 18);
  EXPECT_EQ(header.TotalPageCount, 19);
  manager.CloseDatabase();
  // 380 + 19 * 4096 = 78204 bytes remain on disk after close.
  EXPECT_EQ(ReadWholeFile(name).size(), 380u + 19 * 4096);
}

TEST_F(EngineFileContainer, CreateRefusesUnusableParameters) {
  const struct {
    TVDBPassword password;
    uint16_t extent;
    uint16_t pageSize;
  } cases[] = {
      {{}, 8, 100},                // page smaller than the minimum
      {{}, 0, 4096},               // no pages per extent
      {{}, 65535, 65535},          // map pages not addressable with 32-bit numbers
      {{"pw", craNone}, 8, 4096},  // a password without a cipher
  };
  for (const auto& c : cases) {
    TVDBDiskPageManager manager;
    try {
      manager.CreateAndOpenDatabase(File("bad.vik"), c.password, c.extent, c.pageSize);
      ADD_FAILURE() << c.pageSize << " " << c.extent;
    } catch (const EVDBException& e) {
      // Every refused parameter set raises 10478 before anything is opened.
      EXPECT_EQ(e.NativeError(), 10478) << e.what();
    }
    EXPECT_FALSE(manager.GetIsOpened());
  }
}

}  // namespace
}  // namespace vdb
