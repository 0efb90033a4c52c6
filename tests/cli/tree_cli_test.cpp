// quillpad-cli tree, add, rename, move and delete on real notebooks: a scripted tree checked
// against an expected listing, ambiguous and missing paths, refused moves, wrong passwords,
// missing, foreign, damaged and read-only notebooks, and wrong usage. Every refusal leaves the
// notebook as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "engine/file/disk_page_manager.h"
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "support/child_process.h"
#include "support/notebook_file.h"

namespace qp::cli {
namespace {

class TreeCli : public TCliFixture {
 protected:
  std::string File(const std::string& name) const { return (FDir / name).string(); }

  // A new empty notebook (with `password` when given).
  std::string NewNotebook(const std::string& name, const std::string& password = "") {
    const std::string file = File(name);
    std::vector<std::string> args = {"new", file};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    const TResult created = Run(args);
    EXPECT_EQ(created.Code, 0) << created.Err;
    return file;
  }

  // Runs each command (arguments after the notebook) and expects it to succeed.
  void Script(const std::string& file, const std::vector<std::vector<std::string>>& commands) {
    for (const auto& command : commands) {
      std::vector<std::string> args = {command[0], file};
      args.insert(args.end(), command.begin() + 1, command.end());
      const TResult result = Run(args);
      ASSERT_EQ(result.Code, 0) << command[0] << " " << (command.size() > 1 ? command[1] : "")
                                << ": " << result.Err;
      ASSERT_EQ(result.Err, "");
    }
  }

  std::string Listing(const std::string& file, const std::string& password = "") {
    std::vector<std::string> args = {"tree", file};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    const TResult result = Run(args);
    EXPECT_EQ(result.Code, 0) << result.Err;
    return result.Out;
  }

  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Flips one bit inside the record page of table "data".
  static void FlipRecordPageBit(const std::string& file, const std::string& password) {
    vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
    const vdb::TVDBPassword key = vdb::TVDBPassword::FromText(password, vdb::craRijndael_128);
    int32_t recordPage = -1;
    const auto tables = vdb::test::NotebookTables(fs, file, key.Password);
    for (const auto& [page, info] : vdb::test::NotebookPages(fs, file, key.Password))
      if (info.Type == vdb::format::ptTableRecord && info.Owner == tables.at("data").first)
        recordPage = page;
    ASSERT_GT(recordPage, 0);
    int64_t address = 0;
    {
      vdb::TVDBDiskPageManager pm;
      bool readOnly = true, repair = false, multiUser = false;
      pm.OpenDatabase(file, key, readOnly, repair, false, multiUser);
      address = pm.PageAddress(recordPage);
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekg(address + 100);
    char byte = 0;
    bytes.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x10);
    bytes.seekp(address + 100);
    bytes.write(&byte, 1);
  }

  static std::string Fixture(const std::string& name) {
    return Bytes(std::string(QP_CLI_TEST_DIR) + "/fixtures/" + name);
  }

