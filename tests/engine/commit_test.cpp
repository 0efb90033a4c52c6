// Commits of the disk page manager through the commit journal: what reaches the file, what a
// failed commit leaves, and what opening a file with a journal does.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_structure.h"
#include "engine/chain/journal_check.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/file/commit_journal.h"
#include "support/error_of.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb {
namespace {

using test::TCrashMode;
using test::TFaultFileSystem;
using test::TFaultKind;
using test::TTestDatabase;

using test::ErrorOf;

class EngineCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Create();
    Chain =
        std::make_unique<TVDBInternalDBTransactedAccessFile>(Db.Pm.get(), format::ptTableMetaData);
    ChainStart = Chain->CreateFile(kSchemaSessionID);
    WriteChain(std::string(100, 'a'));
    Db.Pm->ApplyChanges(kSchemaSessionID);
  }

  void WriteChain(const std::string& text) {
    Chain->WriteFile(kSchemaSessionID, text.data(), 0, acaNone, static_cast<int32_t>(text.size()));
  }

  std::string ReadChain(TVDBDiskPageManager* pm) {
    TVDBInternalDBTransactedAccessFile chain(pm, format::ptTableMetaData);
    chain.OpenFile(ChainStart);
    const std::vector<uint8_t> bytes = chain.ReadAll(kSchemaSessionID);
    return std::string(bytes.begin(), bytes.end());
  }

  void Reopen() {
    Chain.reset();
    Db.Open();
    Chain =
        std::make_unique<TVDBInternalDBTransactedAccessFile>(Db.Pm.get(), format::ptTableMetaData);
    Chain->OpenFile(ChainStart);
  }

  std::string Journal() const { return TVDBCommitJournal::JournalName(Db.Name()); }

  TFaultFileSystem Fs;
  TTestDatabase Db{&Fs, "/db/notebook.vik"};
  std::unique_ptr<TVDBInternalDBTransactedAccessFile> Chain;
  int32_t ChainStart = -1;
};

TEST_F(EngineCommit, CommitWithPageInUseWritesNothing) {
  WriteChain(std::string(9000, 'b'));
  TVDBPageRef held(Db.Pm.get(), Db.Pm->GetPage(kSchemaSessionID, ChainStart));
  const std::vector<uint8_t> before = Fs.Contents(Db.Name());
  const uint64_t writes = Fs.Count(TFaultKind::Write);
  EXPECT_EQ(ErrorOf([&] { Db.Pm->ApplyChanges(kSchemaSessionID); }),
            "Some session pages not released");
  EXPECT_EQ(Fs.Count(TFaultKind::Write), writes);
  EXPECT_EQ(Fs.Contents(Db.Name()), before);
  EXPECT_NE(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot);
  held.Release();
  Db.Pm->ApplyChanges(kSchemaSessionID);
  EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(9000, 'b'));
}

TEST_F(EngineCommit, RollbackReturnsAllocatedPagesToTheMap) {
  const int32_t pagesBefore = Db.Pm->GetPageCount();
  std::vector<int32_t> added;
  for (int i = 0; i < 12; ++i) {
    added.push_back(TVDBPageRef(Db.Pm.get(), Db.Pm->AddPage(1, format::ptTableRecord))->PageNo());
  }
  EXPECT_GT(Db.Pm->GetPageCount(), pagesBefore) << "allocation reached the file at once";
  for (const int32_t pageNo : added) {
    EXPECT_TRUE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo));
  }
  Db.Pm->CancelChanges(1);
  for (const int32_t pageNo : added) {
    EXPECT_FALSE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  }
  EXPECT_EQ(Db.Pm->GetPageCount(), pagesBefore);
  Db.Pm->ApplyChanges(1);
  EXPECT_EQ(Db.Pm->GetPageCount(), pagesBefore);
}

TEST_F(EngineCommit, RemovedPageReadsAsFreedAfterCommit) {
  // Three more pages; the middle one is removed, so the file cannot shrink over it.
  int32_t pages[3];
  for (int32_t& pageNo : pages) {
    pageNo = TVDBPageRef(Db.Pm.get(), Db.Pm->AddPage(1, format::ptTableRecord))->PageNo();
  }
  Db.Pm->ApplyChanges(1);
  Db.Pm->RemovePage(1, pages[1]);
  EXPECT_EQ(TVDBPageRef(Db.Pm.get(), Db.Pm->GetPage(1, pages[1]))->PageType(),
            format::ptTableRecord);
  Db.Pm->ApplyChanges(1);
  EXPECT_FALSE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pages[1]));
  EXPECT_EQ(TVDBPageRef(Db.Pm.get(), Db.Pm->GetPage(1, pages[1]))->State(),
            format::kPageStateFreed);
}

