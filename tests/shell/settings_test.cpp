/*
 * Drives LoadProgramSettings and SaveProgramSettings through the three stores they choose among:
 * the native store, an ini file in Documents, and a portable ini file in the program folder. Each
 * test gets a fresh temporary root with program and Documents folders. The native user-scope store
 * lies outside that root, so it is emptied before and after every test. NonDefaultSettings and
 * ExpectSameStoredValues walk SettingKeys() so that every keyed field takes part in the round
 * trips. Other tests write ini text by hand to check defaults, clamping, language lookup, recent
 * lists and secrets.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "shell/ini_file.h"
#include "shell/preferences.h"
#include "shell/setting_crypt.h"
#include "test_environment.h"

namespace qp {
namespace {

// The first flag is off, so these are not the Russian defaults. The 1600x1000 screen is what the
// default window is centred on.
const TSystemFacts kFacts{false, QSize(1600, 1000)};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is cleared before as well as after each test, so a store left by an aborted run
    // cannot leak into it.
    TNativeSettingsStore::DeleteAll();
    ASSERT_TRUE(FRoot.isValid());
    FLoc.ProgramDir = FRoot.path() + "/program";
    FLoc.DocumentsDir = FRoot.path() + "/Documents";
    QDir().mkpath(FLoc.ProgramDir);
    QDir().mkpath(FLoc.DocumentsDir);
  }
  void TearDown() override { TNativeSettingsStore::DeleteAll(); }

  // The parent folder is created first. An ASSERT in a void helper returns only from the helper,
  // so a failed open skips the write without ending the test.
  void WriteIni(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  bool NativeExists() const { return TNativeSettingsStore().Exists(); }

  // An invalid directory is caught by the ASSERT in SetUp.
  QTemporaryDir FRoot{TestRoot() + "/settings-XXXXXX"};
  TSettingsLocations FLoc;
};

// Every field of the key table set to a value other than its default.
TProgramSettings NonDefaultSettings() {
  TProgramSettings s;
  int n = 0;
  for (const TSettingKey& k : SettingKeys()) {
    ++n;
    // Each key's Field is a variant of pointers to members. The lambda is instantiated for each
    // member type and changes the field by a rule chosen for that type.
    std::visit(
        [&](auto member) {
          using V = std::remove_reference_t<decltype(s.*member)>;
          V& f = s.*member;
          if constexpr (std::is_same_v<V, bool>) {
            f = !f;
          } else if constexpr (std::is_same_v<V, int>) {
            f = f + 1;  // stays inside every clamp
          } else if constexpr (std::is_same_v<V, QString>) {
            // The text holds separators, quotes, a backslash and Cyrillic to test escaping. %1
            // becomes the key's position and the key name is appended, so every string is
            // distinct.
            f = QString::fromUtf8("C:\\dir;x,y = \"q\" Привет %1 ").arg(n) + k.Key;
          } else if constexpr (std::is_same_v<V, QDate>) {
            f = QDate(2031, 5, 17);
          } else {
            // Any other field type is changed by XOR with a fixed mask.
            f = f ^ 0x00ABCDEF;
          }
        },
        k.Field);
  }
  s.LangFilename.clear();   // Language 1 needs no file
  s.DontStoreLast = false;  // both would keep values of other sections from being stored
  s.DontStoreRecent = false;
  // These fields are set by hand and compared by hand in ExpectSameStoredValues. Odd-numbered
  // styles use "-" as their font.
  for (int i = 0; i < kUserStyleCount; ++i) {
    s.Styles[i] = {QString::fromUtf8("Стиль %1; a,b").arg(i),
                   i % 2 ? "-" : "DejaVu Sans",
                   9 + i,
                   TColorValue(0x102030 + i),
                   TColorValue(0xFF000005),
                   i % 16};
  }
  s.RecentFiles = {"/home/u/a.vik", "/home/u/b c.vik"};
  s.RecentFonts = {"DejaVu Serif", "Liberation Mono"};
  for (int i = 0; i < kAttachColumns; ++i) s.AttachColWidth[i] = 60 + i;
  s.AttachViewStyle = 2;
  s.AttachShow = 1;
  // The length is given as 9 because of the zero byte inside. That byte and 0xFF make the layout
  // binary rather than text.
  s.ToolbarLayout = QByteArray("\x00\x01layout\xff", 9);
  s.ToolsData = QString::fromUtf8("фальшивый пароль");
  s.ProxyPassword = "proxy;pw,=";
  s.LastDatabase = "/somewhere/else/notes.vik";
  return s;
}

void ExpectSameStoredValues(const TProgramSettings& a, const TProgramSettings& b) {
  for (const TSettingKey& k : SettingKeys()) {
    // Each failure names its section and key.
    std::visit([&](auto member) { EXPECT_EQ(a.*member, b.*member) << k.Section << "/" << k.Key; },
               k.Field);
  }
  for (int i = 0; i < kUserStyleCount; ++i) {
    EXPECT_EQ(a.Styles[i].Name, b.Styles[i].Name);
    EXPECT_EQ(a.Styles[i].Font, b.Styles[i].Font);
    EXPECT_EQ(a.Styles[i].Size, b.Styles[i].Size);
    EXPECT_EQ(a.Styles[i].Color, b.Styles[i].Color);
    EXPECT_EQ(a.Styles[i].BgColor, b.Styles[i].BgColor);
    EXPECT_EQ(a.Styles[i].Style, b.Styles[i].Style);
  }
  EXPECT_EQ(a.RecentFiles, b.RecentFiles);
  EXPECT_EQ(a.RecentFonts, b.RecentFonts);
  EXPECT_EQ(a.AttachColWidth, b.AttachColWidth);
  EXPECT_EQ(a.AttachViewStyle, b.AttachViewStyle);
  EXPECT_EQ(a.AttachShow, b.AttachShow);
  EXPECT_EQ(a.ToolbarLayout, b.ToolbarLayout);
  EXPECT_EQ(a.ToolsData, b.ToolsData);
  EXPECT_EQ(a.ProxyPassword, b.ProxyPassword);
  EXPECT_EQ(a.LastDatabase, b.LastDatabase);
}

TEST_F(SettingsTest, FirstStartGivesDefaultsInNativeMode) {
  const TProgramSettings s = LoadProgramSettings(FLoc, kFacts);
  EXPECT_FALSE(s.UseIniFile);
  EXPECT_FALSE(s.Portable);
  EXPECT_EQ(s.MainWindowSizeX, 700);
  // The default window is 700 wide and 600 high, centred on the screen at ((1600 - 700) / 2, (1000
  // - 600) / 2) = (450, 200).
  EXPECT_EQ(s.MainWindowX, (1600 - 700) / 2);
  EXPECT_EQ(s.MainWindowY, (1000 - 600) / 2);
  EXPECT_EQ(s.SplitterPos, 180);
  EXPECT_EQ(s.NewVersionChecked, QDate::currentDate().addDays(-1));
  EXPECT_EQ(s.Skin, "Human");
  EXPECT_EQ(s.TreeColor, 0xFF000005u);
  EXPECT_EQ(s.EditorDefColor, kColorNone);
  EXPECT_EQ(s.Styles[1].Name, "Header 1");
  EXPECT_EQ(s.Styles[7].Color, 0x4D50C0u);
  EXPECT_EQ(s.Dictionaries, "american.adm");
  EXPECT_EQ(s.Language, 0);
  EXPECT_EQ(s.ToolsDataKey, kDefaultToolsDataKey);
  EXPECT_EQ(s.ProxyPasswordKey, kDefaultProxyPasswordKey);

  // The first save creates the native store and leaves no stray ini file behind.
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  EXPECT_TRUE(NativeExists());
  EXPECT_FALSE(QFileInfo::exists(FLoc.PortableIni()));
  EXPECT_FALSE(QFileInfo::exists(FLoc.DocumentsIni()));
}

TEST_F(SettingsTest, RussianSystemChangesThreeDefaults) {
  // Only the first fact changes, and that alone switches the language, width and dictionaries.
  const TProgramSettings s = LoadProgramSettings(FLoc, {true, QSize(1600, 1000)});
  EXPECT_EQ(s.Language, 1);
  EXPECT_EQ(s.MainWindowSizeX, 760);
  EXPECT_EQ(s.Dictionaries, "american.adm,russianyo.adm");
}

TEST_F(SettingsTest, ClampsAfterLoading) {
  struct {
    const char* Line;
    int TProgramSettings::*Field;
    int Expected;
  } const kCases[] = {
      {"Attempts=25", &TProgramSettings::Attempts, 10},
      {"Attempts=11", &TProgramSettings::Attempts, 10},
      {"Attempts=10", &TProgramSettings::Attempts, 10},
      {"OldBackupsDays=0", &TProgramSettings::OldBackupsDays, 1},
      {"OldBackupsDays=-5", &TProgramSettings::OldBackupsDays, 1},
      {"Units=9", &TProgramSettings::Units, 4},
      {"Units=5", &TProgramSettings::Units, 5},
      {"Language=7", &TProgramSettings::Language, 0},  // no language file named
      {"Units=abc", &TProgramSettings::Units, 4},      // unreadable keeps the default
  };
  for (const auto& c : kCases) {
    // Each case replaces the Documents ini with one line under [Main]. The table shows that
    // Attempts is capped at 10 and OldBackupsDays is raised to 1. Units 9 goes back to the default
    // 4 instead of being capped, and Language 7 falls to 0 when no language file is named.
    WriteIni(FLoc.DocumentsIni(), QString("[Main]\n%1\n").arg(c.Line));
    EXPECT_EQ(LoadProgramSettings(FLoc, kFacts).*c.Field, c.Expected) << c.Line;
  }
}

TEST_F(SettingsTest, LanguageFileIsResolvedAgainstInstalledFiles) {
  // deutsch.lng with Version=2.50 yields language 2. old.lng with Version=2.4, a file that does
  // not exist, and an empty name all yield 0.
  WriteIni(FLoc.ProgramDir + "/Languages/deutsch.lng", "[Info]\nVersion=2.50\nLanguage=Deutsch\n");
  WriteIni(FLoc.ProgramDir + "/Languages/old.lng", "[Info]\nVersion=2.4\nLanguage=Old\n");
  const struct {
    const char* File;
    int Expected;
  } kCases[] = {{"deutsch.lng", 2}, {"old.lng", 0}, {"missing.lng", 0}, {"", 0}};
  for (const auto& c : kCases) {
    WriteIni(FLoc.DocumentsIni(), QString("[Main]\nLanguage=7\nLangFilename=%1\n").arg(c.File));
    EXPECT_EQ(LoadProgramSettings(FLoc, kFacts).Language, c.Expected) << c.File;
  }
}

TEST_F(SettingsTest, IniStoreRoundTripsEverySection) {
  TProgramSettings s = NonDefaultSettings();
  s.UseIniFile = true;
  QDir(FLoc.ProgramDir).removeRecursively();  // program folder not writable: Documents file
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  ASSERT_TRUE(QFileInfo::exists(FLoc.DocumentsIni()));
  const TProgramSettings back = LoadProgramSettings(FLoc, kFacts);
  EXPECT_TRUE(back.UseIniFile);
  EXPECT_FALSE(back.Portable);
  ExpectSameStoredValues(s, back);

  // Secrets are stored encrypted, never in clear text.
  TIniFile ini;
  ASSERT_TRUE(ini.Load(FLoc.DocumentsIni()));
  // Decrypting the stored ToolsData with the default key gives back the clear text. The default
  // key text itself is never written.
  EXPECT_EQ(DecryptSetting(ini.Value("Main", "ToolsData").value_or(""), kDefaultToolsDataKey),
            s.ToolsData);
  EXPECT_FALSE(ini.Text().contains("proxy;pw"));
  EXPECT_FALSE(ini.Value("Main", "ToolsDataKey").has_value());
}

TEST_F(SettingsTest, NativeStoreRoundTripsEverySection) {
  TProgramSettings s = NonDefaultSettings();
  s.UseIniFile = false;
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  const TProgramSettings back = LoadProgramSettings(FLoc, kFacts);
  EXPECT_FALSE(back.UseIniFile);
  ExpectSameStoredValues(s, back);
  // "Main" keys lie at the top level, other sections are groups.
  QSettings native(QSettings::NativeFormat, QSettings::UserScope, "Vesk Software", "Quillpad");
  EXPECT_TRUE(native.contains("OldBackupsDays"));
  EXPECT_TRUE(native.contains("DelOldBackups"));
  EXPECT_TRUE(native.contains("Proxy/Port"));
  // NewVersionChecked is kept in the native store as an 8-byte binary value.
  EXPECT_EQ(native.value("NewVersionChecked").toByteArray().size(), 8);
}

TEST_F(SettingsTest, OwnKeyTextsAreSettings) {
  TProgramSettings s;
  s.UseIniFile = true;
  // A key text of the user's own is written to the ini and used for that secret, and loading
  // decrypts with the stored key.
  s.ToolsDataKey = "my own key";
  s.ToolsData = "fake";
  QDir(FLoc.ProgramDir).removeRecursively();
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  TIniFile ini;
  ASSERT_TRUE(ini.Load(FLoc.DocumentsIni()));
  EXPECT_EQ(ini.Value("Main", "ToolsDataKey").value_or(""), "my own key");
  EXPECT_EQ(DecryptSetting(ini.Value("Main", "ToolsData").value_or(""), "my own key"), "fake");
  EXPECT_EQ(LoadProgramSettings(FLoc, kFacts).ToolsData, "fake");
}

TEST_F(SettingsTest, SwitchingStoresDeletesTheOther) {
  TProgramSettings s;
  s.UseIniFile = true;
  s.Skin = "FromIni";
  QDir(FLoc.ProgramDir).removeRecursively();
  // Each save deletes the store that is not in use. The last load finds the ini again after the
  // native store is gone.
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  EXPECT_TRUE(QFileInfo::exists(FLoc.DocumentsIni()));
  EXPECT_FALSE(NativeExists());

  s.UseIniFile = false;
  s.Skin = "FromNative";
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  EXPECT_FALSE(QFileInfo::exists(FLoc.DocumentsIni()));
  EXPECT_TRUE(NativeExists());
  EXPECT_EQ(LoadProgramSettings(FLoc, kFacts).Skin, "FromNative");

  s.UseIniFile = true;
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  EXPECT_FALSE(NativeExists());
  EXPECT_TRUE(LoadProgramSettings(FLoc, kFacts).UseIniFile);
}

TEST_F(SettingsTest, RegistryModeAlsoRemovesAPortableFileItWouldLoseTo) {
  WriteIni(FLoc.DocumentsIni(), "[Main]\nSkin=Old\n");
  // Loading with only a Documents ini sets UseIniFile.
  TProgramSettings s = LoadProgramSettings(FLoc, kFacts);
  ASSERT_TRUE(s.UseIniFile);
  s.UseIniFile = false;  // the program folder is writable, yet the Documents file must go
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  // Switching to native removes that file and writes no portable one, so the next load cannot
  // prefer an ini over the native store.
  EXPECT_FALSE(QFileInfo::exists(FLoc.DocumentsIni()));
  EXPECT_FALSE(QFileInfo::exists(FLoc.PortableIni()));
  EXPECT_FALSE(LoadProgramSettings(FLoc, kFacts).UseIniFile);
}

TEST_F(SettingsTest, PortableFileWinsAndKeepsLastDatabaseWithoutFolder) {
  WriteIni(FLoc.PortableIni(), "[Main]\nLastDatabase=notes.vik\n");
  WriteIni(FLoc.DocumentsIni(), "[Main]\nSkin=NotThisOne\n");
  // The portable ini beats the Documents ini: Skin keeps its default because the Documents file is
  // not read. SplitterPos reads 200 here, against the native default of 180. A relative
  // LastDatabase is resolved against the program folder.
  TProgramSettings s = LoadProgramSettings(FLoc, kFacts);
  EXPECT_TRUE(s.UseIniFile);
  EXPECT_TRUE(s.Portable);
  EXPECT_EQ(s.SplitterPos, 200);
  EXPECT_EQ(s.Skin, "Human");
  EXPECT_EQ(s.LastDatabase, QDir(FLoc.ProgramDir).filePath("notes.vik"));
  EXPECT_TRUE(IsPortable(true, FLoc));

  s.LastDatabase = QDir(FLoc.ProgramDir).filePath("other.vik");
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  TIniFile ini;
  ASSERT_TRUE(ini.Load(FLoc.PortableIni()));
  // A path inside the program folder is saved relative to it.
  EXPECT_EQ(ini.Value("Main", "LastDatabase").value_or(""), "other.vik");
  s.LastDatabase = "/elsewhere/x.vik";
  s.DontStoreLast = false;
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  ASSERT_TRUE(ini.Load(FLoc.PortableIni()));
  // A path outside the program folder is saved in full.
  EXPECT_EQ(ini.Value("Main", "LastDatabase").value_or(""), "/elsewhere/x.vik");
  s.DontStoreLast = true;
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  ASSERT_TRUE(ini.Load(FLoc.PortableIni()));
  // With DontStoreLast the value is saved empty. The "?" fallback tells a missing key apart from
  // an empty value.
  EXPECT_EQ(ini.Value("Main", "LastDatabase").value_or("?"), "");
}

TEST_F(SettingsTest, DontStoreRecentEmptiesRecentButKeepsFonts) {
  TProgramSettings s;
  s.UseIniFile = true;
  s.RecentFiles = {"/a.vik", "/b.vik"};
  s.RecentFonts = {"Serif"};
  // ProgramDir still exists here, so with UseIniFile the save goes to the portable file, which is
  // where the test reads from.
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  s.DontStoreRecent = true;
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  TIniFile ini;
  ASSERT_TRUE(ini.Load(FLoc.PortableIni()));
  // Only Font1 is left in [Recent], and the File entries are gone.
  EXPECT_EQ(ini.Keys("Recent"), QStringList{"Font1"});
  const TProgramSettings back = LoadProgramSettings(FLoc, kFacts);
  EXPECT_TRUE(back.RecentFiles.isEmpty());
  EXPECT_EQ(back.RecentFonts, QStringList{"Serif"});
}

TEST_F(SettingsTest, RecentListsStopAtGapsAndTen) {
  // File3 is missing, so reading stops after File2 and File4 is ignored. Of the twelve fonts, only
  // ten are read.
  QString text = "[Recent]\nFile1=/1.vik\nFile2=/2.vik\nFile4=/4.vik\n";
  for (int i = 1; i <= 12; ++i) text += QString("Font%1=F%1\n").arg(i);
  WriteIni(FLoc.DocumentsIni(), text);
  const TProgramSettings s = LoadProgramSettings(FLoc, kFacts);
  EXPECT_EQ(s.RecentFiles, (QStringList{"/1.vik", "/2.vik"}));
  EXPECT_EQ(s.RecentFonts.size(), 10);
}

TEST_F(SettingsTest, EmptySecretsAreStoredEmptyAndLongStyleNamesCut) {
  TProgramSettings s;
  s.UseIniFile = true;
  s.Styles[0].Name = QString(200, QChar(0x0416));  // 400 bytes of UTF-8
  ASSERT_TRUE(SaveProgramSettings(s, FLoc));
  TIniFile ini;
  // The "?" fallback shows that the secrets are present as empty values, not encrypted text or
  // missing keys.
  ASSERT_TRUE(ini.Load(FLoc.PortableIni()));
  EXPECT_EQ(ini.Value("Main", "ToolsData").value_or("?"), "");
  EXPECT_EQ(ini.Value("Proxy", "Password").value_or("?"), "");
  const QString name = ini.Value("Styles", "Style1_name").value_or("");
  // 200 two-byte characters are 400 bytes. 127 characters are kept, which is 254 bytes, so the cut
  // falls between whole characters.
  EXPECT_EQ(name, QString(127, QChar(0x0416)));
}

TEST_F(SettingsTest, OnlyOneIsReadFromTheStoreInUse) {
  EXPECT_FALSE(ReadOnlyOneSetting(FLoc));
  WriteIni(FLoc.DocumentsIni(), "[Main]\nOnlyOne=1\n");
  EXPECT_TRUE(ReadOnlyOneSetting(FLoc));
  // ReadOnlyOneSetting reads the store that loading would pick, so the portable file, once
  // present, overrides the Documents file's OnlyOne=1.
  WriteIni(FLoc.PortableIni(), "[Main]\nOnlyOne=0\n");
  EXPECT_FALSE(ReadOnlyOneSetting(FLoc));
}

}  // namespace
}  // namespace qp
