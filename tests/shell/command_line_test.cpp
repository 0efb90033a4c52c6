/*
 * Checks ParseCommandLine against a table of argument lists, each paired with the flags,
 * association request and notebook path it must give. It also checks, line by line, the help text
 * that UsageText returns. Each table row runs as its own test named after the row, and PrintTo
 * shows that name when a row fails.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "test_environment.h"

namespace qp {
namespace {

// One expected parse: the arguments as the program receives them, already split at spaces,
// followed by the values compared with the parse result.
struct TCase {
  const char* Name;
  QStringList Args;
  bool Help;
  TAssociationRequest Association;
  bool Startup, ReadOnly, NoNotebook, Repair;
  QString Path;
};

// Prints only the case name, so a failed row is named without dumping its argument list.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

using A = TAssociationRequest;

// The rows fix the parser's rules. Words that are not switches are joined by single spaces into
// the name ("my", "base.vik" gives "my base.vik"). A quote at a word's edge is dropped, while one
// inside a word cuts the name there ("ab\"cd.vik" gives "ab"). Switches match in any case. An
// unknown switch, or /? anywhere but first, drops the rest. A switch counts only as a whole word,
// so a path that contains "/ro/" keeps its slashes.
const TCase kCases[] = {
    {"NoArguments", {}, false, A::None, false, false, false, false, ""},
    {"HelpFirst", {"/?", "a.vik"}, true, A::None, false, false, false, false, ""},
    {"HelpNotFirstIsDroppedTail", {"/ro", "/?"}, false, A::None, false, true, false, false, ""},
    {"HelpAfterFileEndsTheName",
     {"a.vik", "/?"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "a.vik"},
    {"NameWithSpacesUnquoted",
     {"my", "base.vik"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "my base.vik"},
    {"SwitchBeforeName", {"/ro", "a.vik"}, false, A::None, false, true, false, false, "a.vik"},
    {"UpperSwitchAfterName", {"a.vik", "/RO"}, false, A::None, false, true, false, false, "a.vik"},
    {"UnknownSwitchDropsTail",
     {"a.vik", "/x", "b"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "a.vik"},
    {"NoDbWithFile", {"/nodb", "a.vik"}, false, A::None, false, false, true, false, "a.vik"},
    {"AllSwitchesMixedCase",
     {"/StartUp", "/nodb", "/Repair", "/rO"},
     false,
     A::None,
     true,
     true,
     true,
     true,
     ""},
    {"QuotedNameWithSpaces",
     {"\"my", "base.vik\"", "/ro"},
     false,
     A::None,
     false,
     true,
     false,
     false,
     "my base.vik"},
    {"OpeningQuoteOnly",
     {"\"my", "base.vik"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "my base.vik"},
    {"QuoteInsideNameCutsThere", {"ab\"cd.vik"}, false, A::None, false, false, false, false, "ab"},
    {"AbsolutePathKeepsItsSlashes",
     {"/home/robin/notes.vik", "/startup"},
     false,
     A::None,
     true,
     false,
     false,
     false,
     "/home/robin/notes.vik"},
    {"SwitchTextInsidePathIsNoSwitch",
     {"/srv/ro/repair/nodb.vik"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "/srv/ro/repair/nodb.vik"},
    {"OnlyFirstOccurrenceRemoved", {"/ro", "/ro"}, false, A::None, false, true, false, false, ""},
    {"Register", {"/RegisterVik"}, false, A::Register, false, false, false, false, ""},
    {"RegisterAfterOtherWords",
     {"x", "/registervik"},
     false,
     A::Register,
     false,
     false,
     false,
     false,
     ""},
    {"Unregister", {"/unregistervik"}, false, A::Unregister, false, false, false, false, ""},
    {"LeadingEmptyArguments",
     {"", "", "a.vik"},
     false,
     A::None,
     false,
     false,
     false,
     false,
     "a.vik"},
};

class CommandLineTest : public ::testing::TestWithParam<TCase> {};

TEST_P(CommandLineTest, Parses) {
  const TCase& c = GetParam();
  const TCommandLine cl = ParseCommandLine(c.Args);
  EXPECT_EQ(cl.Help, c.Help);
  EXPECT_EQ(cl.Association, c.Association);
  EXPECT_EQ(cl.Startup, c.Startup);
  EXPECT_EQ(cl.ReadOnly, c.ReadOnly);
  EXPECT_EQ(cl.NoNotebook, c.NoNotebook);
  EXPECT_EQ(cl.Repair, c.Repair);
  EXPECT_EQ(cl.NotebookPath.toStdString(), c.Path.toStdString());
}

// The name generator returns the row's Name, so every Name must be unique and a valid GoogleTest
// name.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(UsageTextTest, NamesTheProgramAndLinesUpItsColumns) {
  const QString text = UsageText();
  const QStringList lines = text.split('\n');
  // Twenty-eight lines in all. The header and example lines are compared whole; the rest are spot
  // checks.
  ASSERT_EQ(lines.size(), 28);
  EXPECT_EQ(lines[0], "Usage: quillpad [/?] [/startup] [/nodb] [/ro] [/repair] [filename.vik]");
  EXPECT_EQ(lines[3], "   /?              - display this command-line help");
  EXPECT_EQ(lines[4],
            "   /startup        - load program to notification area (the desktop "
            "session's autostart uses it)");
  EXPECT_EQ(lines[8],
            "   filename.vik    - open database from the given file (use \" \" to pass name with "
            "spaces)");
  EXPECT_EQ(lines[12], "Example: quillpad /startup mybase.vik");
  // The last line is the example of the text's second half, which is in Russian.
  EXPECT_EQ(lines[27], QString::fromUtf8("Например: quillpad /startup \"my base.vik\""));
  // Every description starts in the same column, in both halves.
  for (const QString& line : lines) {
    // Only option lines are checked, that is, three spaces followed by a slash or "filename". Each
    // must have " - " at index 18, so "   /?" is padded with spaces up to that column.
    if (!line.startsWith("   /") && !line.startsWith("   filename")) continue;
    EXPECT_EQ(line.indexOf(" - "), 18) << line.toStdString();
  }
  // The text must contain no Windows name, no .exe, no CR and no tabs; a tab would break the
  // column alignment checked above.
  EXPECT_FALSE(text.contains("Windows"));
  EXPECT_FALSE(text.contains(".exe"));
  EXPECT_FALSE(text.contains('\r'));
  EXPECT_FALSE(text.contains('\t'));
}

}  // namespace
}  // namespace qp
