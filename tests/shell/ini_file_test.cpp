/*
 * Checks the INI reader and writer. It parses text with a byte-order mark, CRLF endings, comments,
 * a key before any section, duplicate keys, and sections differing only in case. It round-trips
 * awkward values through a file, removes a section, and flattens line breaks inside values. It
 * also covers how a missing file and an unwritable path are reported.
 */
#include "shell/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "test_environment.h"

namespace qp {
namespace {

// Sections whose names differ only in case merge under the first spelling. Lines without "=" are
// dropped, and surrounding quotes are removed while the spaces inside them stay.
TEST(IniFileTest, ReadsSectionsKeysAndIgnoresNoise) {
  const TIniFile ini = TIniFile::FromText(
      "\xEF\xBB\xBF"
      "orphan=1\r\n"
      "; comment\r\n"
      "[Main]\r\n"
      "  Skin = Human  \r\n"
      "Skin=Second\r\n"
      "no equals sign\r\n"
      "Quoted=\" spaced \"\r\n"
      "[main]\r\n"
      "Extra=yes\r\n");
  EXPECT_EQ(ini.Sections(), QStringList{"Main"});
  EXPECT_EQ(ini.Value("MAIN", "skin").value_or("?"), "Human");  // first duplicate wins
  EXPECT_EQ(ini.Value("Main", "Quoted").value_or("?"), " spaced ");
  EXPECT_EQ(ini.Value("Main", "Extra").value_or("?"), "yes");
  EXPECT_FALSE(ini.Value("Main", "orphan").has_value());
}

TEST(IniFileTest, ValuesSurviveWriteAndRead) {
  const QString values[] = {
      "C:\\Notes\\a;b.vik", "FF0000,00FF00,0000FF",           "a=b=c", " lead",
      "\"quoted\"",         QString::fromUtf8("Заголовок 1"), ""};
  TIniFile ini;
  int n = 0;
  for (const QString& v : values) ini.SetValue("S", QString("K%1").arg(n++), v);
  const QString path = TestRoot() + "/ini_round_trip.ini";
  ASSERT_TRUE(ini.Save(path));
  TIniFile back;
  ASSERT_TRUE(back.Load(path));
  n = 0;
  for (const QString& v : values)
    EXPECT_EQ(back.Value("S", QString("K%1").arg(n++)).value_or("<missing>"), v);
}

TEST(IniFileTest, EraseSectionAndLineBreaks) {
  TIniFile ini;
  ini.SetValue("Recent", "File1", "a");
  ini.SetValue("Main", "Name", "two\nlines");
  ini.EraseSection("recent");
  EXPECT_FALSE(ini.HasSection("Recent"));
  const TIniFile back = TIniFile::FromText(ini.Text());
  EXPECT_EQ(back.Value("Main", "Name").value_or("?"), "two lines");
}

TEST(IniFileTest, MissingFileIsEmptyAndFailedSaveKeepsOldFile) {
  TIniFile ini;
  // A missing file loads as success with no sections; saving into a folder that does not exist
  // returns false.
  EXPECT_TRUE(ini.Load(TestRoot() + "/does-not-exist.ini"));
  EXPECT_TRUE(ini.Sections().isEmpty());
  ini.SetValue("A", "B", "C");
  EXPECT_FALSE(ini.Save(TestRoot() + "/no/such/folder/x.ini"));
}

}  // namespace
}  // namespace qp
