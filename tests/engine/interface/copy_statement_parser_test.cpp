// The text form of the copy statement: what is accepted and what it means, and every kind of
// refusal - with its position and what was expected, without a trace of the statement's text in
// the message, and before the query touches any file.
#include "engine/interface/copy_statement_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "interface/copy_fixture.h"

namespace vdb::test {
namespace {

// The braced initializer takes the password before the table, the reverse of this helper's
// parameter order, so the order inside the braces must follow the struct's member order and not
// the parameters.
TVDBCopyStatement Statement(const std::string& target, const std::string& file,
                            const std::string& table, const std::string& password,
                            TVDBCopyFilter filter = {}) {
  return TVDBCopyStatement{target, file, password, table, std::move(filter)};
}

// Both bounds are inclusive when matching: Range("Idx", -2, 3) passes -2 and 3 and refuses -3 and
// 4. Low is not checked against High here, so the accepted case "Idx >= 3 and IDX <= 2" gives
// Range(3, 2) as written.
TVDBCopyFilter Range(const std::string& field, int64_t low, int64_t high) {
  TVDBCopyFilter f;
  f.Kind = TVDBCopyFilterKind::Range;
  f.FieldName = field;
  f.Low = low;
  f.High = high;
  return f;
}

// The values are stored exactly as given, duplicates included. Expectations for parsed statements
// are therefore written already sorted and distinct: "IN (7, -1,7,0 ,-9223372036854775808)" is
// expected to give {INT64_MIN, -1, 0, 7}.
TVDBCopyFilter List(const std::string& field, std::vector<int64_t> values) {
  TVDBCopyFilter f;
  f.Kind = TVDBCopyFilterKind::InList;
  f.FieldName = field;
  f.Values = std::move(values);
  return f;
}

// These cases cover several rules. Keywords match in any case and spacing. A doubled quote inside
// a quoted text stands for one quote, so '''a''''b''' gives 'a''b'. The filter keeps the field
// name as first written, "Idx" even when "idx" or "IDX" follows. WHERE and IN inside quoted texts
// stay plain text.
TEST(CopyStatementParser, AcceptsTheStatementAndItsFilters) {
  struct TCase {
    const char* Sql;
    TVDBCopyStatement Expected;
  };
  const TCase cases[] = {
      {"SELECT * INTO Sections FROM '/home/a/n.vik'.Sections PASSWORD 'pw'",
       Statement("Sections", "/home/a/n.vik", "Sections", "pw")},
      {"  select\t*\ninto t_2 from '/x'.S PASSWORD ''  ", Statement("t_2", "/x", "S", "")},
      {"SELECT * INTO T FROM '/it''s ''q''.vik'.T PASSWORD '''a''''b'''",
       Statement("T", "/it's 'q'.vik", "T", "'a''b'")},
      {"SELECT * INTO T FROM '/f'.T PASSWORD 'p' WHERE Idx>=-5 AND idx<=12",
       Statement("T", "/f", "T", "p", Range("Idx", -5, 12))},
      {"SELECT * INTO T FROM '/f'.T PASSWORD 'p' where Idx >= 3 and IDX <= 2",
       Statement("T", "/f", "T", "p", Range("Idx", 3, 2))},
      {"SELECT * INTO T FROM '/f'.T PASSWORD 'p' WHERE Owner IN (7, -1,7,0 ,-9223372036854775808)",
       Statement("T", "/f", "T", "p", List("Owner", {INT64_MIN, -1, 0, 7}))},
      {"SELECT * INTO T FROM '/f'.T PASSWORD 'p' WHERE Owner in(9223372036854775807)",
       Statement("T", "/f", "T", "p", List("Owner", {INT64_MAX}))},
      {"SELECT * INTO T FROM 'WHERE x IN (1)'.T PASSWORD ' WHERE Idx>=1 AND Idx<=2'",
       Statement("T", "WHERE x IN (1)", "T", " WHERE Idx>=1 AND Idx<=2")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Both the table name and the filter are compared through TVDBCopyStatement's equality, so the
    // filter's kind, bounds and value list must all match.
    EXPECT_EQ(ParseCopyStatement(c.Sql), c.Expected);
  }
}

// The first argument of Matches says whether the value is NULL. The second is the integer, which
// is only looked at when the first is false.
TEST(CopyStatementParser, FilterMatchesIntegersAndNeverNull) {
  const TVDBCopyFilter range = Range("Idx", -2, 3);
  EXPECT_TRUE(range.Matches(false, -2));
  EXPECT_TRUE(range.Matches(false, 3));
  EXPECT_FALSE(range.Matches(false, 4));
  EXPECT_FALSE(range.Matches(false, -3));
  // A NULL is refused by a range even when 0 would fall inside it.
  EXPECT_FALSE(range.Matches(true, 0));
  TVDBCopyFilter list = List("Owner", {5, -1, 5});
  // Normalize is called before matching, so the list's duplicate 5 and its unsorted order are
  // tested in normalized form.
  list.Normalize();
  EXPECT_TRUE(list.Matches(false, -1));
  EXPECT_TRUE(list.Matches(false, 5));
  EXPECT_FALSE(list.Matches(false, 0));
  EXPECT_FALSE(list.Matches(true, 0));
  // A default filter, with no kind set, passes everything, NULL included, unlike a range or a
  // list.
  EXPECT_TRUE(TVDBCopyFilter{}.Matches(true, 0));
}

// Refused statements: each reaches neither the source nor the target, and its message names
// the position and what was expected, and never any text of the statement.
TEST(CopyStatementParser, RefusesEverythingElseBeforeTouchingAFile) {
  // The marker "Zq9" sits in the password and the path. Each message is checked not to contain it,
  // so no statement text can leak into a message.
  const std::string pw = "PASSWORD 'Zq9secret'";
  // The head is exactly 60 characters long, so anything appended starts at position 61. For
  // example, "head;" fails at 61, and " ORDER" fails at 62, its word after the space.
  const std::string head = "SELECT * INTO T FROM '/f/Zq9path.vik'.T " + pw;
  struct TCase {
    std::string Sql;
    size_t Position;
    const char* Expected;
  };
  // Positions count from 1 at the first character of the offending token, as with "SELECT Idx"
  // failing at 8. At the end of the text the position is one past the last character: the
  // 39-character statement without PASSWORD fails at 40. The NUL case builds its string with an
  // explicit length of 30, because a plain C string would stop at the NUL.
  const std::vector<TCase> cases = {
      {"", 1, "expected SELECT, found the end of the statement"},
      {"DELETE FROM T", 1, "expected SELECT, found a word"},
      {"SELECT Idx INTO T", 8, "expected \"*\", found a word"},
      {"SELECT * INTO 2T FROM '/f'.T " + pw, 15, "expected a target table name, found a number"},
      {"SELECT * INTO T FROM /f/Zq9path.T " + pw, 22, "expected a source file name in single"},
      {"SELECT * INTO T FROM Zq9path.T " + pw, 22, "found a word"},
      {"SELECT * INTO T FROM ''.T " + pw, 22, "expected a source file name that is not empty"},
      {std::string("SELECT * INTO T FROM '/a\0b'.T ", 30) + pw, 22, "without NUL characters"},
      {"SELECT * INTO T FROM '/f/Zq9path.vik' " + pw, 39, "expected \".\", found a word"},
      {"SELECT * INTO T FROM '/f/Zq9path.vik'.T PASSWORD Zq9secret", 50,
       "expected a password in single quotes, found a word"},
      {"SELECT * INTO T FROM '/f/Zq9path.vik'.T PASSWORD 'Zq9secret", 50,
       "found a quoted text without its closing quote"},
      {"SELECT * INTO T FROM '/f/Zq9path.vik'.T PASSWORD \"Zq9secret\"", 50,
       "found a character that has no place in the statement"},
      {"SELECT * INTO T FROM '/f/Zq9path.vik'.T", 40, "expected PASSWORD, found the end"},
      {head + ";", 61, "expected WHERE or the end of the statement, found a character"},
      {head + "; DROP TABLE T", 61, "expected WHERE or the end"},
      {head + " ORDER BY Idx", 62, "expected WHERE or the end of the statement, found a word"},
      {head + " WHERE", 67, "expected an integer field name, found the end"},
      {head + " WHERE Idx > 5", 72, "expected \">=\" or IN, found a character"},
      {head + " WHERE Idx = 5", 72, "expected \">=\" or IN"},
      {head + " WHERE Idx>=1 OR Idx<=5", 75, "expected AND, found a word"},
      {head + " WHERE Idx>=1 AND Owner<=5", 79, "expected the same field name as before"},
      {head + " WHERE Idx>=1 AND Idx>=5", 82, "expected \"<=\", found \">=\""},
      {head + " WHERE Idx>=1.5 AND Idx<=2", 74, "expected AND, found \".\""},
      {head + " WHERE Idx>='1' AND Idx<=2", 73, "expected an integer, found a quoted text"},
      {head + " WHERE Idx>=9223372036854775808 AND Idx<=2", 73,
       "expected an integer from -9223372036854775808 to 9223372036854775807, found a number"},
      {head + " WHERE Idx>=- 1 AND Idx<=2", 73, "expected an integer, found a character"},
      {head + " WHERE Owner IN ()", 78, "expected an integer, found \")\""},
      {head + " WHERE Owner IN (1,,2)", 80, "expected an integer, found \",\""},
      {head + " WHERE Owner IN (1, 2", 82, "expected \",\" or \")\", found the end"},
      {head + " WHERE Owner IN 1", 77, "expected \"(\", found a number"},
      {head + " WHERE Owner IN (1) AND Idx IN (2)", 81, "expected the end of the statement"},
      {"SELECT * INTO " + std::string(256, 'T') + " FROM '/f'.T " + pw, 15,
       "expected a target table name"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Each case gets a fresh file system, a three-row source and an empty target, so one case's
    // leftovers cannot hide another's effect.
    TFaultFileSystem fs;
    CreateCopySource(fs, 3);
    TCopyTarget target(fs);
    target.Create();
    // The source bytes are saved here so the check below can prove that a refusal leaves the
    // source file unchanged.
    const std::vector<uint8_t> sourceBytes = fs.Contents(kCopySourceName);
    int opened = 0;
    // The opener only counts its calls and returns no source. If a refused statement got past
    // parsing it would show up in `opened`, even if some later error then threw.
    TVDBQuery query = target.Query([&](const std::string&, const std::string&) {
      ++opened;
      return std::unique_ptr<TVDBCopySource>();
    });
    query.SetSQL(c.Sql);
    try {
      query.ExecSQL();
      ADD_FAILURE() << "accepted";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kInvalidCopyStatement);
      const std::string message = e.what();
      // Each message must carry "at position N: " followed by the expectation, and both parts are
      // matched.
      EXPECT_NE(message.find("at position " + std::to_string(c.Position) + ": "), std::string::npos)
          << message;
      EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
      EXPECT_EQ(message.find("Zq9"), std::string::npos) << message;
    }
    EXPECT_EQ(opened, 0);
    // A refusal must not create the target table either.
    EXPECT_TRUE(target.Data->TableNames().empty());
    EXPECT_EQ(fs.Contents(kCopySourceName), sourceBytes);
  }
}

// A statement passed as values is checked as strictly as the text form.
TEST(CopyStatementParser, RefusesIncompleteStatementValues) {
  // The good statement passes on its own. Each case then spoils one member of a copy, so every
  // refusal comes from that single change.
  const TVDBCopyStatement good = Statement("T", "/f/Zq9path.vik", "S", "Zq9secret");
  struct TCase {
    const char* Name;
    std::function<void(TVDBCopyStatement&)> Spoil;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"empty target", [](TVDBCopyStatement& s) { s.TargetTable.clear(); }, "target table"},
      {"target with SQL", [](TVDBCopyStatement& s) { s.TargetTable = "T; DROP TABLE S"; },
       "target table"},
      {"source name quoted", [](TVDBCopyStatement& s) { s.SourceTable = "'S'"; }, "source table"},
      {"empty file", [](TVDBCopyStatement& s) { s.SourceFileName.clear(); }, "file name is empty"},
      {"NUL in file", [](TVDBCopyStatement& s) { s.SourceFileName += '\0'; }, "NUL character"},
      {"filter without field", [](TVDBCopyStatement& s) { s.Filter = Range("", 1, 2); },
       "filter field"},
      {"empty list", [](TVDBCopyStatement& s) { s.Filter = List("Owner", {}); },
       "list of values is empty"},
  };
  EXPECT_NO_THROW(CheckCopyStatement(good));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVDBCopyStatement s = good;
    c.Spoil(s);
    TFaultFileSystem fs;
    TCopyTarget target(fs);
    target.Create();
    // The default opener would look for the source on this empty file system. The refusal has to
    // come before any open, so no source file is needed.
    TVDBQuery query = target.Query();
    try {
      // ExecCopy takes the statement as values and skips the text parser, yet must apply the same
      // checks and the same error code.
      query.ExecCopy(s);
      ADD_FAILURE() << "accepted";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kInvalidCopyStatement);
      EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("Zq9"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(target.Data->TableNames().empty());
  }
}

}  // namespace
}  // namespace vdb::test
