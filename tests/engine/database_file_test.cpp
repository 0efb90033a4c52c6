/*
 * Exercises the database file wrapper over a file system. Errors on closed, opened, missing or
 * short files carry fixed native numbers and texts, and reads and writes work at 64-bit offsets.
 * The signature search finds the header record wherever it lies. Byte locks are seen by other
 * handles and processes, outlive other descriptors, vanish with their holder, and share modes
 * decide who else may open. TFlakyFileSystem wraps the POSIX file system so that chosen calls fail
 * with EIO and the handle then reports itself broken; the later tests use it to show the file
 * reopening its handle, repeating a call once and taking held locks back.
 */
#include "engine/file/database_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"
#include "engine/io/posix_file_system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vdb {
namespace {

using test::TChildProcess;
using test::TempDirTest;

// Always writes data.bin, so a later call in the same test replaces the file an earlier call made.
class EngineFile : public TempDirTest {
 protected:
  std::string CreateFileWith(const std::vector<uint8_t>& bytes) {
    const std::string name = File("data.bin");
    test::WriteWholeFile(name, bytes);
    return name;
  }
};

// Expects `call` to raise an EVDBException with `number` whose message contains `text`.
void ExpectError(const std::function<void()>& call, int number, const std::string& text) {
  // Reaching the line after call() means nothing was raised; an exception of another type leaves
  // the test and gtest reports it as a failure.
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), number) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(EngineException, MessageEndsWithFiveDigitNativeError) {
  const EVDBException e("Database is locked", 230);
  // The number is zero-padded to five digits: 230 prints as 00230, while 30445 needs no padding.
  EXPECT_STREQ(e.what(), "Database is locked - Native error: 00230");
  EXPECT_EQ(e.NativeError(), 230);
  EXPECT_EQ(EVDBException("x", 30445).what(), std::string("x - Native error: 30445"));
}

TEST_F(EngineFile, ClosedFileOperationsNameTheOperation) {
  TVDBDatabaseFile f;
  uint8_t buffer[4] = {};
  // ReadBuffer appears twice, in the form with a caller's error number and in the form without,
  // and both must name the same operation; even CloseFile raises on a closed file.
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"SetPosition", [&] { f.SetPosition(0); }},
      {"GetPosition", [&] { f.GetPosition(); }},
      {"SetSize", [&] { f.SetSize(0); }},
      {"GetSize", [&] { f.GetSize(); }},
      {"ReadBuffer", [&] { f.ReadBuffer(buffer, 1, 0, 1); }},
      {"ReadBuffer", [&] { f.ReadBuffer(buffer, 0, 1); }},
      {"WriteBuffer", [&] { f.WriteBuffer(buffer, 1, 0, 1); }},
      {"FlushFileBuffers", [&] { f.FlushFileBuffers(); }},
      {"LockByte", [&] { f.LockByte(1, 0); }},
      {"UnlockByte", [&] { f.UnlockByte(1, 0); }},
      {"IsByteLocked", [&] { f.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { f.IsRegionLocked(1, 0); }},
      {"CloseFile", [&] { f.CloseFile(); }},
  };
  // Every case expects 30376 and a text naming its own operation.
  for (const auto& c : cases) {
    ExpectError(c.call, 30376,
                std::string("Cannot perform this operation (") + c.name + ") on a closed file");
  }
}

TEST_F(EngineFile, OpenedFileRefusesCreateOpenAndDelete) {
  TVDBDatabaseFile f;
  f.CreateAndOpenFile(File("a.vik"));
  // Each refusal uses 30377 and names the operation it refused, even for the delete of the very
  // file this handle holds open.
  ExpectError([&] { f.CreateAndOpenFile(File("b.vik")); }, 30377,
              "Cannot perform this operation (CreateFile) on a opened file");
  ExpectError([&] { f.OpenFile(File("a.vik"), amReadOnly, smShareDenyNone); }, 30377,
              "(OpenFile) on a opened file");
  ExpectError([&] { f.DeleteFile(File("a.vik")); }, 30377, "(DeleteFile) on a opened file");
}

