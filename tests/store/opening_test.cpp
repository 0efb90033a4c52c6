// Openings that must leave the disk as it was (bytes of every file and the folder listing):
// a read-only file (opened read-only, message 10), a foreign file, damaged pages and a wrong
// password (message 6), a missing recent file (message 11).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "folder_snapshot.h"
#include "store/schema.h"
#include "store_fixture.h"
#include "support/temp_dir.h"

namespace qp::test {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A new notebook made through the store, closed.
void MakeNotebook(const std::string& path) {
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  ASSERT_TRUE(f.Notebook.NewNotebook(QString::fromStdString(path)));
  f.Notebook.CloseNotebook();
}

struct TOpeningCase {
  const char* Name;
  std::function<void(const std::string& path)> Prepare;
  bool Opens;         // opens (read-only) rather than failing
  int Message;        // the info message shown
  bool AsRecentItem;  // opened from the recent list (the file is checked first)
};

class UnchangedOpening : public ::testing::TestWithParam<TOpeningCase> {};

TEST_P(UnchangedOpening, LeavesEveryFileAsItWas) {
  const TOpeningCase& c = GetParam();
  vdb::test::TTempDir dir;
  const std::string path = dir.File("notes.vik");
  c.Prepare(path);
  const TFolder before = Snapshot(dir.Path());
  {
    TNotebookFixture f(vdb::TVDBFileSystem::Default());
    const bool opened = f.Notebook.OpenNotebook(QString::fromStdString(path), c.AsRecentItem);
    EXPECT_EQ(opened, c.Opens);
    EXPECT_TRUE(f.Events.HasShown(c.Message));
    if (opened) {
      EXPECT_TRUE(f.Notebook.ReadOnlyMode());
      EXPECT_TRUE(f.Events.ReadOnlyMarker);
      // Nothing of the store writes while read-only.
      f.Notebook.CreateConfigTable();
      f.Notebook.ToggleReadOnlyCommand();
      f.Notebook.EnterReadOnlyMode(false);
      EXPECT_FALSE(f.Notebook.RepairNotebook(true).Done);
      EXPECT_FALSE(f.Notebook.CompactNotebook());
      f.Notebook.DatabaseLines();
    }
    f.Notebook.CloseNotebook();
  }
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

const TOpeningCase kOpeningCases[] = {
    {"ReadOnlyFile",
     [](const std::string& path) {
       MakeNotebook(path);
       ASSERT_EQ(chmod(path.c_str(), 0444), 0);
     },
     true, kMsgWriteFailed, false},
    {"ForeignFile",
     [](const std::string& path) {
       std::string text;
       for (int i = 0; i < 500; ++i)
         text += "These are the minutes of the meeting, line " + std::to_string(i) + ".\n";
       WriteFile(path, text);
     },
     false, kMsgOpenFailed, false},
    {"DamagedPages",
     [](const std::string& path) {
       MakeNotebook(path);
       std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(0, std::ios::end);
       const std::streamoff size = file.tellp();
       for (std::streamoff at = 4096; at < size; at += 7) {
         file.seekp(at);
         file.put(static_cast<char>(0xA5 ^ (at & 0xFF)));
       }
     },
     false, kMsgOpenFailed, false},
    {"WrongPassword",
     [](const std::string& path) {
       TNotebookFixture f(vdb::TVDBFileSystem::Default());
       f.Notebook.Database1().SetDatabaseFileName(path);
       ASSERT_TRUE(f.Notebook.CreateNotebook("secret", vdb::craRijndael_256));
       f.Notebook.CloseNotebook();
     },
     false, kMsgOpenFailed, false},
    {"MissingRecentFile", [](const std::string&) {}, false, kMsgRecentMissing, true},
};

INSTANTIATE_TEST_SUITE_P(Store, UnchangedOpening, ::testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An encrypted notebook opens with the password the handler gives; the prompt is asked again
// after a wrong one.
TEST(Opening, PasswordHandlerIsAskedUntilItGivesUp) {
  vdb::test::TTempDir dir;
  const std::string path = dir.File("secret.vik");
  {
    TNotebookFixture f(vdb::TVDBFileSystem::Default());
    f.Notebook.Database1().SetDatabaseFileName(path);
    ASSERT_TRUE(f.Notebook.CreateNotebook("right", vdb::craTwofish_128));
  }
  TNotebookFixture f(vdb::TVDBFileSystem::Default());
  std::vector<std::string> tries = {"wrong", "right"};
  size_t asked = 0;
  f.Notebook.Events().Password = [&](vdb::TVDBDatabase& db) {
    f.Notebook.SetPromptFlag(true);
    if (asked >= tries.size()) return false;
    db.SetPassword(tries[asked++]);
    return true;
  };
  ASSERT_TRUE(f.Notebook.OpenNotebook(QString::fromStdString(path)));
  EXPECT_EQ(asked, 2u);
  EXPECT_FALSE(f.Notebook.ReadOnlyMode());
  const auto lines = f.Notebook.DatabaseLines();
  EXPECT_EQ(lines.back().Value, QStringLiteral("Twofish, 128 bit"));
}

}  // namespace
}  // namespace qp::test
