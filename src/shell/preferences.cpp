/*
 * Loads and saves the program settings in either an ini file or the native settings store. Reading
 * prefers the ini file in the program folder, then the one in the Documents folder, and falls back
 * to the native store. LoadProgramSettings starts from language-dependent defaults, then reads the
 * table-driven keys, the last database, the secrets, the styles and the recent lists with layout,
 * and clamps out-of-range values last. SaveProgramSettings writes the same groups; in ini mode it
 * empties the native store, and otherwise it deletes both ini files.
 */
#include "shell/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>

#include "shell/language_files.h"
#include "shell/setting_crypt.h"
#include "shell/toolbar_layout.h"

namespace qp {

namespace {

constexpr char kStyles[] = "Styles";
constexpr char kRecent[] = "Recent";
constexpr char kAttachments[] = "Attachments";
// A character limit on ToolsData, applied both after reading and before writing.
constexpr int kFakePasswordMaxChars = 100;

// Cuts the text to at most maxBytes of UTF-8 without splitting a surrogate pair. For example,
// "aé€" with maxBytes 4 counts a=1, é=3 and €=6, so it stops before € and gives "aé".
QString TruncateUtf8(const QString& text, int maxBytes) {
  if (text.toUtf8().size() <= maxBytes) return text;
  QString out;
  int bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
    const QString ch = pair ? text.mid(i, 2) : text.mid(i, 1);
    bytes += ch.toUtf8().size();
    if (bytes > maxBytes) break;
    out += ch;
    if (pair) ++i;
  }
  return out;
}

// Each key carries a pointer to a member, and the visitor picks the read call by the member's
// type. The field's current value is the fallback, so a missing key keeps the default. Byte keys
// are masked to eight bits: 300 gives 44. Any other member type is read as an integer color.
void ReadKeys(const TSettingsStore& store, TProgramSettings& s) {
  for (const TSettingKey& k : SettingKeys()) {
    std::visit(
        [&](auto member) {
          using V = std::remove_reference_t<decltype(s.*member)>;
          V& field = s.*member;
          if constexpr (std::is_same_v<V, bool>) {
            field = store.ReadBool(k.Section, k.Key, field);
          } else if constexpr (std::is_same_v<V, int>) {
            field = store.ReadInteger(k.Section, k.Key, field);
            if (k.Type == TSettingType::Byte) field &= 0xFF;
          } else if constexpr (std::is_same_v<V, QString>) {
            field = store.ReadString(k.Section, k.Key, field);
          } else if constexpr (std::is_same_v<V, QDate>) {
            field = store.ReadDate(k.Section, k.Key, field);
          } else {
            field = TColorValue(store.ReadInteger(k.Section, k.Key, int(field)));
          }
        },
        k.Field);
  }
}

// Mirrors ReadKeys over the same table; bytes are written unmasked.
void WriteKeys(TSettingsStore& store, const TProgramSettings& s) {
  for (const TSettingKey& k : SettingKeys()) {
    std::visit(
        [&](auto member) {
          using V = std::remove_cvref_t<decltype(s.*member)>;
          const V& field = s.*member;
          if constexpr (std::is_same_v<V, bool>) {
            store.WriteBool(k.Section, k.Key, field);
          } else if constexpr (std::is_same_v<V, int>) {
            store.WriteInteger(k.Section, k.Key, field);
          } else if constexpr (std::is_same_v<V, QString>) {
            store.WriteString(k.Section, k.Key, field);
          } else if constexpr (std::is_same_v<V, QDate>) {
            store.WriteDate(k.Section, k.Key, field);
          } else {
            store.WriteInteger(k.Section, k.Key, int(field));
          }
        },
        k.Field);
  }
}

// Reads keys Style1_name to StyleN_name and so on, in the Styles section. Names are cut to
// kStyleNameMaxBytes both here and when writing.
void ReadStyles(const TSettingsStore& store, TProgramSettings& s) {
  for (int n = 1; n <= kUserStyleCount; ++n) {
    TUserStyle& style = s.Styles[n - 1];
    const QString p = QString("Style%1_").arg(n);
    style.Name =
        TruncateUtf8(store.ReadString(kStyles, p + "name", style.Name), kStyleNameMaxBytes);
    style.Font = store.ReadString(kStyles, p + "font", style.Font);
    style.Size = store.ReadInteger(kStyles, p + "size", style.Size);
    style.Color = TColorValue(store.ReadInteger(kStyles, p + "color", int(style.Color)));
    style.BgColor = TColorValue(store.ReadInteger(kStyles, p + "bgcol", int(style.BgColor)));
    style.Style = store.ReadInteger(kStyles, p + "style", style.Style);
  }
}

void WriteStyles(TSettingsStore& store, const TProgramSettings& s) {
  for (int n = 1; n <= kUserStyleCount; ++n) {
    const TUserStyle& style = s.Styles[n - 1];
    const QString p = QString("Style%1_").arg(n);
    store.WriteString(kStyles, p + "name", TruncateUtf8(style.Name, kStyleNameMaxBytes));
    store.WriteString(kStyles, p + "font", style.Font);
    store.WriteInteger(kStyles, p + "size", style.Size);
    store.WriteInteger(kStyles, p + "color", int(style.Color));
    store.WriteInteger(kStyles, p + "bgcol", int(style.BgColor));
    store.WriteInteger(kStyles, p + "style", style.Style);
  }
}

// Stops at the first missing number, so stored File1, File2 and File4 give a list of two.
QStringList ReadNumbered(const TSettingsStore& store, const QString& prefix) {
  QStringList list;
  for (int n = 1; n <= kMaxRecent; ++n) {
    const QString key = prefix + QString::number(n);
    if (!store.ValueExists(kRecent, key)) break;
    list << store.ReadString(kRecent, key, {});
  }
  return list;
}

void ReadRecentAndLayout(const TSettingsStore& store, TProgramSettings& s) {
  s.RecentFiles = ReadNumbered(store, "File");
  s.RecentFonts = ReadNumbered(store, "Font");
  for (QString& font : s.RecentFonts)
    if (font.isEmpty()) font = "Tahoma";
  for (int i = 0; i < kAttachColumns; ++i)
    s.AttachColWidth[i] =
        store.ReadInteger(kAttachments, QString("ColWidth%1").arg(i + 1), s.AttachColWidth[i]);
  const int view = store.ReadInteger(kAttachments, "ViewStyle", s.AttachViewStyle);
  // Only view styles 0 to 2 are taken; any other value keeps the default.
  if (view >= 0 && view <= 2) s.AttachViewStyle = view;
  s.AttachShow = store.ReadInteger(kAttachments, "Show", s.AttachShow) & 0xFF;
  ReadToolbarLayout(store, s);
}

void WriteRecentAndLayout(TSettingsStore& store, const TProgramSettings& s) {
  // The section is erased first, so entries from an earlier, longer list do not survive. Files
  // stop at the first empty name or after kMaxRecent entries, and none are written at all with
  // DontStoreRecent. Fonts stop only at kMaxRecent.
  store.EraseSection(kRecent);
  if (!s.DontStoreRecent) {
    int n = 1;
    for (const QString& file : s.RecentFiles) {
      if (file.isEmpty() || n > kMaxRecent) break;
      store.WriteString(kRecent, QString("File%1").arg(n++), file);
    }
  }
  int n = 1;
  for (const QString& font : s.RecentFonts) {
    if (n > kMaxRecent) break;
    store.WriteString(kRecent, QString("Font%1").arg(n++), font);
  }
  for (int i = 0; i < kAttachColumns; ++i)
    store.WriteInteger(kAttachments, QString("ColWidth%1").arg(i + 1), s.AttachColWidth[i]);
  store.WriteInteger(kAttachments, "ViewStyle", s.AttachViewStyle);
  store.WriteInteger(kAttachments, "Show", s.AttachShow);
  WriteToolbarLayout(store, s);
}

void ReadSecrets(const TSettingsStore& store, TProgramSettings& s) {
  // The key is read before the value it decrypts. ToolsData is cut to kFakePasswordMaxChars after
  // decryption.
  s.ToolsDataKey = store.ReadString(kMainSection, "ToolsDataKey", s.ToolsDataKey);
  s.ToolsData = DecryptSetting(store.ReadString(kMainSection, "ToolsData", {}), s.ToolsDataKey)
                    .left(kFakePasswordMaxChars);
  s.ProxyPasswordKey = store.ReadString("Proxy", "PasswordKey", s.ProxyPasswordKey);
  s.ProxyPassword = DecryptSetting(store.ReadString("Proxy", "Password", {}), s.ProxyPasswordKey);
}

void WriteSecrets(TSettingsStore& store, const TProgramSettings& s) {
  store.WriteString(kMainSection, "ToolsData",
                    EncryptSetting(s.ToolsData.left(kFakePasswordMaxChars), s.ToolsDataKey));
  store.WriteString("Proxy", "Password", EncryptSetting(s.ProxyPassword, s.ProxyPasswordKey));
  // A key is written only when it differs from its default constant, so a default key leaves no
  // entry.
  if (s.ToolsDataKey != QLatin1String(kDefaultToolsDataKey))
    store.WriteString(kMainSection, "ToolsDataKey", s.ToolsDataKey);
  if (s.ProxyPasswordKey != QLatin1String(kDefaultProxyPasswordKey))
    store.WriteString("Proxy", "PasswordKey", s.ProxyPasswordKey);
}

// For example, Attempts 15 gives 10, Units 7 gives 4 and OldBackupsDays 0 gives 1. A Language of 2
// or more becomes 2 only when LangFilename matches a scanned language file; otherwise it becomes
// 0.
void ApplyClamps(TProgramSettings& s, const TSettingsLocations& locations) {
  if (s.OldBackupsDays < 1) s.OldBackupsDays = 1;
  if (s.Attempts >= 11) s.Attempts = 10;
  if (s.Units >= 6) s.Units = 4;
  if (s.Language >= 2) {
    s.Language = 0;
    if (!s.LangFilename.isEmpty()) {
      for (const TLanguageFileInfo& info : ScanLanguageFiles(locations.ProgramDir)) {
        if (info.FileName == s.LangFilename) {
          s.Language = 2;
          break;
        }
      }
    }
  }
}

// A bare file name names a notebook in the program folder.
QString ExpandLastDatabase(const QString& stored, const TSettingsLocations& locations) {
  // A value with a '/' is kept as it is; "notes.vik" becomes the program folder joined with
  // "notes.vik".
  if (stored.isEmpty() || stored.contains('/')) return stored;
  return QDir(locations.ProgramDir).filePath(stored);
}

// The reverse of ExpandLastDatabase: a path inside the program folder is stored as a bare file
// name, and any other path is stored whole.
QString CompactLastDatabase(const QString& path, const TSettingsLocations& locations) {
  if (path.isEmpty()) return path;
  const QFileInfo info(path);
  if (QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(locations.ProgramDir))
    return info.fileName();
  return path;
}

// Where an ini-mode save goes: the program folder when the file there can be written, else the
// Documents folder. The test never truncates an existing file.
QString DecideIniPath(const TSettingsLocations& locations) {
  // An existing file is chosen without being opened. Otherwise writability is tested by creating
  // the file and removing it again.
  const QString a = locations.PortableIni();
  QFile file(a);
  if (file.exists()) return a;
  if (file.open(QIODevice::WriteOnly)) {
    file.close();
    QFile::remove(a);
    return a;
  }
  const QString b = locations.DocumentsIni();
  QDir().mkpath(QFileInfo(b).absolutePath());
  return b;
}

}  // namespace