  // Rows written straight into table "data" (Idx, Level, Tag, Name), as a damaged or foreign
  // writer might leave them.
  void WriteRows(const std::string& file,
                 const std::vector<std::tuple<int, int, int, const char16_t*>>& rows) {
    TNotebook notebook;
    notebook.Database1().SetDatabaseFileName(file);
    ASSERT_TRUE(notebook.OpenBase());
    vdb::TVDBTable& data = notebook.DataTable();
    for (const auto& [idx, level, tag, name] : rows) {
      data.Append();
      data.FieldByName("Idx").SetAsInteger(idx);
      data.FieldByName("Level").SetAsInteger(level);
      data.FieldByName("Tag").SetAsInteger(tag);
      data.FieldByName("Name").SetAsWideString(name);
      // Every field filled, so that no opening takes the rows for an older layout to upgrade.
      data.FieldByName("Pic").SetAsInteger(0);
      data.FieldByName("Exp").SetAsBoolean(false);
      data.FieldByName("Type").SetAsInteger(1);
      data.FieldByName("Time").SetAsDateTime(45000.0);
      data.FieldByName("CP").SetAsInteger(0);
      data.FieldByName("SP").SetAsInteger(0);
      data.FieldByName("FName").SetAsString("Tahoma");
      data.FieldByName("FSize").SetAsInteger(8);
      data.FieldByName("FStyle").SetAsInteger(0);
      data.FieldByName("FColor").SetAsInteger(0);
      data.FieldByName("BColor").SetAsInteger(schema::kNoColor);
      data.FieldByName("Att").SetAsBoolean(false);
      data.FieldByName("Pwd").SetAsBoolean(false);
      data.Post();
    }
    notebook.CloseForExit();
  }
};

// Every command and every kind of move, the listing after each checked at the end against the
// fixture. Tags stay with their sections; a tag freed by deleting the highest one is handed out
// again after reopening (the counter is the largest tag present).
TEST_F(TreeCli, ScriptedTreeMatchesTheFixture) {
  const std::string book = NewNotebook("script.vik");
  EXPECT_EQ(Listing(book), "");
  Script(book, {
                   {"add", "A"},                       // #1
                   {"add", "B"},                       // #2
                   {"add", "C"},                       // #3
                   {"add", "A1", "--under", "A"},      // #4
                   {"add", "A2", "--under", "A"},      // #5
                   {"add", "x/y", "--after", "A/A1"},  // #6, between A1 and A2
                   {"add", "B1", "--under", "#2"},     // #7
                   {"add", "B2", "--under", "B"},      // #8
                   {"add", "B21", "--under", "B/B2"},  // #9
                   {"rename", "A/x\\/y", "X"},
                   {"move", "A/A2", "--up"},      // A: A1 A2 X
                   {"move", "A/A1", "--down"},    // A: A2 A1 X
                   {"move", "A/X", "--right"},    // A: A2 A1{X}
                   {"move", "A/A1/X", "--left"},  // A: A2 A1 X
                   {"move", "C", "--before", "B"},
                   {"move", "B/B2", "--into", "C"},  // C{B2{B21}}
                   {"move", "#5", "--after", "B"},   // A2 last at the top level
                   {"delete", "C"},                  // with B2 and B21 (#8, #9)
                   {"move", "B", "--up"},            // into A, before its last child X
                   {"add", "Late"},                  // #8 again
                   {"move", "Late", "--up"},
               });
  EXPECT_EQ(Listing(book), Fixture("tree_script.txt"));
  EXPECT_EQ(Run({"check", book}).Code, 0);
}

TEST_F(TreeCli, AddReportsWhereTheSectionWent) {
  const std::string book = NewNotebook("add.vik");
  Script(book, {{"add", "Top"}, {"add", "Child", "--under", "Top"}});
  const TResult added = Run({"add", book, "Second", "--after", "Top/Child"});
  EXPECT_EQ(added.Code, 0) << added.Err;
  EXPECT_EQ(added.Out, "Added #3 \"Second\" at 3\n");
  const TResult renamed = Run({"rename", book, "Top/Second", std::string(230, 'n')});
  EXPECT_EQ(renamed.Code, 0) << renamed.Err;
  EXPECT_EQ(renamed.Err, "quillpad-cli: note: the name was cut to 200 characters\n");
  EXPECT_EQ(Listing(book), "1  #1  Top\n2  #2    Child\n3  #3    " + std::string(200, 'n') + "\n");
}

TEST_F(TreeCli, AnAmbiguousPathListsTheTagsAndChangesNothing) {
  const std::string book = NewNotebook("twins.vik");
  Script(book, {{"add", "Twin"},
                {"add", "Twin"},
                {"add", "Note", "--under", "#1"},
                {"add", "Note", "--under", "#2"}});
  const std::string before = Listing(book);
  const std::string bytes = Bytes(book);
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"delete", book, "Twin"}, "\"Twin\" is ambiguous: it fits the sections #1 #2"},
      {{"rename", book, "Twin/Note", "N"},
       "\"Twin/Note\" is ambiguous: it fits the sections #3 #4"},
      {{"move", book, "#3", "--into", "Twin"}, "\"Twin\" is ambiguous"},
      {{"add", book, "New", "--under", "Twin"}, "\"Twin\" is ambiguous"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, 1);
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_EQ(Listing(book), before);
  EXPECT_TRUE(Bytes(book) == bytes);
  // Named by tag, the same section is found.
  EXPECT_EQ(Run({"rename", book, "#4", "Other"}).Code, 0);
  EXPECT_NE(Listing(book).find("4  #4    Other"), std::string::npos) << Listing(book);
}

