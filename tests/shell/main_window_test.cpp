/*
 * Drives the main window over the fixture's scratch folders. It covers start-up with a lost last
 * notebook, the information bar's slide and hide rules, and language chosen by INI or language
 * file. It also covers command-line options, first-show geometry, exit saving settings and
 * removing the scratch folder, and ShredFolder on its own. Settings are seeded by writing INI text
 * before the window is built, because the window has read them by the end of its constructor. They
 * are read back after exit with LoadProgramSettings.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "shell/built_in_texts.h"
#include "shell/info_bar.h"
#include "shell/scratch_folder.h"
#include "shell/section_tree_view.h"
#include "shell/settings_store.h"
#include "shell/status_bar.h"
#include "test_environment.h"
#include "window_fixture.h"

namespace qp {
namespace {

// The English caption of message 1 with its leading space, expected whenever no notebook is open.
const QString kMessage1 =
    " You don't have an opened database. Please create a new one or open it from the File menu.";

// The window over scratch folders, opening the last notebook as the program does by default.
class MainWindowTest : public test::WindowFixture {
 protected:
  // NoNotebook is turned off after the fixture's SetUp, so every test here starts by trying to
  // open the last notebook.
  void SetUp() override {
    WindowFixture::SetUp();
    FOptions.NoNotebook = false;
  }
};

// The INI names a relative notebook that does not exist; its path is resolved against the program
// folder. The window falls back to the no-notebook state: a disabled tree holding only its root,
// and message 1.
TEST_F(MainWindowTest, MissingLastNotebookShowsNoNotebookState) {
  WritePortableIni("[Main]\nLastDatabase=gone.vik\n");
  TVeskQuillpad w(FOptions);
  EXPECT_EQ(w.LastNotebookPath(), QDir(FOptions.Locations.ProgramDir).filePath("gone.vik"));
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_TRUE(w.FirstShowDone());
  EXPECT_EQ(w.windowTitle(), "Vesk Quillpad");
  ASSERT_EQ(w.Tree1()->model()->rowCount(), 1);
  EXPECT_EQ(w.Tree1()->model()->index(0, 0).data().toString(), "Quillpad");
  EXPECT_EQ(w.Tree1()->model()->rowCount(w.Tree1()->model()->index(0, 0)), 0);
  EXPECT_FALSE(w.Tree1()->isEnabled());
  EXPECT_FALSE(w.AddAction()->isEnabled());
  EXPECT_FALSE(w.AddChildAction()->isEnabled());
  EXPECT_TRUE(w.StatusBarLabel()->text().isEmpty());
  // The portable item shows because the settings came from the portable INI in the program folder;
  // the next test writes none and the item stays hidden.
  EXPECT_TRUE(w.PortableItem()->isVisible());
  EXPECT_EQ(w.PortableItem()->toolTip(), "Portable mode");
  EXPECT_EQ(w.Infobar()->CurrentMessage(), 1);
  EXPECT_EQ(w.Infobar()->Caption(), kMessage1);
  EXPECT_TRUE(w.Infobar()->isVisible());
  w.close();
}

// No INI is written, so there is no last notebook and message 1 slides in.
TEST_F(MainWindowTest, InfoBarSlidesInAndHidesByNumber) {
  TVeskQuillpad w(FOptions);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  TInfoBar* bar = w.Infobar();
  EXPECT_FALSE(w.PortableItem()->isVisible());
  // Right after show, the bar is either still sliding or already at least one 20-pixel line tall.
  EXPECT_TRUE(bar->IsSliding() || bar->LabelHeight() >= 20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->LabelHeight() >= 20 && !bar->IsSliding(); }, 5000));
  EXPECT_EQ(bar->LabelHeight(), bar->OpenHeight());  // message 1 may wrap onto a second line

  w.ShowInfoMsg(9);  // a second message replaces the first and restarts the slide
  // A new message restarts the slide from a 2-pixel label.
  EXPECT_EQ(bar->LabelHeight(), 2);
  EXPECT_TRUE(bar->IsSliding());
  // Hiding a number that is not shown leaves the bar up.
  w.HideInfoMsg(4);
  EXPECT_TRUE(bar->isVisible());
  w.ShowInfoMsg(77);  // unknown number keeps the caption
  EXPECT_EQ(bar->CurrentMessage(), 9);
  EXPECT_EQ(bar->Caption(), " The hotkeys combination you selected cannot be assigned");
  w.HideInfoMsg(9);
  EXPECT_FALSE(bar->isVisible());
  w.ShowInfoMsg(0);  // refresh of a hidden bar does nothing
  EXPECT_FALSE(bar->isVisible());
  w.ShowInfoMsg(1);
  // A left click on an ordinary message hides the bar.
  QTest::mouseClick(bar, Qt::LeftButton);
  EXPECT_FALSE(bar->isVisible());
  w.close();
}

// Language=1 in the documents INI selects Russian. NoNotebook makes the window ignore
// LastDatabase, so the caption is text 1012 in Russian.
TEST_F(MainWindowTest, RussianLanguageAndNoNotebookSwitch) {
  QDir().mkpath(FOptions.Locations.DocumentsDir + "/Vesk Software");
  QFile f(FOptions.Locations.DocumentsIni());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Main]\nLanguage=1\nLastDatabase=/x/y.vik\n");
  f.close();
  FOptions.NoNotebook = true;
  TVeskQuillpad w(FOptions);
  EXPECT_TRUE(w.LastNotebookPath().isEmpty());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.Infobar()->Caption(), " " + TBuiltInTexts::Text(1012, kRussian));
  EXPECT_FALSE(w.Infobar()->Caption().contains("database"));
  w.close();
}

// The command-line notebook and switches override the stored LastDatabase; the flags are only read
// back and the window is never shown.
TEST_F(MainWindowTest, CommandLineNotebookReplacesLastOne) {
  WritePortableIni("[Main]\nLastDatabase=/x/last.vik\n");
  FOptions.NotebookPath = "/x/given.vik";
  FOptions.ReadOnly = true;
  FOptions.Repair = true;
  QStringList opened;
  TVeskQuillpad w(FOptions);
  EXPECT_EQ(w.LastNotebookPath(), "/x/given.vik");
  EXPECT_TRUE(w.ReadOnlyStartFlag());
  EXPECT_TRUE(w.RepairStartFlag());
}

// With Startup set, the constructor performs the first show itself and clears the flag, so message
// 1 is current without calling show().
TEST_F(MainWindowTest, StartupSwitchOpensAtCreationAndClearsItsFlag) {
  FOptions.Startup = true;
  TVeskQuillpad w(FOptions);
  EXPECT_TRUE(w.FirstShowDone());
  EXPECT_FALSE(w.StartupFlag());
  EXPECT_EQ(w.Infobar()->CurrentMessage(), 1);
  w.close();
}

// A stored size of 5000 by 4000 cannot fit. The window is placed 10 pixels in from the work area's
// top-left corner, and the stored MainWindowX=100 is not kept.
TEST_F(MainWindowTest, FirstShowFitsTheWindowIntoTheWorkArea) {
  WritePortableIni("[Main]\nMainWindowSizeX=5000\nMainWindowSizeY=4000\nMainWindowX=100\n");
  TVeskQuillpad w(FOptions);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QRect area = w.screen()->availableGeometry();
  EXPECT_EQ(w.frameGeometry().topLeft(), area.topLeft() + QPoint(10, 10));
  // The client area asked for is 60 pixels less than the work area (the window's own minimum
  // size wins on a very small screen).
  EXPECT_EQ(w.size(), QSize(area.width() - 60, area.height() - 60).expandedTo(w.minimumSizeHint()));
  EXPECT_LT(w.width(), 5000);
  w.close();
}

TEST_F(MainWindowTest, ExitSavesSettingsAndShredsTheScratchFolder) {
  // Two 100000-byte files, one in a subfolder, so removing the scratch folder has to go below its
  // top level.
  const QString scratch = ScratchFolderPath();
  QDir().mkpath(scratch + "/sub");
  for (const QString& name : {scratch + "/a.bin", scratch + "/sub/b.txt"}) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100000, 'x'));
  }
  WritePortableIni("[Main]\nSkin=Mine\n");
  {
    // The window lives only inside this block; the scratch folder and saved settings are checked
    // after it is destroyed.
    TVeskQuillpad w(FOptions);
    // Values changed in memory only; the checks below expect Palette back from the file after
    // exit. Clearing the clipboard at exit is turned off.
    w.Settings().ExitClearClipb = false;
    w.Settings().Palette = "FF0000,00FF00";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(640, 480);
    // After ExitProgram the window no longer shows messages, which the ShowInfoMsg(4) below
    // confirms.
    w.ExitProgram();
    EXPECT_FALSE(w.Infobar()->isVisible() && w.isVisible());
    w.ShowInfoMsg(4);  // the exit sequence has begun: nothing is shown any more
    EXPECT_NE(w.Infobar()->CurrentMessage(), 4);
  }
  EXPECT_FALSE(QFileInfo::exists(scratch));
  // The saved size is the 640 by 480 set by resize. Portable stays true because the settings came
  // from the portable INI.
  const TProgramSettings s = LoadProgramSettings(FOptions.Locations, FOptions.Facts);
  EXPECT_TRUE(s.Portable);
  EXPECT_EQ(s.Skin, "Mine");
  EXPECT_EQ(s.Palette, "FF0000,00FF00");
  EXPECT_EQ(s.MainWindowSizeX, 640);
  EXPECT_EQ(s.MainWindowSizeY, 480);
  EXPECT_FALSE(s.WindowState);
  EXPECT_TRUE(s.LastDatabase.isEmpty());  // no notebook was open
}

// A language file in the Languages folder supplies text 1012 and text 1002. The "<br>" in 1002
// comes back as a newline followed by a carriage return.
TEST_F(MainWindowTest, LanguageFileSuppliesTheMessages) {
  QDir().mkpath(FOptions.Locations.ProgramDir + "/Languages");
  QFile lng(FOptions.Locations.ProgramDir + "/Languages/deutsch.lng");
  ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
  lng.write(
      "[Info]\nVersion=2.5\nLanguage=Deutsch\n[Data]\n1012=Keine Datenbank geöffnet.\n"
      "1002=Erste<br>Zweite\n");
  lng.close();
  // Language=2 selects the file named by LangFilename.
  WritePortableIni("[Main]\nLanguage=2\nLangFilename=deutsch.lng\n");
  TVeskQuillpad w(FOptions);
  EXPECT_EQ(w.Settings().Language, kLanguageFile);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(w.Infobar()->Caption(), QString::fromUtf8(" Keine Datenbank geöffnet."));
  EXPECT_EQ(TBuiltInTexts::Text(1002, kLanguageFile), "Erste\n\rZweite");
  w.close();
  // File texts are shared by all tests, so they are cleared for the ones that follow.
  TBuiltInTexts::ClearFileTexts();
}

// A symbolic link inside the folder is removed while the file it points to keeps its bytes. A
// folder that never existed still counts as success.
TEST(ShredTest, OverwritesThenRemovesAndSparesLinkTargets) {
  QTemporaryDir dir(TestRoot() + "/shred-XXXXXX");
  const QString target = dir.path() + "/keep.txt";
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write("precious");
  t.close();
  const QString folder = dir.path() + "/scratch";
  QDir().mkpath(folder);
  ASSERT_TRUE(QFile::link(target, folder + "/link"));
  EXPECT_TRUE(ShredFolder(folder));
  EXPECT_FALSE(QFileInfo::exists(folder));
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(t.readAll(), "precious");
  EXPECT_TRUE(ShredFolder(dir.path() + "/never-there"));
}

// A maximised window saves WindowState=1 and keeps the stored normal size of 500 by 400, not its
// maximised size.
TEST_F(MainWindowTest, MaximisedWindowKeepsItsNormalBounds) {
  WritePortableIni("[Main]\nWindowState=1\nMainWindowSizeX=500\nMainWindowSizeY=400\n");
  {
    TVeskQuillpad w(FOptions);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_TRUE(w.isMaximized());
    w.ExitProgram();
  }
  const TProgramSettings s = LoadProgramSettings(FOptions.Locations, FOptions.Facts);
  EXPECT_TRUE(s.WindowState);
  EXPECT_EQ(s.MainWindowSizeX, 500);
  EXPECT_EQ(s.MainWindowSizeY, 400);
}

}  // namespace
}  // namespace qp