TSettingsLocations TSettingsLocations::FromSystem() {
  TSettingsLocations l;
  l.ProgramDir = QCoreApplication::applicationDirPath();
  l.DocumentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return l;
}

QString TSettingsLocations::PortableIni() const {
  return QDir(ProgramDir).filePath(kSettingsFileName);
}

QString TSettingsLocations::DocumentsIni() const {
  return QDir(DocumentsDir).filePath(QString("Vesk Software/") + kSettingsFileName);
}

TSystemFacts TSystemFacts::FromSystem() {
  TSystemFacts f;
  // The desktop size is set only when a GUI application with a primary screen exists; otherwise it
  // keeps its default.
  f.Russian = QLocale::system().language() == QLocale::Russian;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* screen = app->primaryScreen()) f.Desktop = screen->availableGeometry().size();
  }
  return f;
}

TOpenedStore OpenStoreForReading(const TSettingsLocations& locations) {
  TOpenedStore opened;
  QString path;
  // The program-folder file wins over the Documents file, and only that file marks the settings as
  // portable.
  if (QFileInfo::exists(locations.PortableIni())) {
    path = locations.PortableIni();
    opened.Portable = true;
  } else if (QFileInfo::exists(locations.DocumentsIni())) {
    path = locations.DocumentsIni();
  }
  if (!path.isEmpty()) {
    TIniFile ini;
    ini.Load(path);  // an unreadable file leaves every default
    opened.Store = std::make_unique<TIniSettingsStore>(std::move(ini));
    opened.UseIniFile = true;
  } else {
    opened.Store = std::make_unique<TNativeSettingsStore>();
  }
  return opened;
}