// Moves that cannot happen, missing sections and a drop into the own subtree fail with one line
// and leave the file's bytes as they were.
TEST_F(TreeCli, RefusedChangesLeaveTheNotebookAlone) {
  const std::string book = NewNotebook("refuse.vik");
  Script(book, {{"add", "First"}, {"add", "Kid", "--under", "First"}, {"add", "Last"}});
  const std::string bytes = Bytes(book);
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"move", book, "First", "--up"}, "it is the first section and cannot move up"},
      {{"move", book, "Last", "--down"}, "nothing follows it"},
      {{"move", book, "Last", "--left"}, "it is already a top-level section"},
      {{"move", book, "First/Kid", "--right"}, "it has no previous sibling"},
      {{"move", book, "First", "--into", "First/Kid"}, "cannot move into its own subtree"},
      {{"move", book, "First", "--after", "First"}, "cannot move into its own subtree"},
      {{"move", book, "First/Nobody", "--up"}, "no section named \"Nobody\" under \"First\""},
      {{"delete", book, "#77"}, "no section has the tag #77"},
      {{"rename", book, "Kid", "K"}, "no top-level section is named \"Kid\""},
      {{"add", book, "X", "--after", "Gone"}, "no top-level section is named \"Gone\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, 1) << result.Out;
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_TRUE(Bytes(book) == bytes);
}

TEST_F(TreeCli, NotebooksThatCannotBeChanged) {
  const std::string secret = NewNotebook("secret.vik", "open sesame");
  ASSERT_EQ(Run({"add", secret, "Hidden", "--password", "-"}, "open sesame\n").Code, 0);
  EXPECT_EQ(Listing(secret, "open sesame"), "1  #1  Hidden\n");
  {
    std::ofstream foreign(File("foreign.vik"), std::ios::binary);
    foreign << std::string(30000, 'z');
  }
  const std::string cut = NewNotebook("cut.vik");
  std::filesystem::resize_file(cut, 5000);
  const std::string marked = NewNotebook("marked.vik");
  Script(marked, {{"add", "Kept"}});
  {
    TNotebook notebook;
    notebook.Database1().SetDatabaseFileName(marked);
    ASSERT_TRUE(notebook.OpenBase());
    notebook.ToggleReadOnlyCommand();
    ASSERT_TRUE(notebook.ReadConfig().ReadOnly);
    notebook.CloseForExit();
  }
  const std::string jump = NewNotebook("jump.vik");
  WriteRows(jump, {{1, 1, 1, u"Top"}, {2, 3, 2, u"Deep"}});
  // A flipped bit in the encrypted record page of the sections fails its checksum.
  const std::string damaged = File("damaged.vik");
  std::filesystem::copy_file(secret, damaged);
  FlipRecordPageBit(damaged, "open sesame");
  const std::string damagedBytes = Bytes(damaged);
  const std::string secretBytes = Bytes(secret);
  const std::string markedBytes = Bytes(marked);
  const std::string jumpBytes = Bytes(jump);
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } cases[] = {
      {{"add", secret, "X", "--password", "wrong"}, "", secret + ": wrong password\n"},
      {{"tree", secret, "--password", "-"}, "nope\n", secret + ": wrong password\n"},
      {{"delete", secret, "Hidden"}, "", "encrypted; give its password with --password"},
      {{"tree", File("missing.vik")}, "", File("missing.vik") + ": no such file\n"},
      {{"add", File("missing.vik"), "X"}, "", File("missing.vik") + ": no such file\n"},
      {{"tree", File("foreign.vik")}, "", File("foreign.vik") + ": not a notebook database\n"},
      {{"add", cut, "X"}, "", cut + ": the file is cut short"},
      {{"tree", damaged, "--password", "open sesame"}, "", damaged + ": cannot open the notebook"},
      {{"delete", damaged, "#1", "--password", "open sesame"},
       "",
       damaged + ": cannot open the notebook (damaged, or not a notebook); quillpad-cli check"},
      {{"add", marked, "X"},
       "",
       marked + ": the notebook is marked read-only; nothing was changed"},
      {{"rename", jump, "Top", "T"},
       "",
       jump + ": the notebook is damaged; run quillpad-cli repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const TResult result = Run(c.args, c.input);
    EXPECT_EQ(result.Code, 1);
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err.find("Native error"), std::string::npos) << result.Err;
  }
  EXPECT_TRUE(Bytes(secret) == secretBytes);
  EXPECT_TRUE(Bytes(damaged) == damagedBytes);
  EXPECT_TRUE(Bytes(marked) == markedBytes);
  EXPECT_TRUE(Bytes(jump) == jumpBytes);
  // A damaged table is still listed, as the window hangs it (the jump goes under the root),
  // with a warning.
  const TResult listed = Run({"tree", jump});
  EXPECT_EQ(listed.Code, 0) << listed.Err;
  EXPECT_EQ(listed.Out, "1  #1  Top\n2  #2  Deep\n");
  EXPECT_NE(listed.Err.find("warning: the notebook is damaged"), std::string::npos) << listed.Err;
  EXPECT_TRUE(Bytes(jump) == jumpBytes) << "listing writes nothing";
}

