// quillpad-cli repair on real files: a sound, a damaged, a missing, a foreign and a wrongly
// passworded notebook; exit code, message, and what is left on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_fixture.h"
#include "engine/file/disk_page_manager.h"
#include "support/notebook_file.h"

namespace qp::cli {
namespace {

// Builds its notebooks with CreateNotebookFile instead of the engine table API.
class RepairCli : public TCliFixture {
 protected:
  std::string File(const std::string& name) const { return (FDir / name).string(); }
  // 30 sections, 4 attachments and 2 icons. A non-empty password encrypts the file with Rijndael
  // 128.
  std::string MakeNotebook(const std::string& name, const std::string& password = "") {
    vdb::test::TNotebookShape shape;
    shape.Sections = 30;
    shape.Attachments = 4;
    shape.Icons = 2;
    if (!password.empty()) shape.Password = vdb::TVDBPassword{password, vdb::craRijndael_128};
    vdb::test::CreateNotebookFile(vdb::TVDBFileSystem::Default(), File(name), shape);
    return File(name);
  }
  static std::string Bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// A sound file gives exit 0 and the exact "nothing was lost" line. No .damaged copy is made.
TEST_F(RepairCli, SoundFileIsRepairedWithNothingLost) {
  const std::string name = MakeNotebook("sound.vik");
  const TResult result = Run({"repair", name});
  EXPECT_EQ(result.Code, 0) << result.Err;
  EXPECT_EQ(result.Out, "Repaired " + name + ": nothing was lost.\n");
  EXPECT_EQ(result.Err, "");  // no progress text off a terminal
  EXPECT_FALSE(std::filesystem::exists(name + ".damaged"));
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  // check must pass on the repaired file.
  EXPECT_EQ(Run({"check", name}).Code, 0);
}

TEST_F(RepairCli, DamagedFileIsRepairedWithItsLossesPrinted) {
  const std::string name = MakeNotebook("damaged.vik");
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  int32_t recordPage = -1;
  const auto tables = vdb::test::NotebookTables(fs, name, "");
  // The loop keeps overwriting recordPage, so it ends with the last record page owned by table
  // "data" in iteration order.
  for (const auto& [page, info] : vdb::test::NotebookPages(fs, name, ""))
    if (info.Type == vdb::format::ptTableRecord && info.Owner == tables.at("data").first)
      recordPage = page;
  // A page number above zero is required; -1 means no record page was found.
  ASSERT_GT(recordPage, 0);
  int64_t address = 0;
  int32_t pageSize = 0;
  {
    // Opened read-only only to learn the page's byte address and the page size. The block ends the
    // manager before the file is written.
    vdb::TVDBDiskPageManager pm;
    bool ro = true, repair = false, mu = false;
    pm.OpenDatabase(name, {}, ro, repair, false, mu);
    address = pm.PageAddress(recordPage);
    pageSize = pm.PageSize();
  }
  {
    // Zeroes the whole record page in place.
    std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(address);
    const std::string zeros(static_cast<size_t>(pageSize), '\0');
    file.write(zeros.data(), pageSize);
  }
  // The damaged bytes are kept; repair must move them unchanged to name + ".damaged".
  const std::string damaged = Bytes(name);
  const TResult result = Run({"repair", name});
  // Exit code 3 means the file was repaired but records were lost.
  EXPECT_EQ(result.Code, 3) << result.Err;
  EXPECT_NE(result.Out.find("with losses:\n"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find(" corrupted and skipped.\n"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find(name + ".damaged"), std::string::npos) << result.Out;
  // No carriage return reaches the output, so no progress text is drawn off a terminal.
  EXPECT_EQ(result.Out.find('\r'), std::string::npos);
  EXPECT_EQ(Bytes(name + ".damaged"), damaged);
  EXPECT_EQ(Run({"check", name}).Code, 0);
  // The repaired file has nothing left to lose.
  EXPECT_EQ(Run({"repair", name}).Code, 0);
}

// Four files repair must refuse, with exit 1, a message, and the file untouched.
TEST_F(RepairCli, FilesThatCannotBeRepairedAreLeftAsTheyAre) {
  const std::string encrypted = MakeNotebook("enc.vik", "right");
  {
    std::ofstream foreign(File("foreign.bin"), std::ios::binary);
    foreign << std::string(30000, 'z');
  }
  struct {
    std::vector<std::string> args;
    std::string file;
    std::string expected;
  } cases[] = {
      {{"repair", encrypted, "--password", "wrong"},
       encrypted,
       "Cannot open database - incorrect password"},
      {{"repair", encrypted}, encrypted, "give its password with --password"},
      {{"repair", File("foreign.bin")},
       File("foreign.bin"),
       File("foreign.bin") + ": not a notebook database\n"},
      {{"repair", File("missing.vik")}, File("missing.vik"), "no such file"},
  };
  for (const auto& c : cases) {
    const bool existed = std::filesystem::exists(c.file);
    // For the missing file, existed is false. The file must still not exist after the run.
    const std::string before = existed ? Bytes(c.file) : "";
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, 1) << c.expected;
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    // Engine error details ("Native error") must not reach the user.
    EXPECT_EQ(result.Err.find("Native error"), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(std::filesystem::exists(c.file), existed);
    if (existed) {
      EXPECT_EQ(Bytes(c.file), before);
    }
    EXPECT_FALSE(std::filesystem::exists(c.file + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(c.file + ".damaged"));
  }
  // "--password -" reads the password from standard input, so "right\n" opens the encrypted file.
  const TResult right = Run({"repair", encrypted, "--password", "-"}, "right\n");
  EXPECT_EQ(right.Code, 0) << right.Out << right.Err;
}

TEST_F(RepairCli, WrongUsage) {
  // With no file name, repair exits 2.
  EXPECT_EQ(Run({"repair"}).Code, 2);
  // a.vik does not exist, yet the exit code is 2 and not 1: the bad option is reported before the
  // file is looked at.
  EXPECT_EQ(Run({"repair", File("a.vik"), "--page-size", "512"}).Code, 2);
}

}  // namespace
}  // namespace qp::cli
