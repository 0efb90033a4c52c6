// The copy statement end to end on the in-memory file system: exactly the matching rows with
// every value, the source's definitions without its indexes, paths and passwords with quotes,
// a wrong password, and the errors found before anything is created.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "interface/copy_fixture.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

std::string CopySql(const std::string& where, const std::string& password = kCopyPassword) {
  return "SELECT * INTO Copied FROM " + QuotedCopyText(kCopySourceName) + ".Sections PASSWORD " +
         QuotedCopyText(password) + where;
}

TEST(TableCopy, WholeTableAndBothFiltersGiveExactlyTheMatchingRows) {
  struct TCase {
    const char* Name;
    std::string Where;
    std::function<bool(int64_t, bool, int64_t)> Keep;
    int64_t BatchRows;
  };
  const std::vector<TCase> cases = {
      {"whole", "", [](int64_t, bool, int64_t) { return true; }, 1000},
      {"whole in batches of 7", "", [](int64_t, bool, int64_t) { return true; }, 7},
      {"range", " WHERE Idx>=-20 AND Idx<=40",
       [](int64_t idx, bool, int64_t) { return idx >= -20 && idx <= 40; }, 16},
      {"range on one row", " WHERE Idx>=199 AND Idx<=199",
       [](int64_t idx, bool, int64_t) { return idx == 199; }, 1000},
      {"empty range", " WHERE Idx>=5 AND Idx<=4", [](int64_t, bool, int64_t) { return false; },
       1000},
      {"list (NULL never matches)", " WHERE Owner IN (3, -1, 3, 6, 100)",
       [](int64_t, bool null, int64_t o) { return !null && (o == 3 || o == -1 || o == 6); }, 10},
  };
  TFaultFileSystem fs;
  CreateCopySource(fs);
  const std::vector<uint8_t> sourceBytes = fs.Contents(kCopySourceName);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> expected = ExpectedCopyRows(fs, c.Keep);
    TCopyTarget target(fs);
    target.Create();
    TVDBQuery query = target.Query();
    query.SetBatchLimits(c.BatchRows, 1u << 20);
    query.SetSQL(CopySql(c.Where));
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), static_cast<int64_t>(expected.size()));
    // Read back from the file as it was committed.
    target.Open();
    std::vector<std::string> rows = CopyRowsOf(*target.Data, "Copied");
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(fs.Contents(kCopySourceName), sourceBytes);
  }
}

