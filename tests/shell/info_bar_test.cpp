// The information bar: every message in the three languages, the replacement count with its
// plural endings, the new-version notice and its click, refresh after a language change, the
// closing flag, Esc, and wrapping of a message wider than the window.
#include "shell/info_bar.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QKeyEvent>
#include <QTest>

#include "shell/built_in_texts.h"
#include "shell/main_window.h"
#include "shell/settings_store.h"
#include "test_environment.h"

namespace qp {

// Receives the pages the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Every URL handed to Open, in arrival order; it stays empty unless the bar opens a page.
  QList<QUrl> Urls;

 public slots:
  // QDesktopServices::setUrlHandler invokes this method by the name "Open", so it has to stay a
  // slot with that name. It only records the URL, so no browser starts.
  void Open(const QUrl& url) { Urls << url; }
};

namespace {

// The English texts of messages 1–25 (5 and 21 are built from parts and checked apart).
const char* const kEnglishTexts[26] = {
    "",
    "You don't have an opened database. Please create a new one or open it from the File menu.",
    "Your database doesn't have any nodes. To create a node select menu Tree - Add Node.",
    "Press Ctrl+M to show main menu again.",
    "Search string not found",
    nullptr,
    "Error opening database. May be file is corrupted or opened in another copy of Vesk Quillpad.",
    "There was an error processing calculator expression.",
    "The spelling check is complete",
    "The hotkeys combination you selected cannot be assigned",
    "Error writing database - going to read only mode",
    "The file you're trying to open does not exist.",
    "There was an error saving database to another file!",
    "The program has found a corruption in your database! Use File -> Database -> Repair database "
    "to fix it.",
    "Your database file can not be found! Please check it and open again.",
    "There was an I/O error. Unable to write a file.",
    "Cannot move node to one of its subnodes",
    "There was an error while trying to import file",
    "Some errors in your database were found and fixed",
    "Problem downloading image",
    "There was an error trying to attach file",
    nullptr,
    "Database restructure failed. Please check disk for errors.",
    "Error occured when trying to insert flash video (class not registered)",
    "Error occured when trying to import image",
    "Database already opened in another instance",
};

// Each test gets a fresh bar. TearDown drops the language-file texts a test has set, so the "Datei
// n" strings do not reach later tests.
class InfoBarTest : public ::testing::Test {
 protected:
  void TearDown() override { TBuiltInTexts::ClearFileTexts(); }
  TInfoBar FBar;
};

// Sets a language-file text for every message first. Then, for each message and each language, it
// calls SetLanguage followed by ShowInfoMsg(n), so the caption is built anew each time. Every
// numbered caption starts with one space.
TEST_F(InfoBarTest, EveryMessageInEveryLanguage) {
  for (int n = 1; n <= kInfoMessageCount; ++n) {
    // Messages 5 and 21 are built from parts and have no fixed text; 5 is covered by the
    // replacement-count test.
    if (n == 5 || n == 21) continue;
    TBuiltInTexts::SetFileText(InfoMessageKey(n), QString("Datei %1").arg(n));
  }
  for (int n = 1; n <= kInfoMessageCount; ++n) {
    if (n == 5 || n == 21) continue;
    SCOPED_TRACE(n);
    FBar.SetLanguage(kEnglish);
    FBar.ShowInfoMsg(n);
    // Example: for n = 4 the expected caption is " Search string not found".
    EXPECT_EQ(FBar.Caption(), QString(" ") + kEnglishTexts[n]);
    EXPECT_EQ(FBar.CurrentMessage(), n);
    FBar.SetLanguage(kRussian);
    FBar.ShowInfoMsg(n);
    const QString russian = FBar.Caption();
    // The Russian text is only checked to be non-blank and different from the English, not
    // compared word for word.
    EXPECT_FALSE(russian.trimmed().isEmpty());
    EXPECT_NE(russian, QString(" ") + kEnglishTexts[n]);
    FBar.SetLanguage(kLanguageFile);
    FBar.ShowInfoMsg(n);
    // Messages without a language-file key (19, 20, 25) stay in English.
    const bool fileKey = InfoMessageKey(n) < 90000;
    // Example: for n = 1, whose key is below 90000, the caption is " Datei 1"; a key at or above
    // 90000 falls back to the English text.
    EXPECT_EQ(FBar.Caption(),
              fileKey ? QString(" Datei %1").arg(n) : QString(" ") + kEnglishTexts[n]);
  }
}

// The Russian endings follow the table, not the last digit alone. Counts 1 and 21 take one form,
// and 2 and 22 a second. Counts 0, 5, 11, 12, 111 and 112 take the third, so 11, 12, 111 and 112
// do not follow their final digit.
TEST_F(InfoBarTest, ReplacementCountTakesThePluralEnding) {
  const struct {
    int Count;
    const char* English;
    const char* Russian;
  } kCases[] = {
      {0, " There were 0 replacements made", " Всего было выполнено 0 замен"},
      {1, " There were 1 replacement made", " Всего было выполнено 1 замена"},
      {2, " There were 2 replacements made", " Всего было выполнено 2 замены"},
      {5, " There were 5 replacements made", " Всего было выполнено 5 замен"},
      {11, " There were 11 replacements made", " Всего было выполнено 11 замен"},
      {12, " There were 12 replacements made", " Всего было выполнено 12 замен"},
      {21, " There were 21 replacements made", " Всего было выполнено 21 замена"},
      {22, " There were 22 replacements made", " Всего было выполнено 22 замены"},
      {111, " There were 111 replacements made", " Всего было выполнено 111 замен"},
      {112, " There were 112 replacements made", " Всего было выполнено 112 замен"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Count);
    FBar.SetLanguage(kEnglish);
    FBar.ShowReplaceCount(c.Count);
    // The count reports itself as message 5, which is why the first test skips 5.
    EXPECT_EQ(FBar.CurrentMessage(), 5);
    EXPECT_EQ(FBar.Caption(), QString::fromUtf8(c.English));
    // A language change re-shows the count in the new language.
    FBar.SetLanguage(kRussian);
    FBar.ShowInfoMsg(0);
    EXPECT_EQ(FBar.Caption(), QString::fromUtf8(c.Russian));
  }
}

// An https handler routes whatever the bar asks the desktop to open into the catcher. It is unset
// at the end so later tests get the default handling.
TEST_F(InfoBarTest, NewVersionNoticeOpensTheMakersPageOnALeftClickOnly) {
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "Open");
  // QTest::mouseClick hits the widget's centre by default, so the bar is given a real size first.
  FBar.resize(600, 30);
  FBar.SetNewVersionText("2.0 beta");
  // The notice's caption starts with two spaces, unlike the single space of numbered messages.
  FBar.ShowInfoMsg(kNewVersionMessage);
  EXPECT_EQ(FBar.Caption(),
            "  A new version of Vesk Quillpad is available - 2.0 beta (Left click "
            "here to get more information...)");
  // A right click hides the notice but opens nothing.
  QTest::mouseClick(&FBar, Qt::RightButton);
  EXPECT_TRUE(FBar.isHidden());
  EXPECT_TRUE(catcher.Urls.isEmpty());
  // Message 4 replaces the notice, so the left click that follows must open nothing.
  FBar.ShowInfoMsg(4);
  QTest::mouseClick(&FBar, Qt::LeftButton);  // not the notice
  EXPECT_TRUE(catcher.Urls.isEmpty());
  FBar.ShowInfoMsg(kNewVersionMessage);
  // A left click on the notice both hides the bar and opens kMakerPage exactly once.
  QTest::mouseClick(&FBar, Qt::LeftButton);
  EXPECT_TRUE(FBar.isHidden());
  ASSERT_EQ(catcher.Urls.size(), 1);
  EXPECT_EQ(catcher.Urls.first(), kMakerPage);
  QDesktopServices::unsetUrlHandler("https");
}