TEST_F(EngineCommit, JournalIsValidOnlyWhileTheCommitRuns) {
  WriteChain(std::string(9000, 'b'));
  Db.Pm->ApplyChanges(kSchemaSessionID);
  // A commit that neither grows the file nor creates the journal file: journal, database,
  // journal invalidation. The journal file stays while the database is open.
  WriteChain(std::string(9000, 'c'));
  Fs.ResetCounts();
  Db.Pm->ApplyChanges(kSchemaSessionID);
  EXPECT_EQ(Db.Pm->InspectJournal(), TVDBJournalStatus::Invalid);
  EXPECT_EQ(Fs.Count(TFaultKind::Sync), 3u);
  Chain.reset();
  Db.Close();
  EXPECT_FALSE(Fs.FileExists(Journal())) << "closing removes the journal";
  Reopen();
  EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(9000, 'c'));
}

// Every write and sync of a commit in turn fails, once or from then on, with lost-handle
// recovery active. A write that fails once is repeated on the recovered handle and the commit
// succeeds. A sync is never repeated: the commit fails, the file refuses further changes, and
// reopening gives the state before the commit. A write that keeps failing fails the commit too.
// Each round proves that its fault was reached.
TEST_F(EngineCommit, FailedCommitIsNeverAcknowledged) {
  for (const bool sticky : {false, true}) {
    for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n
                                        << (sticky ? " and after" : ""));
        WriteChain(std::string(9000, 'd'));
        Fs.ResetCounts();
        Fs.FailAt(kind, n, sticky);
        const std::string error = ErrorOf([&] { Db.Pm->ApplyChanges(kSchemaSessionID); });
        const uint64_t raised = Fs.FaultsRaised();
        Fs.FailAt(kind, 0);
        if (raised == 0) {
          // The commit made fewer calls than n: every index was tried.
          EXPECT_EQ(error, "");
          EXPECT_GT(n, 3u);
          Reopen();
          WriteChain(std::string(100, 'a'));
          Db.Pm->ApplyChanges(kSchemaSessionID);
          break;
        }
        SCOPED_TRACE(error);
        if (error.empty()) {
          EXPECT_TRUE(kind == TFaultKind::Write && !sticky) << "a failed sync was acknowledged";
          Reopen();
          EXPECT_EQ(ReadChain(Db.Pm.get()).substr(0, 1), "d");
        } else {
          if (kind == TFaultKind::Sync) {
            // Neither changes nor reads: the kernel may have dropped pages the cache let go.
            const std::string refused = ErrorOf([&] {
              WriteChain(std::string(50, 'x'));
              Db.Pm->ApplyChanges(kSchemaSessionID);
            });
            EXPECT_NE(refused.find("refuses reads and changes"), std::string::npos) << refused;
            EXPECT_NE(ErrorOf([&] { ReadChain(Db.Pm.get()); }).find("refuses reads"),
                      std::string::npos);
          }
          Reopen();
          EXPECT_NE(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot);
          EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(100, 'a'));
        }
        WriteChain(std::string(100, 'a'));
        Db.Pm->ApplyChanges(kSchemaSessionID);
        if (HasFailure()) return;
      }
    }
  }
}

// Stops the commit at its database sync (the database was written, the journal is valid)
// and simulates a crash, leaving a hot journal.
class EngineCommitHotJournal : public EngineCommit {
 protected:
  void CrashInTheMiddle() {
    WriteChain(std::string(9000, 'e'));
    Fs.ResetCounts();
    Fs.CrashAt(TFaultKind::Sync, 3);
    EXPECT_NE(ErrorOf([&] { Db.Pm->ApplyChanges(kSchemaSessionID); }), "");
    Chain.reset();
    Db.Close();
    Fs.SimulateCrash(TCrashMode::TornSectors, 7);
    ASSERT_TRUE(Fs.FileExists(Journal()));
  }
};

TEST_F(EngineCommitHotJournal, OpenRestoresTheStateBeforeTheCommit) {
  CrashInTheMiddle();
  EXPECT_FALSE(Db.Open()) << "no repair needed";
  EXPECT_FALSE(Fs.FileExists(Journal()));
  EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(100, 'a'));
}

