// Hostile HTML: deep markup, deep tables, huge spans and sizes, cut pages and junk. Each gives
// a document that saves and reloads through the document stream, or a clear error.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTextDocument>

#include "document/document_stream.h"
#include "export/html/html_reader.h"
#include "export/html/html_writer.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// Repeats the text count times: for example, Repeat("<div>", 3) gives "<div><div><div>".
QByteArray Repeat(const char* text, int count) { return QByteArray(text).repeated(count); }

// The result is a document that survives the stream, or an error naming why.
void ExpectWithinLimits(const TReadResult& read, const std::string& what) {
  // A failed read passes only if its error explains the failure.
  if (!read.Ok()) {
    EXPECT_FALSE(read.Error.isEmpty()) << what;
    return;
  }
  // Saving and then loading through the document stream shows that the parsed document stays
  // within what the stream accepts.
  const QByteArray saved = TDocumentStream::Save(*read.Document);
  QTextDocument reloaded;
  const TStreamLoadResult loaded = TDocumentStream::Load(saved, reloaded);
  EXPECT_TRUE(loaded.Ok) << what << ": " << loaded.Error.toStdString();
}

TEST(HtmlHostile, BoundedInputsGiveDocumentsWithinTheLimits) {
  struct TCase {
    const char* Name;
    QByteArray Html;
    bool Partial;
  };
  // Only the two cut inputs must be flagged Partial, with warnings; every case must still read
  // successfully.
  const TCase cases[] = {
      {"100,000 nested divs", Repeat("<div>", 100000) + "deep" + Repeat("</div>", 100000), false},
      {"100,000 unclosed spans", Repeat("<span><b>", 50000) + "x", false},
      {"200 nested tables",
       Repeat("<table><tr><td>", 200) + "core" + Repeat("</td></tr></table>", 200), false},
      {"huge spans",
       "<table><tr><td colspan=\"4294967297\" rowspan=99999999999>a</td><td "
       "colspan=-5>b</td></tr></table>",
       false},
      {"a grid too large",
       "<table>" + (QByteArray("<tr>") + Repeat("<td>x", 100)).repeated(1200) + "</table>", false},
      {"huge sizes",
       "<p style=\"font-size:99999999pt; margin-left:1e300px; text-indent:-1e30px\">big</p>"
       "<table width=\"99999999999\" cellpadding=\"1e20\"><tr><td>c</td></tr></table>"
       "<p style=\"-qt-block-indent:2000000000\">i</p><font size=\"99999\">f</font>",
       false},
      {"cut in a tag", "<p>text</p><img src=\"a.png\" wid", true},
      {"cut in a comment", "<p>text</p><!-- never ends", true},
  };
  for (const TCase& c : cases) {
    const TReadResult read = THtmlReader().Read(c.Html);
    ASSERT_TRUE(read.Ok()) << c.Name << ": " << read.Error.toStdString();
    EXPECT_EQ(read.Partial, c.Partial) << c.Name;
    if (c.Partial) {
      EXPECT_FALSE(read.Warnings.isEmpty()) << c.Name;
    }
    ExpectWithinLimits(read, c.Name);
  }
}

TEST(HtmlHostile, EveryPrefixOfTheSampleAndJunk) {
  const auto sample = test::RichSampleDocument();
  const QByteArray html = THtmlWriter(THtmlWriteOptions{}).Write(*sample);
  // Every prefix from 0 bytes up to the whole text, so the input is cut at every point, inside
  // tags and entities too.
  for (qsizetype size = 0; size <= html.size(); ++size)
    ExpectWithinLimits(THtmlReader().Read(html.left(size)), "prefix " + std::to_string(size));
  // A fixed seed makes the junk the same in each run, so a failing round can be repeated.
  QRandomGenerator random(20);
  for (int round = 0; round < 50; ++round) {
    // Each round gets 1 to 4000 random bytes.
    QByteArray junk(1 + random.bounded(4000), Qt::Uninitialized);
    for (char& c : junk) c = static_cast<char>(random.bounded(256));
    // Markup-heavy junk reaches deeper into the parser than plain noise.
    if (round % 2)
      for (qsizetype i = 0; i < junk.size(); i += 7) junk[i] = "<>/\"=t"[random.bounded(6)];
    ExpectWithinLimits(THtmlReader().Read(junk), "junk " + std::to_string(round));
  }
}

TEST(HtmlHostile, InputOver256MiBIsRefused) {
  // One byte over 256 MiB; the error must name the limit.
  QByteArray huge(256 * 1024 * 1024 + 1, 'a');
  const TReadResult read = THtmlReader().Read(huge);
  EXPECT_FALSE(read.Ok());
  EXPECT_TRUE(read.Error.contains(QLatin1String("256 MiB")));
}

}  // namespace
}  // namespace qp
