// The Back/Forward history as one table of scripts run against a real section tree: visits,
// adds, deletes and moves, then the sections Back and Forward lead to and the button states.
// Sections are named by tag: A is tag 1, B tag 2, ...; new sections get the next tags.
#include "store/navigation_history.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "store/notebook.h"
#include "store/section_tree.h"
#include "store_fixture.h"
#include "support/section_tree_files.h"

namespace qp::test {
namespace {

using vdb::test::TFaultFileSystem;

const QString kFile = QStringLiteral("/notes/history.vik");

// Tokens, separated by spaces (X a section letter, N a count):
//   rX / r0  reset with X focused (or none)        vX  visit X
//   +X  add a sibling after X   >X  add a child of X   -X  delete X with its subtree
//   ^X  move X up               _X  move X down
//   b / f    Back / Forward: the target's letter, "root" for the root, "-" when disabled
//   b*N / f*N  N moves, the last target (or "-" at the first refused one)
//   ?   the buttons: "B+" or "B-", then "F+" or "F-"
struct THistoryCase {
  const char* Name;
  std::string Script;
  const char* Expected;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const THistoryCase kCases[] = {
    {"back and forward walk the visits", "rA vB vC ? b ? b ? b f f f ?",
     "B+F- B B+F+ A B-F+ - B C - B+F-"},
    {"a section visited twice in a row is recorded once", "rA vB vB ? b ?", "B+F- A B-F+"},
    {"the loaded section is the first visit", "rA vA ?", "B-F-"},
    {"no section at loading: Back leads to the root", "r0 vA ? b ?", "B+F- root B-F+"},
    {"a visit after Back drops the visits ahead", "rA vB vC b b vD ? b b", "B A B+F- A -"},
    {"added sections do not shift the targets", "rA vC vE +A >C >A b b f f", "C A C E"},
    {"moved sections are followed", "rA vB vE ^E ^E _A b b f", "B A B"},
    {"a deleted visit is dropped, the index stays", "rA vB vC -B ? b f", "B+F- A C"},
    {"neighbours made equal by a drop merge", "rA vB vA -B ? b", "B-F- -"},
    {"merge in the middle keeps later visits", "rA vB vA vC -B ? b f", "B+F- A C"},
    {"the current visit deleted: index on the visit before", "rA vB vC -C ? vE b b b",
     "B+F- B A -"},
    {"a deleted subtree drops its children's visits", "rA vD vB -C ? b b", "B+F- A -"},
    {"deleting ahead keeps Forward to the rest", "rA vB vC b b -B ? f f", "B A B-F+ C -"},
    {"everything deleted empties the history", "rB vA vB -A -B ? b f", "B-F- - -"},
    {"101 visits drop the oldest; Back reaches 100 steps",
     "rA" + Repeat(" vB vC", 50) + " vB b*100 ? b f*100 ?", "B B-F+ - B B+F-"},
    {"100 visits keep the first", "rA" + Repeat(" vB vC", 50) + " b*100 ? b", "A B-F+ -"},
};

std::string Letter(int32_t tag) {
  return tag == 0 ? "root" : std::string(1, static_cast<char>('A' + tag - 1));
}

class HistoryCases : public testing::TestWithParam<THistoryCase> {};

TEST_P(HistoryCases, LeadToTheVisitedSections) {
  TFaultFileSystem fs;
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(kFile));
  // A B C(D) E
  WriteRows(f.Notebook,
            Numbered({MakeRow(1, 1), MakeRow(1, 2), MakeRow(1, 3), MakeRow(2, 4), MakeRow(1, 5)}));
  ASSERT_TRUE(f.Notebook.OpenNotebook(kFile));
  TSectionTree& tree = f.Notebook.Tree();
  TNavigationHistory history;
  std::vector<std::string> out;
  auto idx = [&](char letter) { return tree.IdxOfTag(letter - 'A' + 1); };
  // One move; "-" when its button was disabled, and the history must not change then.
  auto move = [&](bool back) {
    const bool enabled = back ? history.CanGoBack() : history.CanGoForward();
    const int index = history.Index();
    const int32_t target = back ? history.Back() : history.Forward();
    if (!enabled) {
      EXPECT_EQ(target, 0);
      EXPECT_EQ(history.Index(), index);
      return std::string("-");
    }
    EXPECT_EQ(target, history.Current());
    if (target != 0) EXPECT_NE(tree.IdxOfTag(target), 0) << "Back or Forward to a lost section";
    return Letter(target);
  };
  std::istringstream script(GetParam().Script);
  for (std::string token; script >> token;) {
    SCOPED_TRACE(token);
    const char op = token[0];
    const char arg = token.size() > 1 ? token[1] : 0;
    if (op == 'r') {
      history.Reset(arg == '0' ? 0 : arg - 'A' + 1);
    } else if (op == 'v') {
      ASSERT_NE(idx(arg), 0);
      history.Record(arg - 'A' + 1);
    } else if (op == '+' || op == '>') {
      ASSERT_TRUE(tree.AddSection(idx(arg), op == '+' ? TAddKind::Sibling : TAddKind::Child).Ok());
    } else if (op == '-') {
      const int32_t first = idx(arg);
      ASSERT_NE(first, 0);
      std::vector<int32_t> tags;
      for (int32_t i = first; i <= tree.SubtreeEnd(first); ++i) tags.push_back(tree.Row(i).Tag);
      ASSERT_TRUE(tree.DeleteSection(first).Ok());
      history.SectionsDeleted(tags);
    } else if (op == '^' || op == '_') {
      ASSERT_TRUE((op == '^' ? tree.MoveSectionUp(idx(arg)) : tree.MoveSectionDown(idx(arg))).Ok());
    } else if (op == 'b' || op == 'f') {
      const int times = token.size() > 2 ? std::stoi(token.substr(2)) : 1;
      std::string last;
      for (int i = 0; i < times && last != "-"; ++i) last = move(op == 'b');
      out.push_back(last);
    } else if (op == '?') {
      out.push_back(std::string(history.CanGoBack() ? "B+" : "B-") +
                    (history.CanGoForward() ? "F+" : "F-"));
    } else {
      FAIL() << "unknown token";
    }
    ASSERT_LE(0, history.Index());
    ASSERT_LE(history.Index(), history.Length());
    ASSERT_LE(history.Length(), TNavigationHistory::kLast);
    for (int i = 1; i <= history.Length(); ++i)
      ASSERT_NE(history.Entry(i), history.Entry(i - 1)) << "equal neighbours at " << i;
  }
  std::string joined;
  for (const std::string& s : out) joined += (joined.empty() ? "" : " ") + s;
  EXPECT_EQ(joined, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, HistoryCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<THistoryCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace qp::test