TEST_F(EngineFile, CreateReplacesExistingFileAndRefusesBlankName) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(1000, 0xAB));
  TVDBDatabaseFile f;
  f.CreateAndOpenFile(name);
  // Creating truncates: the 1000 bytes already there are gone.
  EXPECT_EQ(f.GetSize(), 0);
  f.CloseFile();
  // The blank name is tried after CloseFile, so the 30361 cannot come from the opened-file
  // refusal.
  ExpectError([&] { f.CreateAndOpenFile(""); }, 30361, "Cannot create file with blank FileName");
}

TEST_F(EngineFile, MissingFileReportsNameAndSystemMessage) {
  TVDBDatabaseFile f;
  const std::string name = File("missing.vik");
  // The message holds the path, the errno value and strerror's text for it, so the expectation is
  // built from ENOENT rather than from a fixed number.
  ExpectError([&] { f.OpenFile(name, amReadWrite, smShareDenyNone); }, 30364,
              "Cannot open file:'" + name + "' Error code: " + std::to_string(ENOENT) +
                  ". ErrorMessage: " + std::strerror(ENOENT));
  ExpectError([&] { f.DeleteFile(name); }, 30362, "Cannot delete file: '" + name + "'");
  ExpectError([&] { f.RenameFile(name, File("other")); }, 30378,
              "Cannot rename file '" + name + "' to '");
}

TEST_F(EngineFile, ReadsAndWritesAt64BitPositions) {
  TVDBDatabaseFile f;
  f.CreateAndOpenFile(File("big.vik"));
  // 5,000,000,000 is above 2^32 = 4,294,967,296, so a position cut to 32 bits would land elsewhere
  // in the file.
  const int64_t far = 5'000'000'000LL;  // beyond 4 GB; the file stays sparse
  const char text[] = "far away";
  // Arguments are buffer, error number, position and count; the size grows to the position plus
  // the 9 bytes of the text with its terminator.
  f.WriteBuffer(text, 10469, far, sizeof text);
  EXPECT_EQ(f.GetSize(), far + static_cast<int64_t>(sizeof text));
  char back[sizeof text] = {};
  f.ReadBuffer(back, 10468, far, sizeof text);
  EXPECT_STREQ(back, text);
  // SetSize shrinks a file whose size is beyond 4 GB down to 100 bytes.
  f.SetSize(100);
  EXPECT_EQ(f.GetSize(), 100);
}

TEST_F(EngineFile, ShortReadFailsQuietlyOrRaisesWithCallersNumber) {
  TVDBDatabaseFile f;
  f.OpenFile(CreateFileWith(std::vector<uint8_t>(10, 1)), amReadOnly, smShareDenyNone);
  uint8_t buffer[20];
  // Without an error number a short read returns false, since 5 + 10 passes the 10-byte file; with
  // a number it raises that number and reports position, count, file position and size.
  EXPECT_TRUE(f.ReadBuffer(buffer, 0, 10));
  EXPECT_FALSE(f.ReadBuffer(buffer, 5, 10));
  ExpectError([&] { f.ReadBuffer(buffer, 10468, 5, 10); }, 10468,
              "Position = 5, Count = 10, FilePosition = 10, FileSize = 10");
  // The handle is read-only, so the write fails, and it fails with the caller's number 10469.
  ExpectError([&] { f.WriteBuffer(buffer, 10469, 0, 1); }, 10469, "Cannot Write to file:");
}

