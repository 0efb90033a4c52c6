// quillpad-cli new and info on files in a temporary folder: `new` makes the declared empty
// notebook and refuses an existing file; `info` reads silently and changes nothing, neither
// on a current notebook nor on one of an older layout, which it reports as upgradable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_commands.h"
#include "old_layouts.h"
#include "store_fixture.h"
#include "support/temp_dir.h"

namespace qp::test {
namespace {

// The exit code and the complete text one command wrote to its output and error streams.
struct TRun {
  int Code;
  std::string Out, Err;
};

// Runs the command in-process through RunCommand, serving `input` as its standard input (the
// password line that "--password -" reads) and capturing both output streams as strings, so
// nothing reaches the real console.
TRun RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = qp::cli::RunCommand(args, in, out, err);
  return {code, out.str(), err.str()};
}

// Reads the whole file as raw bytes, so a before/after comparison catches any rewrite, even one
// that leaves the contents logically equal.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NotebookCli, NewMakesTheDeclaredEmptyNotebookAndRefusesAnExistingFile) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("made.vik");
  const TRun made = RunCli({"new", path});
  ASSERT_EQ(made.Code, 0) << made.Err;
  {
    // The handle goes out of scope at the closing brace, before the file's bytes are taken and
    // `new` runs a second time.
    auto db = OpenDatabase(*vdb::TVDBFileSystem::Default(), path);
    ExpectDeclaredSchema(*db);
    EXPECT_EQ(db->PageSize(), 4096);
    EXPECT_EQ(db->PageCountInExtent(), 8);
    EXPECT_EQ(db->MaxConnections(), 1);
    EXPECT_TRUE(db->Password().empty());
    // One config row and no data rows: the notebook is made empty.
    EXPECT_EQ(OpenTable(*db, "config")->RecordCount(), 1);
    EXPECT_EQ(OpenTable(*db, "data")->RecordCount(), 0);
  }
  const std::string before = Bytes(path);
  const TRun again = RunCli({"new", path});
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("already exists"), std::string::npos);
  EXPECT_EQ(Bytes(path), before);
  // The folder still holds just the one file, so the refused run created nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(NotebookCli, InfoReadsACurrentNotebookWithoutChangingIt) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("secret.vik");
  // "-" takes the password from standard input, here the line "pw".
  ASSERT_EQ(RunCli({"new", path, "--password", "-", "--cipher", "blowfish"}, "pw\n").Code, 0);
  const std::string before = Bytes(path);
  // Without a password the encrypted notebook is refused with exit code 1.
  const TRun refused = RunCli({"info", path});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("wrong password"), std::string::npos);
  const TRun info = RunCli({"info", path, "--password", "-"}, "pw\n");
  ASSERT_EQ(info.Code, 0) << info.Err;
  for (const char* line :
       {"Layout: current\n", "Sections: 0\n", "Attachments: 0\n", "Icons: 0\n", "Compression: 7\n",
        "Maximum users: 1\n", "Encryption: Blowfish, 448 bit\n", "Repair needed: no\n",
        "Engine version: 7.90\n"})
    EXPECT_NE(info.Out.find(line), std::string::npos) << line << info.Out;
  // Equal bytes and a single folder entry show that `info` wrote nothing, neither to the notebook
  // nor beside it.
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(NotebookCli, InfoReportsAnOldLayoutAndNeverUpgradesIt) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("old.vik");
  // MissingFrom 0 drops every late data field and NoVersion drops Version and CryptData from
  // config, which are the lists the output below must report.
  TOldLayout layout{.Name = "old", .MissingFrom = 0, .Config = TOldConfig::NoVersion};
  WriteOldNotebook(*vdb::TVDBFileSystem::Default(), path, layout);
  const std::string before = Bytes(path);
  const TRun info = RunCli({"info", path});
  ASSERT_EQ(info.Code, 0) << info.Err;
  EXPECT_NE(info.Out.find("an opening would upgrade"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("adds Tag, BColor, Att, Pwd, Time"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("config: adds Version, CryptData"), std::string::npos) << info.Out;
  // Five sections, the rows WriteOldNotebook appends from OldSections.
  EXPECT_NE(info.Out.find("Sections: 5\n"), std::string::npos) << info.Out;
  EXPECT_EQ(Bytes(path), before);
}

TEST(NotebookCli, InfoRefusesAForeignFile) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("letter.vik");
  // 9000 bytes of plain text, so the file is refused for its content rather than for being short.
  std::ofstream(path) << std::string(9000, 'x');
  const TRun info = RunCli({"info", path});
  EXPECT_EQ(info.Code, 1);
  EXPECT_NE(info.Err.find("not a notebook"), std::string::npos) << info.Err;
}

}  // namespace
}  // namespace qp::test
