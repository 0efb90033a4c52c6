// Four helper processes edit one file for a while (QP_SOAK_SECONDS, 60 by default), and every
// ten seconds one of them is SIGKILLed - mid-commit as likely as not - and started again. Each
// helper reports a change only after its commit returned. At the end every reported change
// must be in the file (an own record may hold a later change of the same helper, one that
// committed but was killed before its report), the shared counter must lie between the
// increments reported and those plus the kills, and the file must pass the structure and
// table checks. scripts/soak-multiuser runs it for longer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine/chain/database_check.h"
#include "engine/table/table_check.h"
#include "lock/multiuser_fixture.h"
#include "support/test_database.h"

namespace vdb::test {
namespace {

constexpr int kHelpers = 4;
constexpr int kKillEverySeconds = 10;

int SoakSeconds() {
  const char* text = std::getenv("QP_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 60;
}

// What the reports of one helper (all its lives) say it committed.
struct TReported {
  int Increments = 0;
  long long LastOwn = 0;  // 0: none reported
  std::set<long long> Inserted;
};

TReported ReadReport(const std::string& path) {
  TReported reported;
  std::ifstream in(path);
  std::string kind;
  while (in >> kind) {
    if (kind == "inc") {
      ++reported.Increments;
      continue;
    }
    long long seq = 0;
    in >> seq;
    if (kind == "own") reported.LastOwn = std::max(reported.LastOwn, seq);
    if (kind == "ins") reported.Inserted.insert(seq);
  }
  return reported;
}

// "hH S" -> S for helper H; -1 when the name is another's or malformed.
long long SeqOf(const std::string& name, int helper) {
  const std::string prefix = "h" + std::to_string(helper) + " ";
  if (name.rfind(prefix, 0) != 0) return -1;
  return std::atoll(name.c_str() + prefix.size());
}

class MultiUserSoak : public MultiUserTest {};

TEST_F(MultiUserSoak, KilledWritersLoseNoReportedChange) {
  const int seconds = SoakSeconds();
  const std::string file = MakeFile(kHelpers + 1);
  AddCounter(file);
  {
    auto maker = Connect(file, "maker");
    auto t = maker->Table("t");
    t->Open();
    for (int i = 0; i < kHelpers; ++i) {
      t->Insert();
      t->FieldByName("Id").SetAsInteger(i);
      t->FieldByName("Name").SetAsString("h" + std::to_string(i) + " 0");
      t->Post();
    }
  }

  using TClock = std::chrono::steady_clock;
  const TClock::time_point end = TClock::now() + std::chrono::seconds(seconds);
  std::vector<std::unique_ptr<THelperProcess>> helpers(kHelpers);
  std::vector<int> generations(kHelpers, 0);
  const auto report = [&](int i) { return File("report" + std::to_string(i) + ".txt"); };
  const auto launch = [&](int i) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - TClock::now());
    helpers[i] = Helper();
    const std::string opened = helpers[i]->Send("open " + file + " multi");
    ASSERT_EQ(opened.rfind("ok ", 0), 0u) << "helper " << i << ": " << opened;
    helpers[i]->Post("soak " + std::to_string(i) + " " + std::to_string(++generations[i]) + " " +
                     report(i) + " " + std::to_string(std::max<long long>(1, left.count())));
  };
  for (int i = 0; i < kHelpers; ++i) launch(i);
  ASSERT_FALSE(HasFailure());

  int kills = 0;
  for (TClock::time_point next = TClock::now() + std::chrono::seconds(kKillEverySeconds);
       next + std::chrono::seconds(2) < end; next += std::chrono::seconds(kKillEverySeconds)) {
    std::this_thread::sleep_until(next);
    const int victim = kills % kHelpers;
    helpers[victim]->Kill();
    ++kills;
    launch(victim);
    ASSERT_FALSE(HasFailure());
  }
  for (int i = 0; i < kHelpers; ++i) {
    const std::string answer = helpers[i]->ReadLine();
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << "helper " << i << ": " << answer;
  }
  helpers.clear();
  ASSERT_GT(kills, 0);

  std::vector<TReported> reported;
  int increments = 0;
  for (int i = 0; i < kHelpers; ++i) {
    reported.push_back(ReadReport(report(i)));
    increments += reported.back().Increments;
  }
  {
    auto reader = Connect(file, "reader");
    auto u = reader->Table("u");
    u->Open();
    u->First();
    const int counter = u->FieldByName("Id").AsInteger();
    EXPECT_GE(counter, increments);
    EXPECT_LE(counter, increments + kills);

    auto t = reader->Table("t");
    t->Open();
    std::map<int, long long> own;
    std::vector<std::set<long long>> inserted(kHelpers);
    for (t->First(); !t->Eof(); t->Next()) {
      const int id = t->FieldByName("Id").AsInteger();
      const std::string name = t->FieldByName("Name").AsString();
      if (id >= 0 && id < kHelpers) {
        own[id] = SeqOf(name, id);
      } else if (id >= 1000 && id < 1000 + kHelpers) {
        inserted[id - 1000].insert(SeqOf(name, id - 1000));
      } else {
        ADD_FAILURE() << "a record nobody wrote: " << id << " " << name;
      }
    }
    for (int i = 0; i < kHelpers; ++i) {
      SCOPED_TRACE(testing::Message() << "helper " << i);
      EXPECT_GT(reported[i].Increments + reported[i].Inserted.size(), 0u) << "it never got on";
      ASSERT_EQ(own.count(i), 1u) << "its own record is gone";
      EXPECT_GE(own[i], reported[i].LastOwn) << "its last reported change is lost";
      for (const long long seq : reported[i].Inserted)
        EXPECT_EQ(inserted[i].count(seq), 1u) << "reported insert " << seq << " is lost";
    }
  }

  TTestDatabase db(TVDBFileSystem::Default(), file);
  EXPECT_FALSE(db.Open()) << "the file needs repair";
  TVDBCheckReport check = CheckDatabaseStructure(*db.Pm);
  CheckTables(*db.Pm, check);
  for (const std::string& fault : check.Faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace vdb::test