TProgramSettings LoadProgramSettings(const TSettingsLocations& locations,
                                     const TSystemFacts& facts) {
  TOpenedStore opened = OpenStoreForReading(locations);
  const TSettingsStore& store = *opened.Store;
  TProgramSettings s = TProgramSettings::Defaults(facts.Russian);
  s.UseIniFile = opened.UseIniFile;
  s.Portable = opened.Portable;
  // The splitter default depends on the store in use. The window is centred: a 1920-wide desktop
  // with a 1000-wide window gives X 460. ReadKeys runs afterwards with these values as the
  // fallbacks of any keys that name these fields.
  s.SplitterPos = s.UseIniFile ? 200 : 180;
  // The default position centres the window of the stored size on the desktop.
  const int width = store.ReadInteger(kMainSection, "MainWindowSizeX", s.MainWindowSizeX);
  const int height = store.ReadInteger(kMainSection, "MainWindowSizeY", s.MainWindowSizeY);
  s.MainWindowX = (facts.Desktop.width() - width) / 2;
  s.MainWindowY = (facts.Desktop.height() - height) / 2;

  ReadKeys(store, s);
  s.LastDatabase =
      ExpandLastDatabase(store.ReadString(kMainSection, "LastDatabase", {}), locations);
  ReadSecrets(store, s);
  ReadStyles(store, s);
  ReadRecentAndLayout(store, s);
  // Clamping comes last so that it sees the stored values.
  ApplyClamps(s, locations);
  return s;
}