TEST(TableCopy, TargetTakesTheSourceDefinitionsWithoutIndexes) {
  TFaultFileSystem fs;
  CreateCopySource(fs, 20);
  TCopyTarget target(fs);
  target.Create();
  TVDBQuery query = target.Query();
  // The statement as values: the path and password never pass through text.
  TVDBCopyStatement statement;
  statement.TargetTable = "Copied";
  statement.SourceFileName = kCopySourceName;
  statement.SourcePassword = kCopyPassword;
  statement.SourceTable = "sections";
  query.ExecCopy(statement);
  EXPECT_EQ(query.RowsAffected(), 20);

  target.Open();
  TVDBTableCursor c;
  c.TableName = "Copied";
  TVDBDiskTableData& t = target.Data->OpenTable(c);
  const TVDBFieldDefs expected = CopySourceFields();
  const TVDBFieldDefs& fields = t.Fields().Fields();
  ASSERT_EQ(fields.Count(), expected.Count());
  for (int i = 0; i < fields.Count(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(fields[i].Name, expected[i].Name);
    EXPECT_EQ(fields[i].AdvancedFieldType, expected[i].AdvancedFieldType);
    EXPECT_EQ(fields[i].FieldSize, expected[i].FieldSize);
    EXPECT_EQ(fields[i].BLOBCompressionAlgorithm, expected[i].BLOBCompressionAlgorithm);
    EXPECT_EQ(fields[i].BLOBCompressionMode, expected[i].BLOBCompressionMode);
    EXPECT_EQ(fields[i].BLOBBlockSize, expected[i].BLOBBlockSize);
    EXPECT_EQ(TVDBVariant::Compare(fields[i].DefaultValue, expected[i].DefaultValue), 0);
  }
  EXPECT_EQ(t.Indexes().Count(), 0);
  // Auto-increment values were copied as they were and the counter continues after them.
  t.InitRecordForInsert(c);
  t.InsertRecord(c);
  EXPECT_EQ(t.Fields().GetFieldValue(c.RecordBuffer.data(), 0).AsInt64(), 21);
  target.Data->CloseTable(c);
}

TEST(TableCopy, WrongPasswordFailsWith30445AndCreatesNothing) {
  TFaultFileSystem fs;
  CreateCopySource(fs, 5);
  TCopyTarget target(fs);
  target.Create();
  for (const std::string& password : {std::string("pa'ss'word"), std::string()}) {
    TVDBQuery query = target.Query();
    query.SetSQL(CopySql("", password));
    try {
      query.ExecSQL();
      ADD_FAILURE() << "copied with a wrong password";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kIncorrectPassword);
      EXPECT_EQ(std::string(e.what()).find("pa'ss"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(target.Data->TableNames().empty());
  }
}

// Errors found after the statement parsed, before the target table exists: nothing is created
// and no message carries the password.
TEST(TableCopy, ErrorsBeforeCreationLeaveTheTargetAsItWas) {
  struct TCase {
    const char* Name;
    std::string Sql;
    std::function<void(TCopyTarget&)> Prepare;
    int NativeError;
  };
  const auto none = [](TCopyTarget&) {};
  const std::vector<TCase> cases = {
      {"target exists", CopySql(""),
       [](TCopyTarget& t) {
         TVDBTableCursor c;
         c.TableName = "COPIED";
         t.Data->CreateTable(c, CopySourceFields());
       },
       errors::kCopyTargetExists},
      {"source table missing",
       "SELECT * INTO Copied FROM " + QuotedCopyText(kCopySourceName) + ".Notes PASSWORD " +
           QuotedCopyText(kCopyPassword),
       none, errors::kErrTableNotExists},
      {"source file missing", "SELECT * INTO Copied FROM '/db/none.vik'.Sections PASSWORD 'x'",
       none, errors::kCannotOpenFile},
      {"filter field missing", CopySql(" WHERE Parent IN (1)"), none, errors::kFieldNotFound},
      {"filter field not integer", CopySql(" WHERE Changed>=1 AND Changed<=2"), none,
       errors::kCopyFilterNotInteger},
      {"inside a transaction", CopySql(""), [](TCopyTarget& t) { t.Data->StartTransaction(1); },
       errors::kCopyInTransaction},
  };
  TFaultFileSystem fs;
  CreateCopySource(fs, 5);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCopyTarget target(fs);
    target.Create();
    c.Prepare(target);
    const std::vector<std::string> tables = target.Data->TableNames();
    TVDBQuery query = target.Query();
    query.SetSQL(c.Sql);
    try {
      query.ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), c.NativeError) << e.what();
      EXPECT_EQ(std::string(e.what()).find("pa'ss"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.Data->TableNames(), tables);
  }
}

// A write that fails part way through the copy (the file layer retries some; the others reach
// the caller): when the error arrives, the half-filled target table is gone again - unless the
// failure left the file refusing every change until it is reopened, which the caller sees.
TEST(TableCopy, FailurePartWayDeletesTheTargetTable) {
  TFaultFileSystem pristine;
  CreateCopySource(pristine);
  const std::vector<uint8_t> source = pristine.Contents(kCopySourceName);
  int failures = 0;
  for (uint64_t n = 1;; n += 3) {
    SCOPED_TRACE(testing::Message() << "write " << n);
    TFaultFileSystem fs;
    fs.SetContents(kCopySourceName, source);
    TCopyTarget target(fs);
    target.Create();
    TVDBQuery query = target.Query();
    query.SetBatchLimits(50, 1u << 20);
    query.SetSQL(CopySql(""));
    fs.ResetCounts();
    fs.FailAt(TFaultKind::Write, n);
    try {
      query.ExecSQL();
    } catch (const EVDBException&) {
      EXPECT_EQ(fs.FaultsRaised(), 1u);
      fs.FailAt(TFaultKind::Write, 0);
      TVDBTableCursor probe;
      probe.TableName = "Probe";
      const bool refusing = ErrorOf([&] {
                              target.Data->CreateTable(probe, CopySourceFields());
                            }).find(" refuses ") != std::string::npos;
      target.Open();
      if (!refusing) {
        ++failures;
        EXPECT_EQ(target.Data->TableNames(), std::vector<std::string>{"Probe"});
      }
      continue;
    }
    if (fs.FaultsRaised() == 0) break;  // past the copy's last write
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
}  // namespace vdb::test
