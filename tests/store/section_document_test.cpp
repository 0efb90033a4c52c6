// Section documents by tag: what a save point writes comes back after reopening; caret and
// scroll of a section left without edits cost no write and no sync until the next commit of any
// kind; read-only mode writes nothing; a vanished file is reported as lost.
#include "store/section_document.h"

#include <gtest/gtest.h>

#include <QTextDocument>
#include <functional>

#include "document/document_stream.h"
#include "store/section_tree.h"
#include "support/section_document_files.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;
using vdb::test::TFaultKind;

// The fault file system and DocumentState take the path as std::string; the notebook API takes the
// QString.
const QString kFile = QStringLiteral("/notes/documents.vik");
const std::string kEngineFile = kFile.toStdString();

// One round-trip case; Name becomes the generated test's name suffix, so it may contain only
// letters, digits and underscores.
struct TRoundTrip {
  const char* Name;
  int Size;  // bytes of the document written to section 2
};

class DocumentRoundTrip : public testing::TestWithParam<TRoundTrip> {};

// Saves with one fixture, which goes out of scope before a second fixture on the same file system
// reopens the file, so only what reached the file system can come back.
TEST_P(DocumentRoundTrip, SavePointComesBackAfterReopening) {
  TFaultFileSystem fs;
  // Three sections of 3000 bytes each; the neighbour checks below expect section t to hold
  // DocumentBytes(t, 3000), with caret t and scroll 10 * t.
  MakeDocumentNotebook(fs, kFile, 3, 3000);
  // Seed 77 differs from the neighbours' seeds 1 to 3, so bytes written into the wrong section
  // would not match.
  const QByteArray bytes = DocumentBytes(77, GetParam().Size);
  // Read before the save so the stamp after reopening can be checked not to have gone back;
  // EXPECT_GE also accepts an unchanged value.
  double modifiedBefore = 0;
  {
    TNotebookFixture f(&fs);
    ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
    modifiedBefore = f.Notebook.ReadConfig().Modified;
    TSavePoint point;
    point.Tag = 2;
    point.Data = bytes;
    point.Position = TCaretScroll{1234, 5678};
    // This state comes back through ReadConfig as RecNo 2 and Splitter 321.
    point.State = TNotebookState{2, 321};
    const TDocumentResult r = f.Notebook.Documents().Save(point);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
  }
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionDocuments& docs = f.Notebook.Documents();
  const TDocumentRead read = docs.ReadDocument(2);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  EXPECT_EQ(read.Data, bytes);
  EXPECT_EQ(read.CP, 1234);
  EXPECT_EQ(read.SP, 5678);
  EXPECT_EQ(read.Idx, 2);
  EXPECT_EQ(f.Notebook.DataTable().RecNo(), 2) << "the read positions the current row";
  // The neighbours keep their own documents and positions.
  for (int tag : {1, 3}) {
    const TDocumentRead other = docs.ReadDocument(tag);
    ASSERT_TRUE(other.Ok());
    EXPECT_EQ(other.Data, DocumentBytes(tag, 3000));
    EXPECT_EQ(other.CP, tag);
    EXPECT_EQ(other.SP, 10 * tag);
  }
  const TConfigState config = f.Notebook.ReadConfig();
  EXPECT_EQ(config.RecNo, 2);
  EXPECT_EQ(config.Splitter, 321);
  EXPECT_GE(config.Modified, modifiedBefore);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DocumentRoundTrip,
                         testing::Values(TRoundTrip{"empty", 0}, TRoundTrip{"small", 90},
                                         TRoundTrip{"page_sized", 30000},
                                         TRoundTrip{"several_blocks", 250000}),
                         [](const testing::TestParamInfo<TRoundTrip>& info) {
                           return std::string(info.param.Name);
                         });

// Save stores the bytes as given; LoadDocument decodes them into a QTextDocument, and the letters
// outside ASCII show whether the text survives the stream both ways.
TEST(SectionDocuments, LoadDocumentDecodesTheStoredStream) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 2, 100);
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  QTextDocument written;
  written.setPlainText(QStringLiteral("First line\nSecond line with ÄÖÜ"));
  TSavePoint point;
  point.Tag = 1;
  point.Data = TDocumentStream::Save(written);
  ASSERT_TRUE(f.Notebook.Documents().Save(point).Ok());
  QTextDocument loaded;
  const TDocumentRead read = f.Notebook.Documents().LoadDocument(1, loaded);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  EXPECT_EQ(loaded.toPlainText(), written.toPlainText());
}

TEST(SectionDocuments, UnknownSectionsAndNoNotebook) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 2, 100);
  TNotebookFixture f(&fs);
  TSavePoint point;
  point.Tag = 1;
  point.Position = TCaretScroll{1, 1};
  EXPECT_EQ(f.Notebook.Documents().ReadDocument(1).Status, TDocumentStatus::NotOpen);
  EXPECT_EQ(f.Notebook.Documents().Save(point).Status, TDocumentStatus::NotOpen);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  EXPECT_EQ(f.Notebook.Documents().ReadDocument(9).Status, TDocumentStatus::NoSection);
  point.Tag = 9;
  EXPECT_EQ(f.Notebook.Documents().Save(point).Status, TDocumentStatus::NoSection);
}

// The commits that carry kept positions along.
struct TNextCommit {
  const char* Name;
  std::function<void(TNotebook&)> Run;
};

