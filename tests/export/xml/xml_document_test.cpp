// The document as XML: the same model after a round trip, and refusal of what the stream
// would refuse (deep tables, bad grids, document type declarations, cut files).
#include <gtest/gtest.h>

#include <QPen>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include "document/document_capture.h"
#include "document/document_facts.h"
#include "document/document_page.h"
#include "document/document_stream.h"
#include "export/xml/xml_document_format.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// Compares three ways: the captured model, the native stream bytes, and a second write of the read
// document. That second write must reproduce the XML byte for byte, so the writer's output is
// fixed and the reader keeps all of it.
TEST(XmlDocument, RoundTripKeepsTheModel) {
  const auto sample = test::RichSampleDocument();
  const QByteArray xml = WriteXmlDocument(*sample);
  ASSERT_TRUE(LooksLikeXmlDocument(xml));
  const TReadResult read = ReadXmlDocument(xml);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  EXPECT_EQ(stream::CaptureDocument(*read.Document), stream::CaptureDocument(*sample));
  EXPECT_EQ(TDocumentStream::Save(*read.Document), TDocumentStream::Save(*sample));
  EXPECT_EQ(WriteXmlDocument(*read.Document), xml);
}

// Value types the rich sample does not hold: tabs, pens, column widths, frames, page setup.
TEST(XmlDocument, RoundTripKeepsEveryValueType) {
  QTextDocument document;
  document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans Mono"), 15));
  // The title holds <, & and >, which must survive escaping and unescaping.
  document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Plan <&>"));
  document.setDocumentMargin(3);
  document.setIndentWidth(25);
  QTextCursor cursor(&document);
  QTextBlockFormat block;
  block.setTabPositions({QTextOption::Tab(40, QTextOption::RightTab),
                         QTextOption::Tab(90.5, QTextOption::DelimiterTab, QChar('.'))});
  block.setIndent(2);
  block.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
  cursor.setBlockFormat(block);
  QTextCharFormat text;
  text.setTextOutline(
      QPen(QBrush(QColor(1, 2, 3, 4)), 1.5, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
  text.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  // A family name that contains double quotes checks attribute quoting.
  text.setFontFamilies({QStringLiteral("A"), QStringLiteral("B \"quoted\"")});
  text.setBackground(QBrush(Qt::red, Qt::Dense4Pattern));
  cursor.insertText(QStringLiteral("a\tb\tc"), text);
  QTextFrameFormat frame;
  frame.setBorder(2);
  frame.setWidth(QTextLength(QTextLength::PercentageLength, 50));
  cursor.insertFrame(frame);
  cursor.insertText(QStringLiteral("in frame"));
  // insertFrame leaves the cursor inside the frame; moving to End puts the table after the frame.
  cursor.movePosition(QTextCursor::End);
  QTextTableFormat table;
  table.setColumnWidthConstraints(
      {QTextLength(QTextLength::FixedLength, 80), QTextLength(QTextLength::VariableLength, 0)});
  cursor.insertTable(1, 2, table);
  // Page setup and page colour are set last, on the document as a whole, and are compared through
  // the capture and the stream like the rest.
  SetPageSetup(document, {QPageLayout::Landscape, QPageSize::Letter, {10, 11, 12, 13}});
  SetPageColor(document, QColor(9, 8, 7));

  const TReadResult read = ReadXmlDocument(WriteXmlDocument(document));
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  EXPECT_EQ(stream::CaptureDocument(*read.Document), stream::CaptureDocument(document));
  EXPECT_EQ(TDocumentStream::Save(*read.Document), TDocumentStream::Save(document));
}

// A file cut anywhere inside its body (every fifth place) gives the part that was read, completed
// so that it loads (flows end with a block, tables are filled with empty cells), and a warning.
TEST(XmlDocument, EveryCutOfTheBodyGivesAPartialDocument) {
  const auto sample = test::RichSampleDocument();
  const QByteArray xml = WriteXmlDocument(*sample);
  // 6 is the length of "<body>", so the first cut falls right after the opening tag. Cuts then
  // move five bytes at a time and stop 30 bytes before the end.
  const qsizetype body = xml.indexOf("<body>") + 6;
  for (qsizetype size = body; size < xml.size() - 30; size += 5) {
    const TReadResult read = ReadXmlDocument(xml.left(size));
    ASSERT_TRUE(read.Ok()) << size << ": " << read.Error.toStdString();
    EXPECT_TRUE(read.Partial) << size;
    EXPECT_EQ(read.Warnings.size(), 1) << size;
    // What was read is the start of the text, cut at most inside the last run.
    const QString text = PlainText(*read.Document).simplified();
    EXPECT_TRUE(
        PlainText(*sample).simplified().startsWith(text.left(text.lastIndexOf(QLatin1Char(' ')))))
        << size << ": " << text.toStdString();
    QTextDocument reloaded;
    // Saving and reloading through the native stream shows the completed document loads.
    EXPECT_TRUE(TDocumentStream::Load(TDocumentStream::Save(*read.Document), reloaded).Ok) << size;
  }
}

TEST(XmlDocument, RefusesWhatTheStreamRefuses) {
  const auto sample = test::RichSampleDocument();
  const QByteArray xml = WriteXmlDocument(*sample);
  // A header written by hand, followed by 40 frames, each inside the previous one with a block
  // ahead of it.
  QByteArray deep =
      "<?xml version=\"1.0\"?><quillpad-document version=\"1\"><formats>"
      "<format kind=\"1\"/><format kind=\"5\"><property id=\"12288\" "
      "type=\"int\">1</property></format></formats>"
      "<document root-frame=\"1\" margin=\"4\" indent-width=\"40\" page-width=\"-1\" "
      "page-height=\"-1\"/><body>";
  for (int i = 0; i < 40; ++i) deep += "<block format=\"0\"/><frame format=\"1\">";
  struct TCase {
    const char* Name;
    QByteArray Xml;
  };
  // Each case changes one thing in valid XML: a cut before the body (cuts inside the body give
  // partial documents instead), a DOCTYPE that declares an entity, a format index made larger by a
  // leading 9, a column span wider than the grid, an oversized number, deep nesting, and a root
  // element of another kind.
  const TCase cases[] = {
      {"cut before the body", xml.left(xml.indexOf("<body>"))},
      {"doctype", QByteArray(xml).replace("<quillpad-document",
                                          "<!DOCTYPE x [<!ENTITY e \"ee\">]><quillpad-document")},
      {"bad index", QByteArray(xml).replace("<run format=\"", "<run format=\"9")},
      {"bad grid", QByteArray(xml).replace("column-span=\"2\"", "column-span=\"3\"")},
      {"huge number", QByteArray(xml).replace("indent-width=\"40\"", "indent-width=\"1e300\"")},
      {"nested 40 deep", deep},
      {"not ours", "<?xml version=\"1.0\"?><html/>"},
  };
  // Each case must fail outright with a non-empty Error, not give a partial document.
  for (const TCase& c : cases) {
    const TReadResult read = ReadXmlDocument(c.Xml);
    EXPECT_FALSE(read.Ok()) << c.Name;
    EXPECT_FALSE(read.Error.isEmpty()) << c.Name;
  }
}

}  // namespace
}  // namespace qp
