// Database components: the edge cases of opening (passwords, repair questions, old formats),
// creation while open, table lists, the version text under a decimal-comma locale, AddIndex
// against another open cursor, sharing of one open-file object by file identity, connection
// slots, deleting and renaming with a journal beside the file, and the in-memory database.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/base/native_errors.h"
#include "engine/chain/database_structure.h"
#include "engine/file/commit_journal.h"
#include "engine/file/disk_page_manager.h"
#include "engine/io/memory_file_system.h"
#include "interface/interface_fixture.h"

namespace vdb::test {
namespace {

namespace fs = std::filesystem;

// The sum goes into a static atomic so the threads' RecordCount results have a use. It is atomic
// because four threads add to it at once.
void Sink(int64_t value) {
  static std::atomic<int64_t> sink{0};
  sink += value;
}

class DatabaseTest : public TInterfaceTest {
 public:
  // Overwrites header bytes of a closed database file.
  void PatchHeader(const std::string& file, int offset, const void* bytes, size_t count) {
    // The whole file is read, patched in memory and written back. The file must be closed, and
    // offset plus count must lie within its size.
    std::vector<uint8_t> content = ReadWholeFile(file);
    std::memcpy(content.data() + offset, bytes, count);
    WriteWholeFile(file, content);
  }
};

struct TOpenCase {
  const char* Name;
  // Prepares the closed file and the component; returns the number of questions expected.
  std::function<void(DatabaseTest&, TVDBDatabase&, const std::string& file, int& asked)> Arrange;
  int ExpectedError;  // 0: opens
  int ExpectedQuestions;
};

TEST_F(DatabaseTest, OpeningEdgeCases) {
  const std::vector<TOpenCase> cases = {
      {"encrypted, empty password, handler supplies the right one",
       [](DatabaseTest&, TVDBDatabase& db, const std::string&, int& asked) {
         db.SetPassword("");
         // The handler supplies the right password and sets retry, so Open tries again once and
         // succeeds after a single question.
         db.OnPassword = [&asked](TVDBDatabase& sender, bool& retry) {
           ++asked;
           sender.SetPassword("right");
           retry = true;
         };
       },
       0, 1},
      {"encrypted, handler leaves Continue false",
       [](DatabaseTest&, TVDBDatabase& db, const std::string&, int& asked) {
         db.SetPassword("wrong");
         // The handler leaves retry false, so Open gives up after one question with the wrong
         // password.
         db.OnPassword = [&asked](TVDBDatabase&, bool&) { ++asked; };
       },
       errors::kIncorrectPassword, 1},
      {"encrypted, handler asked until it gives up",
       [](DatabaseTest&, TVDBDatabase& db, const std::string&, int& asked) {
         db.SetPassword("");
         db.OnPassword = [&asked](TVDBDatabase& sender, bool& retry) {
           ++asked;
           sender.SetPassword("wrong" + std::to_string(asked));
           // Retry stays true for the first two questions and turns false on the third, so exactly
           // three questions are asked before the refusal.
           retry = asked < 3;
         };
       },
       errors::kIncorrectPassword, 3},
      {"encrypted, no handler: answered no",
       [](DatabaseTest&, TVDBDatabase& db, const std::string&, int&) { db.SetPassword("x"); },
       errors::kIncorrectPassword, 0},
      {"not closed correctly, silent: no question, no repair",
       [](DatabaseTest& t, TVDBDatabase& db, const std::string& file, int& asked) {
         const uint8_t one = 1;
         // Setting this header byte marks the file as not closed correctly. No SetSilentMode call
         // is made here, so the component opens silently: the handler is never asked and no repair
         // happens.
         t.PatchHeader(file, format::kHdrWriteChangesState, &one, 1);
         db.OnNeedRepair = [&asked](TVDBDatabase&, bool& repair) {
           ++asked;
           repair = true;
         };
       },
       0, 0},
      {"not closed correctly, not silent, handler says no",
       [](DatabaseTest& t, TVDBDatabase& db, const std::string& file, int& asked) {
         const uint8_t one = 1;
         t.PatchHeader(file, format::kHdrWriteChangesState, &one, 1);
         db.SetSilentMode(false);
         // The handler leaves repair false, and the open still succeeds without repairing.
         db.OnNeedRepair = [&asked](TVDBDatabase&, bool&) { ++asked; };
       },
       0, 1},
      {"not closed correctly, not silent, no handler: answered no",
       [](DatabaseTest& t, TVDBDatabase& db, const std::string& file, int&) {
         const uint8_t one = 1;
         t.PatchHeader(file, format::kHdrWriteChangesState, &one, 1);
         // With no handler the answer counts as no, and the file opens unrepaired.
         db.SetSilentMode(false);
       },
       0, 0},
      {"not closed correctly, handler says yes: repaired, then opened",
       [](DatabaseTest& t, TVDBDatabase& db, const std::string& file, int& asked) {
         const uint8_t one = 1;
         t.PatchHeader(file, format::kHdrWriteChangesState, &one, 1);
         db.SetSilentMode(false);
         db.OnNeedRepair = [&asked](TVDBDatabase&, bool& repair) {
           // Asked once: the repair itself asks nothing, and the repaired file needs none.
           ++asked;
           repair = true;
         };
       },
       0, 1},
      {"not closed correctly, handler says yes, the repair fails: 20238",
       [](DatabaseTest& t, TVDBDatabase& db, const std::string& file, int& asked) {
         const uint8_t one = 1;
         t.PatchHeader(file, format::kHdrWriteChangesState, &one, 1);
         // The repaired copy cannot be written where a folder takes its name.
         std::filesystem::create_directory(file + ".tmp");
         // A folder with content now sits where the repaired copy would be written, so the repair
         // fails after the handler has said yes.
         std::filesystem::create_directory(file + ".tmp/x");
         db.SetSilentMode(false);
         db.OnNeedRepair = [&asked](TVDBDatabase&, bool& repair) {
           ++asked;
           repair = true;
         };
       },
       errors::kCannotConvertDatabase, 1},
      {"old format refused also in silent mode",
       [](DatabaseTest& t, TVDBDatabase&, const std::string& file, int&) {
         // The header's version field is overwritten with the double 2.5. This is refused with
         // kCannotConvertDatabase without asking, even in silent mode.
         const double old = 2.5;
         t.PatchHeader(file, format::kHdrVersion, &old, sizeof old);
       },
       errors::kCannotConvertDatabase, 0},
  };
  int n = 0;
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own file, so a patched header or a leftover folder from one case cannot
    // reach the next.
    const std::string file = File("open" + std::to_string(n++) + ".vik");
    // Only cases whose names begin with the 9 characters "encrypted" get the password "right" when
    // the file is made.
    const bool encrypted = std::strncmp(c.Name, "encrypted", 9) == 0;
    MakeDatabase("maker", file, encrypted ? "right" : "");
    auto db = MakeDatabase("open", file, "", false);
    int asked = 0;
    c.Arrange(*this, *db, file, asked);
    // NativeErrorOf gives 0 when Open throws nothing, which is how ExpectedError 0 means the open
    // succeeded.
    const int error = NativeErrorOf([&] { db->Open(); });
    EXPECT_EQ(error, c.ExpectedError);
    EXPECT_EQ(asked, c.ExpectedQuestions);
    EXPECT_EQ(db->Connected(), c.ExpectedError == 0);
    if (c.ExpectedError == errors::kIncorrectPassword) {
      EXPECT_NE(MessageOf([&] { db->Open(); }).find("30445"), std::string::npos);
    }
    if (c.ExpectedError == 0 && encrypted) {
      // After a successful retry the component keeps the password the handler set.
      EXPECT_EQ(db->Password(), "right");
    }
    db->Close();
  }
}

TEST_F(DatabaseTest, CreateWhileOpenTablesListAndTableExists) {
  const std::string file = File("a.vik");
  auto db = MakeDatabase("a", file);
  db->Open();
  CreateNotebookTables(*db);
  auto other = MakeDatabase("b", file, "", false);
  // A second component cannot create a database over a file that is already open.
  EXPECT_EQ(NativeErrorOf([&] { other->CreateDatabase(); }), errors::kCannotCreateOpenDatabase);
  db->Close();

  std::vector<std::string> names;
  // A closed database can list its tables without being left open, unlike TableExists below.
  db->GetTablesList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"data", "config", "attach", "icons"}));
  EXPECT_FALSE(db->Connected()) << "GetTablesList leaves a closed database closed";
  // The name is matched without regard to case: "ATTACH" finds "attach".
  EXPECT_TRUE(db->TableExists("ATTACH"));
  EXPECT_TRUE(db->Connected()) << "TableExists leaves it open";
  EXPECT_FALSE(db->TableExists("nothing"));
  db->Close();

  auto missing = MakeDatabase("m", File("missing.vik"), "", false);
  // `names` still holds four names from before. An empty result therefore shows that the list is
  // cleared rather than appended to, and that a missing file raises nothing.
  missing->GetTablesList(names);
  EXPECT_TRUE(names.empty()) << "never fails";
}

