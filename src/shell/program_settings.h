// ProgramSettings: the one in-memory record of all program-wide options, with the default of
// every key, and the table that names each key's section, store name and type. The record is
// filled once at start (preferences.h) and written back as a whole. UI thread only.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <variant>
#include <vector>

namespace qp {

// Windows colour value: red in the low byte; 0xFF0000nn is system colour nn.
using TColorValue = quint32;
inline constexpr TColorValue kColorNone = 0x1FFFFFFF;

// One of the ten user text styles of the "Styles" section.
struct TUserStyle {
  QString Name;
  QString Font = "Tahoma";  // "-" keeps the text's own font
  int Size = 10;
  TColorValue Color = 0x000000;
  TColorValue BgColor = kColorNone;
  int Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
};

inline constexpr int kUserStyleCount = 10;
inline constexpr int kMaxRecent = 10;
inline constexpr int kAttachColumns = 9;
inline constexpr int kStyleNameMaxBytes = 254;

// Fixed texts under which the two stored secrets are encrypted. They are settings themselves
// (ToolsDataKey in "Main", PasswordKey in "Proxy") so that an installation can choose its own;
// they are written to the store only when they differ from these defaults.
inline constexpr char kDefaultToolsDataKey[] = "Tq5!vW2e_kP9";
inline constexpr char kDefaultProxyPasswordKey[] = "hG7%rLb4+yD6";

struct TProgramSettings {
  // Main
  int MainWindowSizeX = 700;
  int MainWindowSizeY = 600;
  int MainWindowX = 0;
  int MainWindowY = 0;
  bool WindowState = false;
  int ConfigWindowSizeX = 0;
  int ConfigWindowSizeY = 0;
  bool MinimizeTray = true;
  bool CloseTray = true;
  bool CheckNewVersion = false;
  QDate NewVersionChecked = QDate::currentDate().addDays(-1);
  int Language = 0;
  QString LangFilename;
  int Units = 4;
  QString Skin = "Human";
  bool SkinnedHeader = false;  // the desktop draws window captions on this system
  bool FullSizeMenuBar = false;
  int SplitterPos = 180;
  int AutoLockTime = 20;
  bool AutoLock = false;
  bool MenuCloseMsg = true;
  bool UseHotkey = true;
  int HotKey = 192;
  int HotKeyShift = 2;
  bool SaveData = false;
  int Attempts = 3;
  QString ToolsData;  // the fake password, in clear text in memory (at most 100 characters)
  QString ToolsDataKey = kDefaultToolsDataKey;
  bool PlainPaste = false;
  bool PasteHTMLasText = false;
  bool PasteBMPasPNG = true;
  bool RowSelect = true;
  bool InsDelEnter = true;
  bool DragDrop = true;
  bool RenameNew = true;
  int DoubleClick = 0;
  bool ShowStatusBar = true;
  bool ShowRuler = false;
  TColorValue TreeColor = 0xFF000005;
  QString TreeFontName = "Tahoma";
  int TreeFontSize = 8;
  TColorValue TreeFontColor = 0xFF000012;
  int TreeFontStyle = 0;
  TColorValue TreeTrackColor = 0xFF00000D;
  TColorValue TreeSelColor = 0xFF00000D;
  TColorValue TreeSelFntColor = 0xFF00000E;
  QString EditorFontName = "Tahoma";
  int EditorFontSize = 10;
  TColorValue DefTextColor = 0xFF000012;
  TColorValue EditorDefColor = kColorNone;
  // Seconds without a key or an edit after which a modified section is saved; 0 = never.
  int AutoSaveSeconds = 5;
  QString Palette;
  int TranspLevel = 100;
  bool OnlyOne = false;
  bool ExitClearClipb = false;
  bool DontStoreLast = false;
  bool DontStoreRecent = false;
  QString LastDatabase;  // always a full path in memory
  bool DontHideIcon = false;
  bool LockToolbars = false;
  bool FontPreview = true;
  bool OwnMouseWheel = false;
  bool HideInstruments = true;
  int CHMDefaultLang = 57;
  int CalendarStyle = 15;
  bool AutoBackup = false;
  int OverwriteBackup = 2;
  int BackupEvents = 0;
  bool DelOldBackups = false;
  int OldBackupsDays = 14;
  bool UseBackupDir = false;
  QString DirBackup;
  bool ShowBrowsers = false;
  bool ShowIE = false, ShowEdge = false, ShowOpera = false, ShowNetscape = false,
       ShowSafari = false, ShowFirefox = false, ShowNetCaptor = false, ShowMaxthon = false,
       ShowAvant = false, ShowChrome = false;
  QString DirIE, DirOpera, DirNetscape, DirSafari, DirFirefox, DirNetCaptor, DirMaxthon, DirAvant,
      DirChrome;