TEST_F(EngineFile, FindSignatureAtStartAndBehindOtherData) {
  const std::string sig = format::kSignature;
  std::vector<uint8_t> header(sig.begin(), sig.end());
  header.push_back(76);
  header.push_back(0);
  header.resize(200, 0);

  // At offset 0; behind 1 MB; straddling the edge of a scan window; with the wrong size only.
  std::vector<uint8_t> wrongSize = header;
  // Only this byte differs from a good record, so the miss at 5000 shows that the search checks
  // more than the signature text.
  wrongSize[16] = 77;
  const struct {
    int64_t position;
    std::vector<uint8_t> record;
    bool found;
  } cases[] = {
      {0, header, true},    {1 << 20, header, true},  {9983, header, true},
      {9984, header, true}, {5000, wrongSize, false},
  };
  // Each case puts the record at its position behind 'x' filler, with 5000 'y' bytes after it.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.position), 'x');
    bytes.insert(bytes.end(), c.record.begin(), c.record.end());
    bytes.resize(bytes.size() + 5000, 'y');
    TVDBDatabaseFile f;
    f.OpenFile(CreateFileWith(bytes), amReadOnly, smShareDenyNone);
    // The search must leave this position as it was, and a miss must set offset to 0 rather than
    // keep the -1 set below.
    f.SetPosition(1234);
    int64_t offset = -1;
    EXPECT_EQ(f.FindSignature(offset), c.found) << c.position;
    EXPECT_EQ(offset, c.found ? c.position : 0);
    EXPECT_EQ(f.GetPosition(), 1234);
  }
}

TEST_F(EngineFile, LockHeldByAnotherProcessIsSeenAsHeld) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(100, 0));
  TChildProcess child([&] {
    // The handle (and so the lock) lives until the child exits.
    auto* holder = new TVDBDatabaseFile();
    holder->OpenFile(name, amReadWrite, smShareDenyNone);
    // The child's setup result is this lock's result. Count 2 from byte 50 covers bytes 50 and 51:
    // IsRegionLocked(10, 45) spans 45 to 54 and overlaps them, byte 52 is free and byte 51 cannot
    // be locked.
    return holder->LockByte(2, 50);
  });
  ASSERT_TRUE(child.SetupSucceeded());
  TVDBDatabaseFile f;
  f.OpenFile(name, amReadWrite, smShareDenyNone);
  EXPECT_TRUE(f.IsByteLocked(50));
  EXPECT_TRUE(f.IsRegionLocked(10, 45));
  EXPECT_FALSE(f.LockByte(1, 51));
  EXPECT_FALSE(f.IsByteLocked(52));
  // Release ends the child and is expected to return 0; the lock must go with the process.
  EXPECT_EQ(child.Release(), 0);
  // Gone with the process.
  EXPECT_FALSE(f.IsByteLocked(50));
  EXPECT_TRUE(f.LockByte(1, 51));
}

TEST_F(EngineFile, ClosingAnotherDescriptorKeepsTheLock) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(100, 0));
  TVDBDatabaseFile holder;
  holder.OpenFile(name, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(holder.LockByte(1, 7));
  {
    TVDBDatabaseFile second;
    second.OpenFile(name, amReadOnly, smShareDenyNone);
    EXPECT_TRUE(second.IsByteLocked(7));
    // Plain POSIX record locks are dropped when a process closes any descriptor of the file; this
    // close must leave the lock held.
    second.CloseFile();
  }
  // A raw descriptor opened and closed outside the wrapper is the case plain POSIX locks do not
  // survive.
  const int fd = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  TChildProcess child([&] {
    TVDBDatabaseFile probe;
    probe.OpenFile(name, amReadOnly, smShareDenyNone);
    return probe.IsByteLocked(7);
  });
  EXPECT_TRUE(child.SetupSucceeded());
  EXPECT_EQ(child.Release(), 0);
}

TEST_F(EngineFile, OwnLockTestsAsLockedAndStaysHeld) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(100, 0));
  TVDBDatabaseFile a;
  TVDBDatabaseFile b;
  a.OpenFile(name, amReadWrite, smShareDenyNone);
  b.OpenFile(name, amReadWrite, smShareDenyNone);
  ASSERT_TRUE(a.LockByte(1, 3));
  EXPECT_FALSE(a.LockByte(1, 3));  // a second lock of the same byte is refused
  EXPECT_TRUE(a.IsByteLocked(3));
  EXPECT_TRUE(b.IsByteLocked(3));  // the test above did not release it
  // An unlock through a handle that does not hold the lock fails and leaves it held; only the
  // holder's unlock succeeds, and a second unlock of the free byte fails.
  EXPECT_FALSE(b.UnlockByte(1, 3));
  EXPECT_TRUE(a.UnlockByte(1, 3));
  EXPECT_FALSE(a.UnlockByte(1, 3));
  EXPECT_FALSE(b.IsByteLocked(3));
}