// Each entry commits in a different way; the test needs every one of them to write the positions
// kept for sections 1 and 3 along with its own change.
const TNextCommit kCommits[] = {
    {"document save point",
     [](TNotebook& nb) {
       TSavePoint p;
       p.Tag = 2;
       p.Data = DocumentBytes(5, 500);
       ASSERT_TRUE(nb.Documents().Save(p).Ok());
     }},
    {"notebook state only",
     [](TNotebook& nb) {
       // No Tag is set, so this save point carries only notebook state and no document.
       TSavePoint p;
       p.State = TNotebookState{2, 99};
       ASSERT_TRUE(nb.Documents().Save(p).Ok());
     }},
    {"tree expand", [](TNotebook& nb) { ASSERT_TRUE(nb.Tree().SetExpanded(2, true).Ok()); }},
    {"tree add", [](TNotebook& nb) { ASSERT_TRUE(nb.Tree().AddSection(0, TAddKind::Child).Ok()); }},
    {"tree delete of another", [](TNotebook& nb) { ASSERT_TRUE(nb.Tree().DeleteSection(2).Ok()); }},
    {"closing", [](TNotebook& nb) { nb.CloseNotebook(); }},
};

class KeptPositions : public testing::TestWithParam<TNextCommit> {};

// Leaving a section unedited only keeps its caret and scroll in memory; the first commit of any
// kind afterwards must write and sync them.
TEST_P(KeptPositions, CostNothingUntilTheNextCommitCarriesThem) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 3, 2000);
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionDocuments& docs = f.Notebook.Documents();
  // Counts from opening the notebook are dropped, so only the switches below are counted.
  fs.ResetCounts();
  // Switches without edits: read, keep the position of the section left.
  ASSERT_TRUE(docs.ReadDocument(1).Ok());
  ASSERT_TRUE(docs.ReadDocument(3).Ok());
  docs.KeepPosition(1, 111, 222);
  ASSERT_TRUE(docs.ReadDocument(1).Ok());
  docs.KeepPosition(3, 333, 444);
  EXPECT_EQ(fs.Count(TFaultKind::Write), 0u);
  EXPECT_EQ(fs.Count(TFaultKind::Sync), 0u);
  EXPECT_TRUE(docs.HasKeptPositions());
  // Counting starts afresh, so any sync seen next comes from this commit alone.
  fs.ResetCounts();
  GetParam().Run(f.Notebook);
  EXPECT_GE(fs.Count(TFaultKind::Sync), 1u);
  EXPECT_FALSE(docs.HasKeptPositions());
  f.Notebook.CloseNotebook();
  // DocumentState renders the file's sections as text, in which a stored caret and scroll appear
  // as "@caret,scroll".
  const std::string after = DocumentState(fs, kEngineFile);
  EXPECT_NE(after.find("@111,222"), std::string::npos) << after;
  EXPECT_NE(after.find("@333,444"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Commits, KeptPositions, testing::ValuesIn(kCommits),
                         [](const testing::TestParamInfo<TNextCommit>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A position kept as 5,6 is replaced by the save point's 7,8 for the same section, and the file
// shows 7,8.
TEST(SectionDocuments, PositionGivenToASavePointWinsOverTheKeptOne) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 2, 100);
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  f.Notebook.Documents().KeepPosition(1, 5, 6);
  TSavePoint point;
  point.Tag = 1;
  point.Position = TCaretScroll{7, 8};
  ASSERT_TRUE(f.Notebook.Documents().Save(point).Ok());
  f.Notebook.CloseNotebook();
  EXPECT_NE(DocumentState(fs, kEngineFile).find("@7,8"), std::string::npos);
}

TEST(SectionDocuments, ReadOnlyModeWritesNothing) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 2, 100);
  // A byte copy of the file taken before opening; comparing it after closing shows that not even
  // closing wrote anything.
  const std::vector<uint8_t> pristine = fs.Contents(kEngineFile);
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  f.Notebook.EnterReadOnlyMode(false);
  fs.ResetCounts();
  TSectionDocuments& docs = f.Notebook.Documents();
  ASSERT_TRUE(docs.ReadDocument(1).Ok());
  // In read-only mode KeepPosition keeps nothing, so the next commit has nothing to carry.
  docs.KeepPosition(1, 50, 60);
  EXPECT_FALSE(docs.HasKeptPositions());
  TSavePoint point;
  point.Tag = 2;
  point.Data = DocumentBytes(9, 400);
  point.Position = TCaretScroll{1, 2};
  point.State = TNotebookState{2, 10};
  // A save point carrying data, position and state is refused as a whole with ReadOnly.
  EXPECT_EQ(docs.Save(point).Status, TDocumentStatus::ReadOnly);
  f.Notebook.CloseNotebook();
  EXPECT_EQ(fs.Count(TFaultKind::Write), 0u);
  EXPECT_EQ(fs.Contents(kEngineFile), pristine);
}

TEST(SectionDocuments, VanishedFileIsReportedLost) {
  TFaultFileSystem fs;
  MakeDocumentNotebook(fs, kFile, 2, 100);
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  // The file is removed behind the open notebook; DeleteFile returns 0 when it succeeds.
  ASSERT_EQ(fs.DeleteFile(kEngineFile), 0);
  TSavePoint point;
  point.Tag = 1;
  point.Data = DocumentBytes(3, 100);
  // The next save point finds the file gone and reports Lost.
  EXPECT_EQ(f.Notebook.Documents().Save(point).Status, TDocumentStatus::Lost);
}

}  // namespace
}  // namespace qp::test