TEST_F(DatabaseTest, CurrentVersionIgnoresDecimalCommaLocale) {
  // The current locale name is copied into a std::string, because the next setlocale call may
  // overwrite the buffer it points to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "ru_RU.utf8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  char probe[16];
  // The probe shows that the chosen locale really formats 7.9 with a comma.
  std::snprintf(probe, sizeof probe, "%.2f", 7.9);
  const std::string version = TVDBDatabase::CurrentVersion();
  // The locale is restored before any assertion, so a failure cannot leave the comma locale in
  // place for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(probe, "7,90") << "the locale really uses a decimal comma";
  // The version text uses a dot and a trailing space whatever the locale.
  EXPECT_EQ(version, "7.90 ");
}

TEST_F(DatabaseTest, AddIndexAgainstAnotherOpenCursorGivesUpAfterItsTries) {
  auto db = MakeDatabase("a", File("a.vik"));
  db->Open();
  CreateNotebookTables(*db);
  // The reader keeps "config" open, so the adder cannot get the exclusive access AddIndex needs.
  auto reader = MakeTable(*db, "config");
  reader->Open();
  auto adder = MakeTable(*db, "config");
  // The retry settings are kept small, so giving up stays well under the two seconds checked
  // below.
  adder->SetExclusiveRetry(4, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NativeErrorOf([&] { adder->AddIndex("ByRecNo", "RecNo"); }),
            errors::kTableExclusiveAccess);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A second attempt gives up the same way, and its message names the table.
  EXPECT_NE(MessageOf([&] {
              adder->AddIndex("ByRecNo", "RecNo");
            }).find("Cannot access table 'config' in exclusive mode"),
            std::string::npos);
  reader->Close();
  // With the reader closed, exclusive access succeeds and the unique index is added.
  adder->AddIndex("ByRecNo", "RecNo", "", "", ixUnique);
  adder->SetIndexName("ByRecNo");
  adder->Open();
  EXPECT_EQ(adder->IndexName(), "ByRecNo");
  EXPECT_EQ(adder->RestructureIndexDefs().Count(), 1);
}