TEST_F(EngineFile, ReadOnlyHandlesStillExcludeEachOther) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(100, 0));
  TVDBDatabaseFile a;
  TVDBDatabaseFile b;
  a.OpenFile(name, amReadOnly, smShareDenyNone);
  b.OpenFile(name, amReadOnly, smShareDenyNone);
  // Locks taken through read-only handles are seen and refused by others, so locking does not
  // depend on write access.
  ASSERT_TRUE(a.LockByte(1, 9));
  EXPECT_TRUE(b.IsByteLocked(9));
  EXPECT_FALSE(b.LockByte(1, 9));
}

TEST_F(EngineFile, ShareModesDecideWhoElseMayOpen) {
  const std::string name = CreateFileWith(std::vector<uint8_t>(10, 0));
  // An exclusive open, first or second, excludes the other. Deny-write refuses a later read-write
  // open, and a deny-write open is refused while another handle writes.
  const struct {
    TVDBAccessMode firstAccess;
    TVDBShareMode firstShare;
    TVDBAccessMode secondAccess;
    TVDBShareMode secondShare;
    bool allowed;
  } cases[] = {
      {amReadWrite, smExclusive, amReadOnly, smShareDenyNone, false},
      {amReadOnly, smShareDenyNone, amReadWrite, smExclusive, false},
      {amReadWrite, smShareDenyNone, amReadWrite, smShareDenyNone, true},
      {amReadOnly, smShareDenyWrite, amReadOnly, smShareDenyNone, true},
      {amReadOnly, smShareDenyWrite, amReadWrite, smShareDenyNone, false},
      {amReadWrite, smShareDenyNone, amReadOnly, smShareDenyWrite, false},
      {amReadOnly, smShareDenyNone, amReadOnly, smShareDenyWrite, true},
  };
  for (const auto& c : cases) {
    TVDBDatabaseFile first;
    first.OpenFile(name, c.firstAccess, c.firstShare);
    TVDBDatabaseFile second;
    bool opened = true;
    try {
      second.OpenFile(name, c.secondAccess, c.secondShare);
    } catch (const EVDBException& e) {
      opened = false;
      // A refused open raises 30364, the same number as a missing file.
      EXPECT_EQ(e.NativeError(), 30364);
    }
    EXPECT_EQ(opened, c.allowed) << c.firstAccess << c.firstShare << c.secondAccess
                                 << c.secondShare;
  }
  // Closing the first handle frees the file again.
  TVDBDatabaseFile exclusive;
  exclusive.OpenFile(name, amReadWrite, smExclusive);
}

// A file system whose handles fail chosen calls with EIO and then report themselves broken, so
// that the database file has to reopen the file.
class TFlakyFileSystem : public TVDBPosixFileSystem {
 public:
  // Each counter makes that many following calls of its kind fail, counted down across every
  // handle this system made.
  int failReads = 0;
  int failWrites = 0;
  int failLocks = 0;
  // While set, every open fails with EIO; opens counts every attempt, refused ones included.
  bool refuseOpens = false;
  int opens = 0;

  int OpenFile(const std::string& name, TVDBAccessMode access, TVDBShareMode share, bool create,
               std::unique_ptr<TVDBFile>* file) override {
    ++opens;
    if (refuseOpens) return EIO;
    std::unique_ptr<TVDBFile> inner;
    const int error = TVDBPosixFileSystem::OpenFile(name, access, share, create, &inner);
    // Only a successful open is wrapped, so every working handle shares this system's counters.
    if (error == 0) *file = std::make_unique<TFlakyFile>(*this, std::move(inner));
    return error;
  }

