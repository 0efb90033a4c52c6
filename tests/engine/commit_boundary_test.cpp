// Crash safety of commits that move the end of the file past free-space map pages, of a
// transaction that changes ten times the cache capacity in existing pages (written ahead of its
// commit), of the recovery itself, and of commits that already returned. Pages of 128 bytes and one
// page per extent put a PFS page every 704 pages and an EAM page every 352 (pages 1, 352, 705,
// 1056). After every crash the file must open without repair, pass the structure check and hold the
// state before or after the operation - content, free-space map and length: the map equals
// the before or after map exactly, except that pages the interrupted operation allocated may
// stay marked in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_check.h"
#include "engine/file/commit_journal.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"
#include "support/test_tables.h"

namespace vdb {
namespace {

using test::AddTable;
using test::DropTable;
using test::RandomContent;
using test::RewriteTable;
using test::Snapshot;
using test::TCrashMode;
using test::TFaultFileSystem;
using test::TFaultKind;
using test::TTestDatabase;

const char kName[] = "/db/boundary.vik";
constexpr uint16_t kPageSize = 128;
constexpr uint16_t kExtent = 1;
constexpr TCrashMode kModes[] = {TCrashMode::DropUnsynced, TCrashMode::TornSectors,
                                 TCrashMode::GarbleSectors};

struct TFileState {
  std::string Content;
  std::vector<bool> Used;        // the PFS bit of every page the header counts
  std::vector<uint8_t> Extents;  // the EAM value of every extent the header counts
  int32_t TotalPageCount = 0;
  uint64_t Length = 0;

  bool IsUsed(int32_t pageNo) const {
    return pageNo < TotalPageCount && Used[static_cast<size_t>(pageNo)];
  }
  uint8_t Extent(int32_t extent) const {
    return static_cast<size_t>(extent) < Extents.size() ? Extents[static_cast<size_t>(extent)] : 0;
  }
};

TFileState ReadState(TTestDatabase& db, TFaultFileSystem& fs) {
  TFileState state;
  state.Content = Snapshot(db);
  state.TotalPageCount = db.Pm->GetPageCount();
  for (int32_t p = 0; p < state.TotalPageCount; ++p) {
    state.Used.push_back(db.Pm->FreeSpaceManager().GetPageUsageFromPFS(p));
  }
  const int32_t extentsPerEAM = (kPageSize - format::kPageHeaderSize) * 4;
  std::vector<uint8_t> eam(kPageSize);
  for (int32_t e = 0; e * kExtent < state.TotalPageCount; ++e) {
    if (e % extentsPerEAM == 0) {
      const int32_t eamPage = db.Pm->FreeSpaceManager().MapPagesOf(e * kExtent)[1];
      db.Pm->ReadPageRegion(eam.data(), eamPage, 0, kPageSize);
    }
    const int32_t slot = e % extentsPerEAM;
    state.Extents.push_back(
        static_cast<uint8_t>((eam[format::kPageHeaderSize + slot / 4] >> (2 * (slot % 4))) & 3));
  }
  state.Length = fs.Contents(kName).size();
  return state;
}

// Whether the map of `actual` - page bits and extent values - is that of `expected`, but for
// pages (and their extents) that `extra` marks in use.
bool SameMap(const TFileState& actual, const TFileState& expected, const TFileState* extra) {
  const int32_t pages = std::max(actual.TotalPageCount, expected.TotalPageCount);
  for (int32_t p = 0; p < pages; ++p) {
    const bool used = actual.IsUsed(p);
    if (used == expected.IsUsed(p)) continue;
    if (used && extra != nullptr && extra->IsUsed(p)) continue;
    return false;
  }
  for (int32_t e = 0; e * kExtent < pages; ++e) {
    const uint8_t value = actual.Extent(e);
    if (value == expected.Extent(e)) continue;
    if (extra != nullptr && value == extra->Extent(e)) continue;
    return false;
  }
  return true;
}

// How an operation's changes are committed.
enum class TCommitKind { ApplyChanges, CommitFlushed, CommitUnflushed };

void CommitAs(TTestDatabase& db, TCommitKind kind) {
  if (kind == TCommitKind::ApplyChanges) {
    db.Pm->ApplyChanges(kSchemaSessionID);
  } else {
    db.Pm->Commit(kSchemaSessionID, kind == TCommitKind::CommitFlushed);
  }
}

struct TScenario {
  const char* Name;
  std::function<void(TTestDatabase&)> Setup;      // builds the starting file
  std::function<void(TTestDatabase&)> Operation;  // changes, committed by the harness
  bool Resizes;                                   // the operation changes the page count
  uint64_t WriteStride;  // crash at every write (1), or at a sample of them; every sync always
  bool AllModes;         // each crash in all three modes; otherwise the modes take turns by index
  bool RecoverAfterWrites;  // also crash the recovery after a sample of the write crashes
};

// A cache of 16 pages: far fewer than the operations change, so that they write pages ahead.
constexpr size_t kSmallCache = 16;

const TScenario kScenarios[] = {
    {"growth past EAM 352, PFS 704 and EAM 705",
     [](TTestDatabase& db) {
       AddTable(db, 1, "a", RandomContent(1, 8000));
       AddTable(db, 2, "b", RandomContent(2, 18000));
     },
     [](TTestDatabase& db) {
       // The ~390 new pages and the ~90 changed pages that existed before are written ahead
       // of the commit (the changed ones after the journal holds their committed bytes).
       db.Pm->SetCacheCapacity(kSmallCache);
       RewriteTable(db, "a", RandomContent(3, 42000));
       EXPECT_LT(db.Pm->DirtyPageCount(kSchemaSessionID), 3 * kSmallCache)
           << "pages were not spilled";
     },
     true, 1, true, false},
    {"shrinking back past EAM 705, PFS 704 and EAM 352",
     [](TTestDatabase& db) {
       // The table list first, so that the chain of "b" ends the file.
       AddTable(db, 1, "a", RandomContent(1, 18000));
       AddTable(db, 2, "b", "");
       db.Pm->ApplyChanges(kSchemaSessionID);
       RewriteTable(db, "b", RandomContent(2, 44000));
     },
     [](TTestDatabase& db) { DropTable(db, "b"); }, true, 1, true, false},
    {"changing ten times the cache in existing pages",
     [](TTestDatabase& db) { AddTable(db, 1, "a", RandomContent(1, 16000)); },
     [](TTestDatabase& db) {
       db.Pm->SetCacheCapacity(kSmallCache);
       RewriteTable(db, "a", RandomContent(4, 16000));
       EXPECT_LT(db.Pm->DirtyPageCount(kSchemaSessionID), 3 * kSmallCache)
           << "changed pages were not spilled";
     },
     false, 1, true, true},
};

class EngineCommitBoundary : public ::testing::TestWithParam<int> {
 protected:
  const TScenario& Scenario() const { return kScenarios[GetParam()]; }