TEST_F(EngineCommitHotJournal, ReadOnlyOpenerReportsIt) {
  CrashInTheMiddle();
  const std::vector<uint8_t> before = Fs.Contents(Db.Name());
  const std::string error = ErrorOf([&] { Db.Open({}, true); });
  EXPECT_NE(error.find("holds an interrupted commit"), std::string::npos) << error;
  EXPECT_EQ(Fs.Contents(Db.Name()), before);
  EXPECT_TRUE(Fs.FileExists(Journal()));
  Db.Open();
  EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(100, 'a'));
}

TEST_F(EngineCommitHotJournal, TornOrForeignJournalIsIgnored) {
  CrashInTheMiddle();
  const std::vector<uint8_t> journal = Fs.Contents(Journal());
  Db.Open();  // restores, and so gives the reference state
  const std::vector<uint8_t> restored = Fs.Contents(Db.Name());
  Db.Close();
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(journal.begin(), journal.end() - 100)},
      {"one byte changed",
       [&] {
         auto bytes = journal;
         bytes[bytes.size() / 2] ^= 1;
         return bytes;
       }()},
      {"empty", {}},
      {"foreign", std::vector<uint8_t>(4096, 'J')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fs.SetContents(Journal(), c.bytes);
    EXPECT_FALSE(Db.Open());
    EXPECT_EQ(Fs.Contents(Db.Name()), restored);
    EXPECT_FALSE(Fs.FileExists(Journal()));
    Db.Close();
  }
}

TEST_F(EngineCommit, CreatingAFileDiscardsAnOldJournal) {
  Fs.SetContents(Journal(), std::vector<uint8_t>(64, 'J'));
  Db.Create();
  EXPECT_NE(Fs.Contents(Journal()), std::vector<uint8_t>(64, 'J'));
  Db.Close();
  EXPECT_FALSE(Fs.FileExists(Journal()));
}

// The handle is lost at every write and sync of a commit in turn, while the commit holds the
// header lock. Recovery reopens the file and takes the header lock again before it goes on:
// a second process trying the header lock at every later call never gets it. When that second
// process took the lock in the moment between the loss and the reopening, the commit fails
// and nothing is lost. Writes made before the loss cannot be vouched for by a sync through the
// new handle, so such a commit fails too; reopening gives the state before or after it.
TEST_F(EngineCommit, LostHandleDuringCommitKeepsTheHeaderLock) {
  const int64_t headerByte = Db.Pm->OffsetToLockedBytes() + format::kDBHeaderByte;
  for (const bool stolen : {false, true}) {
    for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n
                                        << (stolen ? ", lock taken meanwhile" : ""));
        WriteChain(std::string(9000, 'h'));
        Fs.ResetCounts();
        std::unique_ptr<TVDBFile> second;
        int callsAfterLoss = 0;
        int secondGotIt = 0;
        Fs.SetCallHook([&](TFaultKind, uint64_t) {
          if (Fs.FaultsRaised() == 0) return;
          if (++callsAfterLoss == 1) {
            // The moment between the loss and the reopening.
            if (!stolen) return;
            ASSERT_EQ(Fs.OpenFile(Db.Name(), amReadOnly, smShareDenyNone, false, &second), 0);
            EXPECT_EQ(second->LockRange(static_cast<uint64_t>(headerByte), 1), 0);
            return;
          }
          if (stolen) return;
          std::unique_ptr<TVDBFile> probe;
          ASSERT_EQ(Fs.OpenFile(Db.Name(), amReadOnly, smShareDenyNone, false, &probe), 0);
          if (probe->LockRange(static_cast<uint64_t>(headerByte), 1) == 0) ++secondGotIt;
        });
        Fs.LoseHandlesAt(kind, n);
        const std::string error = ErrorOf([&] { Db.Pm->ApplyChanges(kSchemaSessionID); });
        Fs.SetCallHook(nullptr);
        Fs.LoseHandlesAt(kind, 0);
        if (Fs.FaultsRaised() == 0) {
          EXPECT_EQ(error, "");
          EXPECT_GT(n, 2u);
          WriteChain(std::string(100, 'a'));
          Db.Pm->ApplyChanges(kSchemaSessionID);
          break;
        }
        SCOPED_TRACE(error);
        EXPECT_EQ(secondGotIt, 0) << "a second process got the header lock during the commit";
        if (stolen) {
          EXPECT_NE(error, "");
        }
        second.reset();
        Reopen();
        // A failed commit may still have reached its commit point (the loss hit the last sync),
        // but never half.
        const std::string found = ReadChain(Db.Pm.get());
        if (error.empty()) {
          EXPECT_EQ(found, std::string(9000, 'h'));
        } else {
          EXPECT_TRUE(found == std::string(100, 'a') || found == std::string(9000, 'h'));
        }
        WriteChain(std::string(100, 'a'));
        Db.Pm->ApplyChanges(kSchemaSessionID);
        if (HasFailure()) return;
      }
    }
  }
}