 private:
  class TFlakyFile : public TVDBFile {
   public:
    TFlakyFile(TFlakyFileSystem& fs, std::unique_ptr<TVDBFile> inner)
        : FFs(fs), FInner(std::move(inner)) {}
    int ReadAt(uint64_t p, void* b, size_t n, size_t* done) override {
      if (FFs.failReads > 0) {
        --FFs.failReads;
        // After an injected failure this handle's GetSize answers EBADF for good; only a new
        // handle from OpenFile works again.
        FBroken = true;
        return EIO;
      }
      return FInner->ReadAt(p, b, n, done);
    }
    int WriteAt(uint64_t p, const void* b, size_t n) override {
      if (FFs.failWrites > 0) {
        --FFs.failWrites;
        FBroken = true;
        return EIO;
      }
      return FInner->WriteAt(p, b, n);
    }
    // Sync, Truncate and UnlockRange pass straight through and never fail here.
    int Sync() override { return FInner->Sync(); }
    int GetSize(uint64_t* size) override { return FBroken ? EBADF : FInner->GetSize(size); }
    int Truncate(uint64_t size) override { return FInner->Truncate(size); }
    int LockRange(uint64_t o, uint64_t c) override {
      if (FFs.failLocks > 0) {
        --FFs.failLocks;
        FBroken = true;
        return EIO;
      }
      return FInner->LockRange(o, c);
    }
    int UnlockRange(uint64_t o, uint64_t c) override { return FInner->UnlockRange(o, c); }

   private:
    TFlakyFileSystem& FFs;
    std::unique_ptr<TVDBFile> FInner;
    bool FBroken = false;
  };
};

TEST_F(EngineFile, LostHandleIsReopenedAndTheCallRepeatedOnce) {
  const std::string name = CreateFileWith(std::vector<uint8_t>{1, 2, 3, 4});
  TFlakyFileSystem fs;
  TVDBDatabaseFile f(&fs);
  f.SetReopenDelayMs(1);
  f.OpenFile(name, amReadWrite, smShareDenyNone);
  ASSERT_EQ(fs.opens, 1);

  uint8_t buffer[4] = {};
  // One failed read: the file is reopened, so opens goes from 1 to 2, and the repeated read
  // returns the real bytes.
  fs.failReads = 1;
  f.ReadBuffer(buffer, 10468, 0, 4);
  EXPECT_EQ(buffer[3], 4);
  EXPECT_EQ(fs.opens, 2);

  fs.failWrites = 1;
  const uint8_t five = 5;
  // The same for a write: a third open, after which the byte is in the file on disk.
  f.WriteBuffer(&five, 10469, 0, 1);
  EXPECT_EQ(fs.opens, 3);
  EXPECT_EQ(test::ReadWholeFile(name)[0], 5);

  // Only a second failure in a row is reported.
  fs.failReads = 2;
  // With two failures the repeated read fails as well and raises the caller's number 10468.
  ExpectError([&] { f.ReadBuffer(buffer, 10468, 0, 4); }, 10468, "Cannot Read from file");
}

TEST_F(EngineFile, LockLostWithTheHandleCountsAsGrantedAndReopensBeforeTheNextCall) {
  const std::string name = CreateFileWith(std::vector<uint8_t>{1, 2, 3, 4});
  TFlakyFileSystem fs;
  TVDBDatabaseFile f(&fs);
  f.SetReopenDelayMs(1);
  f.OpenFile(name, amReadWrite, smShareDenyNone);
  // A lock call that fails with EIO reports success, and opens stays at 1: no reopen happens yet.
  fs.failLocks = 1;
  EXPECT_TRUE(f.LockByte(1, 0));
  EXPECT_EQ(fs.opens, 1);
  // The next call first reopens the file and takes the lock there, then works on the new
  // handle.
  EXPECT_EQ(f.GetSize(), 4);
  EXPECT_EQ(fs.opens, 2);
  TVDBDatabaseFile other;
  other.OpenFile(name, amReadOnly, smShareDenyNone);
  EXPECT_TRUE(other.IsByteLocked(0)) << "the lock was not taken again on the new handle";
  EXPECT_FALSE(f.LockByte(1, 0)) << "held already";
  EXPECT_TRUE(f.UnlockByte(1, 0));
  EXPECT_FALSE(other.IsByteLocked(0));
  // Lock and unlock after the reopen work on the new handle without a further open.
  EXPECT_EQ(fs.opens, 2);
}