  void SetUp() override {
    {
      TFaultFileSystem fs;
      TTestDatabase db(&fs, kName);
      db.Create({}, 1, kPageSize, kExtent);
      Scenario().Setup(db);
      db.Pm->ApplyChanges(kSchemaSessionID);
      db.Close();
      Pristine = fs.Contents(kName);
    }
    // The reference run, which also records the longest the file ever gets.
    TFaultFileSystem fs;
    fs.SetContents(kName, Pristine);
    TTestDatabase db(&fs, kName);
    db.Open();
    Before = ReadState(db, fs);
    fs.SetCallHook([&](TFaultKind, uint64_t) {
      MaxLength = std::max<uint64_t>(MaxLength, fs.Contents(kName).size());
    });
    MaxLength = Before.Length;
    Scenario().Operation(db);
    db.Pm->ApplyChanges(kSchemaSessionID);
    db.Close();
    fs.SetCallHook(nullptr);
    db.Open();
    After = ReadState(db, fs);
    ASSERT_NE(Before.Content, After.Content);
    ASSERT_EQ(After.Length, 380u + static_cast<uint64_t>(After.TotalPageCount) * kPageSize);
    if (Scenario().Resizes) {
      ASSERT_NE(Before.TotalPageCount, After.TotalPageCount) << db.Pm->GetDBHeader().LastUsedPageNo;
    }
  }

  // Opens the file in `fs` and checks it holds the state before or after the operation (only
  // before when `beforeOnly`). Returns whether it held the state before.
  bool ExpectBeforeOrAfter(TFaultFileSystem& fs, bool beforeOnly) {
    TTestDatabase db(&fs, kName);
    try {
      EXPECT_FALSE(db.Open()) << "the file needs repair";
      const TVDBCheckReport report = CheckDatabaseStructure(*db.Pm);
      const TFileState state = ReadState(db, fs);
      for (const std::string& fault : report.Faults) {
        // Pages the interrupted commit allocated may stay marked in use, holding whatever the
        // crash left of them; the check may find their bytes wrong, and nothing refers to them.
        int pageNo = -1;
        if (std::sscanf(fault.c_str(), "Page %d:", &pageNo) == 1 && state.IsUsed(pageNo) &&
            !Before.IsUsed(pageNo)) {
          continue;
        }
        ADD_FAILURE() << fault;
      }
      EXPECT_GE(state.Length, 380u + static_cast<uint64_t>(state.TotalPageCount) * kPageSize);
      EXPECT_LE(state.Length, MaxLength);
      if (state.Content == After.Content && !beforeOnly) {
        EXPECT_TRUE(SameMap(state, After, nullptr)) << "the map is not the map after";
        return false;
      }
      EXPECT_EQ(state.Content, Before.Content) << "neither the state before nor after";
      EXPECT_TRUE(SameMap(state, Before, &After)) << "the map is not the map before";
    } catch (const EVDBException& e) {
      ADD_FAILURE() << e.what();
    }
    return true;
  }

