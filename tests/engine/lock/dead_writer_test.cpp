// A writer that dies in the middle of a multi-page commit while another process keeps the
// file open. Both are connections over the fault file system, each through a process view of
// its own; the writer is killed at every write and every sync of its commit in turn. Its
// locks vanish, its writes stay. The survivor's next read - or its next commit - must roll
// the dead writer's journal back first: it sees the state before the commit, and the file
// ends as that state plus the survivor's own change, passing the structure and table checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/file/commit_journal.h"
#include "engine/table/table_check.h"
#include "lock/multiuser_fixture.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace vdb::test {
namespace {

const char kFile[] = "/db/shared.vik";
constexpr int kRows = 300;
constexpr int kChangedEvery = 7;  // rows the dying writer changes: spread over every page

// What a survivor does after the writer died: read first, or commit a transaction it had
// started before.
enum class TSurvivorMove { ReadFirst, CommitFirst };

struct TDeathCase {
  const char* Name;
  TSurvivorMove Move;
};

// The names of table "t" in row order.
std::vector<std::string> NamesOf(TConnection& connection) {
  auto table = connection.Table("t");
  table->Open();
  std::vector<std::string> names;
  for (table->First(); !table->Eof(); table->Next()) {
    names.push_back(table->FieldByName("Name").AsString());
  }
  return names;
}

std::string CounterName(TConnection& connection) {
  auto table = connection.Table("u");
  table->Open();
  table->First();
  return table->FieldByName("Name").AsString();
}

void SetCounterName(TVDBTable& u, const std::string& name) {
  u.First();
  u.Edit();
  u.FieldByName("Name").SetAsString(name);
  u.Post();
}

// Objects of a process that died: nothing of it runs again, so nothing of it is ever
// destroyed (its destructors would still try to close the file). Kept reachable.
std::vector<std::shared_ptr<void>>& Graveyard() {
  static auto* graveyard = new std::vector<std::shared_ptr<void>>();
  return *graveyard;
}

class DeadWriterTest : public ::testing::TestWithParam<TDeathCase> {
 protected:
  void SetUp() override { SetLockDelayPercent(kTestDelayPercent); }
  void TearDown() override { SetLockDelayPercent(100); }

 public:
  // The starting file: five slots, "t" with kRows rows over several pages, "u" with one.
  static std::vector<uint8_t> PristineFile() {
    TFaultFileSystem fs;
    MakeTestFile(kFile, 5, &fs, [](TVDBTable& t) {
      const int rows = t.TableName() == "t" ? kRows : 1;
      for (int i = 0; i < rows; ++i) {
        t.Insert();
        t.FieldByName("Id").SetAsInteger(i);
        t.FieldByName("Name").SetAsString("row " + std::to_string(i) + " as it was");
        t.Post();
      }
    });
    return fs.Contents(kFile);
  }
};

TEST_P(DeadWriterTest, SurvivorRollsTheDeadWritersCommitBackFirst) {
  const TDeathCase& death = GetParam();
  const std::vector<uint8_t> pristine = PristineFile();
  std::vector<std::string> before;
  {
    TFaultFileSystem fs;
    fs.SetContents(kFile, pristine);
    TConnection reader(kFile, "pristine", true, &fs);
    reader.Open();
    before = NamesOf(reader);
    ASSERT_EQ(before.size(), static_cast<size_t>(kRows));
  }

  int deaths = 0;
  int restored = 0;  // hot journals the survivors rolled back
  // Session names stay taken by the dead writers' sessions: each attempt has its own.
  static int attempt = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n);
      ++attempt;
      // The file system outlives the dead writer's objects that point into it.
      auto fs = std::make_shared<TFaultFileSystem>();
      fs->SetContents(kFile, pristine);
      const std::string suffix = std::to_string(attempt);
      auto survivor =
          std::make_unique<TConnection>(kFile, "survivor" + suffix, true, fs->OpenProcess());
      survivor->Open();
      auto u = survivor->Table("u");
      u->Open();
      ASSERT_EQ(NamesOf(*survivor), before);  // the survivor's cache holds the pages
      if (death.Move == TSurvivorMove::CommitFirst) {
        survivor->Db().StartTransaction();
        SetCounterName(*u, "survivor");
      }