// A handle lost for good (the file cannot be opened again) is no lock held by another process:
// the lock call says so at once instead of answering "busy" to a caller that would retry.
TEST_F(EngineFile, LockOnAHandleThatCannotBeReopenedRaisesInsteadOfWaiting) {
  const std::string name = CreateFileWith(std::vector<uint8_t>{1, 2, 3, 4});
  TFlakyFileSystem fs;
  TVDBDatabaseFile f(&fs);
  f.SetReopenDelayMs(1);
  f.OpenFile(name, amReadWrite, smShareDenyNone);
  fs.failLocks = 1;
  EXPECT_TRUE(f.LockByte(1, 0));
  // With every open refused, each lock attempt raises kLocksLost instead of returning false; the
  // loop shows that a second attempt does the same.
  fs.refuseOpens = true;
  for (int round = 0; round < 2; ++round) {
    try {
      f.LockByte(1, 5);
      ADD_FAILURE() << "a lock on a lost file was reported as taken or busy";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kLocksLost);
      EXPECT_NE(e.Text().find("could not be opened again"), std::string::npos) << e.Text();
    }
  }
  // Once the file can be opened again, the held lock is taken back and locking goes on.
  fs.refuseOpens = false;
  // The reopen first takes back byte 0, granted on the lost handle, and then locks byte 5.
  EXPECT_TRUE(f.LockByte(1, 5));
  TVDBDatabaseFile other;
  other.OpenFile(name, amReadOnly, smShareDenyNone);
  EXPECT_TRUE(other.IsByteLocked(0));
  EXPECT_TRUE(other.IsByteLocked(5));
}

// Reads ahead serve a forward scan from memory, but never bytes older than the last write,
// size change or reopen.
TEST_F(EngineFile, ReadAheadNeverServesBytesOlderThanTheLastChange) {
  constexpr int32_t kBlock = 512;
  std::vector<uint8_t> bytes(40 * kBlock);
  // Each 512-byte block is filled with its own number, so block n reads as 512 bytes of value n.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kBlock);
  const std::string name = CreateFileWith(bytes);
  TVDBDatabaseFile file;
  file.OpenFile(name, amReadWrite, smExclusive);
  // With 8 blocks read ahead, block 23 lies within what reading blocks 20 and 21 may bring in
  // before it is written below.
  file.SetReadAhead(8 * kBlock);
  std::vector<uint8_t> block(kBlock);
  const auto blockAt = [&](int32_t n) {
    EXPECT_TRUE(file.ReadBuffer(block.data(), static_cast<int64_t>(n) * kBlock, kBlock)) << n;
    return block;
  };
  const auto filled = [&](uint8_t value) { return std::vector<uint8_t>(kBlock, value); };
  // A forward scan, with a gap, sees every block as it is.
  for (const int32_t n : {0, 1, 2, 3, 5, 6, 9, 10, 39}) EXPECT_EQ(blockAt(n), filled(n)) << n;
  // A write inside the bytes read ahead is seen by the next read.
  blockAt(20);
  blockAt(21);
  const std::vector<uint8_t> changed = filled(0xEE);
  file.WriteBuffer(changed.data(), 1, 23 * kBlock, kBlock);
  EXPECT_EQ(blockAt(22), filled(22));
  EXPECT_EQ(blockAt(23), changed);
  // So is a shorter file: the read past the new end fails.
  blockAt(30);
  blockAt(31);
  // Cut to 32 blocks: block 31 is still there, and block 33 lies past the new end.
  file.SetSize(32 * kBlock);
  EXPECT_EQ(blockAt(31), filled(31));
  EXPECT_FALSE(file.ReadBuffer(block.data(), 33 * kBlock, kBlock));
  // And a change made while the file was closed.
  blockAt(0);
  blockAt(1);
  file.CloseFile();
  {
    TVDBDatabaseFile other;
    other.OpenFile(name, amReadWrite, smExclusive);
    other.WriteBuffer(changed.data(), 1, 2 * kBlock, kBlock);
  }
  // Reopening the same object must drop whatever it read ahead around blocks 0 and 1 before the
  // close, which may have covered block 2.
  file.OpenFile(name, amReadWrite, smExclusive);
  EXPECT_EQ(blockAt(2), changed);
}

}  // namespace
}  // namespace vdb
