// Hostile and damaged RTF: deep groups, deep tables, huge numbers and spans, binary data past
// the end, every prefix of a real document and random junk. Each gives an error or a partial
// document that keeps the limits of the native stream (it saves and loads again); the test
// build runs under AddressSanitizer, so reads past a buffer fail here too.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextFrame>
#include <QTextTable>

#include "document/document_facts.h"
#include "document/stream_format.h"
#include "export/rtf/rtf_reader.h"
#include "export/rtf/rtf_writer.h"
#include "rtf_test_support.h"
#include "sample_documents.h"

namespace qp {
namespace {

struct THostile {
  std::string Name;
  QByteArray Rtf;
  // When true, the reader must also mark the result Partial and give warnings.
  bool ExpectPartial = false;
};

void PrintTo(const THostile& c, std::ostream* out) { *out << c.Name; }

QByteArray Repeat(const QByteArray& part, int times) { return part.repeated(times); }

// Counts tables along the deepest chain of frames; frames that are not tables add nothing, so a
// table inside a table gives 2.
int TableDepth(const QTextFrame* frame) {
  int deepest = 0;
  for (const QTextFrame* child : frame->childFrames())
    deepest =
        std::max(deepest, TableDepth(child) + (qobject_cast<const QTextTable*>(child) ? 1 : 0));
  return deepest;
}

std::vector<THostile> Cases() {
  std::vector<THostile> cases;
  cases.push_back({"HundredThousandDeepGroups",
                   "{\\rtf1 " + Repeat("{", 100000) + "deep" + Repeat("}", 100000) + "}"});
  cases.push_back({"HundredThousandUnclosedGroups", "{\\rtf1 " + Repeat("{\\b x", 100000), true});
  // Jumps straight from the top level to nesting level 200.
  cases.push_back({"TwoHundredDeepTablesByItap",
                   "{\\rtf1 \\pard\\intbl\\itap200 deep\\nestcell{\\*\\nesttableprops\\trowd"
                   "\\cellx100\\nestrow}\\pard\\intbl\\itap1 \\cell\\row after\\par}"});
  {
    // Opens paragraphs at levels 1 to 200, then closes levels 200 down to 2 with \nestcell and
    // \nestrow; the final \cell and \row close level 1.
    QByteArray nested = "{\\rtf1 ";
    for (int level = 1; level <= 200; ++level)
      nested += "\\pard\\intbl\\itap" + QByteArray::number(level) + " level" +
                QByteArray::number(level) + "\\par";
    for (int level = 200; level >= 2; --level)
      nested += "\\pard\\intbl\\itap" + QByteArray::number(level) +
                "\\nestcell{\\*\\nesttableprops\\trowd"
                "\\cellx1000\\nestrow}";
    cases.push_back({"TwoHundredNestedTables", nested + "\\pard\\intbl\\cell\\row}"});
  }
  cases.push_back({"HugeNumbers",
                   "{\\rtf1\\ansicpg99999999999 \\fs99999999999 \\f-99999999999 \\cf99999999999 "
                   "\\u99999999999 \\uc99999999 x\\li-99999999999 \\sl99999999999 \\tx99999999999 "
                   "\\paperw99999999999\\margl-5 \\trowd\\cellx99999999999\\cellx-99999999999 "
                   "\\pard\\intbl a\\cell b\\cell\\row{\\pict\\pngblip\\picwgoal99999999999"
                   "\\pichgoal-99999999999\\picscalex99999999 89504e47}\\par}"});
  // 3000 rows, each with one cell merged down and across 51 cells, ending in a cell 99999 twips
  // wide.
  cases.push_back({"ManySpannedRows",
                   "{\\rtf1 " +
                       Repeat("\\trowd\\clvmgf\\clmgf\\cellx100" + Repeat("\\clmrg\\cellx100", 50) +
                                  "\\cellx99999\\pard\\intbl x\\cell\\row",
                              3000) +
                       "}"});
  cases.push_back(
      {"TooManyCells", "{\\rtf1 \\trowd" + Repeat("\\cellx1", 2000).replace("1", "") +
                           Repeat("\\pard\\intbl" + Repeat("\\cell", 400) + "\\row", 400) + "}"});
  cases.push_back({"BinaryPastTheEnd", "{\\rtf1 a{\\pict\\pngblip\\bin999999999 \x89PNG", true});
  cases.push_back({"BinaryNegative", "{\\rtf1 a{\\pict\\bin-5 x}b\\par}"});
  cases.push_back({"FieldsNestedDeeply",
                   "{\\rtf1 " + Repeat("{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt ", 5000) +
                       "t" + Repeat("}}", 5000) + "}"});
  cases.push_back(
      {"BookmarksNeverEnded", "{\\rtf1 " + Repeat("{\\*\\bkmkstart m}x", 2000) + "\\par}"});
  cases.push_back(
      {"ListTableGarbage",
       "{\\rtf1{\\*\\listtable" + Repeat("{\\list\\listid1{\\listlevel\\levelnfc99}}", 3000) +
           "}{\\*\\listoverridetable{\\listoverride\\listid1\\ls-7}}\\pard\\ls-7\\ilvl99 x\\par}"});
  cases.push_back(
      {"ColourTableHuge", "{\\rtf1{\\colortbl" + Repeat(";", 100000) + "}\\cf99999 x}"});
  cases.push_back({"DamagedHex", "{\\rtf1 \\'zz\\'4 \\'\\u\\ x}"});
  static const char nul[] = "{\\rtf1 a\0b\\u0 c}";
  // sizeof includes the terminating NUL, so subtracting one keeps the input at its literal length,
  // embedded NUL bytes included.
  cases.push_back({"NulBytes", QByteArray(nul, sizeof nul - 1)});
  return cases;
}

// A refused input must carry a message; an accepted one must pass the stream check and stay within
// the nesting depth.
void ExpectWithinLimits(const TReadResult& result) {
  if (!result.Ok()) {
    EXPECT_FALSE(result.Error.isEmpty());
    return;
  }
  EXPECT_EQ(test::StreamProblem(*result.Document), QString());
  EXPECT_LE(TableDepth(result.Document->rootFrame()), stream::kMaxNestingDepth);
}

class HostileRtf : public ::testing::TestWithParam<THostile> {};

TEST_P(HostileRtf, GivesAPartialDocumentWithinLimitsOrAnError) {
  QElapsedTimer timer;
  timer.start();
  const TReadResult result = TRtfReader().Read(GetParam().Rtf);
  ExpectWithinLimits(result);
  if (GetParam().ExpectPartial) {
    EXPECT_TRUE(result.Partial);
    EXPECT_FALSE(result.Warnings.isEmpty());
  }
  // Elapsed time is in milliseconds, so a reading that takes longer than 20 seconds fails.
  EXPECT_LT(timer.elapsed(), 20000);  // a hang shows up as a failure, not as a stuck run
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileRtf, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

TEST(HostileRtfLimits, DeepTablesAreCutAtTheStreamDepth) {
  // Index 3 is TwoHundredNestedTables; reordering Cases breaks this test and the one below.
  const TReadResult result = TRtfReader().Read(Cases()[3].Rtf);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(TableDepth(result.Document->rootFrame()), stream::kMaxNestingDepth);
  // Tables beyond the depth are cut, but their text is kept.
  EXPECT_TRUE(PlainText(*result.Document).contains("level200"));
  EXPECT_FALSE(result.Warnings.isEmpty());
}

TEST(HostileRtfLimits, TableCellsStayWithinTheStreamLimits) {
  // Index 6 is TooManyCells.
  const TReadResult result = TRtfReader().Read(Cases()[6].Rtf);
  ASSERT_TRUE(result.Ok());
  auto* table = qobject_cast<QTextTable*>(result.Document->rootFrame()->childFrames().value(0));
  ASSERT_NE(table, nullptr);
  // Multiplying as quint64 keeps the product from overflowing int.
  EXPECT_LE(quint64(table->rows()) * table->columns(), stream::kMaxTableCells);
  EXPECT_TRUE(result.Warnings.join(' ').contains("too large"))
      << result.Warnings.join(' ').toStdString();
}

TEST(HostileRtfLimits, InputOverTheLimitIsRefused) {
  QByteArray huge(kMaxRtfInput + 1, ' ');
  // A valid header makes the size alone the reason for refusing the input.
  huge.replace(0, 6, "{\\rtf1");
  const TReadResult result = TRtfReader().Read(huge);
  EXPECT_FALSE(result.Ok());
  EXPECT_TRUE(result.Error.contains("256 MB"));
}

TEST(HostileRtfLimits, ForeignDataIsAnError) {
  // Empty input, plain text, a misspelt header and a PNG signature must all be refused with a
  // message.
  for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text"), QByteArray("{\\rtx1}"),
                                  QByteArray("\x89PNG\r\n")}) {
    const TReadResult result = TRtfReader().Read(bytes);
    EXPECT_FALSE(result.Ok());
    EXPECT_FALSE(result.Error.isEmpty());
  }
}

TEST(HostileRtfLimits, EveryPrefixOfTheSampleIsPartialAndWithinLimits) {
  const QByteArray rtf = TRtfWriter().Write(*test::RichSampleDocument());
  const QString full = PlainText(*test::ReadRtf(rtf).Document);
  int partial = 0;
  // A prefix shorter than six bytes cannot hold "{\rtf1", so only those may be refused.
  for (qsizetype length = 0; length < rtf.size(); ++length) {
    const TReadResult result = TRtfReader().Read(rtf.left(length));
    if (!result.Ok()) {
      ASSERT_LT(length, 6) << "only a cut header is not RTF";
      continue;
    }
    ++partial;
    ASSERT_TRUE(result.Partial) << length;
    ASSERT_FALSE(result.Warnings.isEmpty()) << length;
    // What was read is the start of the text (less the paragraph being cut).
    const QString text = PlainText(*result.Document);
    // The last 40 characters read and any U+FFFC are dropped before checking that the text starts
    // the full one.
    ASSERT_TRUE(
        full.startsWith(text.left(std::max<qsizetype>(0, text.size() - 40)).remove(QChar(0xFFFC))))
        << length;
    // The stream check runs only at lengths divisible by 97.
    if (length % 97 == 0) {
      ASSERT_EQ(test::StreamProblem(*result.Document), QString()) << length;
    }
  }
  // Almost every prefix must read as a partial document.
  EXPECT_GT(partial, rtf.size() - 10);
}

TEST(HostileRtfLimits, RandomJunkNeverBreaksTheReader) {
  // A fixed seed gives the same 300 inputs on every run, so a failure can be repeated.
  QRandomGenerator random(20261214);
  const QByteArray alphabet = "{}\\'*0123456789-abcdefghijklmnopqrstuvwxyz ;\n\x80\xff";
  const QByteArray words[] = {"\\trowd",        "\\cellx500", "\\cell",   "\\row",     "\\nestcell",
                              "\\nestrow",      "\\itap5",    "\\intbl",  "\\pict",    "\\bin4 ",
                              "\\u-5",          "\\uc3",      "\\field",  "\\fldinst", "\\fldrslt",
                              "\\*\\bkmkstart", "\\clvmgf",   "\\clvmrg", "\\clmrg",   "\\par",
                              "\\pard",         "\\ls1",      "\\pn",     "\\s1"};
  for (int round = 0; round < 300; ++round) {
    QByteArray junk = "{\\rtf1 ";
    const int length = random.bounded(2000);
    for (int i = 0; i < length; ++i) {
      // One piece in four is a whole control word; the rest are single characters from the
      // alphabet.
      if (random.bounded(4) == 0)
        junk += words[random.bounded(int(std::size(words)))];
      else
        junk += alphabet[random.bounded(int(alphabet.size()))];
    }
    ExpectWithinLimits(TRtfReader().Read(junk));
    // Stops at the first failure and prints the input that caused it.
    if (HasFailure()) {
      ADD_FAILURE() << "input: " << junk.toStdString();
      return;
    }
  }
}

// Found by the fuzzer: a row that jumps from nesting level 2 to \itap20. Laying out nested
// tables doubles in cost per level, so the document must come out within the stream's depth,
// where layout stays quick; at the old depth of 32 this layout did not finish.
TEST(HostileRtfLimits, NestingJumpStaysWithinTheDepthThatLaysOut) {
  // Ties the stream's depth limit to the depth this test lays out.
  static_assert(stream::kMaxNestingDepth <= 12, "deeper nested tables take seconds to lay out");
  QFile file(test::RtfFixturePath(QStringLiteral("fuzz_nesting_jump.rtf")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const TReadResult result = TRtfReader().Read(file.readAll());
  ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
  EXPECT_LE(TableDepth(result.Document->rootFrame()), stream::kMaxNestingDepth);
  // Setting a width forces layout; a positive height means it finished.
  result.Document->setTextWidth(400);
  EXPECT_GT(result.Document->size().height(), 0);
}

}  // namespace
}  // namespace qp
