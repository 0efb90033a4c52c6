// PDF pages of documents: the page layout's arithmetic, and what poppler and qpdf find in the
// file (page size and count, the text, link annotations).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "document/document_facts.h"
#include "export/pdf/pdf_document_writer.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

TEST(PdfPageLayout, PapersMarginsAndTheSmallestContentBox) {
  TPdfPageLayout layout;
  layout.Paper = TPdfPageLayout::PaperIndex(QStringLiteral("letter"));
  layout.Landscape = true;
  // Landscape letter is 792 by 612 points; at the default R of 96 units per inch that is points ×
  // 96 / 72, so 1056 by 816 units.
  EXPECT_EQ(layout.PagePoints(), QSize(792, 612));
  EXPECT_EQ(layout.PageUnits(), QSize(1056, 816));  // R = 96
  // round(mm x R x 5 / 127): 10 mm at 96 is 37.795... -> 38; 20 mm -> 76.
  EXPECT_EQ(layout.MarginUnits(10), 38);
  EXPECT_EQ(layout.MarginUnits(20), 76);
  layout.Resolution = 72;
  EXPECT_EQ(layout.MarginUnits(1), 3);  // 2.83 -> 3
  // At R = 72 units equal points: 10 mm gives 3600 / 127 = 28.3 → 28 and 20 mm gives 56.7 → 57, so
  // the box loses 28 on the left, top and right and 57 at the bottom.
  EXPECT_EQ(layout.ContentBox(), QRect(28, 28, 792 - 28 - 28, 612 - 28 - 57));
  // Margins larger than the page do not make a negative box; it is held at 50 by 50 units.
  layout.MarginLeftMm = 400;
  layout.MarginTopMm = 1000;
  EXPECT_EQ(layout.ContentBox().size(), QSize(50, 50));
  // The paper table has 19 entries, and Envelope #11 is the last.
  EXPECT_EQ(kPdfPapers.size(), 19u);
  EXPECT_EQ(TPdfPageLayout::PaperIndex(QStringLiteral("Envelope #11")), 18);
}

// Two pages: text with a link on the first, and a paragraph with a forced page break before it on
// the second.
std::unique_ptr<QTextDocument> LinkedPages() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  cursor.insertText(QStringLiteral("First page words "));
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(QStringLiteral("https://example.org/target"));
  cursor.insertText(QStringLiteral("click here"), link);
  QTextBlockFormat breakBefore;
  breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  cursor.insertBlock(breakBefore, QTextCharFormat());
  cursor.insertText(QStringLiteral("Second page"));
  return document;
}

TEST(PdfDocumentWriter, PopplerAndQpdfReadSizeTextAndLinks) {
  if (!test::HaveProgram(QStringLiteral("pdfinfo")) ||
      !test::HaveProgram(QStringLiteral("pdftotext")))
    GTEST_SKIP() << "poppler-utils are not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.pdf"));
  TPdfPageLayout layout;
  // Paper index 0 in landscape gives 792 by 612 points, as pdfinfo checks below.
  layout.Paper = 0;
  layout.Landscape = true;
  TPdfDocumentWriter writer(layout);
  ASSERT_TRUE(writer.Begin(path, QStringLiteral("Title")));
  const auto document = LinkedPages();
  // AddDocument returns the index of the first page the document was placed on; the page break
  // gives this document two pages.
  EXPECT_EQ(writer.AddDocument(*document), 0);
  EXPECT_EQ(writer.PageCount(), 2);
  ASSERT_TRUE(writer.End()) << writer.Error().toStdString();

  const QString info = QString::fromUtf8(test::RunProgram(QStringLiteral("pdfinfo"), {path}).Out);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612 pts"))));
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Title\\n"))));
  const QString text = QString::fromUtf8(
      test::RunProgram(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).Out);
  // Pages end with a form feed; lines are the document's paragraphs.
  QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  // SkipEmptyParts has dropped the empty piece after the last form feed; trimming removes the line
  // ends pdftotext adds, so the joined pages equal the document's paragraphs.
  for (QString& page : pages) page = page.trimmed();
  EXPECT_EQ(pages.join(QLatin1Char('\n')), PlainText(*document));
  // One form feed per page.
  EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
  if (!test::HaveProgram(QStringLiteral("qpdf"))) GTEST_SKIP() << "qpdf is not installed";
  // qdf mode with object streams disabled writes the objects as readable text, so the link
  // annotation and its URI can be found by a plain search.
  const QByteArray plain =
      test::RunProgram(QStringLiteral("qpdf"),
                       {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path,
                        QStringLiteral("-")})
          .Out;
  EXPECT_TRUE(plain.contains("/Subtype /Link"));
  EXPECT_TRUE(plain.contains("(https://example.org/target)"));
}

TEST(PdfDocumentWriter, DocumentsFollowEachOtherAndMarginsAreClamped) {
  if (!test::HaveProgram(QStringLiteral("pdfinfo")))
    GTEST_SKIP() << "poppler-utils are not installed";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("out.pdf"));
  TPdfPageLayout layout;
  // Left and right margins of 500 mm each exceed the page width; the writer clamps them and still
  // lays out pages.
  layout.MarginLeftMm = layout.MarginRightMm = 500;
  TPdfDocumentWriter writer(layout);
  ASSERT_TRUE(writer.Begin(path, QString()));
  QTextDocument one;
  one.setPlainText(QStringLiteral("one"));
  EXPECT_EQ(writer.AddDocument(one), 0);
  // Each added document starts on a new page, so the second one begins on the last page, after the
  // first's.
  const int second = writer.AddDocument(one);
  EXPECT_EQ(second, writer.PageCount() - 1);
  EXPECT_GT(second, 0);
  ASSERT_TRUE(writer.End());
  const QString info = QString::fromUtf8(test::RunProgram(QStringLiteral("pdfinfo"), {path}).Out);
  // The default layout gives 595 by 842 points, A4 portrait, whatever the margins.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))));
  // Unwritable target: a clear error, no file.
  TPdfDocumentWriter blocked(layout);
  // Begin accepts a path in a folder that does not exist; the failure shows only when End returns
  // false.
  ASSERT_TRUE(blocked.Begin(dir.filePath(QStringLiteral("missing/out.pdf")), QString()));
  blocked.AddDocument(one);
  EXPECT_FALSE(blocked.End());
  EXPECT_FALSE(blocked.Error().isEmpty());
}

}  // namespace
}  // namespace qp
