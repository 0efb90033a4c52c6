// quillpad-cli create and check on real files: every cipher, damaged pages, wrong passwords,
// foreign and missing files, and wrong usage.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"

namespace qp::cli {
namespace {

// Adds two helpers to the temporary-folder fixture: a path inside the test's folder, and an
// in-place bit flip used to damage created files at known offsets.
class CliCommands : public TCliFixture {
 protected:
  // Every file lives inside the test's own folder, so TearDown removes it and tests never share
  // files.
  std::string File(const std::string& name) const { return (FDir / name).string(); }

  // XORs the byte at `offset` with `mask`. Because the file is opened in|out without trunc, its
  // length and all its other bytes stay as they were.
  void Patch(const std::string& name, std::streamoff offset, uint8_t mask) {
    std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    char byte = 0;
    file.read(&byte, 1);
    byte = static_cast<char>(byte ^ mask);
    // With a file stream, reading one byte leaves the position at offset + 1. This seek back makes
    // the write replace the byte that was read rather than the one after it.
    file.seekp(offset);
    file.write(&byte, 1);
  }
};

// Every cipher goes through create and then check with the same password. An unencrypted file
// comes first, with no password at all.
TEST_F(CliCommands, CreateThenCheckWithEveryCipher) {
  const char* ciphers[] = {"aes128",   "aes256",     "des",        "3des",
                           "blowfish", "twofish128", "twofish256", "square"};
  const TResult plain = Run({"create", File("plain.vik")});
  ASSERT_EQ(plain.Code, 0) << plain.Err;
  // Encryption does not change the size: the plain file and each cipher's file are all expected to
  // be 24956 bytes.
  EXPECT_EQ(std::filesystem::file_size(File("plain.vik")), 24956u);
  const TResult checked = Run({"check", File("plain.vik")});
  EXPECT_EQ(checked.Code, 0) << checked.Out;
  EXPECT_NE(checked.Out.find("Encryption: none"), std::string::npos);
  EXPECT_NE(checked.Out.find("Consistent."), std::string::npos);
  for (const char* cipher : ciphers) {
    // Tags any failure in this pass with the cipher's name, so a single failing cipher can be told
    // apart from the others.
    SCOPED_TRACE(cipher);
    const std::string name = File(std::string(cipher) + ".vik");
    const TResult created = Run({"create", name, "--password", "p4ss", "--cipher", cipher});
    ASSERT_EQ(created.Code, 0) << created.Err;
    EXPECT_EQ(std::filesystem::file_size(name), 24956u);
    const TResult result = Run({"check", name, "--password", "p4ss"});
    EXPECT_EQ(result.Code, 0) << result.Out << result.Err;
    EXPECT_NE(result.Out.find(std::string("Encryption: ") + cipher), std::string::npos)
        << result.Out;
    // The password may also come from standard input.
    EXPECT_EQ(Run({"check", name, "--password", "-"}, "p4ss\n").Code, 0);
  }
}

// Layout options that differ from the defaults must come back in check's report.
TEST_F(CliCommands, CreateHonoursTheLayoutOptions) {
  const std::string name = File("custom.vik");
  const TResult created =
      Run({"create", name, "--page-size", "8192", "--extent", "16", "--max-connections", "7"});
  ASSERT_EQ(created.Code, 0) << created.Err;
  const TResult result = Run({"check", name});
  EXPECT_EQ(result.Code, 0) << result.Out;
  EXPECT_NE(result.Out.find("page size 8192, 16 pages per extent"), std::string::npos)
      << result.Out;
  EXPECT_NE(result.Out.find("Connection slots: 7"), std::string::npos) << result.Out;
}

// A flipped bit in an encrypted page is one fault: the system file on that page is left unread
// instead of failing again, and the plain connection slots page (3) is never decrypted.
TEST_F(CliCommands, CheckReportsADamagedEncryptedPageOnce) {
  // Each case pairs a page number with the system file stored on it, which check must then report
  // as not read.
  const struct {
    int page;
    const char* unread;
  } cases[] = {{4, "Table list"}, {2, "System directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    const std::string name = File("page" + std::to_string(c.page) + ".vik");
    ASSERT_EQ(Run({"create", name, "--password", "secret"}).Code, 0);
    // Page N starts at 380 + N * 4096; flip a bit inside its data area.
    Patch(name, 380 + c.page * 4096 + 200, 0x04);
    const TResult result = Run({"check", name, "--password", "secret"});
    // Any fault makes check exit with 1 while still writing its full report to standard output.
    EXPECT_EQ(result.Code, 1);
    const std::string page = std::to_string(c.page);
    EXPECT_NE(result.Out.find("FAULT: Page " + page +
                              ": Decrypt page error. Check CRC failed. "
                              "PageNo: " +
                              page + "\n"),
              std::string::npos)
        << result.Out;
    EXPECT_NE(
        result.Out.find(std::string(c.unread) + ": not read, its page " + page + " is damaged"),
        std::string::npos)
        << result.Out;
    // The file left unread is counted as part of the page fault, so the total stays at one.
    EXPECT_NE(result.Out.find("\n1 fault found.\n"), std::string::npos) << result.Out;
  }
}

TEST_F(CliCommands, CheckReportsReservedBytesAndStrayChecksums) {
  const std::string name = File("reserved.vik");
  ASSERT_EQ(Run({"create", name}).Code, 0);
  // 44 + 31 = 75, and check reports that same absolute offset in its message.
  Patch(name, 44 + 31, 0x01);              // last reserved header byte
  // 380 + 12288 + 20 = 12688. Offset 20 falls before page 3's data area, which starts at 40 within
  // the page.
  Patch(name, 380 + 3 * 4096 + 20, 0x07);  // cipher byte of the connection slots page
  const TResult result = Run({"check", name});
  EXPECT_EQ(result.Code, 1);
  EXPECT_NE(result.Out.find("FAULT: Header: reserved byte 75 is 1, not zero"), std::string::npos)
      << result.Out;
  EXPECT_NE(result.Out.find("FAULT: Page 3: a checksum or cipher byte is set, but the page is "
                            "never encrypted"),
            std::string::npos)
      << result.Out;
  // Both patches are independent and are counted as two separate faults.
  EXPECT_NE(result.Out.find("\n2 faults found.\n"), std::string::npos) << result.Out;
}

TEST_F(CliCommands, CheckReportsMapAndHeaderDamage) {
  const std::string name = File("map.vik");
  ASSERT_EQ(Run({"create", name}).Code, 0);
  // Mark the table list page (4) free in the PFS page: byte 0 of page 0's data area.
  Patch(name, 380 + 40, 0x10);
  const TResult result = Run({"check", name});
  EXPECT_EQ(result.Code, 1);
  EXPECT_NE(result.Out.find("Table list: page 4 is marked free"), std::string::npos) << result.Out;
}

// Each of these failures exits with 1, writes a single sentence to error output and nothing to
// standard output.
TEST_F(CliCommands, ClearErrorsForFilesThatCannotBeChecked) {
  const std::string encrypted = File("enc.vik");
  ASSERT_EQ(Run({"create", encrypted, "--password", "right", "--cipher", "square"}).Code, 0);
  {
    std::ofstream foreign(File("foreign.bin"), std::ios::binary);
    // 30000 bytes of 'z' is more than a created file's 24956 bytes, so this file is rejected by
    // its contents, not by being short.
    foreign << std::string(30000, 'z');
  }
  { std::ofstream empty(File("empty.vik"), std::ios::binary); }
  ASSERT_EQ(Run({"create", File("short.vik")}).Code, 0);
  // Cutting a valid file to 300 bytes keeps its start intact; the message names both the real size
  // and the expected one.
  std::filesystem::resize_file(File("short.vik"), 300);
  struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"check", encrypted, "--password", "wrong"}, "Cannot open database - incorrect password"},
      {{"check", encrypted}, "give its password with --password"},
      {{"check", File("foreign.bin")}, File("foreign.bin") + ": not a notebook database\n"},
      {{"check", File("empty.vik")}, File("empty.vik") + ": not a notebook database\n"},
      {{"check", File("missing.vik")}, "no such file"},
      {{"check", File("short.vik")},
       File("short.vik") + ": the file is cut short: 300 of 24956 bytes\n"},
  };
  for (const auto& c : cases) {
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, 1) << c.expected;
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    // Plain sentences: no internal error numbers, no raw bytes of the file.
    EXPECT_EQ(result.Err.find("Native error"), std::string::npos) << result.Err;
    // "zzzz" would appear only if bytes of foreign.bin were echoed back in the message.
    EXPECT_EQ(result.Err.find("zzzz"), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
}

// Bad arguments exit with 2. Refusing to replace an existing file exits with 1, and that file's
// size must stay the same.
TEST_F(CliCommands, WrongUsage) {
  ASSERT_EQ(Run({"create", File("exists.vik")}).Code, 0);
  const auto before = std::filesystem::file_size(File("exists.vik"));
  struct {
    std::vector<std::string> args;
    int code;
    std::string expected;
  } cases[] = {
      {{}, 2, "usage:"},
      {{"explode", "x.vik"}, 2, "unknown command 'explode'"},
      {{"create"}, 2, "no file given"},
      {{"create", File("a.vik"), "--cipher", "rot13"}, 2, "unknown cipher 'rot13'"},
      {{"create", File("a.vik"), "--page-size", "12x"}, 2, "--page-size needs a whole number"},
      {{"create", File("a.vik"), "--password"}, 2, "needs a value"},
      {{"check", File("a.vik"), "--cipher", "aes128"}, 2, "unknown option --cipher"},
      {{"create", File("exists.vik")}, 1, "already exists"},
  };
  for (const auto& c : cases) {
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, c.code) << c.expected;
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
  }
  EXPECT_EQ(std::filesystem::file_size(File("exists.vik")), before) << "never overwritten";
  // None of the rejected create commands may leave a.vik behind.
  EXPECT_FALSE(std::filesystem::exists(File("a.vik")));
}

}  // namespace
}  // namespace qp::cli
