// Skins: each shipped skin applies without a style-sheet warning, with its palette and header
// colour, and leaves the information bar and the documents their own colours; broken skin files
// are skipped and an unknown skin shows as "Default".
#include "shell/skins.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "editing/rich_view_edit.h"
#include "editing/ruler.h"
#include "shell/info_bar.h"
#include "shell/toolbar_customizer.h"
#include "window_fixture.h"

namespace qp {
namespace {

using test::WindowFixture;

// Holds every message above debug and info level while CatchWarnings is installed; each window's
// run clears it first.
QStringList gWarnings;
void CatchWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << message;
}

// The shipped skin files, found relative to this test's source folder.
const QString kShippedSkins = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../data/Skins");

class SkinsTest : public WindowFixture {
 protected:
  // Copies every .skn file into the Skins folder of the program folder, which is where the
  // window's skins are looked up.
  void CopyShippedSkins() {
    const QString target = FOptions.Locations.ProgramDir + "/Skins";
    QDir().mkpath(target);
    for (const QString& name : QDir(kShippedSkins).entryList({"*.skn"}, QDir::Files))
      ASSERT_TRUE(QFile::copy(kShippedSkins + "/" + name, target + "/" + name));
  }
  // Writes raw bytes, so a test can hand in broken sheets, other encodings or oversized files.
  void WriteSkin(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(FOptions.Locations.ProgramDir + "/Skins");
    QFile f(FOptions.Locations.ProgramDir + "/Skins/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void TearDown() override {
    // The style sheet and palette belong to the one QApplication shared by all tests, so the
    // default skin is restored before the next test starts.
    TSkins(QString()).ApplySkin(kDefaultSkin);
    WindowFixture::TearDown();
  }
};

TEST_F(SkinsTest, ShippedSkinsApplyCleanlyWithTheirColours) {
  CopyShippedSkins();
  for (const char* name : {"Human", "Ocean", "Graphite"}) {
    SCOPED_TRACE(name);
    const auto skin = ReadSkinFile(kShippedSkins + "/" + name + ".skn");
    ASSERT_TRUE(skin.has_value());
    ASSERT_TRUE(skin->Header.isValid());
    // The skin is picked through the settings file, which the window reads when it is built.
    WritePortableIni(QByteArray("[Main]\nSkin=") + name + "\n");
    gWarnings.clear();
    // Installed before the window is built so that warnings raised while the skin is applied at
    // start-up are caught as well.
    const QtMessageHandler old = qInstallMessageHandler(CatchWarnings);
    {
      auto w = NewWindow();
      w->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
      w->Customize();  // its widgets are styled too
      QApplication::processEvents();
      qInstallMessageHandler(old);
      for (const QString& warning : gWarnings)
        EXPECT_FALSE(warning.contains("style", Qt::CaseInsensitive)) << warning.toStdString();
      EXPECT_EQ(w->Skins().Current(), name);
      EXPECT_EQ(w->Settings().Skin, name);
      // Default comes first, followed by the file skins sorted by name.
      EXPECT_EQ(w->Skins().SkinNames(), QStringList({"Default", "Graphite", "Human", "Ocean"}));
      EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                skin->Palette(QPalette()).color(QPalette::Window));
      EXPECT_EQ(w->RVRuler1()->FaceColor(), skin->Header);
      // The information bar stays light yellow and the documents white with black text.
      const QImage bar = w->Infobar()->grab().toImage();
      // One pixel below the top edge at mid width, where 0xFFFF80 is the bar's light yellow.
      EXPECT_EQ(bar.pixelColor(bar.width() / 2, 1), QColor(0xFF, 0xFF, 0x80));
      EXPECT_EQ(w->RichViewEdit1()->palette().color(QPalette::Base), QColor(Qt::white));
      EXPECT_EQ(w->RichViewEdit1()->palette().color(QPalette::Text), QColor(Qt::black));
      w->Customizer()->close();
      w->close();
    }
    qInstallMessageHandler(old);
  }
  // The warnings caught above are the ones a broken sheet gives.
  WriteSkin("Broken.skn", "/* Name: Broken */\nQToolBar { background: #fff;\nQMenu {{ }\n");
  WritePortableIni("[Main]\nSkin=Broken\n");
  gWarnings.clear();
  const QtMessageHandler old = qInstallMessageHandler(CatchWarnings);
  {
    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QApplication::processEvents();
    w->close();
  }
  qInstallMessageHandler(old);
  // At least one caught message mentions "style", so the handler does see sheet errors and the
  // empty results above mean something.
  EXPECT_FALSE(gWarnings.filter("style", Qt::CaseInsensitive).isEmpty());
}

TEST_F(SkinsTest, DefaultIsTheDesktopLookAndTheRulerTakesTheButtonFace) {
  CopyShippedSkins();
  WritePortableIni("[Main]\nSkin=Graphite\n");
  auto w = NewWindow();
  // Read while Graphite is applied from the settings file, so this is that skin's window colour.
  const QColor dark = QApplication::palette().color(QPalette::Window);
  // An unknown name falls back to Default, which clears the application style sheet and brings
  // back the desktop palette.
  w->ApplySkin("No such skin");
  EXPECT_EQ(w->Settings().Skin, "Default");
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_NE(QApplication::palette().color(QPalette::Window), dark);
  // Under Default there is no skin header, so the ruler face takes the palette's Button colour.
  EXPECT_EQ(w->RVRuler1()->FaceColor(), QApplication::palette().color(QPalette::Button));
  w->ApplySkin("ocean");  // names match without regard to case
  EXPECT_EQ(w->Settings().Skin, "Ocean");
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST_F(SkinsTest, BrokenSkinFilesAreSkipped) {
  // Header and Window are read; the unknown Bogus role and the unreadable Text colour are dropped.
  // The relative url() is rewritten as a quoted absolute path under Skins.
  WriteSkin("Good.skn",
            "/* Name: Fine\n   Header: #123456\n   Window: #010203\n   Bogus: x\n"
            "   Text: not a colour */\nQWidget { background: url(img/a.png); }\n");
  WriteSkin("Latin1.skn", "/* Name: Caf\xe9 */\nQWidget { color: red; }\n");
  // The header plus kMaxSkinFileBytes spaces puts the file above the size limit, so it is skipped.
  WriteSkin("Huge.skn", "/* Name: Huge */\n" + QByteArray(kMaxSkinFileBytes, ' '));
  // A file may not take the name Default, which belongs to the built-in desktop look.
  WriteSkin("Default.skn", "/* Name: Default */\nQWidget { color: red; }\n");
  // Names clash regardless of case, so this second "fine" is left out and the list keeps "Fine"
  // once.
  WriteSkin("Twin.skn", "/* Name: fine */\n");
  // Without a Name header the skin is listed under its file name.
  WriteSkin("Nameless.skn", "QWidget { color: blue; }\n");
  const TSkins skins(FOptions.Locations.ProgramDir);
  EXPECT_EQ(skins.SkinNames(), QStringList({"Default", "Fine", "Nameless"}));
  const TSkinInfo* fine = skins.Find("Fine");
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(fine->Header, QColor(0x12, 0x34, 0x56));
  // The file names no style, so the Fusion style is used.
  EXPECT_EQ(fine->StyleName, "Fusion");
  ASSERT_EQ(fine->Colors.size(), 1);  // the unreadable colour and the unknown role are left out
  EXPECT_EQ(fine->Colors[0].first, QPalette::Window);
  EXPECT_TRUE(fine->Sheet.contains(
      "url(\"" + QDir::cleanPath(FOptions.Locations.ProgramDir + "/Skins/img/a.png") + "\")"));
}

}  // namespace
}  // namespace qp