      TVDBFileSystem* writerProcess = fs->OpenProcess();
      auto writer = std::make_shared<TConnection>(kFile, "writer" + suffix, true, writerProcess);
      writer->Open();
      // Its last calls after the death fail at once instead of waiting to reopen the file.
      writer->Db().OpenFile().PageManager().File().SetReopenDelayMs(0);
      auto t = writer->Table("t");
      t->Open();
      writer->Db().StartTransaction();
      int row = 0;
      for (t->First(); !t->Eof(); t->Next(), ++row) {
        if (row % kChangedEvery != 0) continue;
        t->Edit();
        t->FieldByName("Name").SetAsString("changed by the writer that dies");
        t->Post();
      }
      fs->KillProcessAt(writerProcess, kind, n);
      try {
        writer->Db().Commit();
      } catch (const EVDBException&) {
      }
      const bool died = fs->ProcessDead(writerProcess);
      if (!died) {
        // The commit ran past its last call of this kind: no death to look at.
        break;
      }
      ++deaths;
      Graveyard().push_back(fs);
      Graveyard().push_back(std::shared_ptr<void>(t.release(), [](void*) {}));
      Graveyard().push_back(writer);

      try {
        if (death.Move == TSurvivorMove::ReadFirst) {
          EXPECT_EQ(NamesOf(*survivor), before) << "the survivor read a half-written commit";
          SetCounterName(*u, "survivor");
        } else {
          survivor->Db().Commit();
          EXPECT_EQ(NamesOf(*survivor), before);
        }
      } catch (const EVDBException& e) {
        ADD_FAILURE() << e.what();
      }
      restored += survivor->Db().OpenFile().PageManager().HotJournalsRestored();
      u.reset();
      survivor.reset();

      // What the file holds now, opened afresh by a third process.
      {
        TConnection checker(kFile, "checker" + suffix, true, fs->OpenProcess());
        checker.Open();
        EXPECT_EQ(NamesOf(checker), before);
        EXPECT_EQ(CounterName(checker), "survivor");
      }
      TTestDatabase db(fs.get(), kFile);
      try {
        EXPECT_FALSE(db.Open()) << "the file needs repair";
        TVDBCheckReport report = CheckDatabaseStructure(*db.Pm);
        CheckTables(*db.Pm, report);
        for (const std::string& fault : report.Faults) ADD_FAILURE() << fault;
      } catch (const EVDBException& e) {
        ADD_FAILURE() << e.what();
      }
      if (HasFailure()) return;
    }
  }
  // Deaths in the journal, in the database writes and at the commit point.
  EXPECT_GT(deaths, 10);
  EXPECT_GT(restored, 0);
}

// A read-only connection beside the dead writer cannot roll its journal back: it reports it
// the next time it takes the header lock, instead of reading half a commit.
TEST(DeadWriter, ReadOnlyConnectionReportsTheJournal) {
  SetLockDelayPercent(kTestDelayPercent);
  const std::vector<uint8_t> pristine = DeadWriterTest::PristineFile();
  bool reported = false;
  for (uint64_t n = 1; n <= 6 && !reported; ++n) {
    auto fs = std::make_shared<TFaultFileSystem>();
    fs->SetContents(kFile, pristine);
    TTestDatabase reader(fs->OpenProcess(), kFile);
    reader.Open({}, true);
    TVDBFileSystem* writerProcess = fs->OpenProcess();
    auto writer =
        std::make_shared<TConnection>(kFile, "ro_writer" + std::to_string(n), true, writerProcess);
    writer->Open();
    writer->Db().OpenFile().PageManager().File().SetReopenDelayMs(0);
    auto t = writer->Table("t");
    t->Open();
    writer->Db().StartTransaction();
    for (t->First(); !t->Eof(); t->Next()) {
      t->Edit();
      t->FieldByName("Name").SetAsString("changed");
      t->Post();
    }
    fs->KillProcessAt(writerProcess, TFaultKind::Sync, n);
    try {
      writer->Db().Commit();
    } catch (const EVDBException&) {
    }
    if (!fs->ProcessDead(writerProcess)) break;
    Graveyard().push_back(fs);
    Graveyard().push_back(std::shared_ptr<void>(t.release(), [](void*) {}));
    Graveyard().push_back(writer);
    if (reader.Pm->InspectJournal() != TVDBJournalStatus::Hot) continue;
    try {
      reader.Pm->GetDBHeader();
      ADD_FAILURE() << "the header was read beside a dead writer's journal";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kErrHotJournalReadOnly) << e.what();
    }
    reported = true;
  }
  EXPECT_TRUE(reported) << "no death left a hot journal";
  SetLockDelayPercent(100);
}

INSTANTIATE_TEST_SUITE_P(Moves, DeadWriterTest,
                         ::testing::Values(TDeathCase{"ReadFirst", TSurvivorMove::ReadFirst},
                                           TDeathCase{"CommitFirst", TSurvivorMove::CommitFirst}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb::test
