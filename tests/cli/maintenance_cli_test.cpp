// quillpad-cli compact and rebuild on real files: a good notebook is rebuilt with every value
// kept; a missing, foreign, damaged or wrongly-passworded file gets one line, exit code 1 and
// is left byte for byte as it was; no progress text is written off a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "maintenance_cli_fixture.h"
#include "maintenance_command.h"

namespace qp::cli {
namespace {

using MaintenanceCli = TMaintenanceCli;

// Compacts, then rebuilds twice. After each step the records must match what the book held at the
// start.
TEST_F(MaintenanceCli, CompactAndRebuildKeepEveryValue) {
  const std::string book = MakeBook();
  const std::string before = Contents(book, "");
  // The size before compacting. The 50 deleted records leave room, so compact must make the file
  // smaller.
  const auto size = std::filesystem::file_size(book);
  const TResult compacted = Run({"compact", book});
  ASSERT_EQ(compacted.Code, 0) << compacted.Err;
  EXPECT_EQ(compacted.Err, "");  // no progress text off a terminal
  EXPECT_LT(std::filesystem::file_size(book), size);
  EXPECT_EQ(Contents(book, ""), before);

  // New geometry, cipher and password; both passwords from standard input; recompressed.
  const TResult rebuilt =
      Run({"rebuild", book, "--page-size", "8192", "--extent", "16", "--cipher", "twofish256",
           "--password", "-", "--new-password", "-", "--compression", "zlib:6"},
          "\nn3w pass\n");
  // Standard input "\nn3w pass\n" gives both passwords: the empty first line is the current
  // password (the book has none) and "n3w pass" is the new one.
  ASSERT_EQ(rebuilt.Code, 0) << rebuilt.Err;
  EXPECT_EQ(rebuilt.Err, "");
  // The old records must read back under the new password.
  EXPECT_EQ(Contents(book, "n3w pass"), before);
  const TResult checked = Run({"check", book, "--password", "n3w pass"});
  EXPECT_EQ(checked.Code, 0) << checked.Out;
  // check must report the new cipher and page size.
  EXPECT_NE(checked.Out.find("Encryption: twofish256"), std::string::npos) << checked.Out;
  EXPECT_NE(checked.Out.find("8192"), std::string::npos) << checked.Out;

  // And back to no encryption.
  const TResult plain = Run({"rebuild", book, "--password", "n3w pass", "--cipher", "none"});
  // After rebuilding with cipher none, the book opens with an empty password again.
  ASSERT_EQ(plain.Code, 0) << plain.Err;
  EXPECT_EQ(Contents(book, ""), before);
}

// Five bad files, each tried with compact and with rebuild: ten runs.
TEST_F(MaintenanceCli, BadFilesGetOneLineAndStayAsTheyWere) {
  const std::string book = MakeBook("right");
  const std::string foreign = File("letter.vik");
  // 9000 bytes of 'x', which is not a notebook.
  std::ofstream(foreign) << std::string(9000, 'x');
  const std::string damaged = File("damaged.vik");
  std::filesystem::copy_file(book, damaged);
  {
    // Garbles the middle of the file: record and BLOB pages no longer decrypt.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    const auto size = std::filesystem::file_size(damaged);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string junk(12000, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // An empty Message matches any error text, so the foreign case checks only the "file: " prefix
  // and the single line.
  struct TCase {
    const char* Name;
    std::string File;
    std::string Password;
    const char* Message;
  } cases[] = {
      {"missing", File("none.vik"), "right", "no such file"},
      {"foreign", foreign, "", ""},
      {"damaged", damaged, "right", "damaged"},
      {"wrong password", book, "wrong", "wrong password"},
      {"no password", book, "", "give its password with --password"},
  };
  for (const TCase& c : cases) {
    for (const char* command : {"compact", "rebuild"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + command);
      // Bytes are taken before each run and compared after it; a missing file reads as empty both
      // times.
      const std::string bytes = Bytes(c.File);
      std::vector<std::string> args = {command, c.File};
      // An empty Password adds no --password option, so the "no password" case runs the encrypted
      // book without one.
      if (!c.Password.empty()) args.insert(args.end(), {"--password", c.Password});
      // Only rebuild gets --page-size; compact given --page-size is a usage error (exit 2).
      if (std::string(command) == "rebuild") args.insert(args.end(), {"--page-size", "8192"});
      const TResult result = Run(args);
      EXPECT_EQ(result.Code, 1);
      EXPECT_EQ(result.Out, "");
      EXPECT_NE(result.Err.find(c.File + ": "), std::string::npos) << result.Err;
      EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
      // Exactly one newline in the error output means a single line.
      EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
      EXPECT_EQ(Bytes(c.File), bytes);
      EXPECT_FALSE(std::filesystem::exists(c.File + ".tmp"));
    }
  }
}

// Calls the compact command directly with the terminal flag set, so the progress text is drawn.
TEST_F(MaintenanceCli, ProgressIsDrawnInPlaceOnATerminal) {
  const std::string book = MakeBook();
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(RunCompactCommand({"compact", book}, in, out, err, true), 0) << err.str();
  const std::string shown = err.str();
  // Each progress update starts with a carriage return and the ANSI erase-line sequence, so it
  // overwrites the line instead of adding a new one.
  EXPECT_NE(shown.find("\r\033[KCompacting"), std::string::npos) << shown;
  EXPECT_NE(shown.find("% data"), std::string::npos) << shown;
  EXPECT_NE(shown.find("100% data"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos);  // the line is cleared, not ended
}

// An open database object in this process holds the book while both commands run.
TEST_F(MaintenanceCli, AFileInUseIsLeftAlone) {
  const std::string book = MakeBook();
  auto holder = Component(book, "");
  holder->SetDatabaseName("holder");
  holder->Open();
  // The bytes are taken while the book is held; after closing they must still be the same.
  const std::string bytes = Bytes(book);
  for (const char* command : {"compact", "rebuild"}) {
    const TResult result = Run({command, book});
    EXPECT_EQ(result.Code, 1);
    EXPECT_NE(result.Err.find("in use"), std::string::npos) << result.Err;
  }
  holder->Close();
  EXPECT_EQ(Bytes(book), bytes);
}

// Each malformed call must exit with code 2 and print a usage line.
TEST_F(MaintenanceCli, WrongUsage) {
  const std::string book = MakeBook();
  const std::vector<std::vector<std::string>> cases = {
      {"compact"},
      {"compact", book, "--page-size", "8192"},
      {"rebuild", book, "--page-size", "many"},
      {"rebuild", book, "--cipher", "rot13"},
      {"rebuild", book, "--cipher", "aes256"},  // no password for the cipher
      {"rebuild", book, "--compression", "lzma:3"},
      {"rebuild", book, "--compression", "zlib:12"},
  };
  for (const auto& args : cases) {
    // The trace label is the option and its value, for example "--cipher rot13"; the one-argument
    // case uses "compact".
    SCOPED_TRACE(args.size() > 2 ? args[2] + " " + args.back() : args[0]);
    const TResult result = Run(args);
    EXPECT_EQ(result.Code, 2);
    EXPECT_NE(result.Err.find("usage:"), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace qp::cli