// ShowInfoMsg(0) re-shows the current message in the new language. HideInfoMsg with another number
// leaves the bar up, while HideInfoMsg(0) hides whatever is shown.
TEST_F(InfoBarTest, LanguageRefreshAndClosingFlag) {
  FBar.ShowInfoMsg(4);
  FBar.SetLanguage(kRussian);
  FBar.ShowInfoMsg(0);
  EXPECT_EQ(FBar.Caption(), " " + TBuiltInTexts::Text(1027, kRussian));
  FBar.HideInfoMsg(9);  // another message is shown: stays
  EXPECT_FALSE(FBar.isHidden());
  FBar.HideInfoMsg(0);
  EXPECT_TRUE(FBar.isHidden());
  // Once the closing flag is set, ShowInfoMsg and ShowReplaceCount are both ignored: the bar stays
  // hidden and CurrentMessage still reports 4.
  FBar.SetClosing(true);
  FBar.ShowInfoMsg(8);
  FBar.ShowReplaceCount(3);
  EXPECT_TRUE(FBar.isHidden());
  EXPECT_EQ(FBar.CurrentMessage(), 4);
}

// At 220 pixels wide, message 13 cannot fit on one line, so the opened height grows past one
// 20-pixel line. A short message then brings the label back to 20.
TEST_F(InfoBarTest, LongMessageWrapsOntoAnotherLine) {
  FBar.resize(220, 40);
  FBar.show();
  FBar.ShowInfoMsg(13);
  // The bar slides open over time; waiting up to 3 seconds for the slide to end lets the heights
  // reach their final values.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FBar.IsSliding(); }, 3000));
  EXPECT_GT(FBar.OpenHeight(), 20);
  EXPECT_EQ(FBar.LabelHeight(), FBar.OpenHeight());
  FBar.ShowInfoMsg(4);  // one short line
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FBar.IsSliding(); }, 3000));
  EXPECT_EQ(FBar.LabelHeight(), 20);
}

// The whole window is built with no notebook, so message 1 is up at start. Native settings are
// wiped before and after, so stored options neither steer this test nor remain behind it.
TEST(InfoBarWindowTest, EscHidesAVisibleBar) {
  TNativeSettingsStore::DeleteAll();
  QTemporaryDir dir(TestRoot() + "/esc-XXXXXX");
  TStartOptions options;
  options.Locations.ProgramDir = dir.path();
  options.Locations.DocumentsDir = dir.path();
  options.NoNotebook = true;
  TVeskQuillpad w(options);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(w.Infobar()->isVisible());
  // Esc goes to the main window, not to the bar.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.Infobar()->isVisible());
  w.close();
  TNativeSettingsStore::DeleteAll();
}

}  // namespace
}  // namespace qp

#include "info_bar_test.moc"
