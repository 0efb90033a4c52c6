// BLOB values through TVDBTable::CreateBlobStream only: written while inserting or editing,
// stored by the post, read back after the database is reopened; read-write appends to the
// stored value; a dropped edit leaves the stored value as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "interface/interface_fixture.h"
#include "support/temp_dir.h"

namespace vdb::test {
namespace {

// A section document: rich text that compresses well, `size` bytes long.
std::string SectionDocument(size_t size, int seed) {
  std::string text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
  for (int line = 0; text.size() < size; ++line)
    text += "Line " + std::to_string(line * 7 + seed) + " of section " + std::to_string(seed) +
            ": the quick brown fox jumps over the lazy dog.\\par\n";
  text.resize(size);
  return text;
}

class BlobStreamTest : public TInterfaceTest {
 public:
  void SetUp() override {
    TInterfaceTest::SetUp();
    Db = MakeDatabase("blobs", File("b.vik"));
    Db->Open();
    auto t = MakeTable(*Db, "data");
    t->AdvFieldDefs().Add("Idx", aftInteger, 0, true);
    t->AdvFieldDefs().Add("Data", aftBlob, 0, false, acaBZIP, 7);
    t->AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
    t->CreateTable();
  }
  void Reopen() {
    T.reset();
    Db->Close();
    Db->Open();
    OpenTable();
  }
  void OpenTable() {
    T = MakeTable(*Db, "data");
    T->SetIndexName("Primary");
    T->Open();
  }
  void InsertWith(int idx, const std::string& value) {
    T->Insert();
    T->FieldByName("Idx").SetAsInteger(idx);
    auto s = T->CreateBlobStream(T->FieldByName("Data"), bomWrite);
    ASSERT_EQ(s->Write(value.data(), value.size()), value.size());
    s->Close();
    T->Post();
  }
  std::string ValueOf(int idx) {
    EXPECT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, idx)}));
    return ReadBlobStream(*T->CreateBlobStream(T->FieldByName("Data"), bomRead));
  }

  std::unique_ptr<TVDBDatabase> Db;
  std::unique_ptr<TVDBTable> T;
};

TEST_F(BlobStreamTest, DocumentsWrittenThroughStreamsReadBackEqualAfterReopen) {
  OpenTable();
  const std::string small = SectionDocument(300, 1);
  const std::string large = SectionDocument(3 << 20, 2);  // several 64 KiB blocks, large value
  InsertWith(1, small);
  InsertWith(2, large);
  {
    // The compressed size counts the stored blocks: far below the text for rich text.
    T->Insert();
    T->FieldByName("Idx").SetAsInteger(3);
    auto s = T->CreateBlobStream(T->FieldByName("Data"), bomWrite);
    s->Write(large.data(), large.size());
    EXPECT_GT(s->GetCompressedSize(), 0);
    EXPECT_LT(s->GetCompressedSize(), static_cast<int64_t>(large.size() / 4));
    // Not closed: the post closes it, so the value is part of the posted record.
    T->Post();
    EXPECT_THROW(s->Write("x", 1), EVDBException);
  }
  Reopen();
  EXPECT_EQ(ValueOf(1), small);
  EXPECT_EQ(ValueOf(2), large);
  EXPECT_EQ(ValueOf(3), large);
  EXPECT_FALSE(T->FieldByName("Data").IsNull());
}

TEST_F(BlobStreamTest, ReadWriteAppendsAndWriteStartsEmpty) {
  OpenTable();
  InsertWith(1, "first part;");
  InsertWith(2, SectionDocument(5000, 3));
  ASSERT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, 1)}));
  T->Edit();
  {
    auto s = T->CreateBlobStream(T->FieldByName("Data"), bomReadWrite);
    EXPECT_EQ(ReadBlobStream(*s), "first part;");
    s->Seek(0, soEnd);
    s->Write(" second part", 12);
    s->Close();
  }
  // Reading while editing sees the pending value.
  EXPECT_EQ(ReadBlobStream(*T->CreateBlobStream(T->FieldByName("Data"), bomRead)),
            "first part; second part");
  T->Post();
  ASSERT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, 2)}));
  T->Edit();
  {
    auto s = T->CreateBlobStream(T->FieldByName("Data"), bomWrite);
    EXPECT_EQ(s->GetSize(), 0);
    s->Write("short", 5);
  }
  T->Post();
  Reopen();
  EXPECT_EQ(ValueOf(1), "first part; second part");
  EXPECT_EQ(ValueOf(2), "short");
}

// Hex digits of a simple generator: bzip2 halves them at best, so a value whose pages were
// never freed would show in the file size.
std::string NoisyText(size_t size, uint32_t seed) {
  std::string text(size, '0');
  for (char& c : text) {
    seed = seed * 1103515245u + 12345u;
    c = "0123456789abcdef"[(seed >> 16) & 15];
  }
  return text;
}

