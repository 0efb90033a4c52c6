// The copy statement on real files through the POSIX file system, with the query opening the
// source itself (no opener given): into a fresh file, and out of the very file the query writes
// into, which this process then holds open twice (once for writing, once for reading).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "interface/copy_fixture.h"
#include "support/temp_dir.h"

namespace vdb::test {
namespace {

class TableCopyFile : public TempDirTest {
 protected:
  void SetUp() override {
    TFaultFileSystem fs;
    CreateCopySource(fs);
    Source = File("Ann's notes.vik");
    WriteWholeFile(Source, fs.Contents(kCopySourceName));
    InRange =
        ExpectedCopyRows(fs, [](int64_t idx, bool, int64_t) { return idx >= 0 && idx <= 99; });
  }

  // Runs the statement in a query on the open database `data`, opening the source by itself.
  int64_t Copy(TVDBDiskDatabaseData& data, const std::string& table) {
    TVDBQuery query([&](const std::string&) { return TVDBCopyTarget{&data, 1}; });
    query.SetDatabaseName("Target");
    query.SetSQL("SELECT * INTO " + table + " FROM " + QuotedCopyText(Source) +
                 ".Sections PASSWORD " + QuotedCopyText(kCopyPassword) +
                 " WHERE Idx>=0 AND Idx<=99");
    query.ExecSQL();
    return query.RowsAffected();
  }

  std::string Source;
  std::vector<std::string> InRange;
};

TEST_F(TableCopyFile, IntoAFreshFile) {
  const std::vector<uint8_t> before = ReadWholeFile(Source);
  TTestDatabase db(TVDBFileSystem::Default(), File("backup.vik"));
  db.Create();
  {
    TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
    EXPECT_EQ(Copy(data, "Sections"), 100);
  }
  db.Open();
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  EXPECT_EQ(CopyRowsOf(data, "Sections"), InRange);
  EXPECT_EQ(ReadWholeFile(Source), before);
}

TEST_F(TableCopyFile, OutOfTheFileItWritesInto) {
  TTestDatabase db(TVDBFileSystem::Default(), Source);
  db.Open(TVDBPassword{kCopyPassword, craRijndael_128});
  {
    TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
    EXPECT_EQ(Copy(data, "Extract"), 100);
  }
  db.Open(TVDBPassword{kCopyPassword, craRijndael_128});
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  EXPECT_EQ(CopyRowsOf(data, "Extract"), InRange);
  EXPECT_EQ(CopyRowsOf(data, "Sections").size(), static_cast<size_t>(kCopySourceRows));
}

// A query made without a resolver finds its database component by name in its session: the
// statement runs on that component's open file; a name that is not open is refused clearly.
TEST_F(TableCopyFile, QueryOnANamedDatabaseComponent) {
  TVDBDatabase db;
  db.SetDatabaseName("Backup");
  db.SetDatabaseFileName(File("backup.vik"));
  db.CreateDatabase();
  db.Open();
  TVDBQuery query;
  query.SetSQL("SELECT * INTO Sections FROM " + QuotedCopyText(Source) + ".Sections PASSWORD " +
               QuotedCopyText(kCopyPassword) + " WHERE Idx>=0 AND Idx<=99");
  query.SetDatabaseName("Nobody");
  try {
    query.ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), errors::kQueryDatabaseNotOpen) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Nobody'"), std::string::npos) << e.what();
  }
  query.SetDatabaseName("backup");  // component names ignore case
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 100);
  EXPECT_TRUE(db.TableExists("Sections"));
  db.Close();
}

}  // namespace
}  // namespace vdb::test
