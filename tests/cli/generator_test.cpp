// The notebook generator of the tests and benchmarks: the tree's shape, the word frequencies,
// the documents' formatting and stream, and a generated notebook that opens with its rows.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <filesystem>
#include <map>

#include "document/document_facts.h"
#include "document/document_stream.h"
#include "english_text.h"
#include "generated_document.h"
#include "gui_application.h"
#include "store/notebook.h"
#include "store/section_tree.h"
#include "support/temp_dir.h"
#include "test_notebook.h"

namespace qp::gen {
namespace {

// 3000 sections for each of three seeds: the first is level 1, no level is below 1, each rises at
// most one above the one before, and the deepest equals kMaxLevel.
TEST(Generator, LevelsStartAtOneStepDownOneAtATimeAndReachSix) {
  for (const uint64_t seed : {uint64_t{1}, uint64_t{2}, kDefaultSeed}) {
    const std::vector<int> levels = SectionLevels(3000, seed);
    ASSERT_EQ(levels.size(), 3000u);
    EXPECT_EQ(levels[0], 1);
    for (size_t i = 1; i < levels.size(); ++i) {
      ASSERT_GE(levels[i], 1) << i;
      ASSERT_LE(levels[i], levels[i - 1] + 1) << i;
    }
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), kMaxLevel);
  }
  // Different seeds give different sequences, and a repeated seed gives the same one.
  EXPECT_NE(SectionLevels(200, 1), SectionLevels(200, 2));
  EXPECT_EQ(SectionLevels(200, 7), SectionLevels(200, 7));
}

// Words follow English ranks with Zipf weights: "the" leads, and the k-th word is drawn about
// (1 + 2.7) / (k + 2.7) times as often as the first.
TEST(Generator, WordsFollowEnglishFrequencies) {
  // A fixed seed makes the 200000 draws, and so the measured ratios, the same on every run.
  TRandom random(99);
  TEnglishText text(random);
  std::map<QString, int> counts;
  constexpr int kDraws = 200000;
  for (int i = 0; i < kDraws; ++i) ++counts[text.Word()];
  const std::vector<QString>& vocabulary = TEnglishText::Vocabulary();
  ASSERT_EQ(vocabulary[0], QStringLiteral("the"));
  const double first = counts[vocabulary[0]];
  for (const size_t rank : {1u, 5u, 30u}) {
    // Rank 1 gives 2.7 / 3.7 ≈ 0.730, rank 5 gives 2.7 / 7.7 ≈ 0.351, and rank 30 gives 2.7 / 32.7
    // ≈ 0.083, each allowed 12% of itself either way.
    const double expected = (0 + 2.7) / (rank + 2.7);
    EXPECT_NEAR(counts[vocabulary[rank]] / first, expected, expected * 0.12) << rank;
  }
  // The tail is drawn too.
  EXPECT_GT(counts.size(), vocabulary.size() * 9 / 10);
}

struct TDocumentShape {
  int Headings1 = 0, Headings = 0, Bold = 0, Italic = 0, Links = 0, ListItems = 0, Tables = 0;
};

// Counts the headings of each block and, outside headings, the bold, italic and linked fragments,
// plus the tables framed directly in the root frame.
TDocumentShape Shape(const QTextDocument& document) {
  TDocumentShape shape;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const int heading = block.blockFormat().headingLevel();
    shape.Headings1 += heading == 1;
    shape.Headings += heading > 0;
    shape.ListItems += block.textList() != nullptr;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // Heading fragments are skipped, so a heading's own formatting never adds to the Bold,
      // Italic or Links counts.
      if (heading > 0) continue;
      shape.Bold += format.fontWeight() == QFont::Bold;
      shape.Italic += format.fontItalic();
      // An anchor counts as a link only when it has a non-empty target.
      shape.Links += format.isAnchor() && !format.anchorHref().isEmpty();
    }
  }
  for (QTextFrame* frame : document.rootFrame()->childFrames())
    shape.Tables += qobject_cast<QTextTable*>(frame) != nullptr;
  return shape;
}

