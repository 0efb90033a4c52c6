// The Word package: what pandoc finds in it (text, bold, links, bookmarks, spanned and nested
// tables, picture bytes) and the package's own parts.
#include "export/docx/docx_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCursor>

#include "document/document_page.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

QString LinkToPage(const QString& target) {
  return target.startsWith(QLatin1String("local://"), Qt::CaseInsensitive)
             ? QStringLiteral("#Intro")
             : target;
}

TEST(DocxWriter, PandocReadsTextFormatsLinksBookmarksTablesAndPictures) {
  if (!test::HaveProgram(QStringLiteral("pandoc"))) GTEST_SKIP() << "pandoc is not installed";
  const auto document = test::RichSampleDocument();
  // The writer gets the title "Rich" and LinkToPage, so the sample's internal link should come out
  // as #Intro.
  const TDocxResult result = TDocxWriter({QStringLiteral("Rich"), LinkToPage}).Write(*document);
  ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("rich.docx"));
  test::WriteFileBytes(path, result.Bytes);

  const QString media = dir.filePath(QStringLiteral("media"));
  // pandoc turns the package into its JSON tree and writes the pictures it finds into the media
  // folder.
  const test::TProcessResult run =
      test::RunProgram(QStringLiteral("pandoc"),
                       {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"),
                        QStringLiteral("json"), QStringLiteral("--extract-media=") + media, path});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  test::TPandocDocument read;
  // Only the "blocks" array is kept; the text, link and identifier helpers search within it.
  read.Root = QJsonDocument::fromJson(run.Out).object().value(QLatin1String("blocks"));
  const QString text = read.Text();
  for (const char* words : {"Title link", "Intro words here", "first item", "second item", "merged",
                            "outer cell", "deep", "last cell", "after table"})
    EXPECT_TRUE(text.contains(QLatin1String(words))) << words << " in " << text.toStdString();
  ASSERT_FALSE(read.Elements(QStringLiteral("Strong")).isEmpty());
  // The first Strong element's first inline must be the text "Title".
  EXPECT_EQ(read.Elements(QStringLiteral("Strong"))[0][QLatin1String("c")][0][QLatin1String("c")]
                .toString(),
            QStringLiteral("Title"));
  // Link targets appear in document order: the resolved internal link first, then the external
  // one.
  EXPECT_EQ(read.LinkTargets(),
            (QStringList{QStringLiteral("#Intro"), QStringLiteral("https://example.org/")}));
  EXPECT_TRUE(read.Identifiers().contains(QStringLiteral("Intro")));
  // pandoc keeps no bookmarks inside table cells; the nested table's one is in the part itself.
  EXPECT_TRUE(test::RunProgram(QStringLiteral("unzip"),
                               {QStringLiteral("-p"), path, QStringLiteral("word/document.xml")})
                  .Out.contains("<w:bookmarkStart w:id=\"1\" w:name=\"Deep\"/>"));
  EXPECT_EQ(read.Elements(QStringLiteral("BulletList")).size(), 1);
  const QList<QJsonValue> tables = read.Elements(QStringLiteral("Table"));
  // Two tables: the outer one and the table nested in one of its cells.
  ASSERT_EQ(tables.size(), 2);
  // The first row's first cell spans two columns: pandoc's cell is [attr, align, rowspan, colspan,
  // blocks].
  const QJsonValue firstRow = tables[0][QLatin1String("c")][4][0][3][0];
  EXPECT_EQ(firstRow[1][0][3].toInt(), 2)
      << QJsonDocument(firstRow.toArray()).toJson().toStdString();

  QDirIterator files(media, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(files.hasNext());
  // The first picture pandoc extracted must be the sample's PNG, byte for byte.
  EXPECT_EQ(test::ReadFileBytes(files.next()), test::PictureBytes(test::TPictureKind::Png));
}

// Checks parts that pandoc does not show: page background, paper size and orientation, list
// numbering and the document title.
TEST(DocxWriter, PackageHoldsPageSetupBackgroundNumberingAndTitle) {
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextListFormat numbered;
  numbered.setStyle(QTextListFormat::ListDecimal);
  cursor.insertList(numbered);
  cursor.insertText(QStringLiteral("one"));
  // The colour 1, 2, 3 must be written as the hexadecimal value 010203.
  SetPageColor(document, QColor(1, 2, 3));
  TPageSetup setup;
  setup.Orientation = QPageLayout::Landscape;
  setup.PaperSize = QPageSize::Letter;
  SetPageSetup(document, setup);
  // The title contains & and <, so core.xml must escape them.
  const TDocxResult result = TDocxWriter({QStringLiteral("T & <t>"), {}}).Write(document);
  ASSERT_TRUE(result.Error.isEmpty());
  // The unzip check comes after the writer's result is asserted, so writing is still tested when
  // unzip is missing.
  if (!test::HaveProgram(QStringLiteral("unzip"))) GTEST_SKIP() << "unzip is not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("p.docx"));
  test::WriteFileBytes(path, result.Bytes);
  const auto part = [&](const char* name) {
    return test::RunProgram(QStringLiteral("unzip"),
                            {QStringLiteral("-p"), path, QLatin1String(name)})
        .Out;
  };
  const QByteArray body = part("word/document.xml");
  EXPECT_TRUE(body.contains("<w:background w:color=\"010203\"/>"));
  // US Letter in twentieths of a point: 11 in × 1440 = 15840 wide and 8.5 in × 1440 = 12240 high,
  // once turned to landscape.
  EXPECT_TRUE(body.contains("<w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>"));
  EXPECT_TRUE(body.contains("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"));
  EXPECT_TRUE(part("word/numbering.xml").contains("<w:numFmt w:val=\"decimal\"/>"));
  EXPECT_TRUE(part("docProps/core.xml").contains("<dc:title>T &amp; &lt;t&gt;</dc:title>"));
  // settings.xml must also carry displayBackgroundShape, not just the background colour in the
  // body.
  EXPECT_TRUE(part("word/settings.xml").contains("<w:displayBackgroundShape/>"));
}

}  // namespace
}  // namespace qp
