// quillpad-cli cat: a generated notebook's sections as text and HTML equal the documents the
// window loads, pictures become "data:" addresses, and a damaged section (a flipped bit in its
// stored block, a sound BLOB holding a garbled stream) fails with the reason while the other
// sections still read.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "document/document_facts.h"
#include "document/document_stream.h"
#include "generated_document.h"
#include "gui_application.h"
#include "section_path.h"
#include "store/bench_sections.h"
#include "store/notebook.h"
#include "store/section_tree.h"
#include "test_notebook.h"

namespace qp::cli {
namespace {

constexpr uint64_t kSeed = 11;
constexpr int kTextBytes = 3000;

class CatCli : public TCliFixture {
 protected:
  // The test GUI application is set up before any QImage or QTextDocument use.
  void SetUp() override {
    TCliFixture::SetUp();
    EnsureTestGuiApplication();
  }

  std::string File(const std::string& name) const { return (FDir / name).string(); }

  // A notebook with one section per document (nothing stored for an empty one).
  std::string Notebook(const std::vector<std::string>& documents) {
    const std::string file = File("sections.vik");
    TNotebook notebook;
    EXPECT_TRUE(notebook.NewNotebook(QString::fromStdString(file)));
    // All sections go in one transaction. CloseForExit then closes the notebook before a command
    // opens the file.
    notebook.Database1().StartTransaction();
    // Sections are numbered from 1 and named "Section N", the name the damaged-section test uses
    // to reach section 2.
    for (size_t i = 0; i < documents.size(); ++i)
      qp::bench::AppendSection(notebook.DataTable(), static_cast<int>(i + 1), 1,
                               u"Section " + QString::number(i + 1).toStdU16String(), documents[i]);
    notebook.Database1().Commit();
    notebook.CloseForExit();
    return file;
  }