TEST(Generator, DocumentsHoldTwentyKilobytesOfFormattedText) {
  qp::cli::EnsureTestGuiApplication();
  TDocumentShape all;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    QTextDocument document;
    const QString title = BuildDocument(seed, document);
    const QString text = PlainText(document);
    // QString::size counts UTF-16 units. The text may exceed the target by less than 2048 of them.
    EXPECT_GE(text.size(), kDefaultTextBytes) << seed;
    EXPECT_LT(text.size(), kDefaultTextBytes + 2048) << seed;
    EXPECT_TRUE(text.startsWith(title + u'\n')) << seed;
    const TDocumentShape shape = Shape(document);
    EXPECT_EQ(shape.Headings1, 1) << seed;
    EXPECT_GT(shape.Headings, 1) << seed;
    EXPECT_GT(shape.Bold, 10) << seed;
    EXPECT_GT(shape.Italic, 10) << seed;
    // At most one table per document. Across the 12 seeds, at least one table appears but fewer
    // than 12, so some documents have none.
    EXPECT_LE(shape.Tables, 1) << seed;
    all.Links += shape.Links;
    all.ListItems += shape.ListItems;
    all.Tables += shape.Tables;
  }
  EXPECT_GT(all.Links, 0);
  EXPECT_GT(all.ListItems, 12);
  EXPECT_GT(all.Tables, 0);
  EXPECT_LT(all.Tables, 12);
}

TEST(Generator, StreamIsTheSameForASeedAndLoadsBack) {
  qp::cli::EnsureTestGuiApplication();
  const QByteArray stream = DocumentStream(5);
  EXPECT_EQ(DocumentStream(5), stream);
  EXPECT_NE(DocumentStream(6), stream);
  QTextDocument built, loaded;
  BuildDocument(5, built);
  // Loading the stream back must give the same plain text as building the document directly from
  // seed 5.
  ASSERT_TRUE(TDocumentStream::Load(stream, loaded).Ok);
  EXPECT_EQ(PlainText(loaded), PlainText(built));
}

TEST(Generator, NotebookHoldsTheSectionsInTheirTree) {
  qp::cli::EnsureTestGuiApplication();
  vdb::test::TTempDir dir;
  const QString path = QString::fromStdString(dir.File("generated.vik"));
  TNotebookOptions options;
  options.Sections = 25;
  options.Seed = 3;
  options.TextBytes = 1500;
  std::string error;
  ASSERT_TRUE(GenerateNotebook(path, options, &error)) << error;

  TNotebook notebook;
  notebook.Database1().SetDatabaseFileName(path.toStdString());
  ASSERT_TRUE(notebook.OpenBase());
  const TSectionTree& tree = notebook.Tree();
  ASSERT_EQ(tree.RowCount(), options.Sections);
  const std::vector<int> levels = SectionLevels(options.Sections, options.Seed);
  for (int idx = 1; idx <= options.Sections; ++idx) {
    // Tree rows are numbered from 1 while the levels vector starts at 0, hence idx - 1.
    const TSectionRow& row = tree.Row(idx);
    EXPECT_EQ(row.Level, levels[static_cast<size_t>(idx - 1)]) << idx;
    EXPECT_EQ(row.Tag, idx);
    QString title;
    // The expected title comes from rebuilding the section's document with its own seed and text
    // size, then taking the title it reports.
    DocumentStream(SectionSeed(options.Seed, idx), options.TextBytes, &title);
    EXPECT_EQ(row.Name, title) << idx;
  }
  notebook.CloseForExit();
}

TEST(Generator, NotebookThatCannotBeCreatedIsReported) {
  qp::cli::EnsureTestGuiApplication();
  vdb::test::TTempDir dir;
  std::string error;
  TNotebookOptions options;
  options.Sections = 2;
  // The folder does not exist, so generation must fail and fill in the error text, not leave it
  // empty.
  EXPECT_FALSE(
      GenerateNotebook(QString::fromStdString(dir.File("missing/folder/x.vik")), options, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qp::gen
