// Damaged documents: a flipped bit in a stored block (the engine's CRC check refuses it) and a
// sound value holding a stream that does not decode. The read fails with the reason, the
// section is never written by the store afterwards (document, caret or scroll), its bytes stay
// as they were, and the other sections are read and written as usual.
#include <gtest/gtest.h>

#include <QTextDocument>
#include <algorithm>
#include <functional>

#include "document/document_stream.h"
#include "store/section_document.h"
#include "support/section_document_files.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const QString kFile = QStringLiteral("/notes/damaged.vik");
const std::string kEngineFile = kFile.toStdString();

// Three sections; only section 2 holds a document.
void MakeNotebook(TFaultFileSystem& fs, const QByteArray& data2) {
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  WriteRows(f.Notebook, Numbered({MakeRow(1, 1), MakeRow(1, 2), MakeRow(1, 3)}));
  f.Notebook.CloseNotebook();
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSavePoint point;
  point.Tag = 2;
  point.Data = data2;
  ASSERT_TRUE(f.Notebook.Documents().Save(point).Ok());
  f.Notebook.CloseNotebook();
}

// Where the file holds the one bzip2 block of the notebook (its "BZh" signature).
size_t OnlyBlock(const std::vector<uint8_t>& file) {
  const std::string magic = "BZh71AY&SY";
  std::vector<size_t> found;
  for (auto it = file.begin();
       (it = std::search(it, file.end(), magic.begin(), magic.end())) != file.end(); ++it)
    found.push_back(static_cast<size_t>(it - file.begin()));
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? 0 : found.front();
}

// Letters that compress little: the value is stored on pages of its own.
QByteArray RandomLetters(int size) {
  QByteArray bytes(size, 'a');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return bytes;
}

QByteArray StreamOf(const QString& text) {
  QTextDocument document;
  document.setPlainText(text);
  return TDocumentStream::Save(document);
}

struct TDamage {
  const char* Name;
  // Makes the notebook with section 2 damaged; returns the bytes that must stay as they are:
  // their offset in the file (or -1: compare the value read back) and the bytes.
  std::function<void(TFaultFileSystem&, long*, std::vector<uint8_t>*, QByteArray*)> Make;
};

const TDamage kDamages[] = {
    {"flipped bit in a stored block",
     [](TFaultFileSystem& fs, long* offset, std::vector<uint8_t>* kept, QByteArray*) {
       MakeNotebook(fs, RandomLetters(30000));
       std::vector<uint8_t> file = fs.Contents(kEngineFile);
       const size_t block = OnlyBlock(file);
       ASSERT_GE(block, 20u);
       // The block header's CRC of the plain bytes, 12 bytes before the compressor's output.
       file[block - 12] ^= 0x04;
       fs.SetContents(kEngineFile, file);
       *offset = static_cast<long>(block - 20);
       kept->assign(file.begin() + *offset, file.begin() + *offset + 400);
     }},
    {"sound value holding a garbled stream",
     [](TFaultFileSystem& fs, long* offset, std::vector<uint8_t>*, QByteArray* value) {
       QByteArray bytes = StreamOf(QStringLiteral("a document cut in half ").repeated(50));
       bytes.truncate(bytes.size() / 2);
       MakeNotebook(fs, bytes);
       *offset = -1;
       *value = bytes;
     }},
};

class DamagedDocument : public testing::TestWithParam<TDamage> {};

TEST_P(DamagedDocument, FailsToReadStaysUntouchedAndOthersWork) {
  TFaultFileSystem fs;
  long offset = -1;
  std::vector<uint8_t> keptBytes;
  QByteArray keptValue;
  GetParam().Make(fs, &offset, &keptBytes, &keptValue);
  if (HasFatalFailure()) return;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
    TSectionDocuments& docs = f.Notebook.Documents();
    QTextDocument editor;
    editor.setPlainText(QStringLiteral("shown before"));
    const TDocumentRead read = docs.LoadDocument(2, editor);
    EXPECT_EQ(read.Status, TDocumentStatus::ReadFailed);
    EXPECT_FALSE(read.Error.isEmpty());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("shown before"));
    EXPECT_TRUE(docs.IsDamaged(2));
    // Nothing of the damaged section is written: not its document, caret or scroll.
    docs.KeepPosition(2, 5, 6);
    EXPECT_FALSE(docs.HasKeptPositions());
    TSavePoint own;
    own.Tag = 2;
    own.Data = StreamOf(QStringLiteral("written over the damage"));
    EXPECT_EQ(docs.Save(own).Status, TDocumentStatus::Damaged);
    own.Data.reset();
    own.Position = TCaretScroll{1, 1};
    EXPECT_EQ(docs.Save(own).Status, TDocumentStatus::Damaged);
    // The other sections load and save.
    for (int tag : {1, 3}) {
      SCOPED_TRACE(tag);
      const QByteArray text = StreamOf(QStringLiteral("section %1").arg(tag));
      TSavePoint other;
      other.Tag = tag;
      other.Data = text;
      other.Position = TCaretScroll{tag, tag};
      other.State = TNotebookState{tag, 100};
      ASSERT_TRUE(docs.Save(other).Ok());
      QTextDocument loaded;
      ASSERT_TRUE(docs.LoadDocument(tag, loaded).Ok());
      EXPECT_EQ(loaded.toPlainText(), QStringLiteral("section %1").arg(tag));
    }
    f.Notebook.CloseNotebook();
  }
  if (offset >= 0) {
    const std::vector<uint8_t> file = fs.Contents(kEngineFile);
    ASSERT_GE(file.size(), static_cast<size_t>(offset) + keptBytes.size());
    EXPECT_TRUE(std::equal(keptBytes.begin(), keptBytes.end(), file.begin() + offset))
        << "the damaged block was rewritten";
  }
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  const TDocumentRead again = f.Notebook.Documents().ReadDocument(2);
  if (offset >= 0) {
    EXPECT_EQ(again.Status, TDocumentStatus::ReadFailed);
  } else {
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(again.Data, keptValue);
  }
  EXPECT_EQ(f.Notebook.ReadConfig().RecNo, 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedDocument, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<TDamage>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace qp::test
