// Temporary indexes kept in a temporary file: pages come back as written through evictions,
// the file has no name in the temporary folder at any time, and an encrypted database keeps
// its temporary indexes in memory so that no page reaches the disk in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/table/temporary_file_page_store.h"
#include "support/temp_dir.h"
#include "table_fixture.h"

namespace vdb::test {
namespace {

bool FolderIsEmpty(const std::filesystem::path& folder) {
  return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

// The whole content of the store's file, read through its descriptor.
std::string FileBytes(const TVDBTemporaryFileIndexPageStore& store) {
  struct stat st {};
  EXPECT_EQ(fstat(store.Descriptor(), &st), 0);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  EXPECT_EQ(pread(store.Descriptor(), bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  return bytes;
}

TEST(EngineTemporaryFileStore, PagesSurviveEvictionAndTheFileHasNoName) {
  TTempDir dir;
  TVDBTemporaryFileIndexPageStore store(512, dir.Path().string(), 4);
  EXPECT_TRUE(FolderIsEmpty(dir.Path()));
  std::vector<int32_t> numbers;
  for (int i = 0; i < 100; ++i) {
    TVDBIndexPage page = store.AddIndexPage(1);
    EXPECT_EQ(page.Data()[0], 0);
    std::memset(page.Data(), i + 1, 512);
    page.MarkDirty();
    numbers.push_back(page.PageNo());
  }
  EXPECT_GE(store.PagesWritten(), 96);
  {
    // Pages held at once are never evicted, even past the cache size.
    std::vector<TVDBIndexPage> held;
    for (int i = 0; i < 10; ++i) held.push_back(store.GetIndexPage(1, numbers[i]));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(held[i].Data()[511], i + 1);
  }
  for (int i = 99; i >= 0; i -= 3) {
    TVDBIndexPage page = store.GetIndexPage(1, numbers[i]);
    EXPECT_EQ(page.Data()[0], i + 1);
    EXPECT_EQ(page.Data()[511], i + 1);
  }
  // A change made without MarkDirty is not a change.
  {
    TVDBIndexPage page = store.GetIndexPage(1, numbers[50]);
    page.MarkDirty();
    page.Data()[7] = 0xEE;
  }
  for (int i = 60; i < 70; ++i) store.GetIndexPage(1, numbers[i]);
  EXPECT_EQ(store.GetIndexPage(1, numbers[50]).Data()[7], 0xEE);
  // Removed numbers are handed out again, zeroed; a removed page cannot be read.
  store.RemoveIndexPage(1, numbers[20]);
  EXPECT_EQ(store.PageCount(), 99u);
  EXPECT_THROW(store.GetIndexPage(1, numbers[20]), EVDBException);
  {
    TVDBIndexPage again = store.AddIndexPage(1);
    EXPECT_EQ(again.PageNo(), numbers[20]);
    EXPECT_EQ(again.Data()[100], 0);
  }
  EXPECT_THROW(store.GetIndexPage(1, 1000), EVDBException);
  // Unnamed or unlinked: the folder stays empty and the descriptor names a deleted file.
  EXPECT_TRUE(FolderIsEmpty(dir.Path()));
  char target[512] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(store.Descriptor());
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_NE(std::string(target).find("(deleted)"), std::string::npos) << target;
  struct stat st {};
  ASSERT_EQ(fstat(store.Descriptor(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(st.st_size, 96 * 512);
}

TEST(EngineTemporaryFileStore, MissingFolderIsAClearError) {
  TTempDir dir;
  const std::string missing = (dir.Path() / "gone").string();
  try {
    TVDBTemporaryFileIndexPageStore store(512, missing);
    ADD_FAILURE() << "no error";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), errors::kTemporaryFileFailed);
    EXPECT_NE(
        e.Text().find("Cannot create a temporary file for a temporary index in '" + missing + "'"),
        std::string::npos)
        << e.Text();
  }
}

class TemporaryIndexFiles : public TTableFixture {
 protected:
  // A table of 1,500 records with a 150-character text column, a temporary index on it added
  // by a cursor with temporary files on; returns the index's keys in index order.
  std::vector<std::string> BuildTemporaryIndex(TVDBTableCursor& c) {
    Data->SetTemporaryFolder(Dir.Path().string());
    TVDBFieldDefs fields;
    fields.Add(Field("N", aftInteger));
    fields.Add(Field("S", aftString, 200));
    Data->CreateTable(c, fields);
    TVDBDiskTableData& t = Data->OpenTable(c);
    c.BatchUpdate = true;
    for (int i = 0; i < 1500; ++i) {
      t.InitRecordForInsert(c);
      char key[32];
      std::snprintf(key, sizeof key, "secret-key-%05d-", (i * 7919) % 1500);
      Set(c, "N", TVDBVariant::Integer(bftSignedInt32, i));
      Set(c, "S", TVDBVariant::Ansi(std::string(key) + std::string(134, 'x')));
      t.InsertRecord(c);
    }
    t.ApplyChanges(1, false);
    c.BatchUpdate = false;
    TVDBIndexDef def = Index("TempS", "S");
    def.Columns[0].MaxIndexedSize = 150;
    def.Temporary = true;
    c.UseTemporaryFiles = true;
    t.AddIndex(def, c);
    t.SetCurrentIndex(c, "TempS");
    std::vector<std::string> keys;
    c.AtBOF = true;
    c.AtEOF = false;
    while (t.GetRecordBuffer(c, grmNext) == grrOK) keys.push_back(Get(c, "S").AsAnsi());
    return keys;
  }

  void ExpectSorted(const std::vector<std::string>& keys) {
    EXPECT_EQ(keys.size(), 1500u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }

  TTempDir Dir;
};

TEST_F(TemporaryIndexFiles, PlainDatabaseKeepsTheIndexInAnUnnamedFile) {
  TVDBTableCursor c = CursorOn("T");
  ExpectSorted(BuildTemporaryIndex(c));
  const TVDBTemporaryFileIndexPageStore* store = c.Table->Indexes().TemporaryFileStore();
  ASSERT_NE(store, nullptr);
  EXPECT_GT(store->PagesWritten(), 0);
  // The keys really are in that file (this is what an encrypted database must never allow).
  EXPECT_NE(FileBytes(*store).find("secret-key-"), std::string::npos);
  EXPECT_TRUE(FolderIsEmpty(Dir.Path()));
  // Changes reach the index through the file store too.
  InsertInt(c, "N", -1);
  EXPECT_EQ(c.Table->RecordCount(), 1501);
  Data->CloseTable(c);
  EXPECT_TRUE(FolderIsEmpty(Dir.Path()));
}

TEST_F(TemporaryIndexFiles, WithoutTemporaryFilesTheIndexStaysInMemory) {
  TVDBTableCursor c = CursorOn("T");
  c.UseTemporaryFiles = false;
  Data->SetTemporaryFolder(Dir.Path().string());
  TVDBFieldDefs fields;
  fields.Add(Field("N", aftInteger));
  Data->CreateTable(c, fields);
  TVDBDiskTableData& t = Data->OpenTable(c);
  for (const int v : {3, 1, 2}) InsertInt(c, "N", v);
  TVDBIndexDef def = Index("TempN", "N");
  def.Temporary = true;
  const int32_t id = t.AddIndex(def, c);
  EXPECT_EQ(t.Indexes().TemporaryFileStore(), nullptr);
  t.SetCurrentIndex(c, "TempN");
  EXPECT_EQ(Scan(c, "N"), (std::vector<int64_t>{1, 2, 3}));
  // Deleting a temporary index gives its pages back to its store.
  t.DeleteIndex(id, c);
  EXPECT_EQ(t.Indexes().Count(), 0);
}

TEST_F(TemporaryIndexFiles, EncryptedDatabaseNeverWritesATemporaryPage) {
  Data.reset();
  Db.Create(TVDBPassword{"pass phrase", craRijndael_128});
  Data = std::make_unique<TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
  ASSERT_TRUE(Db.Pm->GetEncrypted());
  TVDBTableCursor c = CursorOn("T");
  ExpectSorted(BuildTemporaryIndex(c));
  EXPECT_EQ(c.Table->Indexes().TemporaryFileStore(), nullptr);
  EXPECT_TRUE(FolderIsEmpty(Dir.Path()));
  Data->CloseTable(c);
}

}  // namespace
}  // namespace vdb::test
