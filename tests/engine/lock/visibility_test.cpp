// What a multi-user reader sees of other connections' commits through its page cache: a commit
// shows at the reader's next read, pages the commit did not touch are not read again (only
// their state word is looked at), and a cached page is never vouched for by an old lock
// period's stamp - not after its table was emptied and refilled to the same TableState, nor
// after another table took the freed page over. Each connection has its own open-file object
// and cache, as another process would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lock/multiuser_fixture.h"
#include "support/fault_file_system.h"

namespace vdb::test {
namespace {

constexpr int kRows = 300;

void Fill(TVDBTable& t, const std::string& prefix, int rows) {
  for (int i = 0; i < rows; ++i) {
    t.Insert();
    t.FieldByName("Id").SetAsInteger(i);
    t.FieldByName("Name").SetAsString(prefix + std::to_string(i));
    t.Post();
  }
}

std::vector<std::string> Names(TVDBTable& t) {
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
  return names;
}

std::vector<std::string> Expected(const std::string& prefix, int rows) {
  std::vector<std::string> names;
  for (int i = 0; i < rows; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

class VisibilityTest : public MultiUserTest {};

TEST_F(VisibilityTest, ReaderSeesCommitAtNextReadAndRereadsOnlyChangedPages) {
  const std::string file = "/db/visible.vik";
  TFaultFileSystem fs;
  MakeTestFile(file, 5, &fs, [](TVDBTable& t) {
    if (t.TableName() == "t") Fill(t, "r", kRows);
  });
  TConnection reader(file, "reader", true, fs.OpenProcess());
  TConnection writer(file, "writer", true, fs.OpenProcess());
  reader.Open();
  writer.Open();
  auto r = reader.Table("t");
  r->Open();
  const size_t page = static_cast<size_t>(reader.Db().OpenFile().PageManager().PageSize());

  ASSERT_EQ(Names(*r), Expected("r", kRows));  // cached

  fs.WatchReadsOfAtLeast(page);
  ASSERT_EQ(Names(*r), Expected("r", kRows));
  EXPECT_EQ(fs.WatchedReads(), 0u) << "nothing changed, nothing is read again";

  auto w = writer.Table("t");
  w->Open();
  ASSERT_TRUE(w->Locate("Id", {TVDBVariant::Integer(bftSignedInt32, 150)}));
  w->Edit();
  w->FieldByName("Name").SetAsString("changed");
  w->Post();

  fs.WatchReadsOfAtLeast(page);
  ASSERT_TRUE(r->Locate("Id", {TVDBVariant::Integer(bftSignedInt32, 150)}));
  EXPECT_EQ(r->FieldByName("Name").AsString(), "changed");
  std::vector<std::string> expected = Expected("r", kRows);
  expected[150] = "changed";
  EXPECT_EQ(Names(*r), expected);
  // The changed record's page, the counters and at most the pages listing record pages.
  EXPECT_LE(fs.WatchedReads(), 4u);
}

// How the pages the reader cached come to hold other data while it holds no lock.
enum class TReuse { RefillSameTable, OtherTable };

class StaleStampTest : public MultiUserTest, public testing::WithParamInterface<TReuse> {};

TEST_P(StaleStampTest, CachedPagesNeverShowDataFromBefore) {
  const std::string file = MakeFile(5);
  auto maker = Connect(file, "maker");
  {
    auto t = maker->Table("t");
    t->Open();
    Fill(*t, "old", kRows);
  }
  auto reader = Connect(file, "reader");
  auto writer = Connect(file, "writer");
  auto r = reader->Table("t");
  r->Open();
  ASSERT_EQ(Names(*r), Expected("old", kRows));  // cached and stamped
  r->Close();

  auto w = writer->Table("t");
  w->Open();
  w->EmptyTable();
  const bool sameTable = GetParam() == TReuse::RefillSameTable;
  if (sameTable) {
    // The same number of inserts brings TableState back to the count the reader saw.
    Fill(*w, "new", kRows);
  } else {
    auto u = writer->Table("u");
    u->Open();
    Fill(*u, "new", kRows);
  }
  w->Close();

  auto again = reader->Table(sameTable ? "t" : "u");
  again->Open();
  EXPECT_EQ(Names(*again), Expected("new", kRows));
}

INSTANTIATE_TEST_SUITE_P(Reuse, StaleStampTest,
                         testing::Values(TReuse::RefillSameTable, TReuse::OtherTable));

}  // namespace
}  // namespace vdb::test