TEST_F(DatabaseTest, OneOpenFilePerFileIdentityAndSession) {
  const std::string file = File("book.vik");
  auto a = MakeDatabase("a", file, "pw");
  auto b = MakeDatabase("b", file, "pw", false);
  // A symbolic link to the same file is opened; sharing goes by file identity, not by name.
  fs::create_symlink(file, File("link.vik"));
  auto viaLink = MakeDatabase("c", File("link.vik"), "pw", false);
  a->Open();
  b->Open();
  viaLink->Open();
  EXPECT_EQ(&a->OpenFile(), &b->OpenFile());
  EXPECT_EQ(&a->OpenFile(), &viaLink->OpenFile()) << "a symbolic link names the same file";
  // Components share the open-file object but each gets its own session.
  EXPECT_NE(a->SessionID(), b->SessionID());

  auto wrong = MakeDatabase("d", file, "other", false);
  // A different password on a file that is already open gives kPasswordInvalid, not the
  // kIncorrectPassword of a first open.
  EXPECT_EQ(NativeErrorOf([&] { wrong->Open(); }), errors::kPasswordInvalid);
  EXPECT_NE(MessageOf([&] { wrong->Open(); }).find("Database password is invalid."),
            std::string::npos);

  // A record posted through one component is seen through the other at once.
  CreateNotebookTables(*a);
  auto t1 = MakeTable(*a, "icons");
  t1->Open();
  t1->Insert();
  t1->FieldByName("Idx").SetAsInteger(5);
  t1->Post();
  auto t2 = MakeTable(*viaLink, "icons");
  t2->Open();
  // The record posted through `a` is counted through `viaLink` without any flush, because both use
  // one open-file object.
  EXPECT_EQ(t2->RecordCount(), 1);
  // A single-user owner holds every slot of the file.
  EXPECT_EQ(a->GetDBFileConnectionsCount(), a->MaxConnections());

  t1->Close();
  t2->Close();
  a->Close();
  b->Close();
  viaLink->Close();
  // After the last component closes, the open-file list no longer holds the file.
  EXPECT_FALSE(TVDBOpenFileList::Instance().IsOpen(TVDBFileSystem::Default(), file));
}

