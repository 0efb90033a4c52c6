// The rich sample as DOCX and as HTML, read by LibreOffice (converted to HTML in one batched
// call with a private profile) and then by pandoc: the same text, bold, links, spanned grids
// and pictures as the document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonValue>
#include <QUrl>

#include "export/docx/docx_writer.h"
#include "export/html/html_writer.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

TEST(IndependentReaders, LibreOfficeThenPandocReadOurDocxAndHtml) {
  if (!test::HaveProgram(QStringLiteral("soffice")) || !test::HaveProgram(QStringLiteral("pandoc")))
    GTEST_SKIP() << "LibreOffice or pandoc is not installed";
  QTemporaryDir dir;
  const auto document = test::RichSampleDocument();
  // Different base names keep the two converted pages apart in the one output folder.
  const QString docx = dir.filePath(QStringLiteral("sample-docx.docx"));
  const QString html = dir.filePath(QStringLiteral("sample-html.htm"));
  test::WriteFileBytes(docx, TDocxWriter({QStringLiteral("Rich"), {}}).Write(*document).Bytes);
  THtmlWriteOptions options;
  options.PictureSink = DefaultPictureFiles(html);
  test::WriteFileBytes(html, THtmlWriter(options).Write(*document));

  const QString out = dir.filePath(QStringLiteral("lo"));
  // A profile folder inside the temporary directory, given as a file URL, keeps LibreOffice off
  // the user's own profile; both inputs go in one call, and each is written to out under its base
  // name with an html extension.
  const test::TProcessResult converted = test::RunProgram(
      QStringLiteral("soffice"),
      {QStringLiteral("-env:UserInstallation=") +
           QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
       QStringLiteral("html:HTML (StarWriter)"), QStringLiteral("--outdir"), out, docx, html},
      {}, 180000);
  ASSERT_EQ(converted.ExitCode, 0) << converted.Err.toStdString();

  for (const char* name : {"sample-docx.html", "sample-html.html"}) {
    const QString path = QDir(out).filePath(QLatin1String(name));
    ASSERT_TRUE(QFileInfo::exists(path)) << name;
    const test::TPandocDocument read = test::PandocRead(path, QStringLiteral("html"));
    const QString text = read.Text();
    for (const char* words : {"Title link", "Intro words here", "first item", "second item",
                              "merged", "outer cell", "deep", "last cell", "after table"})
      EXPECT_TRUE(text.contains(QLatin1String(words)))
          << name << ": " << words << " in " << text.toStdString();
    // A Strong element shows that bold survived both conversions.
    EXPECT_FALSE(read.Elements(QStringLiteral("Strong")).isEmpty()) << name;
    EXPECT_TRUE(read.LinkTargets().contains(QStringLiteral("https://example.org/"))) << name;
    // At least two tables: the outer one and the nested one.
    EXPECT_GE(read.Elements(QStringLiteral("Table")).size(), 2) << name;
    // The Intro bookmark must survive as an identifier that pandoc sees.
    EXPECT_TRUE(read.Identifiers().contains(QStringLiteral("Intro")))
        << name << ": " << read.Identifiers().join(' ').toStdString();
    const QList<QJsonValue> images = read.Elements(QStringLiteral("Image"));
    ASSERT_EQ(images.size(), 1) << name;
    // The source is either a data: URL, whose base64 follows the first comma, or a percent-encoded
    // path relative to the output folder.
    const QString source = images[0][QLatin1String("c")][2][0].toString();
    QImage picture;
    if (source.startsWith(QLatin1String("data:")))
      picture.loadFromData(QByteArray::fromBase64(source.section(QLatin1Char(','), 1).toLatin1()));
    else
      picture.load(QDir(out).filePath(QUrl::fromPercentEncoding(source.toUtf8())));
    QImage original;
    original.loadFromData(test::PictureBytes(test::TPictureKind::Png));
    // Compared in RGB32, so the check is by pixels whatever format the converter stored.
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
              original.convertToFormat(QImage::Format_RGB32))
        << name << ": " << source.left(80).toStdString();
    const QByteArray page = test::ReadFileBytes(path);
    // The colspan is searched in the raw page under three spellings of the attribute.
    EXPECT_TRUE(page.contains("colspan=\"2\"") || page.contains("COLSPAN=2") ||
                page.contains("colspan=2"))
        << name;
  }
}

}  // namespace
}  // namespace qp
