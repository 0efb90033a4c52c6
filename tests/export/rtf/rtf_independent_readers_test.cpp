// Our RTF read by programs that share no code with us: pandoc (RTF to its JSON) and LibreOffice
// (RTF to HTML, which pandoc then turns into JSON). Both must see the text, bold and italic
// words, links and bookmarks of the document; LibreOffice also the spanned and nested grids and
// the picture's pixels. Skipped only when the programs are not installed (scripts/setup
// installs them).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>

#include "export/rtf/rtf_writer.h"
#include "pandoc_facts.h"
#include "rtf_test_support.h"
#include "sample_documents.h"

namespace qp {
namespace {

std::unique_ptr<QTextDocument> Sample() {
  auto document = test::RichSampleDocument();
  QTextCursor cursor(document.get());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  QTextCharFormat italic;
  italic.setFontItalic(true);
  cursor.insertText("slanted words", italic);
  cursor.insertText(QString::fromUtf8(" and Кириллица"), QTextCharFormat());
  return document;
}

QByteArray WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return bytes;
}

// LibreOffice writes a linked picture as an empty link on each side of it, so links are
// compared without repeats.
void ExpectSameText(const test::TDocumentFacts& seen, const test::TDocumentFacts& ours) {
  EXPECT_EQ(seen.Words, ours.Words);
  EXPECT_EQ(seen.BoldWords, ours.BoldWords);
  EXPECT_EQ(seen.ItalicWords, ours.ItalicWords);
  QStringList seenLinks = seen.Links, ourLinks = ours.Links;
  seenLinks.removeDuplicates();
  ourLinks.removeDuplicates();
  EXPECT_EQ(seenLinks, ourLinks);
}

// pandoc 2.17 does not read nested tables (the cell holding one loses its text), so its copy of
// the sample has the inner table taken out; LibreOffice reads the sample whole.
void RemoveNestedTables(QTextDocument& document) {
  for (QTextFrame* outer : document.rootFrame()->childFrames())
    for (QTextFrame* inner : outer->childFrames()) {
      QTextCursor cursor(&document);
      cursor.setPosition(inner->firstPosition() - 1);
      cursor.setPosition(inner->lastPosition() + 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      return RemoveNestedTables(document);
    }
}

TEST(RtfIndependentReaders, PandocReadsOurRtf) {
  QTemporaryDir dir;
  const auto document = Sample();
  RemoveNestedTables(*document);
  ASSERT_EQ(document->rootFrame()->childFrames().size(), 1);
  ASSERT_TRUE(document->rootFrame()->childFrames()[0]->childFrames().isEmpty());
  const QString rtf = dir.filePath("sample.rtf");
  WriteFile(rtf, TRtfWriter().Write(*document));
  const test::TToolResult pandoc = test::RunTool(
      "pandoc", {"-f", "rtf", "-t", "json", "--extract-media", dir.filePath("media"), rtf});
  if (!pandoc.Found) GTEST_SKIP() << "pandoc is not installed";
  ASSERT_EQ(pandoc.ExitCode, 0) << pandoc.Errors.toStdString();
  bool ok = false;
  const test::TDocumentFacts seen = test::PandocFacts(pandoc.Output, &ok);
  ASSERT_TRUE(ok);
  const test::TDocumentFacts ours = test::DocumentFacts(*document);
  ExpectSameText(seen, ours);
  for (const QString& anchor : ours.Anchors)
    EXPECT_TRUE(seen.Anchors.contains(anchor)) << anchor.toStdString();
  ASSERT_EQ(seen.Pictures.size(), 1);
  const QImage picture(seen.Pictures[0]);
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
            QImage::fromData(test::PictureBytes(test::TPictureKind::Png))
                .convertToFormat(QImage::Format_RGB32));
}

TEST(RtfIndependentReaders, LibreOfficeReadsOurRtf) {
  QTemporaryDir dir;

  const auto document = Sample();
  const QString rtf = dir.filePath("sample.rtf");
  WriteFile(rtf, TRtfWriter().Write(*document));
  // A private profile under the test's folder; one call converts everything the test needs.
  const test::TToolResult office = test::RunTool(
      "soffice",
      {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
       "--headless", "--convert-to", "html:HTML (StarWriter)", "--outdir", dir.filePath("html"),
       rtf});
  if (!office.Found) GTEST_SKIP() << "LibreOffice is not installed";
  ASSERT_EQ(office.ExitCode, 0) << office.Errors.toStdString();
  const QString html = dir.filePath("html/sample.html");
  ASSERT_TRUE(QFile::exists(html)) << office.Output.toStdString();
  const test::TToolResult pandoc = test::RunTool("pandoc", {"-f", "html", "-t", "json", html});
  if (!pandoc.Found) GTEST_SKIP() << "pandoc is not installed";
  ASSERT_EQ(pandoc.ExitCode, 0) << pandoc.Errors.toStdString();
  const test::TDocumentFacts seen = test::PandocFacts(pandoc.Output);
  const test::TDocumentFacts ours = test::DocumentFacts(*document);
  ExpectSameText(seen, ours);
  // LibreOffice 7.4 drops bookmarks inside nested tables when it reads RTF ("Deep").
  for (const QString& anchor : ours.Anchors)
    if (anchor != "Deep") {
      EXPECT_TRUE(seen.Anchors.contains(anchor)) << anchor.toStdString();
    }
  EXPECT_EQ(seen.Grids, ours.Grids);
  ASSERT_EQ(seen.Pictures.size(), 1);
  const QImage picture(QDir(dir.filePath("html")).filePath(seen.Pictures[0]));
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
            QImage::fromData(test::PictureBytes(test::TPictureKind::Png))
                .convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace qp
