/*
 * Builds the default values of the settings record and holds the table of every stored key in the
 * fixed sections. DefaultStyles and Defaults produce values only and share no state. SettingKeys
 * builds its table once, on the first call, and every later call returns the same vector by
 * reference. Each entry pairs a section and store name with a type tag and a pointer to the
 * member, so one loop over the table can reach each field of any TProgramSettings by dispatching
 * on Type.
 */
#include "shell/program_settings.h"

namespace qp {

// Only Name, Size, Style and Color come from the rows, so every style keeps the TUserStyle
// defaults for Font ("Tahoma") and BgColor (kColorNone).
std::array<TUserStyle, kUserStyleCount> TProgramSettings::DefaultStyles() {
  struct TRow {
    const char* Name;
    int Size;
    int Bits;
    TColorValue Color;
  };
  // The array is sized by kUserStyleCount, so a row too many fails to compile. Bits follow the bit
  // layout documented on TUserStyle::Style: 3 sets bits 0 and 1 (bold and italic), 2 sets italic
  // only, and 4 sets bit 2 (underline).
  static constexpr TRow kRows[kUserStyleCount] = {
      {"Normal", 10, 0, 0x000000},   {"Header 1", 14, 1, 0x915F36}, {"Header 2", 13, 1, 0xBD814F},
      {"Header 3", 11, 3, 0xBD814F}, {"Name", 26, 0, 0x5D3617},     {"Subheader", 12, 2, 0xBD814F},
      {"Gray", 10, 3, 0x808080},     {"Cite", 10, 4, 0x4D50C0},     {"Small", 8, 0, 0xFF0000},
      {"Warning", 10, 1, 0x0000FF},
  };
  std::array<TUserStyle, kUserStyleCount> styles;
  for (int i = 0; i < kUserStyleCount; ++i) {
    styles[i].Name = kRows[i].Name;
    styles[i].Size = kRows[i].Size;
    // The row's bit mask is stored unchanged as the style's Style field.
    styles[i].Style = kRows[i].Bits;
    styles[i].Color = kRows[i].Color;
  }
  return styles;
}

// Starts from the member initialisers, which already include DefaultStyles and a NewVersionChecked
// of the day before construction. Only a Russian system changes anything, and then exactly three
// fields.
TProgramSettings TProgramSettings::Defaults(bool russian) {
  TProgramSettings s;
  if (russian) {
    s.Language = 1;
    s.MainWindowSizeX = 760;
    // Appends to the comma-separated list rather than replacing it, so the default becomes
    // "american.adm,russianyo.adm".
    s.Dictionaries += ",russianyo.adm";
  }
  return s;
}

// The function-local static is initialised once, and C++ makes that first initialisation
// thread-safe. The returned reference stays valid until the program ends.
const std::vector<TSettingKey>& SettingKeys() {
  using S = TProgramSettings;
  using T = TSettingType;
  // The variant alternative is deduced from each member's C++ type, but Type is written by hand
  // and must agree with it: Bool with bool, Byte and Integer with int, String with QString, Date
  // with QDate, Color with TColorValue. Store names need not match member names, as with "Server"
  // for ProxyServer or "Columns" for TableColumns. Renaming a member is therefore harmless, but
  // changing a key string means values saved under the old name are no longer matched. ToolsData,
  // ToolsDataKey, LastDatabase, ProxyPassword and ProxyPasswordKey have no entry here.
  static const std::vector<TSettingKey> kKeys = {
      {"Main", "MainWindowSizeX", T::Integer, &S::MainWindowSizeX},
      {"Main", "MainWindowSizeY", T::Integer, &S::MainWindowSizeY},
      {"Main", "MainWindowX", T::Integer, &S::MainWindowX},
      {"Main", "MainWindowY", T::Integer, &S::MainWindowY},
      {"Main", "WindowState", T::Bool, &S::WindowState},
      {"Main", "ConfigWindowSizeX", T::Integer, &S::ConfigWindowSizeX},
      {"Main", "ConfigWindowSizeY", T::Integer, &S::ConfigWindowSizeY},
      {"Main", "MinimizeTray", T::Bool, &S::MinimizeTray},
      {"Main", "CloseTray", T::Bool, &S::CloseTray},
      {"Main", "CheckNewVersion", T::Bool, &S::CheckNewVersion},
      {"Main", "NewVersionChecked", T::Date, &S::NewVersionChecked},
      {"Main", "Language", T::Byte, &S::Language},
      {"Main", "LangFilename", T::String, &S::LangFilename},
      {"Main", "Units", T::Byte, &S::Units},
      {"Main", "Skin", T::String, &S::Skin},
      {"Main", "SkinnedHeader", T::Bool, &S::SkinnedHeader},
      {"Main", "FullSizeMenuBar", T::Bool, &S::FullSizeMenuBar},
      {"Main", "SplitterPos", T::Integer, &S::SplitterPos},
      {"Main", "AutoLockTime", T::Integer, &S::AutoLockTime},
      {"Main", "AutoLock", T::Bool, &S::AutoLock},
      {"Main", "MenuCloseMsg", T::Bool, &S::MenuCloseMsg},
      {"Main", "UseHotkey", T::Bool, &S::UseHotkey},
      {"Main", "HotKey", T::Integer, &S::HotKey},
      {"Main", "HotKeyShift", T::Byte, &S::HotKeyShift},
      {"Main", "SaveData", T::Bool, &S::SaveData},
      {"Main", "Attempts", T::Byte, &S::Attempts},
      {"Main", "PlainPaste", T::Bool, &S::PlainPaste},
      {"Main", "PasteHTMLasText", T::Bool, &S::PasteHTMLasText},
      {"Main", "PasteBMPasPNG", T::Bool, &S::PasteBMPasPNG},
      {"Main", "RowSelect", T::Bool, &S::RowSelect},
      {"Main", "InsDelEnter", T::Bool, &S::InsDelEnter},
      {"Main", "DragDrop", T::Bool, &S::DragDrop},
      {"Main", "RenameNew", T::Bool, &S::RenameNew},
      {"Main", "DoubleClick", T::Byte, &S::DoubleClick},
      {"Main", "ShowStatusBar", T::Bool, &S::ShowStatusBar},
      {"Main", "ShowRuler", T::Bool, &S::ShowRuler},
      {"Main", "TreeColor", T::Color, &S::TreeColor},
      {"Main", "TreeFontName", T::String, &S::TreeFontName},
      {"Main", "TreeFontSize", T::Integer, &S::TreeFontSize},
      {"Main", "TreeFontColor", T::Color, &S::TreeFontColor},
      {"Main", "TreeFontStyle", T::Integer, &S::TreeFontStyle},
      {"Main", "TreeTrackColor", T::Color, &S::TreeTrackColor},
      {"Main", "TreeSelColor", T::Color, &S::TreeSelColor},
      {"Main", "TreeSelFntColor", T::Color, &S::TreeSelFntColor},
      {"Main", "EditorFontName", T::String, &S::EditorFontName},
      {"Main", "EditorFontSize", T::Integer, &S::EditorFontSize},
      {"Main", "DefTextColor", T::Color, &S::DefTextColor},
      {"Main", "EditorDefColor", T::Color, &S::EditorDefColor},
      {"Main", "AutoSaveSeconds", T::Integer, &S::AutoSaveSeconds},
      {"Main", "Palette", T::String, &S::Palette},
      {"Main", "TranspLevel", T::Integer, &S::TranspLevel},
      {"Main", "OnlyOne", T::Bool, &S::OnlyOne},
      {"Main", "ExitClearClipb", T::Bool, &S::ExitClearClipb},
      {"Main", "DontStoreLast", T::Bool, &S::DontStoreLast},
      {"Main", "DontStoreRecent", T::Bool, &S::DontStoreRecent},
      {"Main", "DontHideIcon", T::Bool, &S::DontHideIcon},
      {"Main", "LockToolbars", T::Bool, &S::LockToolbars},
      {"Main", "FontPreview", T::Bool, &S::FontPreview},
      {"Main", "OwnMouseWheel", T::Bool, &S::OwnMouseWheel},
      {"Main", "HideInstruments", T::Bool, &S::HideInstruments},
      {"Main", "CHMDefaultLang", T::Integer, &S::CHMDefaultLang},
      {"Main", "CalendarStyle", T::Byte, &S::CalendarStyle},
      {"Main", "AutoBackup", T::Bool, &S::AutoBackup},
      {"Main", "OverwriteBackup", T::Byte, &S::OverwriteBackup},
      {"Main", "BackupEvents", T::Byte, &S::BackupEvents},
      {"Main", "DelOldBackups", T::Bool, &S::DelOldBackups},
      {"Main", "OldBackupsDays", T::Integer, &S::OldBackupsDays},
      {"Main", "UseBackupDir", T::Bool, &S::UseBackupDir},
      {"Main", "DirBackup", T::String, &S::DirBackup},
      {"Main", "ShowBrowsers", T::Bool, &S::ShowBrowsers},
      {"Main", "ShowIE", T::Bool, &S::ShowIE},
      {"Main", "ShowEdge", T::Bool, &S::ShowEdge},
      {"Main", "ShowOpera", T::Bool, &S::ShowOpera},
      {"Main", "ShowNetscape", T::Bool, &S::ShowNetscape},
      {"Main", "ShowSafari", T::Bool, &S::ShowSafari},
      {"Main", "ShowFirefox", T::Bool, &S::ShowFirefox},
      {"Main", "ShowNetCaptor", T::Bool, &S::ShowNetCaptor},
      {"Main", "ShowMaxthon", T::Bool, &S::ShowMaxthon},
      {"Main", "ShowAvant", T::Bool, &S::ShowAvant},
      {"Main", "ShowChrome", T::Bool, &S::ShowChrome},
      {"Main", "DirIE", T::String, &S::DirIE},
      {"Main", "DirOpera", T::String, &S::DirOpera},
      {"Main", "DirNetscape", T::String, &S::DirNetscape},
      {"Main", "DirSafari", T::String, &S::DirSafari},
      {"Main", "DirFirefox", T::String, &S::DirFirefox},
      {"Main", "DirNetCaptor", T::String, &S::DirNetCaptor},
      {"Main", "DirMaxthon", T::String, &S::DirMaxthon},
      {"Main", "DirAvant", T::String, &S::DirAvant},
      {"Main", "DirChrome", T::String, &S::DirChrome},
      {"Proxy", "UseProxyServer", T::Bool, &S::UseProxyServer},
      {"Proxy", "Server", T::String, &S::ProxyServer},
      {"Proxy", "Port", T::Integer, &S::ProxyPort},
      {"Proxy", "Username", T::String, &S::ProxyUsername},
      {"PassGen", "UpperCase", T::Bool, &S::PassGenUpperCase},
      {"PassGen", "LowerCase", T::Bool, &S::PassGenLowerCase},
      {"PassGen", "Numerals", T::Bool, &S::PassGenNumerals},
      {"PassGen", "Special", T::Bool, &S::PassGenSpecial},
      {"PassGen", "Other", T::Bool, &S::PassGenOther},
      {"PassGen", "Pronounceable", T::Bool, &S::PassGenPronounceable},
      {"PassGen", "NoDoubles", T::Bool, &S::PassGenNoDoubles},
      {"PassGen", "ToClipboard", T::Bool, &S::PassGenToClipboard},
      {"PassGen", "OtherSet", T::String, &S::PassGenOtherSet},
      {"PassGen", "Length", T::Byte, &S::PassGenLength},
      {"Speller", "LiveSpelling", T::Bool, &S::LiveSpelling},
      {"Speller", "LiveCorrect", T::Bool, &S::LiveCorrect},
      {"Speller", "IgnoreUpcase", T::Bool, &S::IgnoreUpcase},
      {"Speller", "IgnoreNumbers", T::Bool, &S::IgnoreNumbers},
      {"Speller", "IgnoreMarkup", T::Bool, &S::IgnoreMarkup},
      {"Speller", "IgnoreInternet", T::Bool, &S::IgnoreInternet},
      {"Speller", "IgnoreQuoted", T::Bool, &S::IgnoreQuoted},
      {"Speller", "IgnoreAbbrev", T::Bool, &S::IgnoreAbbrev},
      {"Speller", "SuggestMain", T::Bool, &S::SuggestMain},
      {"Speller", "PromptRepeated", T::Bool, &S::PromptRepeated},
      {"Speller", "CorrectDual", T::Bool, &S::CorrectDual},
      {"Speller", "Dictionaries", T::String, &S::Dictionaries},
      {"Speller", "DicCustom", T::String, &S::DicCustom},
      {"Tables", "Columns", T::Integer, &S::TableColumns},
      {"Tables", "Rows", T::Integer, &S::TableRows},
      {"Tables", "Layout", T::Byte, &S::TableLayout},
      {"Tables", "Size", T::Integer, &S::TableSize},
  };
  // Callers receive the shared table, not a copy; its order is the order in which keys are
  // written.
  return kKeys;
}

}  // namespace qp