// A BLOB field's value set and read as a field value goes through the streams: text is stored,
// read back after a reopen, and clearing the field replaces the stored value, whose pages are
// given back (the file's data pages do not grow over repeated set-and-clear rounds).
TEST_F(BlobStreamTest, FieldValuesOfBlobFieldsAreStoredReadAndCleared) {
  OpenTable();
  const std::string doc = SectionDocument(200000, 5);
  T->Insert();
  T->FieldByName("Idx").SetAsInteger(1);
  T->FieldByName("Data").SetAsString(doc);
  T->Post();
  Reopen();
  ASSERT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, 1)}));
  // Compared as a whole: a failure should not print 200 KB.
  EXPECT_TRUE(T->FieldByName("Data").AsString() == doc);
  EXPECT_TRUE(ValueOf(1) == doc);

  T->Edit();
  T->FieldByName("Data").Clear();
  T->Post();
  Reopen();
  ASSERT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, 1)}));
  EXPECT_TRUE(T->FieldByName("Data").IsNull());
  EXPECT_EQ(T->FieldByName("Data").AsString(), "");

  // Set and clear again many times: freed values are reused, so the file stays small.
  const auto sizeAfterFirst = std::filesystem::file_size(File("b.vik"));
  for (int round = 0; round < 8; ++round) {
    T->Edit();
    T->FieldByName("Data").SetAsString(NoisyText(100000, 10 + round));
    T->Post();
    T->Edit();
    T->FieldByName("Data").Clear();
    T->Post();
  }
  Reopen();
  EXPECT_LT(std::filesystem::file_size(File("b.vik")), sizeAfterFirst + 64 * 1024);
  ASSERT_TRUE(T->FindKey({TVDBVariant::Integer(bftSignedInt32, 1)}));
  EXPECT_TRUE(T->FieldByName("Data").IsNull());
}

TEST_F(BlobStreamTest, CancelAndCloseDropThePendingValue) {
  OpenTable();
  const std::string doc = SectionDocument(2 << 20, 4);
  InsertWith(1, doc);
  T->Edit();
  auto s = T->CreateBlobStream(T->FieldByName("Data"), bomWrite);
  s->Write("replacement", 11);
  T->Cancel();
  EXPECT_THROW(s->Read(nullptr, 0), EVDBException);  // detached from the dropped edit
  EXPECT_EQ(ValueOf(1), doc);
  // An edit still open when the table closes is dropped too; closing raises nothing.
  T->Edit();
  auto w = T->CreateBlobStream(T->FieldByName("Data"), bomWrite);
  w->Write("lost", 4);
  w->Close();
  EXPECT_NO_THROW(T->Close());
  OpenTable();
  EXPECT_EQ(ValueOf(1), doc);
}

// Files this process has open inside `folder`, unnamed temporary files included (their
// /proc link reads "<folder>/#<n> (deleted)").
int OpenFilesIn(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) ++count;
  }
  return count;
}

// TMPDIR pointed at a folder for the life of the object.
class TTmpDirOverride {
 public:
  explicit TTmpDirOverride(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) FOld = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TTmpDirOverride() {
    if (FOld)
      setenv("TMPDIR", FOld->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> FOld;
};

TEST_F(BlobStreamTest, EncryptedDatabaseKeepsALargeValueOutOfTheTempFolder) {
  TTempDir tmp;
  const TTmpDirOverride env(tmp.Path().string());
  auto db = MakeDatabase("secret", File("s.vik"), "correct horse");
  db->Open();
  {
    auto t = MakeTable(*db, "attach");
    t->AdvFieldDefs().Add("Idx", aftInteger);
    t->AdvFieldDefs().Add("Data", aftBlob, 0, false, acaNone, 0);  // stored as plain bytes
    t->CreateTable();
  }
  // 5 MB of text with a marker that must never reach a disk in the clear.
  std::string value;
  while (value.size() < (5u << 20)) value += "CLEARTEXT-MARKER " + std::to_string(value.size());
  auto t = MakeTable(*db, "attach");
  t->Open();
  t->Insert();
  t->FieldByName("Idx").SetAsInteger(1);
  {
    auto s = t->CreateBlobStream(t->FieldByName("Data"), bomWrite);
    for (size_t at = 0; at < value.size(); at += 65536)
      s->Write(value.data() + at, std::min<size_t>(65536, value.size() - at));
    EXPECT_EQ(OpenFilesIn(tmp.Path()), 0);
    s->Close();
  }
  t->Post();
  EXPECT_EQ(OpenFilesIn(tmp.Path()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
  t.reset();
  db->Close();
  const std::vector<uint8_t> bytes = ReadWholeFile(File("s.vik"));
  const std::string marker = "CLEARTEXT-MARKER";
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()), bytes.end());
  db->Open();
  t = MakeTable(*db, "attach");
  t->Open();
  EXPECT_EQ(ReadBlobStream(*t->CreateBlobStream(t->FieldByName("Data"), bomRead)), value);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

}  // namespace
}  // namespace vdb::test
