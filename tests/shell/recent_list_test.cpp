// The recent list: ten paths, most recent first, a listed path keeps its place.
#include "shell/recent_list.h"

#include <gtest/gtest.h>

#include "shell/file_choice.h"
#include "test_environment.h"

namespace qp {
namespace {

// Builds "/n/1.vik" up to "/n/<count>.vik" in that order, so Numbered(10) is a full list and
// Numbered(9) is its first nine entries.
QStringList Numbered(int count) {
  QStringList list;
  for (int i = 1; i <= count; ++i) list << QString("/n/%1.vik").arg(i);
  return list;
}

// Each case starts from Before, adds Path, and checks both the returned change flag and the whole
// list. The last case shows that with ten entries the oldest, /n/10.vik, falls off the end.
TEST(RecentListTest, AddToRecent) {
  const struct {
    const char* Name;
    QStringList Before;
    QString Path;
    bool Changed;
    QStringList After;
  } cases[] = {
      {"empty list", {}, "/a.vik", true, {"/a.vik"}},
      {"new path goes first", {"/a.vik", "/b.vik"}, "/c.vik", true, {"/c.vik", "/a.vik", "/b.vik"}},
      {"listed path keeps its place", {"/a.vik", "/b.vik"}, "/b.vik", false, {"/a.vik", "/b.vik"}},
      {"case counts", {"/a.vik"}, "/A.vik", true, {"/A.vik", "/a.vik"}},
      {"empty path", {"/a.vik"}, "", false, {"/a.vik"}},
      {"tenth entry drops out", Numbered(10), "/new.vik", true,
       QStringList{"/new.vik"} + Numbered(9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList list = c.Before;
    EXPECT_EQ(AddToRecent(list, c.Path), c.Changed);
    EXPECT_EQ(list, c.After);
  }
}

// Only an exact, case-sensitive ".vik" suffix on the file name is kept. "/d/a.VIK" becomes
// "/d/a.VIK.vik", and neither a ".vik" folder name nor a ".vik.bak" suffix counts.
TEST(FileChoiceTest, NewAppendsVikUnlessTheExtensionIsExactlyVik) {
  const struct {
    QString Chosen, Created;
  } cases[] = {{"/d/a", "/d/a.vik"},         {"/d/a.vik", "/d/a.vik"},
               {"/d/a.VIK", "/d/a.VIK.vik"}, {"/d/a.txt", "/d/a.txt.vik"},
               {"/d.vik/a", "/d.vik/a.vik"}, {"/d/a.vik.bak", "/d/a.vik.bak.vik"}};
  for (const auto& c : cases)
    EXPECT_EQ(WithVikExtension(c.Chosen), c.Created) << c.Chosen.toStdString();
}

}  // namespace
}  // namespace qp