// A journal beside a file it was not made for - another file in the same state, or an earlier
// state of this file - is never applied: a read-only opener and the check report it, a
// writable opener removes it, and the file keeps its content byte for byte.
TEST_F(EngineCommitHotJournal, ForeignJournalIsNeverApplied) {
  // A hot journal of another file built the same way, hence in the same state and length.
  std::vector<uint8_t> otherJournal;
  {
    TTestDatabase other(&Fs, "/db/other.vik");
    other.Create();
    TVDBInternalDBTransactedAccessFile chain(other.Pm.get(), format::ptTableMetaData);
    chain.CreateFile(kSchemaSessionID);
    const std::string text(100, 'a');
    chain.WriteFile(kSchemaSessionID, text.data(), 0, acaNone, 100);
    other.Pm->ApplyChanges(kSchemaSessionID);
    const std::string more(9000, 'o');
    chain.WriteFile(kSchemaSessionID, more.data(), 0, acaNone, 9000);
    Fs.ResetCounts();
    Fs.CrashAt(TFaultKind::Sync, 3);
    EXPECT_NE(ErrorOf([&] { other.Pm->ApplyChanges(kSchemaSessionID); }), "");
    other.Close();
    Fs.SimulateCrash(TCrashMode::DropUnsynced, 1);
    otherJournal = Fs.Contents(TVDBCommitJournal::JournalName("/db/other.vik"));
    ASSERT_FALSE(otherJournal.empty());
  }
  // A hot journal of this file, two commits ago.
  CrashInTheMiddle();
  const std::vector<uint8_t> earlierJournal = Fs.Contents(Journal());
  Reopen();
  for (const char c : {'f', 'g'}) {
    WriteChain(std::string(9000, c));
    Db.Pm->ApplyChanges(kSchemaSessionID);
  }
  Chain.reset();
  Db.Close();
  const std::vector<uint8_t> current = Fs.Contents(Db.Name());

  const std::vector<uint8_t>* journals[] = {&otherJournal, &earlierJournal};
  for (const std::vector<uint8_t>* journal : journals) {
    SCOPED_TRACE(journal == &otherJournal ? "another file" : "an earlier state");
    Fs.SetContents(Journal(), *journal);
    Db.Open({}, true);
    EXPECT_EQ(Db.Pm->JournalRecovery(), TVDBCommitJournal::TRecovery::Foreign);
    TVDBCheckReport report;
    CheckCommitJournal(*Db.Pm, report);
    ASSERT_EQ(report.Faults.size(), 1u);
    EXPECT_NE(report.Faults[0].find("another file or another state"), std::string::npos);
    Db.Close();
    EXPECT_TRUE(Fs.FileExists(Journal())) << "a read-only opener removed it";
    Db.Open();
    EXPECT_EQ(Db.Pm->JournalRecovery(), TVDBCommitJournal::TRecovery::Foreign);
    EXPECT_FALSE(Fs.FileExists(Journal()));
    EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(9000, 'g'));
    Db.Close();
    EXPECT_EQ(Fs.Contents(Db.Name()), current);
  }
}

// Creating a file fails at every sync in turn: a create that reports failure leaves neither
// the file nor a journal behind; one that reports success leaves a file that opens.
TEST(EngineCreate, FailedCreateLeavesNothingBehind) {
  const std::string name = "/db/new.vik";
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "sync " << n);
    TFaultFileSystem fs;
    fs.FailAt(TFaultKind::Sync, n);
    TVDBDiskPageManager pm(&fs);
    pm.File().SetReopenDelayMs(0);
    pm.SetLockRetry(2, 0);
    const std::string error = ErrorOf([&] {
      CreateDatabaseFile(pm, name, {}, format::kDefaultPageCountInExtent, format::kDefaultPageSize,
                         10);
    });
    if (fs.FaultsRaised() == 0) {
      EXPECT_EQ(error, "");
      EXPECT_GT(n, 2u);
      break;
    }
    if (error.empty()) {
      TTestDatabase db(&fs, name);
      EXPECT_FALSE(db.Open());
    } else {
      EXPECT_FALSE(fs.FileExists(name)) << error;
      EXPECT_FALSE(fs.FileExists(TVDBCommitJournal::JournalName(name)));
    }
  }
}

