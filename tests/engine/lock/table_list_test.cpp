// The table list is saved whole from memory: a process saving a copy it read before another
// process added a table would drop that table. Every change and every lookup reads the list
// afresh under the tables lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/chain/database_check.h"
#include "engine/table/table_check.h"
#include "lock/multiuser_fixture.h"
#include "support/test_database.h"

namespace vdb::test {
namespace {

TEST_F(MultiUserTest, TwoProcessesCreatingTablesKeepBoth) {
  constexpr int kTables = 12;
  const std::string file = MakeFile(3);
  std::vector<std::unique_ptr<THelperProcess>> helpers;
  for (int i = 0; i < 2; ++i) {
    helpers.push_back(Helper());
    ASSERT_EQ(helpers.back()->Send("open " + file + " multi").rfind("ok ", 0), 0u);
    // Each has read the list before the other changes it.
    ASSERT_EQ(helpers.back()->Send("lock t 1 1"), "ok 1");
    ASSERT_EQ(helpers.back()->Send("unlock t 1"), "ok ");
  }
  helpers[0]->Post("tables a " + std::to_string(kTables));
  helpers[1]->Post("tables b " + std::to_string(kTables));
  for (auto& helper : helpers) EXPECT_EQ(helper->ReadLine(), "ok " + std::to_string(kTables));
  helpers.clear();

  auto reader = Connect(file, "reader");
  std::vector<std::string> names;
  reader->Db().GetTablesList(names);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kTables; ++i) {
      const std::string name = prefix + std::to_string(i);
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is lost";
    }
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(2 + 2 * kTables));
  // A table created by another process after this one read the list opens at once.
  auto helper = Helper();
  ASSERT_EQ(helper->Send("open " + file + " multi").rfind("ok ", 0), 0u);
  ASSERT_EQ(helper->Send("tables late 1"), "ok 1");
  EXPECT_TRUE(reader->Db().TableExists("late0"));
  auto late = reader->Table("late0");
  EXPECT_NO_THROW(late->Open());
  late.reset();
  helper.reset();
  reader.reset();

  TTestDatabase db(TVDBFileSystem::Default(), file);
  EXPECT_FALSE(db.Open());
  TVDBCheckReport check = CheckDatabaseStructure(*db.Pm);
  CheckTables(*db.Pm, check);
  for (const std::string& fault : check.Faults) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace vdb::test