bool SaveProgramSettings(const TProgramSettings& s, const TSettingsLocations& locations) {
  const QString iniPath = DecideIniPath(locations);
  auto writeAll = [&](TSettingsStore& store) {
    WriteKeys(store, s);
    store.WriteString(kMainSection, "LastDatabase",
                      s.DontStoreLast ? QString() : CompactLastDatabase(s.LastDatabase, locations));
    WriteSecrets(store, s);
    WriteStyles(store, s);
    WriteRecentAndLayout(store, s);
  };

  if (s.UseIniFile) {
    // In ini mode the native store is emptied, so only the file holds settings.
    TNativeSettingsStore::DeleteAll();
    TIniFile ini;
    // A save into the program folder rewrites the file from scratch; the Documents file keeps
    // entries the program does not know.
    if (iniPath != locations.PortableIni()) ini.Load(iniPath);
    TIniSettingsStore store(std::move(ini));
    writeAll(store);
    // The result is whether the file could be written.
    return store.Ini().Save(iniPath);
  }

  // Either settings file would win over the native store at the next start, so both go.
  QFile::remove(iniPath);
  if (QFileInfo::exists(locations.PortableIni())) QFile::remove(locations.PortableIni());
  if (QFileInfo::exists(locations.DocumentsIni())) QFile::remove(locations.DocumentsIni());
  TNativeSettingsStore store;
  writeAll(store);
  return store.Sync();
}

bool ReadOnlyOneSetting(const TSettingsLocations& locations) {
  // Reads this single key without loading all the settings; a missing key gives false.
  return OpenStoreForReading(locations).Store->ReadBool(kMainSection, "OnlyOne", false);
}

bool IsPortable(bool useIniFile, const TSettingsLocations& locations) {
  // Portable means ini mode with the file present in the program folder.
  return useIniFile && QFileInfo::exists(locations.PortableIni());
}

}  // namespace qp