  std::vector<uint8_t> Pristine;
  TFileState Before;
  TFileState After;
  uint64_t MaxLength = 0;
};

// Runs `check` on copies of `crashed` after a crash in each of the three modes, or in the one
// whose turn it is when not `allModes`.
void ForEachCrashMode(const TFaultFileSystem& crashed, uint64_t seed, bool allModes,
                      const std::function<void(TFaultFileSystem&, TCrashMode)>& check) {
  for (const TCrashMode mode : kModes) {
    if (!allModes && mode != kModes[seed % 3]) continue;
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode));
    TFaultFileSystem fs;
    fs.CopyFilesFrom(crashed);
    fs.SimulateCrash(mode, static_cast<uint32_t>(seed * 7 + static_cast<int>(mode)));
    check(fs, mode);
    if (testing::Test::HasFailure()) return;
  }
}

// A crash at every write and every sync of the operation, its commit and closing the file (at a
// sample of the writes where the scenario says so), in each of the three crash modes. Where a
// crash left an interrupted commit behind (after every sync crash, and in the small scenario a
// sample of the write crashes, in the mode whose turn it is), the recovery that the next open runs is itself
// crashed at every write and sync, the modes taking turns, and must still end in the state before.
TEST_P(EngineCommitBoundary, CrashAtEveryWriteAndSync) {
  int crashes = 0;
  int recoveryCrashes = 0;
  const std::string journal = TVDBCommitJournal::JournalName(kName);
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    const uint64_t stride = kind == TFaultKind::Write ? Scenario().WriteStride : 1;
    for (uint64_t n = 1;; n += stride) {
      SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n);
      TFaultFileSystem fs;
      fs.SetContents(kName, Pristine);
      {
        TTestDatabase db(&fs, kName);
        db.Open();
        fs.ResetCounts();
        fs.CrashAt(kind, n);
        try {
          Scenario().Operation(db);
          db.Pm->ApplyChanges(kSchemaSessionID);
        } catch (const EVDBException&) {
        }
      }
      if (!fs.Crashed()) break;
      ForEachCrashMode(fs, n, Scenario().AllModes, [&](TFaultFileSystem& crashed, TCrashMode mode) {
        ++crashes;
        const std::vector<uint8_t> database = crashed.Contents(kName);
        const std::vector<uint8_t> journalBytes = crashed.Contents(journal);
        const bool before = ExpectBeforeOrAfter(crashed, false);
        // The recovery of a hot journal (sync crashes and writes ahead leave them), crashed -
        // after every sync crash and a sample of the write crashes.
        const bool sampled =
            mode == kModes[n % 3] &&
            (kind == TFaultKind::Sync || (Scenario().RecoverAfterWrites && (n / stride) % 10 == 0));
        if (HasFailure() || !before || journalBytes.empty() || !sampled) return;
        for (const TFaultKind recoveryKind : {TFaultKind::Write, TFaultKind::Sync}) {
          for (uint64_t m = 1;; ++m) {
            SCOPED_TRACE(testing::Message()
                         << "recovery crash at "
                         << (recoveryKind == TFaultKind::Write ? "write " : "sync ") << m);
            TFaultFileSystem again;
            again.SetContents(kName, database);
            again.SetContents(journal, journalBytes);
            again.CrashAt(recoveryKind, m);
            try {
              TTestDatabase db(&again, kName);
              db.Open();
            } catch (const EVDBException&) {
            }
            if (!again.Crashed()) break;
            ForEachCrashMode(again, m, false, [&](TFaultFileSystem& recovered, TCrashMode) {
              ++recoveryCrashes;
              ExpectBeforeOrAfter(recovered, true);
            });
            if (HasFailure()) return;
          }
        }
      });
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(crashes, 100);
  EXPECT_GT(recoveryCrashes, 10) << "no recovery was crashed";
}

// Power fails right after the commit returned (or the file was closed): whatever was not
// synced is dropped, torn or garbled. A flushed commit is never undone; a commit without the
// flush flag may be undone as a whole.
TEST_P(EngineCommitBoundary, PowerLossAfterTheCommitReturned) {
  const struct {
    TCommitKind kind;
    bool close;
    bool mayBeUndone;
  } cases[] = {
      {TCommitKind::ApplyChanges, false, false},
      {TCommitKind::CommitFlushed, false, false},
      {TCommitKind::CommitUnflushed, false, true},
      {TCommitKind::CommitUnflushed, true, false},
  };
  for (const auto& c : cases) {
    for (const TCrashMode mode : kModes) {
      SCOPED_TRACE(testing::Message() << "commit kind " << static_cast<int>(c.kind) << ", close "
                                      << c.close << ", mode " << static_cast<int>(mode));
      TFaultFileSystem fs;
      fs.SetContents(kName, Pristine);
      TTestDatabase db(&fs, kName);
      db.Open();
      if (c.kind != TCommitKind::ApplyChanges) db.Pm->StartTransaction(kSchemaSessionID);
      Scenario().Operation(db);
      CommitAs(db, c.kind);
      if (c.close) db.Close();
      fs.SimulateCrash(mode, 99);
      const bool before = ExpectBeforeOrAfter(fs, false);
      EXPECT_TRUE(!before || c.mayBeUndone) << "a returned commit was undone";
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EngineCommitBoundary, ::testing::Range(0, 3));

}  // namespace
}  // namespace vdb
