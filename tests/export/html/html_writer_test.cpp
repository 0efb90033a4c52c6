// The HTML writer: what pandoc (an independent reader) finds in our pages, the three style
// modes, picture files and the link-writing hook.
#include "export/html/html_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "document/document_facts.h"
#include "document/document_page.h"
#include "export/html/html_reader.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

QString LinkToPage(const QString& target) {
  return target.startsWith(QLatin1String("local://"), Qt::CaseInsensitive)
             ? QStringLiteral("17.htm#Intro")
             : target;
}

// Writes a document with a title holding angle brackets, the given style mode and shared sheet,
// the link hook, and picture files beside path; the page is also saved at path, so external tools
// and relative picture paths resolve against it, and a writer error fails the calling test.
QByteArray WritePage(const QTextDocument& document, THtmlStyleMode mode, const QString& path,
                     THtmlStyleSheet* shared = nullptr) {
  THtmlWriteOptions options;
  options.Title = QStringLiteral("Rich <sample>");
  options.StyleMode = mode;
  options.SharedSheet = shared;
  options.LinkWriter = LinkToPage;
  options.PictureSink = DefaultPictureFiles(path);
  THtmlWriter writer(options);
  const QByteArray html = writer.Write(document);
  EXPECT_TRUE(writer.Error().isEmpty()) << writer.Error().toStdString();
  test::WriteFileBytes(path, html);
  return html;
}

