// RTF written by other programs and hand-made RTF of the older and rarer constructs: what we
// read must match what pandoc reads from the same files, and each construct gives the text and
// structure it stands for.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <functional>

#include "document/document_facts.h"
#include "document/document_page.h"
#include "pandoc_facts.h"
#include "rtf_test_support.h"

namespace qp {
namespace {

// A fixture and what pandoc 2.17 is known to lose from it, taken out of our text before the
// comparison: it drops the result text of LibreOffice's hyperlink fields and the cell before a
// nested table, and it reads a heading paragraph without its bold.
struct TFixture {
  // Name of the file passed to both RtfFixture and RtfFixturePath.
  const char* File;
  // Each entry marks with brackets the characters to remove from our text, around the context that
  // must be found.
  QStringList PandocMisses;
  // False for fixtures whose bold differs from pandoc's reading; italics are compared for every
  // fixture.
  bool CompareBold = true;
};

// Lets gtest print a failing parameter as its file name.
void PrintTo(const TFixture& fixture, std::ostream* out) { *out << fixture.File; }

// Joins with no separator, so the comparison ignores where each reader split words.
QString Squeezed(const QStringList& words) { return words.join(QString()); }

class ForeignFixture : public ::testing::TestWithParam<TFixture> {};

TEST_P(ForeignFixture, ReadsLikePandoc) {
  const QByteArray rtf = test::RtfFixture(GetParam().File);
  const TReadResult result = test::ReadRtf(rtf);
  EXPECT_FALSE(result.Partial);
  EXPECT_EQ(test::StreamProblem(*result.Document), QString());
  const test::TToolResult pandoc =
      test::RunTool("pandoc", {"-f", "rtf", "-t", "json", test::RtfFixturePath(GetParam().File)});
  // Without pandoc the test is skipped, not failed, after our own reading was already checked
  // above.
  if (!pandoc.Found) GTEST_SKIP() << "pandoc is not installed";
  ASSERT_EQ(pandoc.ExitCode, 0) << pandoc.Errors.toStdString();
  const test::TDocumentFacts seen = test::PandocFacts(pandoc.Output);
  const test::TDocumentFacts ours = test::DocumentFacts(*result.Document);
  // Words are compared as one run of characters: the two readers split words at runs and
  // links differently ("link." or "link" "."), not at different places in the text.
  QString ourText = Squeezed(ours.Words);
  // Every occurrence of the context is replaced. For "f[h]inner" the context "fhinner" must be in
  // our text and becomes "finner"; "a[link]." turns "alink." into "a.".
  for (const QString& missed : GetParam().PandocMisses) {
    // "f[h]inner": the h between f and inner
    const QString context = QString(missed).remove('[').remove(']');
    const QString kept = QString(missed).remove(QRegularExpression("\\[.*\\]"));
    ASSERT_TRUE(ourText.contains(context)) << missed.toStdString();
    ourText.replace(context, kept);
  }
  EXPECT_EQ(ourText, Squeezed(seen.Words));
  if (GetParam().CompareBold) {
    EXPECT_EQ(Squeezed(ours.BoldWords), Squeezed(seen.BoldWords));
  }
  EXPECT_EQ(Squeezed(ours.ItalicWords), Squeezed(seen.ItalicWords));
  // Link targets are compared only for fixtures with no listed losses.
  if (GetParam().PandocMisses.isEmpty()) {
    EXPECT_EQ(ours.Links, seen.Links);
  }
}

// The test name is the file name up to its first dot, so "libreoffice_tables.rtf" becomes
// "libreoffice_tables".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ForeignFixture,
    ::testing::Values(TFixture{"pandoc_sample.rtf", {}, false},
                      TFixture{"libreoffice_sample.rtf", {"a[link]."}, false},
                      TFixture{"libreoffice_tables.rtf", {"[alink].", "f[h]inner"}}),
    [](const auto& info) { return QString(info.param.File).section('.', 0, 0).toStdString(); });

TEST(ForeignRtf, PandocSampleBoldAndLinks) {
  // pandoc reads its heading as a heading; we read the bold it is written with.
  const TReadResult result = test::ReadRtf(test::RtfFixture("pandoc_sample.rtf"));
  const test::TDocumentFacts ours = test::DocumentFacts(*result.Document);
  // The heading words appear here because the heading paragraph carries bold runs.
  EXPECT_EQ(ours.BoldWords, (QStringList{"Foreign", "sample", "Heading", "one", "bold", "words"}));
  EXPECT_EQ(ours.Links, QStringList{"https://example.org/page"});
  // The third block is the heading paragraph.
  EXPECT_EQ(result.Document->findBlockByNumber(2).blockFormat().headingLevel(), 1);
}

TEST(ForeignRtf, LibreOfficeTableKeepsSpansAndNesting) {
  const TReadResult result = test::ReadRtf(test::RtfFixture("libreoffice_tables.rtf"));
  // value(0) gives nullptr when the root has no child frames, which the next assertion catches.
  auto* table = qobject_cast<QTextTable*>(result.Document->rootFrame()->childFrames().value(0));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->cellAt(0, 0).columnSpan(), 2);  // "wide cell"
  EXPECT_EQ(table->cellAt(1, 0).rowSpan(), 2);     // "tall cell"
  // LibreOffice writes the nested table into the cell of "h" and three more cells than the
  // row defines; they are kept as cells of their own.
  const test::TDocumentFacts facts = test::DocumentFacts(*result.Document);
  // The outer table and the nested one: the nested grid is a single row of two unmerged cells.
  ASSERT_EQ(facts.Grids.size(), 2);
  EXPECT_EQ(facts.Grids[1], "[ 1x1 1x1 ]");
  EXPECT_TRUE(PlainText(*result.Document).contains(QString::fromUtf8("Кириллица after.")));
  EXPECT_EQ(LinkTargets(*result.Document), QStringList{"https://example.org/x"});
}