// A 12-byte text at the start of a page's data area, for the spill tests.
std::string PageText(TVDBPage* page) {
  return std::string(reinterpret_cast<const char*>(page->Data()), 12);
}

void SetPageText(TVDBPage* page, const std::string& value) {
  std::memcpy(page->Data(), value.data(), 12);
  page->SetDirty();
}

std::string PageLabel(const char* what, size_t i) {
  std::string value = what + std::to_string(i);
  value.resize(12, '.');
  return value;
}

// A transaction that allocates ten times the cache capacity writes the new pages it cannot keep
// to the file ahead of its commit and reads them back when they are needed again. Its commit
// holds every page as last written; its rollback gives every page back to the map and leaves
// the file's content as it was.
TEST_F(EngineCommit, TransactionOfTenTimesTheCacheSpillsNewPages) {
  constexpr size_t kCapacity = 16;
  Db.Pm->SetCacheCapacity(kCapacity);
  const int32_t lastUsedBefore = Db.Pm->GetDBHeader().LastUsedPageNo;
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Db.Pm->StartTransaction(1);
    std::vector<int32_t> pages;
    for (size_t i = 0; i < 10 * kCapacity; ++i) {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->AddPage(1, format::ptTableRecord));
      SetPageText(page.get(), PageLabel("new", i));
      pages.push_back(page->PageNo());
    }
    EXPECT_LE(Db.Pm->DirtyPageCount(1), kCapacity + 1) << "new pages were not spilled";
    // Read every page back; change every third.
    for (size_t i = 0; i < pages.size(); ++i) {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pages[i], false, format::ptTableRecord));
      EXPECT_EQ(PageText(page.get()), PageLabel("new", i));
      if (i % 3 == 0) SetPageText(page.get(), PageLabel("changed", i));
    }
    EXPECT_LE(Db.Pm->DirtyPageCount(1), kCapacity + 1);
    if (commit) {
      Db.Pm->Commit(1, true);
      Reopen();
      for (size_t i = 0; i < pages.size(); ++i) {
        TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pages[i], false, format::ptTableRecord));
        EXPECT_EQ(PageText(page.get()), PageLabel(i % 3 == 0 ? "changed" : "new", i));
      }
    } else {
      Db.Pm->Rollback(1);
      for (const int32_t pageNo : pages) {
        EXPECT_FALSE(Db.Pm->FreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
      }
      EXPECT_EQ(Db.Pm->GetDBHeader().LastUsedPageNo, lastUsedBefore);
      EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(100, 'a'));
    }
    if (HasFailure()) return;
  }
}