TEST(HtmlWriter, PandocReadsTextFormatsLinksAnchorsTablesAndPictures) {
  if (!test::HaveProgram(QStringLiteral("pandoc"))) GTEST_SKIP() << "pandoc is not installed";
  QTemporaryDir dir;
  const auto document = test::RichSampleDocument();
  const QString path = dir.filePath(QStringLiteral("page.htm"));
  WritePage(*document, THtmlStyleMode::Embedded, path);

  // pandoc parses the written file into its JSON tree, which Text, Elements and LinkTargets then
  // query.
  const test::TPandocDocument read = test::PandocRead(path, QStringLiteral("html"));
  const QString text = read.Text();
  for (const char* words : {"Title link", "Intro words here", "first item", "second item", "merged",
                            "outer cell", "deep", "last cell", "after table"})
    EXPECT_TRUE(text.contains(QLatin1String(words))) << words << " in " << text.toStdString();
  // The page's bold shows through its class.
  EXPECT_TRUE(test::RunProgram(QStringLiteral("grep"),
                               {QStringLiteral("-c"), QStringLiteral("font-weight:bold"), path})
                  .Out.trimmed()
                  .toInt() >= 1);
  // Link targets come in document order: the local link rewritten by LinkToPage, then the web
  // address.
  EXPECT_EQ(read.LinkTargets(),
            (QStringList{QStringLiteral("17.htm#Intro"), QStringLiteral("https://example.org/")}));
  EXPECT_EQ(read.Elements(QStringLiteral("BulletList")).size(), 1);
  EXPECT_EQ(read.Elements(QStringLiteral("Table")).size(), 2);  // the outer and the nested one
  const QByteArray html = test::ReadFileBytes(path);
  // Bookmarks are written as empty named anchors, the one inside the nested table included.
  EXPECT_TRUE(html.contains("<a name=\"Intro\"></a>"));
  EXPECT_TRUE(html.contains("<a name=\"Deep\"></a>"));
  EXPECT_TRUE(html.contains("colspan=\"2\""));
  EXPECT_TRUE(
      html.contains("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
  // The title's angle brackets come out escaped.
  EXPECT_TRUE(html.contains("<title>Rich &lt;sample&gt;</title>"));
  EXPECT_TRUE(html.contains("bgcolor=\"#faf0c8\""));

  const QList<QJsonValue> images = read.Elements(QStringLiteral("Image"));
  ASSERT_EQ(images.size(), 1);
  // In pandoc's JSON an Image holds attributes, caption and target in "c", and the target's first
  // entry is the source path.
  const QString source = images[0][QLatin1String("c")][2][0].toString();
  // Pictures go to a folder named after the page, "page_files", numbered from image1, and the page
  // refers to them relative to itself.
  EXPECT_EQ(source, QStringLiteral("page_files/image1.png"));
  // The written file is loaded from beside the page and compared pixel by pixel with the sample
  // PNG.
  const QImage written(dir.filePath(source));
  QImage original;
  original.loadFromData(test::PictureBytes(test::TPictureKind::Png));
  ASSERT_FALSE(written.isNull());
  EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
            original.convertToFormat(QImage::Format_RGB32));
}

TEST(HtmlWriter, StyleModes) {
  // Two paragraphs, bold text and then a centred one with plain text, so each mode must show both
  // a character look and a paragraph look.
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  cursor.insertText(QStringLiteral("strong"), bold);
  QTextBlockFormat centered;
  centered.setAlignment(Qt::AlignHCenter);
  cursor.insertBlock(centered);
  cursor.insertText(QStringLiteral("middle"), QTextCharFormat());

  QTemporaryDir dir;
  const QByteArray embedded =
      WritePage(document, THtmlStyleMode::Embedded, dir.filePath(QStringLiteral("a.htm")));
  // Embedded: rules sit in a style element, with c classes for character looks and p classes for
  // paragraph looks, each numbered from 1.
  EXPECT_TRUE(embedded.contains("<style type=\"text/css\">"));
  EXPECT_TRUE(embedded.contains(".c1 { font-weight:bold }"));
  EXPECT_TRUE(embedded.contains("<span class=\"c1\">strong</span>"));
  EXPECT_TRUE(embedded.contains("<p class=\"p1\">middle</p>"));

  const QByteArray simple =
      WritePage(document, THtmlStyleMode::Simplified, dir.filePath(QStringLiteral("b.htm")));
  // Simplified: no style sheet and no classes; the same looks become HTML tags and attributes.
  EXPECT_FALSE(simple.contains("<style"));
  EXPECT_FALSE(simple.contains("class="));
  EXPECT_TRUE(simple.contains("<b>strong</b>"));
  EXPECT_TRUE(simple.contains("<p align=\"center\">middle</p>"));

  // Two pages share one sheet: the same look has the same class on both.
  THtmlStyleSheet sheet;
  // The second page's bold matches a look already in the sheet, so it gets c1 again instead of a
  // new class.
  const QByteArray first =
      WritePage(document, THtmlStyleMode::External, dir.filePath(QStringLiteral("c.htm")), &sheet);
  QTextDocument other;
  QTextCursor(&other).insertText(QStringLiteral("again"), bold);
  const QByteArray second =
      WritePage(other, THtmlStyleMode::External, dir.filePath(QStringLiteral("d.htm")), &sheet);
  // Both pages link styles.css and carry no style element of their own.
  for (const QByteArray& page : {first, second}) {
    EXPECT_TRUE(page.contains("<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\">"));
    EXPECT_TRUE(page.contains("class=\"c1\""));
    EXPECT_FALSE(page.contains("<style"));
  }
  // The sheet holds each look once, in order of first use, though bold appears on both pages.
  EXPECT_EQ(sheet.Text(), QStringLiteral(".c1 { font-weight:bold }\n.p1 { text-align:center }\n"));
}

TEST(HtmlWriter, LinesPageBreaksNestedListsAndBackground) {
  QTextDocument document;
  QTextCursor cursor(&document);
  // The trailing ruler property makes the writer put an hr after this paragraph.
  QTextBlockFormat ruled;
  ruled.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                    QTextLength(QTextLength::PercentageLength, 100));
  cursor.setBlockFormat(ruled);
  cursor.insertText(QStringLiteral("over the line"));
  QTextBlockFormat breakBefore;
  // The break survives even in Simplified mode, as an inline style on the paragraph.
  breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  cursor.insertBlock(breakBefore);
  cursor.insertText(QStringLiteral("new page"));
  QTextListFormat outer;
  outer.setStyle(QTextListFormat::ListDecimal);
  cursor.insertList(outer);
  cursor.insertText(QStringLiteral("one"));
  QTextListFormat inner;
  inner.setStyle(QTextListFormat::ListLowerRoman);
  inner.setIndent(2);
  cursor.insertBlock();
  // The lower-roman list is created on the block after "one", so the writer nests it inside that
  // item and writes it as ol type="i".
  cursor.createList(inner);
  cursor.insertText(QStringLiteral("one.i"));
  // A tiled background picture; Simplified mode writes it as the body's background attribute,
  // pointing into s_files.
  SetBackgroundPicture(document, test::PictureBytes(test::TPictureKind::Png),
                       TBackgroundPlacement::Tiled);

  QTemporaryDir dir;
  const QByteArray simple =
      WritePage(document, THtmlStyleMode::Simplified, dir.filePath(QStringLiteral("s.htm")));
  EXPECT_TRUE(simple.contains("<p>over the line</p>\n<hr>\n"));
  EXPECT_TRUE(simple.contains("<p style=\"page-break-before:always;\">new page</p>"));
  EXPECT_TRUE(simple.contains("<ol>\n<li>one<ol type=\"i\">\n<li>one.i</li></ol>\n</li></ol>"));
  EXPECT_TRUE(simple.contains("<body background=\"s_files/image1.png\">"));
  // The background picture's file holds the PNG bytes unchanged.
  EXPECT_EQ(test::ReadFileBytes(dir.filePath(QStringLiteral("s_files/image1.png"))),
            test::PictureBytes(test::TPictureKind::Png));
  const QByteArray embedded =
      WritePage(document, THtmlStyleMode::Embedded, dir.filePath(QStringLiteral("e.htm")));
  EXPECT_TRUE(embedded.contains("page-break-before:always"));
  EXPECT_TRUE(embedded.contains("<hr>"));
}