TEST_F(DatabaseTest, NamesDifferingOnlyInCaseStayApart) {
  auto upper = MakeDatabase("upper", File("A.vik"));
  auto lower = MakeDatabase("lower", File("a.vik"));
  upper->Open();
  lower->Open();
  // "A.vik" and "a.vik" are two files here, each with its own open-file object.
  EXPECT_NE(&upper->OpenFile(), &lower->OpenFile());
  auto t = MakeTable(*upper, "only_in_upper");
  t->AdvFieldDefs().Add("X", aftInteger);
  t->CreateTable();
  EXPECT_TRUE(upper->TableExists("only_in_upper"));
  EXPECT_FALSE(lower->TableExists("only_in_upper"));
  upper->Close();
  lower->Close();
  // Reopening `lower` after both are closed shows the table never went into its file.
  lower->Open();
  EXPECT_FALSE(lower->TableExists("only_in_upper"));
}

TEST_F(DatabaseTest, AnotherHolderOfTheSlotsMakesTheOpenReadOnly) {
  const std::string file = File("slots.vik");
  MakeDatabase("maker", file);
  // Another process: the file opened through its own handle, all slot bytes taken.
  TVDBDiskPageManager pm;
  bool readOnly = false, repair = false, multiUser = false;
  // The flags are passed by reference and hold what OpenDatabase found. This page manager stands
  // apart from the components' shared open-file objects.
  pm.OpenDatabase(file, {}, readOnly, repair, false, multiUser);
  TVDBDatabaseStructure structure(&pm);
  structure.Open();
  // Holding slot byte 0 is enough to keep the component from taking every slot, so it opens
  // read-only.
  ASSERT_TRUE(structure.ConnectionSlots().LockByte(0));

  auto db = MakeDatabase("db", file, "", false);
  db->Open();
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_FALSE(db->OpenFile().HoldsSlots());
  EXPECT_EQ(db->GetDBFileConnectionsCount(), 1) << "the other process's slot";
  auto t = MakeTable(*db, "t");
  t->AdvFieldDefs().Add("X", aftInteger);
  EXPECT_NE(NativeErrorOf([&] { t->CreateTable(); }), 0) << "a read-only file takes no table";
  db->Close();

  // The slot is released and the other handle closed before reopening, so the next open can take
  // every slot.
  structure.ConnectionSlots().UnlockByte(0);
  structure.Close();
  pm.CloseDatabase();
  db->SetReadOnly(false);  // the property kept what the last open found
  db->Open();
  EXPECT_FALSE(db->ReadOnly());
  EXPECT_TRUE(db->OpenFile().HoldsSlots());
  EXPECT_EQ(db->GetDBFileConnectionsCount(), db->MaxConnections());
}

