// Naming a section on the command line: paths of names with escapes, #Tag, ambiguity, missing
// parts and empty parts, against one small tree.
#include "section_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::cli {
namespace {

// Pre-order, with a repeated top-level name, a name holding "/", one starting with "#", one
// holding a backslash, the same name at two depths and two twins with equal children.
const std::vector<TPathSection>& Tree() {
  static const std::vector<TPathSection> tree = {
      {1, 1, "Work"}, {2, 2, "2025"},         {3, 3, "Notes"},  {2, 4, "a/b"},   {1, 7, "Work"},
      {2, 5, "2024"}, {2, 6, "Plans"},        {1, 8, "Home"},   {2, 9, "Plans"}, {3, 10, "Plans"},
      {1, 11, "#1"},  {1, 12, "back\\slash"}, {1, 15, "Twin"},  {2, 16, "X"},    {1, 17, "Twin"},
      {2, 18, "X"},   {1, 19, "Дом"},         {2, 20, "Кухня"}, {1, 21, "deep"}, {3, 22, "jump"},
  };
  return tree;
}

TEST(SectionPath, ResolvesOrExplains) {
  struct {
    std::string path;
    int32_t tag;           // the section found, 0 when the path must fail
    std::string expected;  // a part of the error
  } cases[] = {
      {"Work/2025/Notes", 3, ""},  // the second "Work" has no "2025": not ambiguous
      {"Work/Plans", 6, ""},
      {"Work/a\\/b", 4, ""},
      {"\\#1", 11, ""},
      {"back\\\\slash", 12, ""},
      {"Home/Plans", 9, ""},  // a child only, never the grandchild of the same name
      {"Home/Plans/Plans", 10, ""},
      {"Дом/Кухня", 20, ""},
      {"#4", 4, ""},
      {"#11", 11, ""},
      {"Work", 0, "\"Work\" is ambiguous: it fits the sections #1 #7; name one by its #Tag"},
      {"Twin/X", 0, "\"Twin/X\" is ambiguous: it fits the sections #16 #18"},
      {"Work/a/b", 0, "no section named \"a\" under \"Work\""},
      {"Work/2025/Nope", 0, "no section named \"Nope\" under \"Work/2025\""},
      {"Plans", 0, "no top-level section is named \"Plans\""},
      {"Notes", 0, "no top-level section is named \"Notes\""},
      {"#1", 1, ""},  // a tag, not the section named "#1"
      {"#99", 0, "no section has the tag #99"},
      {"#0", 0, "is not a tag"},
      {"#x", 0, "is not a tag"},
      {"#", 0, "is not a tag"},
      {"#99999999999", 0, "is not a tag"},
      {"back\\", 0, "ends with a lone backslash"},
      {"", 0, "an empty section path"},
      {"Work//Notes", 0, "has an empty name in it"},
      {"/Work", 0, "has an empty name in it"},
      {"Work/", 0, "has an empty name in it"},
      {"/", 0, "has an empty name in it"},
      {"deep/jump", 0, "no section named \"jump\" under \"deep\""},  // two levels down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const std::optional<size_t> found = ResolveSectionPath(c.path, Tree(), &error);
    if (c.tag != 0) {
      ASSERT_TRUE(found.has_value()) << error;
      EXPECT_EQ(Tree()[*found].Tag, c.tag);
    } else {
      EXPECT_FALSE(found.has_value());
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
  }
}

TEST(SectionPath, MatchesEveryFittingSectionInOrder) {
  const auto match = [](const std::string& text) {
    std::string error;
    const auto path = ParseSectionPath(text, &error);
    EXPECT_TRUE(path.has_value()) << error;
    std::vector<int32_t> tags;
    for (const size_t i : MatchSectionPath(*path, Tree())) tags.push_back(Tree()[i].Tag);
    return tags;
  };
  EXPECT_EQ(match("Work"), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(match("Twin/X"), (std::vector<int32_t>{16, 18}));
  EXPECT_EQ(match("Home/Plans/Plans"), (std::vector<int32_t>{10}));
  EXPECT_EQ(match("Nowhere"), (std::vector<int32_t>{}));
}

TEST(SectionPath, NamesInErrorsAreOneLine) {
  const std::vector<TPathSection> tree = {{1, 1, "a"}};
  std::string error;
  EXPECT_FALSE(ResolveSectionPath("a/line\nbreak", tree, &error).has_value());
  EXPECT_EQ(error, "no section named \"line?break\" under \"a\"");
}

}  // namespace
}  // namespace qp::cli
