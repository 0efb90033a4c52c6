// Crash safety of the in-place rebuilds: the process "dies" at every write and every sync of a
// compaction, and of a settings change that changes page size, cipher and password, in each of
// the three crash modes. Afterwards the notebook's name holds the complete old file or the
// complete new one - never neither, never a mix: it opens without repair, with the old
// settings under the old password or the new settings under the new one, and holds every
// record and BLOB value it held before.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/native_errors.h"
#include "maintenance/maintenance_fixture.h"
#include "support/crash_points.h"

namespace vdb::test {
namespace {

const char kBook[] = "/notes/book.vik";

struct TSettings {
  std::string Password;
  TVDBCryptoAlgorithm Cipher;
  int32_t PageSize;
};

class RebuildCrashTest : public TMaintenanceTest {
 protected:
  void SetUp() override {
    auto db = BookComponent(&Base, kBook, Old.Password, Old.Cipher);
    MakeBook(*db, 14, 900);
    Before = DumpClosed(*db);
  }

  // Runs `operation` at every crash point and checks what each crash left.
  void CrashEverywhere(const std::function<void(TVDBDatabase&)>& operation, const TSettings& next) {
    const int crashes = ForEachCrashPoint([&](TFaultKind kind, uint64_t n, TCrashMode mode) {
      TFaultFileSystem fs;
      fs.CopyFilesFrom(Base);
      fs.ResetCounts();
      fs.CrashAt(kind, n);
      bool failed = false;
      {
        auto db = BookComponent(&fs, kBook, Old.Password, Old.Cipher);
        try {
          operation(*db);
        } catch (const std::exception&) {
          failed = true;
        }
      }
      if (fs.FaultsRaised() == 0) {
        fs.CrashAt(kind, 0);
        EXPECT_FALSE(failed);
        ExpectWhole(fs, next);
        return TCrashAttempt::Completed;
      }
      fs.SimulateCrash(mode, CrashSeed(n, mode));
      fs.CrashAt(kind, 0);
      ExpectWhole(fs, Old, &next);
      return TCrashAttempt::Crashed;
    });
    EXPECT_GT(crashes, 20);
  }

  // The file opens without repair under `settings` (or under `other` when their password is
  // the one that opens it), with that page size and every value as before.
  void ExpectWhole(TFaultFileSystem& fs, const TSettings& settings,
                   const TSettings* other = nullptr) {
    const TSettings* used = &settings;
    if (other && other->Password != settings.Password) {
      auto probe = BookComponent(&fs, kBook, settings.Password);
      if (NativeErrorOf([&] { probe->Open(); }) == errors::kIncorrectPassword) used = other;
      probe->Close();
    }
    auto db = BookComponent(&fs, kBook, used->Password);
    db->SetSilentMode(false);
    bool asked = false;
    db->OnNeedRepair = [&asked](TVDBDatabase&, bool&) { asked = true; };
    ASSERT_EQ(NativeErrorOf([&] { db->Open(); }), 0) << MessageOf([&] { db->Open(); });
    EXPECT_FALSE(asked);
    if (!other) {
      EXPECT_EQ(db->PageSize(), used->PageSize);
    }
    // Without a password change the page size tells the old file from the new one.
    if (other) {
      EXPECT_TRUE(db->PageSize() == Old.PageSize || db->PageSize() == other->PageSize);
    }
    if (other && other->Password != settings.Password) {
      EXPECT_EQ(db->PageSize(), used->PageSize);
    }
    if (!used->Password.empty()) {
      EXPECT_EQ(db->CryptoAlgorithm(), used->Cipher);
    }
    EXPECT_EQ(Dump(*db), Before);
    db->Close();
  }

  const TSettings Old{"first", craRijndael_128, 4096};
  TFaultFileSystem Base;
  std::string Before;
};

TEST_F(RebuildCrashTest, CompactInPlace) {
  CrashEverywhere([](TVDBDatabase& db) { db.CompactDatabase(); }, Old);
}

TEST_F(RebuildCrashTest, PageSizeCipherAndPasswordChange) {
  const TSettings next{"second", craTwofish_128, 8192};
  CrashEverywhere(
      [&](TVDBDatabase& db) {
        std::string log;
        db.ChangeDatabaseSettings(log, false, 50, 8, next.PageSize, next.Cipher, next.Password);
      },
      next);
}

}  // namespace
}  // namespace vdb::test