TEST_F(DatabaseTest, DeleteTakesTheJournalAlongAndRenameWaitsForIt) {
  const std::string file = File("j.vik");
  const std::string journal = TVDBCommitJournal::JournalName(file);
  auto db = MakeDatabase("j", file);
  WriteWholeFile(journal, {1, 2, 3});
  // A journal beside the file blocks the rename, and the file stays where it was.
  EXPECT_EQ(NativeErrorOf([&] { db->RenameDatabase(File("k.vik")); }), errors::kCannotRenameFile);
  EXPECT_TRUE(fs::exists(file));
  fs::remove(journal);
  WriteWholeFile(File("taken.vik"), {9});
  // An existing file at the new name also blocks the rename.
  EXPECT_EQ(NativeErrorOf([&] { db->RenameDatabase(File("taken.vik")); }),
            errors::kCannotRenameFile)
      << "renaming never replaces another file";
  db->RenameDatabase(File("k.vik"));
  EXPECT_EQ(db->DatabaseFileName(), File("k.vik"));
  EXPECT_FALSE(fs::exists(file));
  db->Open();
  // Deleting is refused with -1 while the database is open.
  EXPECT_EQ(NativeErrorOf([&] { db->DeleteDatabase(); }), -1) << "closed only";
  db->Close();
  // A journal is written beside the renamed file, and DeleteDatabase removes it together with the
  // file.
  WriteWholeFile(TVDBCommitJournal::JournalName(File("k.vik")), {1, 2, 3});
  db->DeleteDatabase();
  EXPECT_FALSE(fs::exists(File("k.vik")));
  EXPECT_FALSE(fs::exists(TVDBCommitJournal::JournalName(File("k.vik"))));
}

TEST_F(DatabaseTest, TruncateAndFlushAndTransactions) {
  auto db = MakeDatabase("t", File("t.vik"));
  db->Open();
  CreateNotebookTables(*db);
  auto icons = MakeTable(*db, "icons");
  icons->Open();
  db->StartTransaction();
  icons->Insert();
  icons->FieldByName("Idx").SetAsInteger(1);
  icons->Post();
  // The rollback drops the first insert, so the table reads empty again.
  db->Rollback();
  icons->First();
  EXPECT_TRUE(icons->IsEmpty());
  db->StartTransaction();
  icons->Insert();
  icons->FieldByName("Idx").SetAsInteger(2);
  icons->Post();
  // The second insert is committed and flushed, so it is the one record that survives the
  // truncate.
  db->Commit(false);
  db->FlushBuffers();
  icons->Close();
  db->Close();
  // TruncateDatabase runs on the closed database and leaves it closed, so an explicit Open is
  // needed before the table can be read.
  db->TruncateDatabase();
  EXPECT_FALSE(db->Connected());
  db->Open();
  icons->Open();
  EXPECT_EQ(icons->RecordCount(), 1);
}

TEST_F(DatabaseTest, InMemoryTableMakesNoFileAndGoesWithItsComponent) {
  // `before` records whether the test folder was empty before the in-memory table was made.
  const auto before = fs::directory_iterator(FDir.Path()) == fs::directory_iterator();
  {
    TVDBTable t;
    t.SetInMemory(true);
    t.SetTableName("scratch");
    t.AdvFieldDefs().Add("N", aftInteger);
    t.AdvFieldDefs().Add("S", aftWideString, 30);
    t.CreateTable();
    t.Open();
    for (int i = 0; i < 50; ++i) {
      t.Append();
      t.FieldByName("N").SetAsInteger(i);
      t.Post();
    }
    EXPECT_EQ(t.RecordCount(), 50);
    // The in-memory table lives in the shared memory database, which holds no file connections.
    EXPECT_TRUE(MemoryDatabase().TableExists("scratch"));
    EXPECT_EQ(MemoryDatabase().GetDBFileConnectionsCount(), 0);
  }
  // Destroying the table component at the end of the scope removes its table from the memory
  // database.
  EXPECT_FALSE(MemoryDatabase().TableExists("scratch"));
  EXPECT_TRUE(before);
  // Neither the working folder nor the test folder gets a file named after the memory database.
  EXPECT_FALSE(fs::exists("MEMORY"));
  EXPECT_FALSE(fs::exists(File("MEMORY")));
}