  // Proxy
  bool UseProxyServer = false;
  QString ProxyServer;
  int ProxyPort = 8080;
  QString ProxyUsername;
  QString ProxyPassword;  // in clear text in memory
  QString ProxyPasswordKey = kDefaultProxyPasswordKey;

  // PassGen
  bool PassGenUpperCase = true;
  bool PassGenLowerCase = true;
  bool PassGenNumerals = true;
  bool PassGenSpecial = false;
  bool PassGenOther = false;
  bool PassGenPronounceable = true;
  bool PassGenNoDoubles = false;
  bool PassGenToClipboard = true;
  QString PassGenOtherSet;
  int PassGenLength = 10;

  // Speller
  bool LiveSpelling = false;
  bool LiveCorrect = false;
  bool IgnoreUpcase = false;
  bool IgnoreNumbers = true;
  bool IgnoreMarkup = true;
  bool IgnoreInternet = true;
  bool IgnoreQuoted = false;
  bool IgnoreAbbrev = true;
  bool SuggestMain = false;
  bool PromptRepeated = true;
  bool CorrectDual = true;
  QString Dictionaries = "american.adm";
  QString DicCustom = "autocorrect.adu";

  // Tables
  int TableColumns = 2;
  int TableRows = 2;
  int TableLayout = 1;
  int TableSize = -100;

  // Styles
  std::array<TUserStyle, kUserStyleCount> Styles = DefaultStyles();

  // Recent (most recent first, at most ten each)
  QStringList RecentFiles;
  QStringList RecentFonts;

  // Attachments
  std::array<int, kAttachColumns> AttachColWidth{50, 50, 50, 50, 50, 50, 50, 50, 50};
  int AttachViewStyle = 1;
  int AttachShow = 0;

  // Toolbar and dock layout: positions and visibility (the main window's saved state), the
  // content of each bar that differs from its default, the text options, the icon size and every
  // shortcut that differs from its default. Checked when applied (toolbar_layout.h).
  QByteArray ToolbarLayout;
  QMap<QString, QStringList> ToolbarItems;
  QMap<QString, int> ToolbarTextOptions;
  int ToolbarIconOption = -1;        // -1: not stored
  QMap<QString, QString> Shortcuts;  // action name -> portable key text ("" = none)

  // Not stored: which store is in use, and whether it is the portable file.
  bool UseIniFile = false;
  bool Portable = false;

  static std::array<TUserStyle, kUserStyleCount> DefaultStyles();
  // The defaults as they depend on the system's language (Russian changes three of them).
  static TProgramSettings Defaults(bool russian);
};

// Description of one stored key of the fixed sections.
enum class TSettingType { Bool, Byte, Integer, String, Date, Color };

struct TSettingKey {
  const char* Section;
  const char* Key;
  TSettingType Type;
  std::variant<bool TProgramSettings::*, int TProgramSettings::*, QString TProgramSettings::*,
               QDate TProgramSettings::*, TColorValue TProgramSettings::*>
      Field;
};

// Every key of the sections Main, Proxy, PassGen, Speller and Tables, in writing order. The
// Styles, Recent and Attachments sections are numbered and handled by preferences.cpp; the two
// secrets (ToolsData, Proxy Password) and their key texts are listed apart.
const std::vector<TSettingKey>& SettingKeys();

}  // namespace qp
