// quillpad-cli copy-table on real files: a good copy (new and existing destination, the two
// passwords from standard input, overwriting), and one-line errors with exit 1 for missing,
// foreign, damaged and wrongly-passworded files, leaving the files as they were; wrong usage
// exits 2. Off a terminal no progress text is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_fixture.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "sample_table.h"

namespace qp::cli {
namespace {

using namespace vdb;

// Reads the whole file as bytes so that contents before and after a command can be compared
// exactly.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CopyTableCli : public TCliFixture {
 protected:
  std::string File(const std::string& name) { return (FDir / name).string(); }

  // A notebook file with table "data": 20 rows of an integer key, text and a BLOB value.
  void MakeBook(const std::string& file, const std::string& password, const std::string& table,
                int rows) {
    // Row i is named "row i of <table>" and its BLOB holds 100 + i copies of the letter 'a' + i %
    // 26; row 1, for example, holds 101 'b's.
    AddSampleTable(
        file, password, table, rows,
        [&](int i) { return "row " + std::to_string(i) + " of " + table; },
        [](int i) { return std::string(100 + i, static_cast<char>('a' + i % 26)); });
  }

  // "Idx:Name:size of Data;" for every row, or the error text.
  std::string Rows(const std::string& file, const std::string& password, const std::string& table) {
    // Any exception becomes "error: …", so a failed read compares unequal to the expected rows
    // instead of ending the test.
    try {
      TVDBDatabase db;
      db.SetDatabaseName("reader");
      db.SetDatabaseFileName(file);
      db.SetPassword(password);
      db.SetSilentMode(true);
      db.Open();
      TVDBTable t;
      t.SetDatabase(&db);
      t.SetTableName(table);
      // Reading through "Primary" returns rows in key order, which makes the strings from the
      // source and the copy directly comparable.
      t.SetIndexName("Primary");
      t.Open();
      std::string rows;
      for (t.First(); !t.Eof(); t.Next())
        rows += std::to_string(t.FieldByName("Idx").AsInteger()) + ":" +
                t.FieldByName("Name").AsString() + ":" +
                std::to_string(t.FieldByName("Data").AsString().size()) + ";";
      return rows;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
};

TEST_F(CopyTableCli, CopiesIntoANewOrAnExistingFile) {
  const std::string src = File("src.vik");
  const std::string dst = File("dst.vik");
  MakeBook(src, "pw one", "data", 20);
  const std::string expected = Rows(src, "pw one", "data");
  // rfind(..., 0) == 0 checks the prefix: row 1's key, its name, and 100 + 1 = 101 bytes of data.
  ASSERT_EQ(expected.rfind("1:row 1 of data:101;", 0), 0u) << expected;
  const std::string srcBytes = ReadAll(src);

  // A new destination with its own password; both passwords from standard input.
  TResult r = Run({"copy-table", src, "data", dst, "--password", "-", "--dest-password", "-"},
                  "pw one\npw two\n");
  EXPECT_EQ(r.Code, 0) << r.Err;
  // The error stream is an ostringstream, not a terminal, so a successful copy must leave it
  // empty.
  EXPECT_EQ(r.Err, "") << "no progress text off a terminal";
  EXPECT_EQ(r.Out, "Copied table data of " + src + " into data of " + dst + ": 20 records\n");
  EXPECT_EQ(Rows(dst, "pw two", "data"), expected);
  EXPECT_EQ(ReadAll(src), srcBytes) << "the source was written";

  // The same name again: refused without --overwrite, replaced with it.
  r = Run({"copy-table", src, "data", dst, "--password", "pw one", "--dest-password", "pw two"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err,
            "quillpad-cli: " + dst + ": a table 'data' exists; give --overwrite to replace it\n");
  r = Run({"copy-table", src, "data", dst, "--password", "pw one", "--dest-password", "pw two",
           "--as", "second"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Rows(dst, "pw two", "second"), expected);
  r = Run({"copy-table", src, "data", dst, "--password", "pw one", "--dest-password", "pw two",
           "--overwrite"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Rows(dst, "pw two", "data"), expected);

  // Within one file under another name.
  r = Run({"copy-table", src, "data", src, "--password", "pw one", "--as", "twin"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Rows(src, "pw one", "twin"), expected);
}

TEST_F(CopyTableCli, BadFilesFailWithOneLineAndChangeNothing) {
  const std::string src = File("src.vik");
  const std::string plain = File("plain.vik");
  MakeBook(src, "secret", "data", 20);
  // An empty password yields a file that the cases open without --password.
  MakeBook(plain, "", "data", 5);
  {
    std::ofstream foreign(File("foreign.bin"), std::ios::binary);
    foreign << std::string(30000, 'z');
  }
  // A copy of the source with its second half overwritten.
  std::string damaged = ReadAll(src);
  // The header and first half are kept; the rest becomes i * 7 truncated to a char. Only the
  // "quillpad-cli: " prefix is expected, not a particular message.
  for (size_t i = damaged.size() / 2; i < damaged.size(); ++i)
    damaged[i] = static_cast<char>(i * 7);
  {
    std::ofstream out(File("damaged.vik"), std::ios::binary);
    out << damaged;
  }
  const std::string plainBytes = ReadAll(plain);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string errStart;
  };
  // The wrong-destination-password case uses src as the destination with --as x, so a name clash
  // cannot be what fails.
  const Case cases[] = {
      {"missing source",
       {"copy-table", File("none.vik"), "data", File("d1.vik")},
       1,
       "quillpad-cli: " + File("none.vik") + ": no such file\n"},
      {"foreign source",
       {"copy-table", File("foreign.bin"), "data", File("d2.vik")},
       1,
       "quillpad-cli: " + File("foreign.bin") + ": not a notebook database\n"},
      {"damaged source",
       {"copy-table", File("damaged.vik"), "data", File("d3.vik"), "--password", "secret"},
       1,
       "quillpad-cli: "},
      {"wrong source password",
       {"copy-table", src, "data", File("d4.vik"), "--password", "nope"},
       1,
       "quillpad-cli: " + src + ": wrong password\n"},
      {"no source password",
       {"copy-table", src, "data", File("d5.vik")},
       1,
       "quillpad-cli: " + src + ": the file is encrypted; give its password\n"},
      {"no such table",
       {"copy-table", plain, "nothing", File("d6.vik")},
       1,
       "quillpad-cli: " + plain + ": no table 'nothing'\n"},
      {"foreign destination",
       {"copy-table", plain, "data", File("foreign.bin")},
       1,
       "quillpad-cli: " + File("foreign.bin") + ": not a notebook database\n"},
      {"wrong destination password",
       {"copy-table", plain, "data", src, "--as", "x", "--dest-password", "nope"},
       1,
       "quillpad-cli: " + src + ": wrong password\n"},
      {"destination folder missing",
       {"copy-table", plain, "data", File("no/dir/d.vik")},
       1,
       "quillpad-cli: " + File("no/dir/d.vik") + ": "},
      {"onto itself",
       {"copy-table", plain, "data", plain},
       1,
       "quillpad-cli: " + plain +
           ": a table cannot be copied onto itself; give another --as NAME\n"},
      {"too few arguments", {"copy-table", plain, "data"}, 2, "quillpad-cli: copy-table needs"},
      {"unknown option",
       {"copy-table", plain, "data", File("d7.vik"), "--fast"},
       2,
       "quillpad-cli: unknown option --fast\n"},
      {"option without value",
       {"copy-table", plain, "data", File("d8.vik"), "--as"},
       2,
       "quillpad-cli: --as needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source's bytes are read again before every case, so each comparison covers only the
    // command just run.
    const std::string srcBytes = ReadAll(src);
    const TResult r = Run(c.args);
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Err.rfind(c.errStart, 0), 0u) << r.Err;
    if (c.code == 1) {
      // Only exit-1 errors must fit on one line; usage errors, which exit with 2, are checked only
      // by their start.
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << "one line: " << r.Err;
    }
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(ReadAll(src), srcBytes);
    EXPECT_EQ(ReadAll(plain), plainBytes);
  }
  // Every case that names a new destination file must fail without creating it.
  for (const char* made :
       {"d1.vik", "d2.vik", "d3.vik", "d4.vik", "d5.vik", "d6.vik", "d7.vik", "d8.vik"})
    EXPECT_FALSE(std::filesystem::exists(File(made))) << made << " was left behind";
}

}  // namespace
}  // namespace qp::cli