// Another program holds the notebook (a single-user opening takes every connection slot): the
// engine lets this process only read it, so writing is refused with a sentence and listing
// works; once the other program is gone, writing works again.
TEST_F(TreeCli, ANotebookOpenInAnotherProgram) {
  const std::string book = NewNotebook("held.vik");
  Script(book, {{"add", "Kept"}});
  const std::string bytes = Bytes(book);
  {
    vdb::test::TChildProcess other([&] {
      // Left open on purpose: the child ends without closing, when it is let go.
      auto* notebook = new TNotebook();
      notebook->Database1().SetDatabaseFileName(book);
      return notebook->OpenBase() && !notebook->ReadOnlyMode();
    });
    ASSERT_TRUE(other.SetupSucceeded());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"add", book, "X"}, {"delete", book, "Kept"}, {"move", book, "Kept", "--up"}}) {
      SCOPED_TRACE(args[0]);
      const TResult refused = Run(args);
      EXPECT_EQ(refused.Code, 1);
      EXPECT_EQ(refused.Err, "quillpad-cli: " + book +
                                 ": the notebook is open in another program; close it there "
                                 "first; nothing was changed\n");
    }
    // The other program holds the notebook's only connection slot: even reading waits for it.
    const TResult listing = Run({"tree", book});
    EXPECT_EQ(listing.Code, 1);
    EXPECT_EQ(listing.Err, "quillpad-cli: " + book +
                               ": the notebook is open in another program; close it there first\n");
    EXPECT_EQ(other.Release(), 0);
  }
  EXPECT_TRUE(Bytes(book) == bytes);
  EXPECT_EQ(Run({"add", book, "X"}).Code, 0);
  EXPECT_EQ(Listing(book), "1  #1  Kept\n2  #2  X\n");
}

TEST_F(TreeCli, WrongUsage) {
  const std::string book = NewNotebook("usage.vik");
  Script(book, {{"add", "One"}});
  const std::string bytes = Bytes(book);
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"tree"}, "no notebook given"},
      {{"add", book}, "add needs 1 argument after the notebook"},
      {{"rename", book, "One"}, "rename needs 2 arguments after the notebook"},
      {{"move", book, "One"}, "move needs one of --up, --down"},
      {{"move", book, "One", "--up", "--down"}, "--up and --down cannot go together"},
      {{"move", book, "One", "--into"}, "option --into needs a value"},
      {{"add", book, "X", "--under", "One", "--after", "One"}, "cannot go together"},
      {{"add", book, "X", "--into", "One"}, "unknown option --into for add"},
      {{"delete", book, "One", "Two"}, "unexpected argument 'Two'"},
      {{"rename", book, "One", ""}, "a section name cannot be empty"},
      {{"tree", book, "--password", "a", "--password", "b"}, "option --password given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const TResult result = Run(c.args);
    EXPECT_EQ(result.Code, 2);
    EXPECT_NE(result.Err.find(c.expected), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("usage: quillpad-cli tree NOTEBOOK"), std::string::npos);
  }
  EXPECT_TRUE(Bytes(book) == bytes);
  // After "--" a name may start with dashes.
  EXPECT_EQ(Run({"add", book, "--", "--dashes"}).Code, 0);
  EXPECT_EQ(Listing(book), "1  #1  One\n2  #2  --dashes\n");
}

}  // namespace
}  // namespace qp::cli
