// quillpad-cli convert on real files: every pair of a readable and a writable format, then bad
// input, unwritable output, partial reads and wrong usage, with their exit codes and no stray
// files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli_commands.h"
#include "export/format_table.h"

namespace qp::cli {
namespace {

namespace fs = std::filesystem;

// The exit code and the captured stdout and stderr of one command.
struct TResult {
  int Code;
  std::string Out;
  std::string Err;
};

class CliConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "quillpad-convert-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, giving each test its own directory, which TearDown
    // removes whole.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string File(const std::string& name) const { return (FDir / name).string(); }

  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes exactly, with no newline translation.
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names only, compared before and after the failing cases to show that no file was left behind.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(FDir))
      names.insert(entry.path().filename().string());
    return names;
  }

  TResult Run(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    // Runs the command in-process with an empty stdin.
    const int code = RunCommand(args, in, out, err);
    return {code, out.str(), err.str()};
  }

  fs::path FDir;
};

TEST_F(CliConvert, EveryReadableFormatToEveryWritableOne) {
  // Two lines of UTF-8 text with non-ASCII characters, the source of every input below.
  Write("start.txt", "Hello \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\nsecond line\n");
  // Inputs of each readable format, made by the tool itself.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"in.txt", ""}, {"in.htm", ""}, {"in.xml", ""}, {"in.vqds", ""}, {"in.rtf", ""}};
  // Each input is made by converting start.txt, with its format chosen from the extension; the
  // second member of each pair is never used.
  for (const auto& [name, unused] : inputs) {
    const TResult made = Run({"convert", File("start.txt"), File(name)});
    ASSERT_EQ(made.Code, 0) << name << ": " << made.Err;
  }
  const std::vector<std::string> outputs = {"txt", "html",   "html-simple", "mht", "xml",
                                            "pdf", "native", "docx",        "rtf"};
  for (const auto& [input, unused] : inputs) {
    for (const std::string& to : outputs) {
      const std::string out = "out-" + input + "." + to;
      // --to names the output format outright instead of relying on the extension.
      const TResult converted = Run({"convert", File(input), File(out), "--to", to});
      ASSERT_EQ(converted.Code, 0) << input << " -> " << to << ": " << converted.Err;
      ASSERT_TRUE(fs::exists(File(out))) << out;
      // Only these five formats are read back to text and searched for the start text. The rest
      // are checked by existing, and two of them by their signature below.
      if (to == "txt" || to == "html" || to == "xml" || to == "native" || to == "rtf") {
        const TResult back = Run({"convert", File(out), File(out + ".back.txt"), "--from",
                                  to == "html" ? "html" : to, "--to", "txt", "--encoding", "utf8"});
        ASSERT_EQ(back.Code, 0) << out << ": " << back.Err;
        // The text output ends lines with CRLF, so the two lines must come back joined by \r\n.
        EXPECT_NE(
            Read(out + ".back.txt")
                .find("Hello \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\nsecond line"),
            std::string::npos)
            << out;
      }
    }
  }
  EXPECT_EQ(Read("out-in.txt.pdf").substr(0, 5), "%PDF-");
  // A docx file is a ZIP archive, hence "PK".
  EXPECT_EQ(Read("out-in.txt.docx").substr(0, 2), "PK");
}

TEST_F(CliConvert, ErrorsPartialReadsAndUsage) {
  Write("good.txt", "text\n");
  // The XML stops inside body and the HTML inside an attribute, so one fails outright and the
  // other reads in part.
  Write("broken.xml", "<?xml version=\"1.0\"?><quillpad-document version=\"1\"><body>");
  Write("cut.htm", "<html><body><p>kept</p><img src=\"a.png\" wid");
  // Snapshot of the directory before any failing case runs.
  const std::set<std::string> before = Files();

  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    const char* Message;
  };
  // Code 1 marks a failed read or write and code 2 a usage error; each case must also carry its
  // message on stderr.
  const TCase cases[] = {
      {"missing input", {"convert", File("none.txt"), File("o.htm")}, 1, "cannot read"},
      {"damaged input", {"convert", File("broken.xml"), File("o.htm")}, 1, "cannot be read"},
      {"unwritable output",
       {"convert", File("good.txt"), File("no/such/dir/o.htm")},
       1,
       "Cannot write"},
      {"not rtf",
       {"convert", File("good.txt"), File("o.htm"), "--from", "rtf"},
       1,
       "The data is not RTF"},
      {"unreadable format",
       {"convert", File("good.txt"), File("o.htm"), "--from", "pdf"},
       1,
       "cannot be read"},
      {"unknown option",
       {"convert", File("good.txt"), File("o.htm"), "--fast", "1"},
       2,
       "unknown option"},
      {"one file", {"convert", File("good.txt")}, 2, "one input and one output"},
      {"unknown format",
       {"convert", File("good.txt"), File("o.htm"), "--to", "wpd"},
       2,
       "unknown format"},
      {"unknown extension", {"convert", File("good.txt"), File("o.abc")}, 2, "give --to"},
      {"unknown encoding",
       {"convert", File("good.txt"), File("o.txt"), "--encoding", "ebcdic"},
       2,
       "unknown encoding"},
      {"unknown code page",
       {"convert", File("good.txt"), File("o.txt"), "--code-page", "1250"},
       2,
       "unknown code page"},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Code, c.Code) << c.Name << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << c.Name << ": " << result.Err;
  }
  EXPECT_EQ(Files(), before);  // nothing written, no temporary file left

  // A partial read still writes what it got, but exits 1 and warns.
  const TResult partial = Run({"convert", File("cut.htm"), File("cut.txt"), "--encoding", "utf8"});
  EXPECT_EQ(partial.Code, 1);
  EXPECT_NE(partial.Err.find("warning: The page ends in the middle of a tag"), std::string::npos)
      << partial.Err;
  // Only the paragraph before the cut survives, ended by CRLF.
  EXPECT_EQ(Read("cut.txt"), "kept\r\n");
}

TEST_F(CliConvert, TextEncodingsAndCodePages) {
  // Code page 1251 bytes, read as ANSI text with --code-page 1251.
  Write("cp1251.txt", "\xCF\xF0\xE8\xE2\xE5\xF2");
  // The encoding applies to the text side; without one, text is written as UTF-8.
  ASSERT_EQ(Run({"convert", File("cp1251.txt"), File("u.htm"), "--encoding", "ansi", "--code-page",
                 "1251"})
                .Code,
            0);
  // With no --encoding the text output is UTF-8, so the input comes out as the same text in UTF-8
  // followed by CRLF.
  ASSERT_EQ(Run({"convert", File("u.htm"), File("u.txt")}).Code, 0);
  EXPECT_EQ(Read("u.txt"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n");
  ASSERT_EQ(Run({"convert", File("u.htm"), File("w.txt"), "--encoding", "unicode"}).Code, 0);
  EXPECT_EQ(Read("w.txt").substr(0, 4), std::string("\xFF\xFE\x1F\x04", 4));
  // Code page 866 bytes ending in the control byte 0x01.
  Write("cp866.txt", "\x8F\xE0\xA8\xA2\xA5\xE2\x01");
  ASSERT_EQ(
      Run({"convert", File("cp866.txt"), File("o.txt"), "--encoding", "oem", "--code-page", "866"})
          .Code,
      0);
  // OEM text is written as UTF-8; the control byte became U+FFFD.
  EXPECT_EQ(Read("o.txt"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xEF\xBF\xBD\r\n");
}

}  // namespace
}  // namespace qp::cli