TEST(HtmlWriter, PictureKindsAndPrefixes) {
  QTextDocument document;
  test::InsertPicture(document, 0, QStringLiteral("g"), test::PictureBytes(test::TPictureKind::Gif),
                      1, 1);
  test::InsertPicture(document, 1, QStringLiteral("b"), test::PictureBytes(test::TPictureKind::Bmp),
                      6, 4);
  test::InsertPicture(document, 2, QStringLiteral("g"), test::PictureBytes(test::TPictureKind::Gif),
                      1, 1);
  QTemporaryDir dir;
  THtmlWriteOptions options;
  // Files go to the images folder with names beginning "07_image", and the page refers to them
  // through "images/07_image"; the picture's number and extension follow.
  options.PictureSink =
      THtmlPictureFiles(dir.filePath(QStringLiteral("images")), QStringLiteral("07_image"),
                        QStringLiteral("images/07_image"));
  const QByteArray html = THtmlWriter(options).Write(document);
  // GIF kept, BMP drawn as JPEG; a picture used twice is written once.
  EXPECT_TRUE(html.contains("src=\"images/07_image1.gif\""));
  EXPECT_TRUE(html.contains("src=\"images/07_image2.jpg\""));
  // Both places of picture "g" refer to the one GIF file.
  EXPECT_EQ(html.count("images/07_image1.gif"), 2);
  EXPECT_EQ(test::ReadFileBytes(dir.filePath(QStringLiteral("images/07_image1.gif"))),
            test::PictureBytes(test::TPictureKind::Gif));
  // The second file starts with JPEG data, not the BMP bytes.
  EXPECT_TRUE(test::ReadFileBytes(dir.filePath(QStringLiteral("images/07_image2.jpg")))
                  .startsWith("\xFF\xD8\xFF"));
  // Three pictures, two files.
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("images"))).entryList(QDir::Files).size(), 2);
}

TEST(HtmlWriter, OurReaderReadsBackTextLinksAndBookmarks) {
  const auto document = test::RichSampleDocument();
  THtmlWriteOptions options;
  // The sink inlines each picture as a data: URL, so no files are written and the reader gets the
  // pictures from the page itself; its second argument is not used.
  options.PictureSink = [](const THtmlPicture& picture, QString*) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.Bytes.toBase64());
  };
  const QByteArray html = THtmlWriter(options).Write(*document);
  const TReadResult read = THtmlReader().Read(html);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  // The page read back must match the document in plain text, link targets and bookmark names.
  EXPECT_EQ(PlainText(*read.Document), PlainText(*document));
  EXPECT_EQ(LinkTargets(*read.Document), LinkTargets(*document));
  EXPECT_EQ(BookmarkNames(*read.Document), BookmarkNames(*document));
}

}  // namespace
}  // namespace qp