TEST_F(DatabaseTest, EncryptedDatabaseKeepsTemporaryDataInMemory) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    auto db = MakeDatabase("tmp", File("tmp" + password + ".vik"), password);
    db->SetDisableTempFiles(false);
    db->Open();
    // Temporary files are allowed only when temporary files are not disabled and the database has
    // no password.
    EXPECT_EQ(db->TempFilesAllowed(), password.empty());
    db->Close();
    db->SetDisableTempFiles(true);
    db->Open();
    EXPECT_FALSE(db->TempFilesAllowed());
  }
}

TEST_F(DatabaseTest, ConnectionsFromManyThreadsShareOneOpenFile) {
  const std::string file = File("threads.vik");
  {
    auto maker = MakeDatabase("maker", file);
    maker->Open();
    CreateNotebookTables(*maker);
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&, n] {
      try {
        for (int round = 0; round < 15; ++round) {
          TVDBDatabase db;
          db.SetDatabaseName("thread" + std::to_string(n));
          db.SetDatabaseFileName(file);
          db.Open();
          // Every thread must count at least its own connection while its database is open. Any
          // exception also counts as a failure, so no thread can end silently.
          if (db.GetDBFileConnectionsCount() < 1) ++failures;
          TVDBTable t;
          t.SetDatabase(&db);
          t.SetTableName("config");
          t.Open();
          Sink(t.RecordCount());
          t.Close();
          db.Close();
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Once all threads have closed their components, the file is no longer in the open-file list.
  EXPECT_FALSE(TVDBOpenFileList::Instance().IsOpen(TVDBFileSystem::Default(), file));
}

TEST(MemoryFileSystem, HonoursShareModesAndLocksAcrossHandles) {
  TVDBMemoryFileSystem mfs;
  std::unique_ptr<TVDBFile> a, b;
  ASSERT_EQ(mfs.OpenFile("f", amReadWrite, smExclusive, true, &a), 0);
  // An exclusive handle makes any second open fail with EBUSY.
  EXPECT_EQ(mfs.OpenFile("f", amReadOnly, smShareDenyNone, false, &b), EBUSY);
  a.reset();
  ASSERT_EQ(mfs.OpenFile("f", amReadWrite, smShareDenyNone, false, &a), 0);
  ASSERT_EQ(mfs.OpenFile("f", amReadWrite, smShareDenyNone, false, &b), 0);
  // Writing two bytes at offset 10 grows the file to 12 bytes, and the other handle sees the new
  // size.
  ASSERT_EQ(a->WriteAt(10, "xy", 2), 0);
  uint64_t size = 0;
  b->GetSize(&size);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(a->LockRange(5, 2), 0);
  // Byte 6 lies inside a's range 5 to 6, so b's lock is refused with EAGAIN.
  EXPECT_EQ(b->LockRange(6, 1), EAGAIN);
  // b cannot unlock a range that only a holds.
  EXPECT_EQ(b->UnlockRange(5, 2), ENOLCK);
  a.reset();
  EXPECT_EQ(b->LockRange(6, 1), 0) << "a handle's locks go with it";
  TVDBFileIdentity id1, id2;
  ASSERT_EQ(mfs.GetFileIdentity("f", &id1), 0);
  ASSERT_EQ(mfs.RenameFile("f", "g"), 0);
  ASSERT_EQ(mfs.GetFileIdentity("g", &id2), 0);
  // A rename keeps the file's identity, and the old name no longer exists.
  EXPECT_EQ(id1, id2);
  EXPECT_EQ(mfs.GetFileIdentity("f", &id1), ENOENT);
}

}  // namespace
}  // namespace vdb::test
