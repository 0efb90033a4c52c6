// Four processes change one table at once: each adds to a shared counter record and inserts
// records of its own on shared pages. Nothing may be lost: every increment and every record
// arrives, and the record count agrees.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lock/multiuser_fixture.h"

namespace vdb::test {
namespace {

TEST_F(MultiUserTest, FourProcessesLoseNoUpdate) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 15;
  const std::string file = MakeFile(5);
  AddCounter(file);
  std::vector<std::unique_ptr<THelperProcess>> helpers;
  for (int i = 0; i < kProcesses; ++i) {
    helpers.push_back(Helper());
    ASSERT_EQ(helpers.back()->Send("open " + file + " multi").rfind("ok ", 0), 0u);
  }
  for (int i = 0; i < kProcesses; ++i)
    helpers[i]->Post("work " + std::to_string(kRounds) + " h" + std::to_string(i));
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_EQ(helpers[i]->ReadLine().rfind("ok ", 0), 0u) << "helper " << i;
  helpers.clear();

  auto reader = Connect(file, "reader");
  auto table = reader->Table("u");
  TVDBTable& u = *table;
  u.Open();
  EXPECT_EQ(u.RecordCount(), 1 + kProcesses * kRounds);
  u.First();
  ASSERT_EQ(u.FieldByName("Name").AsString(), "counter");
  EXPECT_EQ(u.FieldByName("Id").AsInteger(), kProcesses * kRounds);
  std::map<std::string, std::set<int>> own;
  int visited = 0;
  for (u.Next(); !u.Eof(); u.Next()) {
    own[u.FieldByName("Name").AsString()].insert(u.FieldByName("Id").AsInteger());
    ++visited;
  }
  EXPECT_EQ(visited, kProcesses * kRounds);
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_EQ(own["h" + std::to_string(i)].size(), static_cast<size_t>(kRounds)) << "helper " << i;
}

}  // namespace
}  // namespace vdb::test