  static std::string Bytes(const QByteArray& bytes) { return bytes.toStdString(); }
};

// The text the loaded document holds. A failed load is recorded, but whatever the document has is
// still returned.
QString LoadedText(const QByteArray& stream) {
  QTextDocument document;
  EXPECT_TRUE(TDocumentStream::Load(stream, document).Ok);
  return PlainText(document);
}

// Each section's expected text comes from regenerating its stream from the same per-section seed
// and size, not from reading the notebook.
TEST_F(CatCli, GeneratedSectionsReadAsTheLoadedDocuments) {
  const std::string file = File("generated.vik");
  gen::TNotebookOptions options;
  options.Sections = 6;
  options.Seed = kSeed;
  options.TextBytes = kTextBytes;
  std::string error;
  ASSERT_TRUE(gen::GenerateNotebook(QString::fromStdString(file), options, &error)) << error;

  std::vector<QString> names;
  for (int idx = 1; idx <= options.Sections; ++idx) {
    const QByteArray stream = gen::DocumentStream(gen::SectionSeed(kSeed, idx), kTextBytes);
    const QString expected = LoadedText(stream);
    // "#N" picks a section by its position.
    const TResult text = Run({"cat", file, "#" + std::to_string(idx)});
    ASSERT_EQ(text.Code, 0) << text.Err;
    EXPECT_EQ(QString::fromStdString(text.Out), expected) << idx;

    // HTML holds the same text: read back as HTML it gives the same plain text.
    const TResult html = Run({"cat", file, "#" + std::to_string(idx), "--format", "html"});
    ASSERT_EQ(html.Code, 0) << html.Err;
    QTextDocument fromHtml;
    fromHtml.setHtml(QString::fromStdString(html.Out));
    EXPECT_EQ(PlainText(fromHtml), expected) << idx;
  }

  // By path: the second section, under the first when the generator nested it there.
  TNotebook notebook;
  notebook.Database1().SetDatabaseFileName(file);
  ASSERT_TRUE(notebook.OpenBase());
  std::vector<QString> path = {notebook.Tree().Row(1).Name};
  if (notebook.Tree().ParentOf(2) == 1)
    path.push_back(notebook.Tree().Row(2).Name);
  else
    path = {notebook.Tree().Row(2).Name};
  // Closed before the command runs, since the command opens the same file itself.
  notebook.CloseForExit();
  const TResult byPath = Run({"cat", file, PathText(path)});
  ASSERT_EQ(byPath.Code, 0) << byPath.Err;
  EXPECT_EQ(QString::fromStdString(byPath.Out),
            LoadedText(gen::DocumentStream(gen::SectionSeed(kSeed, 2), kTextBytes)));
}

// A 6x4 one-colour PNG, referenced twice: once in running text and once inside a table cell.
TEST_F(CatCli, HtmlCarriesPicturesAsDataAddresses) {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");

  QTextDocument document;
  document.addResource(QTextDocument::ImageResource, QUrl("green.png"), png);
  QTextCursor cursor(&document);
  cursor.insertText("Before the picture ");
  QTextImageFormat picture;
  picture.setName("green.png");
  cursor.insertImage(picture);
  QTextTable* table = cursor.insertTable(1, 2);
  table->cellAt(0, 1).firstCursorPosition().insertImage(picture);
  // The document is saved as a stream and stored as section 1.
  const std::string file = Notebook({Bytes(TDocumentStream::Save(document))});

  const TResult html = Run({"cat", file, "#1", "--format", "html"});
  ASSERT_EQ(html.Code, 0) << html.Err;
  // The expected address embeds the exact PNG bytes saved above. A count of 2 therefore also shows
  // that the stored picture reaches the HTML unchanged, and no "green.png" name may remain.
  const std::string address = "data:image/png;base64," + png.toBase64().toStdString();
  size_t count = 0;
  for (size_t at = html.Out.find(address); at != std::string::npos;
       at = html.Out.find(address, at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << html.Out;
  EXPECT_EQ(html.Out.find("green.png"), std::string::npos);
  EXPECT_NE(html.Out.find("Before the picture"), std::string::npos);
}

TEST_F(CatCli, DamagedSectionFailsWithTheReasonAndOthersStillRead) {
  const QByteArray first = gen::DocumentStream(5, 2000);
  const QByteArray second = gen::DocumentStream(6, 2000);
  std::string garbled = Bytes(first);
  // Flips the middle byte and drops the last 7 bytes, damaging both the content and the length.
  garbled[garbled.size() / 2] ^= 0x5A;
  garbled.resize(garbled.size() - 7);
  struct TCase {
    const char* Name;
    bool FlipStoredBit;  // else section 1 holds a garbled stream in a sound BLOB
  } cases[] = {{"flipped bit in a stored block", true}, {"garbled stream", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file =
        Notebook({c.FlipStoredBit ? Bytes(first) : garbled, Bytes(second), ""});
    if (c.FlipStoredBit) {
      // A bit inside the first stored block, whichever section's it is.
      std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
      std::stringstream all;
      all << bytes.rdbuf();
      const std::string content = all.str();
      // The file is searched for the first "BZh" marker. The bit flipped 200 bytes past it may
      // fall in either section's block, so the loop below accepts whichever section fails.
      const size_t block = content.find("BZh");
      ASSERT_NE(block, std::string::npos);
      bytes.seekp(static_cast<std::streamoff>(block + 200));
      bytes.put(static_cast<char>(content[block + 200] ^ 0x10));
    }
    // Section 1 is reached by position, section 2 by its name.
    const TResult results[] = {Run({"cat", file, "#1"}), Run({"cat", file, "Section 2"})};
    const QString texts[] = {LoadedText(first), LoadedText(second)};
    int failed = 0;
    for (int i = 0; i < 2; ++i) {
      const TResult& r = results[i];
      // A section that reads must give its exact loaded text; one that fails must print nothing to
      // stdout.
      if (r.Code == 0) {
        EXPECT_EQ(QString::fromStdString(r.Out), texts[i]) << i;
        continue;
      }
      ++failed;
      EXPECT_EQ(r.Code, 1);
      EXPECT_EQ(r.Out, "");
      const std::string lead = "section #" + std::to_string(i + 1) + " cannot be read: ";
      const size_t at = r.Err.find(lead);
      ASSERT_NE(at, std::string::npos) << r.Err;
      // Needs more than one character after the lead, so a reason must follow the colon.
      EXPECT_GT(r.Err.size(), at + lead.size() + 1) << "the reason is given: " << r.Err;
    }
    // Exactly one of the two fails, in both cases.
    EXPECT_EQ(failed, 1);
    // With the garbled stream, the failing section must be section 1.
    if (!c.FlipStoredBit) EXPECT_NE(results[0].Code, 0);
    // An empty section is not an error: it gives code 0 and no output.
    const TResult empty = Run({"cat", file, "#3"});
    EXPECT_EQ(empty.Code, 0) << empty.Err;
    EXPECT_EQ(empty.Out, "");
  }
}

// Usage errors exit 2, and a missing section or notebook file exits 1. Every failure names its
// cause on stderr and writes nothing to stdout.
TEST_F(CatCli, WrongUsageAndMissingSections) {
  const std::string file = Notebook({""});
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Err;
  } cases[] = {
      {{"cat", file, "#1", "--format", "pdf"}, 2, "unknown format 'pdf'"},
      {{"cat", file}, 2, "cat needs 1 argument after the notebook"},
      {{"cat", file, "#9"}, 1, "#9"},
      {{"cat", file, "Nowhere"}, 1, "Nowhere"},
      {{"cat", File("missing.vik"), "#1"}, 1, "missing.vik"},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Code, c.Code) << c.Args.back();
    EXPECT_NE(result.Err.find(c.Err), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
}

}  // namespace
}  // namespace qp::cli