struct THandMade {
  std::string Name;
  QByteArray Rtf;
  QString Text;  // PlainText of the result
  // A no-op by default, so cases that check only their text leave it out.
  std::function<void(const QTextDocument&)> Check = [](const QTextDocument&) {};
};

void PrintTo(const THandMade& c, std::ostream* out) { *out << c.Name; }

QTextCharFormat FormatAt(const QTextDocument& document, int position) {
  // QTextCursor needs a non-const document; the cursor is only read from.
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  // A cursor reports the format of the character before it, so position + 1 gives the format at
  // position.
  cursor.setPosition(position + 1);
  return cursor.charFormat();
}

std::vector<THandMade> HandMade() {
  std::vector<THandMade> cases;
  // The \'hh bytes are read through the \ansicpg1251 code page.
  cases.push_back({"AnsiCpg1251Cyrillic",
                   "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                   "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0!\\par}",
                   QString::fromUtf8("Привет, мир!")});
  // The same byte e9 reads three ways: the \fcharset of the current font takes precedence over
  // \ansicpg, and \f0 has none, so it falls back to code page 1252.
  cases.push_back({"FontCharsetOverridesCodePage",
                   "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}{\\f1\\fcharset204 Arial;}"
                   "{\\f2\\fcharset161 Greek;}}\\f0 \\'e9 {\\f1 \\'e9} {\\f2 \\'e1}\\par}",
                   QString::fromUtf8("é й α")});
  cases.push_back({"UnknownCodePageReadsAsWindows1252",
                   "{\\rtf1\\ansi\\ansicpg4242 caf\\'e9 \\'80\\par}", QString::fromUtf8("café €")});
  cases.push_back({"ShiftJisDoubleByte",
                   // 日本 as \'hh pairs, then 語 with its trail byte written as a plain character
                   "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 "
                   "\\'93\\'fa\\'96\\'7b\\'8c\\'ea!\\par}",
                   QString::fromUtf8("日本語!")});
  // Here the code page comes from the font's \cpg, with no \ansicpg.
  cases.push_back(
      {"ShiftJisByCpg",
       "{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg932 Gothic;}}\\f0 \\'83\\'65\\'83\\'58\\'83\\'67\\par}",
       QString::fromUtf8("テスト")});
  cases.push_back({"UnicodeSkipCounts",
                   "{\\rtf1\\ansi {\\uc0\\u1046 a}{\\uc2\\u1046\\'c6\\'c6b}\\u1046?c"
                   "\\u-3913 ?d\\u-10179 ?\\u-8704 ?\\par}",
                   QString::fromUtf8("ЖaЖbЖc\uF0B7d😀")});
  // In the plain text \line becomes a newline, \- the soft hyphen U+00AD and \_ the non-breaking
  // hyphen U+2011.
  cases.push_back({"SymbolsAndBreaks",
                   "{\\rtf1\\ansi a\\tab b\\line c\\~d\\-e\\_f\\emdash\\endash\\bullet\\lquote"
                   "\\rquote\\ldblquote\\rdblquote\\{\\}\\\\\\par}",
                   QString("a\tb\nc d") + QChar(0xAD) + "e" + QChar(0x2011) + "f" +
                       QString::fromUtf8("—–•‘’“”{}\\")});
  // Only "visible" reaches the body: \* destinations, the header, the footnote and \info are kept
  // out, though \title still sets the document title.
  cases.push_back({"IgnorableAndSkippedDestinations",
                   "{\\rtf1\\ansi{\\*\\unknownthing secret}{\\header head}{\\footnote note}"
                   "{\\info{\\title The title}{\\author someone}}{\\*\\generator x;}visible\\par}",
                   "visible", [](const QTextDocument& d) {
                     EXPECT_EQ(d.metaInformation(QTextDocument::DocumentTitle), "The title");
                   }});
  // Each field keeps its result text; a HYPERLINK with \l becomes an internal "#Mark" link, and a
  // bookmark with nothing between its start and end is still recorded.
  cases.push_back({"FieldsKeepResults",
                   "{\\rtf1\\ansi {\\field{\\*\\fldinst { HYPERLINK \"http://a.example/\" }}"
                   "{\\fldrslt {\\ul site}}} {\\field{\\*\\fldinst HYPERLINK \\\\l \"Mark\"}"
                   "{\\fldrslt back}} {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} "
                   "{\\*\\bkmkstart Mark}here{\\*\\bkmkend Mark}{\\*\\bkmkstart Empty}"
                   "{\\*\\bkmkend Empty} next\\par}",
                   "site back 7 here next", [](const QTextDocument& d) {
                     EXPECT_EQ(LinkTargets(d), (QStringList{"http://a.example/", "#Mark"}));
                     EXPECT_EQ(BookmarkNames(d), (QStringList{"Mark", "Empty"}));
                   }});
  // \fs counts half points, so \fs40 gives 20 pt; \plain after \pard clears the style for "small".
  cases.push_back(
      {"StyleSheetApplied",
       "{\\rtf1\\ansi{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs40 heading 1;}"
       "{\\*\\cs10 Default Paragraph Font;}}\\pard\\s1 Big\\par\\pard\\plain small\\par}",
       "Big\nsmall", [](const QTextDocument& d) {
         EXPECT_EQ(d.firstBlock().blockFormat().headingLevel(), 1);
         EXPECT_EQ(FormatAt(d, 0).fontWeight(), QFont::Bold);
         EXPECT_DOUBLE_EQ(FormatAt(d, 0).fontPointSize(), 20);
         EXPECT_EQ(d.lastBlock().blockFormat().headingLevel(), 0);
       }});
  // The second \pn has no \pnstart and joins the first list, giving a count of 2. \pntext holds
  // the displayed number and is left out of the text.
  cases.push_back(
      {"OldParagraphNumbering",
       "{\\rtf1\\ansi{\\pard{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart1}{\\pntext I.\\tab}one\\par}"
       "{\\pard{\\*\\pn\\pnlvlbody\\pnucrm}{\\pntext II.\\tab}two\\par}"
       "{\\pard{\\*\\pn\\pnlvlblt{\\pntxtb \\'b7}}{\\pntext \\'b7\\tab}dot\\par}}",
       "one\ntwo\ndot", [](const QTextDocument& d) {
         QTextList* roman = d.firstBlock().textList();
         ASSERT_NE(roman, nullptr);
         EXPECT_EQ(roman->format().style(), QTextListFormat::ListUpperRoman);
         EXPECT_EQ(roman->count(), 2);
         ASSERT_NE(d.lastBlock().textList(), nullptr);
         EXPECT_EQ(d.lastBlock().textList()->format().style(), QTextListFormat::ListDisc);
       }});
  // Pictures are named in the order read. The shape's picture replaces its \shprslt text, \shppict
  // is taken and \nonshppict skipped, so four pictures remain and "fallback" is not in the text;
  // \bin2 takes the two bytes after it as raw data.
  cases.push_back(
      {"PicturesOfEveryKind",
       // a 1x1 DIB (24 bits), a 1-bit DDB, and a shape whose result is skipped
       "{\\rtf1\\ansi a{\\pict\\dibitmap0\\picw1\\pich1 "
       "28000000010000000100000001001800000000000400000000000000000000000000000000000000"
       "0000ff00}b{\\pict\\wbitmap0\\picw8\\pich2\\wbmbitspixel1\\wbmplanes1"
       "\\wbmwidthbytes2 ff00 00ff}c{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip " +
           test::PictureHex() +
           "}}}}{\\shprslt fallback}}{\\*\\shppict{\\pict\\jpegblip\\bin2 \xff\xd8}}"
           "{\\nonshppict{\\pict\\wmetafile8 0102}}\\par}",
       "abc", [](const QTextDocument& d) {
         EXPECT_EQ(test::DocumentFacts(d).Pictures,
                   (QStringList{"image1.bmp", "image2.bmp", "image3.png", "image4.jpg"}));
         const QImage dib = QImage::fromData(
             d.resource(QTextDocument::ImageResource, QUrl("image1.bmp")).toByteArray());
         ASSERT_FALSE(dib.isNull());
         EXPECT_EQ(dib.pixelColor(0, 0), QColor(255, 0, 0));
         const QImage ddb = QImage::fromData(
             d.resource(QTextDocument::ImageResource, QUrl("image2.bmp")).toByteArray());
         ASSERT_EQ(ddb.size(), QSize(8, 2));
         EXPECT_EQ(ddb.pixelColor(0, 0), QColor(Qt::white));
         EXPECT_EQ(ddb.pixelColor(0, 1), QColor(Qt::black));
         EXPECT_FALSE(
             QImage::fromData(
                 d.resource(QTextDocument::ImageResource, QUrl("image3.png")).toByteArray())
                 .isNull());
       }});
  // Widths are in twips: 15840 by 12240 is 11 by 8.5 inches, Letter in landscape, and \margl720 is
  // half an inch, 12.7 mm. The fill colour packs red in its low byte, so 255 is red, and \page
  // gives the first block a break after it.
  cases.push_back({"PageSettings",
                   "{\\rtf1\\ansi\\paperw15840\\paperh12240\\margl720\\margr720\\margt1440"
                   "\\margb1440\\landscape{\\*\\background{\\shp{\\*\\shpinst{\\sp{\\sn fillColor}"
                   "{\\sv 255}}}}}x\\page y\\par}",
                   "x\ny", [](const QTextDocument& d) {
                     const TPageSetup setup = PageSetup(d);
                     EXPECT_EQ(setup.PaperSize, QPageSize::Letter);
                     EXPECT_EQ(setup.Orientation, QPageLayout::Landscape);
                     EXPECT_NEAR(setup.MarginsMm.left(), 12.7, 0.01);
                     EXPECT_EQ(PageColor(d), QColor(255, 0, 0));
                     EXPECT_EQ(d.firstBlock().blockFormat().pageBreakPolicy(),
                               QTextFormat::PageBreak_AlwaysAfter);
                   }});
  // \itap2 puts c one level deeper, \nestcell and \nestrow close the nested cell and row, and the
  // \nonesttables group is skipped.
  cases.push_back(
      {"WordStyleNestedTable",
       "{\\rtf1\\ansi\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell\\pard\\intbl b\\par"
       "\\pard\\intbl\\itap2 c\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}"
       "{\\nonesttables\\par}\\pard\\intbl\\itap1\\cell\\pard\\intbl\\row\\pard after\\par}",
       "\na\nb\nc\n\nafter", [](const QTextDocument& d) {
         EXPECT_EQ(test::DocumentFacts(d).Grids, (QStringList{"[ 1x1 1x1 ]", "[ 1x1 ]"}));
       }});
  // \clvmgf opens a vertical merge that \clvmrg in the next row continues, and \clmgf with \clmrg
  // joins the two cells beside it. The first row is therefore "[ 2x1 1x2 ]", and the second row is
  // left with two cells of its own.
  cases.push_back({"VerticalAndHorizontalMerges",
                   "{\\rtf1\\ansi\\trowd\\clvmgf\\cellx1000\\clmgf\\cellx2000\\clmrg\\cellx3000"
                   "\\pard\\intbl a\\cell b\\cell\\cell\\row\\trowd\\clvmrg\\cellx1000\\cellx2000"
                   "\\cellx3000\\pard\\intbl\\cell c\\cell d\\cell\\row}",
                   "\na\nb\nc\nd\n", [](const QTextDocument& d) {
                     EXPECT_EQ(test::DocumentFacts(d).Grids,
                               (QStringList{"[ 2x1 1x2 ][ 1x1 1x1 ]"}));
                   }});
  return cases;
}

class HandMadeRtf : public ::testing::TestWithParam<THandMade> {};

TEST_P(HandMadeRtf, GivesItsTextAndStructure) {
  const TReadResult result = test::ReadRtf(GetParam().Rtf);
  // On a text mismatch the reader's warnings are printed with the failure.
  EXPECT_EQ(PlainText(*result.Document), GetParam().Text)
      << result.Warnings.join(' ').toStdString();
  EXPECT_FALSE(result.Partial);
  EXPECT_EQ(test::StreamProblem(*result.Document), QString());
  GetParam().Check(*result.Document);
}

INSTANTIATE_TEST_SUITE_P(Constructs, HandMadeRtf, ::testing::ValuesIn(HandMade()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace qp