// A transaction that changes ten times the cache capacity in pages that existed before writes
// them to the file ahead of its commit, each batch only after the journal holds their committed
// bytes, with one sync per batch. The session reads its own version back; another session reads
// the committed bytes, and its commit of such a page is refused before anything is written. The
// commit holds every page as last written; the rollback leaves the file byte for byte as it was.
TEST_F(EngineCommit, TransactionChangingTenTimesTheCacheInExistingPages) {
  constexpr size_t kCapacity = 16;
  constexpr size_t kPages = 10 * kCapacity;
  std::vector<int32_t> pages;
  for (size_t i = 0; i < kPages; ++i) {
    TVDBPageRef page(Db.Pm.get(), Db.Pm->AddPage(kSchemaSessionID, format::ptTableRecord));
    SetPageText(page.get(), PageLabel("old", i));
    pages.push_back(page->PageNo());
  }
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Reopen();
  const std::vector<uint8_t> fileBefore = Fs.Contents(Db.Name());
  const auto expectPages = [&](int32_t session, const char* what) {
    for (size_t i = 0; i < kPages; ++i) {
      TVDBPageRef page(Db.Pm.get(),
                       Db.Pm->GetPage(session, pages[i], false, format::ptTableRecord));
      EXPECT_EQ(PageText(page.get()), PageLabel(what, i)) << "session " << session;
    }
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Db.Pm->SetCacheCapacity(kCapacity);
    Db.Pm->StartTransaction(1);
    Fs.ResetCounts();
    for (size_t i = 0; i < kPages; ++i) {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pages[i], false, format::ptTableRecord));
      SetPageText(page.get(), PageLabel("new", i));
    }
    EXPECT_LE(Db.Pm->DirtyPageCount(1), kCapacity + 1) << "changed pages were not spilled";
    // About one sync per batch of a capacity's worth (and one for the journal's folder).
    EXPECT_GE(Fs.Count(TFaultKind::Sync), kPages / (2 * kCapacity));
    EXPECT_LE(Fs.Count(TFaultKind::Sync), kPages / kCapacity + 2);
    EXPECT_EQ(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot);
    expectPages(1, "new");
    expectPages(2, "old");
    {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(2, pages[3], false, format::ptTableRecord));
      SetPageText(page.get(), PageLabel("other", 3));
    }
    const uint64_t writes = Fs.Count(TFaultKind::Write);
    EXPECT_NE(ErrorOf([&] { Db.Pm->ApplyChanges(2); }).find("Page is used by other session"),
              std::string::npos);
    EXPECT_EQ(Fs.Count(TFaultKind::Write), writes) << "a refused commit wrote";
    Db.Pm->CancelChanges(2);
    if (commit) {
      Db.Pm->Commit(1, true);
      EXPECT_NE(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot);
      expectPages(2, "new");
      Reopen();
      expectPages(1, "new");
    } else {
      Db.Pm->Rollback(1);
      EXPECT_NE(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot);
      EXPECT_EQ(Fs.Contents(Db.Name()), fileBefore) << "the rollback left other bytes";
      expectPages(1, "old");
      expectPages(2, "old");
      Reopen();
      expectPages(1, "old");
    }
    if (HasFailure()) return;
  }
}

// The commit of another session while a transaction has changed pages written ahead: it is
// durable, and the transaction's journal stays in force, whether the transaction then rolls
// back or the power fails before it ends (in each crash mode).
TEST_F(EngineCommit, OtherSessionCommitsWhileATransactionWritesAhead) {
  constexpr size_t kCapacity = 16;
  constexpr size_t kPages = 3 * kCapacity;
  std::vector<int32_t> pages;
  for (size_t i = 0; i < kPages; ++i) {
    TVDBPageRef page(Db.Pm.get(), Db.Pm->AddPage(kSchemaSessionID, format::ptTableRecord));
    SetPageText(page.get(), PageLabel("old", i));
    pages.push_back(page->PageNo());
  }
  Db.Pm->ApplyChanges(kSchemaSessionID);
  Reopen();
  const std::vector<uint8_t> pristine = Fs.Contents(Db.Name());
  const struct {
    const char* name;
    bool crash;
    TCrashMode mode;
  } cases[] = {{"rollback", false, TCrashMode::DropUnsynced},
               {"drop unsynced", true, TCrashMode::DropUnsynced},
               {"torn sectors", true, TCrashMode::TornSectors},
               {"garbled sectors", true, TCrashMode::GarbleSectors}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fs.SetContents(Db.Name(), pristine);
    Reopen();
    Db.Pm->SetCacheCapacity(kCapacity);
    Db.Pm->StartTransaction(1);
    for (size_t i = 0; i < kPages; ++i) {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pages[i], false, format::ptTableRecord));
      SetPageText(page.get(), PageLabel("new", i));
    }
    ASSERT_EQ(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot) << "nothing was written ahead";
    WriteChain(std::string(100, 'z'));
    Db.Pm->ApplyChanges(kSchemaSessionID);
    EXPECT_EQ(Db.Pm->InspectJournal(), TVDBJournalStatus::Hot) << "the transaction's journal";
    if (c.crash) {
      // The process dies: nothing more reaches the files.
      Fs.CrashAt(TFaultKind::Read, 1);
      Chain.reset();
      Db.Close();
      Fs.SimulateCrash(c.mode, 3);
    } else {
      Db.Pm->Rollback(1);
    }
    Reopen();
    EXPECT_EQ(ReadChain(Db.Pm.get()), std::string(100, 'z')) << "the other commit was lost";
    for (size_t i = 0; i < kPages; ++i) {
      TVDBPageRef page(Db.Pm.get(), Db.Pm->GetPage(1, pages[i], false, format::ptTableRecord));
      EXPECT_EQ(PageText(page.get()), PageLabel("old", i));
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vdb
