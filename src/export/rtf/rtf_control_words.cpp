// The control words the reader knows and what each does to the parser's state. Words it does
// not know are ignored, and a destination it does not know is skipped when marked with \*.
#include <algorithm>
#include <unordered_map>

#include "export/rtf/rtf_parser.h"

namespace qp::rtf {
namespace {

enum class W {
  // document
  Rtf,
  Ansi,
  Mac,
  Pc,
  Pca,
  AnsiCpg,
  Deff,
  FontTable,
  ColorTable,
  StyleSheet,
  Info,
  Title,
  ListTable,
  ListOverrideTable,
  Background,
  PaperW,
  PaperH,
  MargL,
  MargR,
  MargT,
  MargB,
  Landscape,
  // tables of fonts, colours, styles
  F,
  FCharset,
  Cpg,
  Red,
  Green,
  Blue,
  S,
  Cs,
  Ds,
  Ts,
  OutlineLevel,
  // characters
  Plain,
  B,
  I,
  Ul,
  UlDotted,
  UlDash,
  UlDashDot,
  UlDashDotDot,
  UlWave,
  UlNone,
  Strike,
  Caps,
  SmallCaps,
  Fs,
  Cf,
  Cb,
  Super,
  Sub,
  NoSuperSub,
  U,
  Uc,
  // paragraphs
  Pard,
  Ql,
  Qr,
  Qc,
  Qj,
  Li,
  Ri,
  Fi,
  Sb,
  Sa,
  Sl,
  SlMult,
  Tx,
  Tqr,
  Tqc,
  Tqdec,
  CbPat,
  InTbl,
  Itap,
  Ls,
  Ilvl,
  PageBb,
  BrdrB,
  BrdrOther,
  BrdrW,
  BrdrCf,
  BrdrStyle,
  BrdrNone,
  Pn,
  PnBullet,
  PnBody,
  PnLevel,
  PnDec,
  PnUcLtr,
  PnLcLtr,
  PnUcRm,
  PnLcRm,
  // flow
  Par,
  Line,
  Tab,
  Page,
  Cell,
  NestCell,
  Row,
  NestRow,
  Char,
  // tables
  TRowD,
  CellX,
  ClMgf,
  ClMrg,
  ClVmgf,
  ClVmrg,
  ClCbPat,
  ClVertT,
  ClVertC,
  ClVertB,
  TrBrdr,
  ClBrdr,
  TrGaph,
  TrQl,
  TrQc,
  TrQr,
  NestTableProps,
  // fields, bookmarks
  Field,
  FldInst,
  FldRslt,
  BkmkStart,
  BkmkEnd,
  // pictures and shapes
  Pict,
  PngBlip,
  JpegBlip,
  EmfBlip,
  WMetafile,
  DibBitmap,
  WBitmap,
  OtherBlip,
  PicW,
  PicH,
  PicWGoal,
  PicHGoal,
  PicScaleX,
  PicScaleY,
  WbmBitsPixel,
  WbmWidthBytes,
  Bin,
  ShpPict,
  Shp,
  ShpTxt,
  ShpRslt,
  Sn,
  Sv,
  Result,
  // list table
  List,
  ListId,
  ListLevel,
  LevelNfc,
  LevelText,
  ListOverride,
  // destinations skipped whole
  Skip,
  SkipFootnote,
  SkipHeader,
};

struct TEntry {
  W Word;
  int Value = 0;  // a character (W::Char) or an underline style
};

const std::unordered_map<std::string_view, TEntry>& Words() {
  static const std::unordered_map<std::string_view, TEntry> words = [] {
    std::unordered_map<std::string_view, TEntry> m;
    const std::pair<const char*, W> plain[] = {
        {"rtf", W::Rtf},
        {"ansi", W::Ansi},
        {"mac", W::Mac},
        {"pc", W::Pc},
        {"pca", W::Pca},
        {"ansicpg", W::AnsiCpg},
        {"deff", W::Deff},
        {"fonttbl", W::FontTable},
        {"colortbl", W::ColorTable},
        {"stylesheet", W::StyleSheet},
        {"info", W::Info},
        {"title", W::Title},
        {"listtable", W::ListTable},
        {"listoverridetable", W::ListOverrideTable},
        {"background", W::Background},
        {"paperw", W::PaperW},
        {"pgwsxn", W::PaperW},
        {"paperh", W::PaperH},
        {"pghsxn", W::PaperH},
        {"margl", W::MargL},
        {"marglsxn", W::MargL},
        {"margr", W::MargR},
        {"margrsxn", W::MargR},
        {"margt", W::MargT},
        {"margtsxn", W::MargT},
        {"margb", W::MargB},
        {"margbsxn", W::MargB},
        {"landscape", W::Landscape},
        {"lndscpsxn", W::Landscape},
        {"f", W::F},
        {"fcharset", W::FCharset},
        {"cpg", W::Cpg},
        {"red", W::Red},
        {"green", W::Green},
        {"blue", W::Blue},
        {"s", W::S},
        {"cs", W::Cs},
        {"ds", W::Ds},
        {"ts", W::Ts},
        {"outlinelevel", W::OutlineLevel},
        {"plain", W::Plain},
        {"b", W::B},
        {"i", W::I},
        {"ul", W::Ul},
        {"uldb", W::Ul},
        {"ulth", W::Ul},
        {"ulw", W::Ul},
        {"uld", W::UlDotted},
        {"ulthd", W::UlDotted},
        {"uldash", W::UlDash},
        {"ulldash", W::UlDash},
        {"ulthdash", W::UlDash},
        {"uldashd", W::UlDashDot},
        {"uldashdd", W::UlDashDotDot},
        {"ulwave", W::UlWave},
        {"ululdbwave", W::UlWave},
        {"ulhwave", W::UlWave},
        {"ulnone", W::UlNone},
        {"strike", W::Strike},
        {"striked", W::Strike},
        {"caps", W::Caps},
        {"scaps", W::SmallCaps},
        {"fs", W::Fs},
        {"cf", W::Cf},
        {"cb", W::Cb},
        {"chcbpat", W::Cb},
        {"highlight", W::Cb},
        {"super", W::Super},
        {"sub", W::Sub},
        {"nosupersub", W::NoSuperSub},
        {"u", W::U},
        {"uc", W::Uc},
        {"pard", W::Pard},
        {"ql", W::Ql},
        {"qr", W::Qr},
        {"qc", W::Qc},
        {"qj", W::Qj},
        {"li", W::Li},
        {"lin", W::Li},
        {"ri", W::Ri},
        {"rin", W::Ri},
        {"fi", W::Fi},
        {"sb", W::Sb},
        {"sa", W::Sa},
        {"sl", W::Sl},
        {"slmult", W::SlMult},
        {"tx", W::Tx},
        {"tqr", W::Tqr},
        {"tqc", W::Tqc},
        {"tqdec", W::Tqdec},
        {"cbpat", W::CbPat},
        {"intbl", W::InTbl},
        {"itap", W::Itap},
        {"ls", W::Ls},
        {"ilvl", W::Ilvl},
        {"pagebb", W::PageBb},
        {"brdrb", W::BrdrB},
        {"brdrt", W::BrdrOther},
        {"brdrl", W::BrdrOther},
        {"brdrr", W::BrdrOther},
        {"box", W::BrdrOther},
        {"brdrw", W::BrdrW},
        {"brdrcf", W::BrdrCf},
        {"brdrs", W::BrdrStyle},
        {"brdrth", W::BrdrStyle},
        {"brdrdb", W::BrdrStyle},
        {"brdrdot", W::BrdrStyle},
        {"brdrdash", W::BrdrStyle},
        {"brdrsh", W::BrdrStyle},
        {"brdrnone", W::BrdrNone},
        {"brdrnil", W::BrdrNone},
        {"pn", W::Pn},
        {"pnlvlblt", W::PnBullet},
        {"pnlvlbody", W::PnBody},
        {"pnlvl", W::PnLevel},
        {"pndec", W::PnDec},
        {"pnucltr", W::PnUcLtr},
        {"pnlcltr", W::PnLcLtr},
        {"pnucrm", W::PnUcRm},
        {"pnlcrm", W::PnLcRm},
        {"par", W::Par},
        {"sect", W::Par},
        {"column", W::Par},
        {"line", W::Line},
        {"lbr", W::Line},
        {"tab", W::Tab},
        {"page", W::Page},
        {"cell", W::Cell},
        {"nestcell", W::NestCell},
        {"row", W::Row},
        {"nestrow", W::NestRow},
        {"trowd", W::TRowD},
        {"cellx", W::CellX},
        {"clmgf", W::ClMgf},
        {"clmrg", W::ClMrg},
        {"clvmgf", W::ClVmgf},
        {"clvmrg", W::ClVmrg},
        {"clcbpat", W::ClCbPat},
        {"clvertalt", W::ClVertT},
        {"clvertalc", W::ClVertC},
        {"clvertalb", W::ClVertB},
        {"trbrdrt", W::TrBrdr},
        {"trbrdrb", W::TrBrdr},
        {"trbrdrl", W::TrBrdr},
        {"trbrdrr", W::TrBrdr},
        {"trbrdrh", W::TrBrdr},
        {"trbrdrv", W::TrBrdr},
        {"clbrdrt", W::ClBrdr},
        {"clbrdrb", W::ClBrdr},
        {"clbrdrl", W::ClBrdr},
        {"clbrdrr", W::ClBrdr},
        {"trgaph", W::TrGaph},
        {"trql", W::TrQl},
        {"trqc", W::TrQc},
        {"trqr", W::TrQr},
        {"nesttableprops", W::NestTableProps},
        {"field", W::Field},
        {"fldinst", W::FldInst},
        {"fldrslt", W::FldRslt},
        {"bkmkstart", W::BkmkStart},
        {"bkmkend", W::BkmkEnd},
        {"pict", W::Pict},
        {"pngblip", W::PngBlip},
        {"jpegblip", W::JpegBlip},
        {"emfblip", W::EmfBlip},
        {"wmetafile", W::WMetafile},
        {"dibitmap", W::DibBitmap},
        {"wbitmap", W::WBitmap},
        {"macpict", W::OtherBlip},
        {"pmmetafile", W::OtherBlip},
        {"picw", W::PicW},
        {"pich", W::PicH},
        {"picwgoal", W::PicWGoal},
        {"pichgoal", W::PicHGoal},
        {"picscalex", W::PicScaleX},
        {"picscaley", W::PicScaleY},
        {"wbmbitspixel", W::WbmBitsPixel},
        {"wbmwidthbytes", W::WbmWidthBytes},
        {"bin", W::Bin},
        {"shppict", W::ShpPict},
        {"shp", W::Shp},
        {"shpinst", W::ShpPict},
        {"shptxt", W::ShpTxt},
        {"shprslt", W::ShpRslt},
        {"sn", W::Sn},
        {"sv", W::Sv},
        {"result", W::Result},
        {"list", W::List},
        {"listid", W::ListId},
        {"listlevel", W::ListLevel},
        {"levelnfc", W::LevelNfc},
        {"levelnfcn", W::LevelNfc},
        {"leveltext", W::LevelText},
        {"listoverride", W::ListOverride},
        {"footnote", W::SkipFootnote},
        {"header", W::SkipHeader},
        {"headerl", W::SkipHeader},
        {"headerr", W::SkipHeader},
        {"headerf", W::SkipHeader},
        {"footer", W::SkipHeader},
        {"footerl", W::SkipHeader},
        {"footerr", W::SkipHeader},
        {"footerf", W::SkipHeader},
    };
    for (const auto& [name, word] : plain) m.emplace(name, TEntry{word});
    for (const char* name :
         {"nonshppict",   "nonesttables", "pntext",     "listtext",  "levelnumbers",
          "listname",     "author",       "operator",   "keywords",  "subject",
          "doccomm",      "company",      "comment",    "creatim",   "revtim",
          "printim",      "buptim",       "annotation", "atnid",     "atnauthor",
          "xe",           "tc",           "txe",        "rxe",       "pgdsctbl",
          "rsidtbl",      "revtbl",       "filetbl",    "themedata", "colorschememapping",
          "latentstyles", "datastore",    "xmlnstbl",   "generator", "mmathPr",
          "ftnsep",       "ftnsepc",      "ftncn",      "aftnsep",   "aftnsepc",
          "aftncn",       "objdata",      "objclass",   "template",  "docvar",
          "userprops",    "pntxta",       "pntxtb",     "falt",      "panose",
          "stylesheet_",  "bkmkstartx",   "fldtype",    "pgptbl",    "listpicture",
          "protusertbl"})
      m.emplace(name, TEntry{W::Skip});
    const std::pair<const char*, char16_t> characters[] = {
        {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
        {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
        {"ltrmark", 0x200E}, {"rtlmark", 0x200F}};
    for (const auto& [name, c] : characters) m.emplace(name, TEntry{W::Char, c});
    m[std::string_view("uldb")].Value = 0;
    return m;
  }();
  return words;
}

QTextOption::TabType TabTypeOf(W word) {
  return word == W::Tqr   ? QTextOption::RightTab
         : word == W::Tqc ? QTextOption::CenterTab
                          : QTextOption::DelimiterTab;
}

}  // namespace

void TParser::HandleSymbol(char symbol) {
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      if (Top().Dest == TDest::FontTable || Top().Dest == TDest::StyleSheet) {
        TableText(std::string_view(&symbol, 1));
      } else if (Top().Dest == TDest::Picture) {
        // not picture data
      } else {
        if (FPending.empty()) FPendingCodePage = CodePageOf(Top().Char);
        PendByte(symbol);
      }
      break;
    case '~':
      AppendCharacter(0x00A0);
      break;
    case '-':
      AppendCharacter(0x00AD);
      break;
    case '_':
      AppendCharacter(0x2011);
      break;
    case '\n':
      HandleWord("par", false, 0);
      break;
    case '*':
      FIgnorable = true;
      break;
    default:
      break;
  }
}

void TParser::HandleWord(std::string_view word, bool hasParameter, int parameter) {
  const auto& words = Words();
  const auto found = words.find(word);
  if (found == words.end()) {
    if (FIgnorable) Top().Dest = TDest::Skip;  // an optional destination we do not know
    return;
  }
  FlushPending();
  const W w = found->second.Word;
  const int p = hasParameter ? parameter : 1;  // a toggle without a number switches on
  TGroupState& g = Top();
  TCharState& c = g.Char;
  TParaState& para = g.Para;
  const bool normal = g.Dest == TDest::Normal;
  const auto charChanged = [this] { FFormatDirty = true; };
  switch (w) {
    case W::Rtf:
    case W::Ansi:
      break;
    case W::Mac:
      FAnsiCodePage = 10000;
      break;
    case W::Pc:
      FAnsiCodePage = 437;
      break;
    case W::Pca:
      FAnsiCodePage = 850;
      break;
    case W::AnsiCpg:
      if (hasParameter && parameter > 0) FAnsiCodePage = parameter;
      break;
    case W::Deff:
      FDefaultFont = parameter;
      break;
    case W::FontTable:
      g.Dest = TDest::FontTable;
      g.OwnsFontTable = true;
      FFontEntryCodePage = 0;
      FFontName.clear();
      break;
    case W::ColorTable:
      g.Dest = TDest::ColorTable;
      FColors.assign(0, QColor());
      FColorEntry = QColor(0, 0, 0);
      FColorEntryUsed = false;
      break;
    case W::StyleSheet:
      g.Dest = TDest::StyleSheet;
      g.OwnsStyleSheet = true;
      break;
    case W::Info:
      g.Dest = TDest::Info;
      break;
    case W::Title:
      g.Dest = g.Dest == TDest::Info ? TDest::Title : TDest::Skip;
      FTitle.clear();
      break;
    case W::ListTable:
      g.Dest = TDest::ListTable;
      break;
    case W::ListOverrideTable:
      g.Dest = TDest::ListOverrideTable;
      break;
    case W::Background:
      g.Dest = TDest::Background;
      g.InBackground = true;
      break;
    case W::PaperW:
      FPage.Seen = true;
      FPage.Width = parameter;
      break;
    case W::PaperH:
      FPage.Seen = true;
      FPage.Height = parameter;
      break;
    case W::MargL:
      FPage.Seen = true;
      FPage.Left = parameter;
      break;
    case W::MargR:
      FPage.Seen = true;
      FPage.Right = parameter;
      break;
    case W::MargT:
      FPage.Seen = true;
      FPage.Top = parameter;
      break;
    case W::MargB:
      FPage.Seen = true;
      FPage.Bottom = parameter;
      break;
    case W::Landscape:
      FPage.Seen = true;
      FPage.Landscape = true;
      break;
    case W::F:
      if (g.Dest == TDest::FontTable) {
        FFontEntry = parameter;
      } else {
        c.Font = parameter;
        charChanged();
      }
      break;
    case W::FCharset:
      if (g.Dest == TDest::FontTable && FFontEntryCodePage == 0)
        FFontEntryCodePage = CodePageOfCharset(parameter);
      break;
    case W::Cpg:
      if (g.Dest == TDest::FontTable && parameter > 0) FFontEntryCodePage = parameter;
      break;
    case W::Red:
    case W::Green:
    case W::Blue:
      if (g.Dest == TDest::ColorTable) {
        const int v = std::clamp(parameter, 0, 255);
        if (w == W::Red) FColorEntry.setRed(v);
        if (w == W::Green) FColorEntry.setGreen(v);
        if (w == W::Blue) FColorEntry.setBlue(v);
        FColorEntryUsed = true;
      }
      break;
    case W::S:
      if (g.Dest == TDest::StyleSheet) {
        FStyleId = parameter;
      } else if (normal) {
        if (auto style = FStyles.find(parameter); style != FStyles.end()) {
          TParaState applied = style->second.Para;
          applied.InTable = para.InTable;
          applied.Depth = para.Depth;
          applied.ListOverride = para.ListOverride;
          applied.ListLevel = para.ListLevel;
          para = applied;
          const QString href = c.Href;
          c = style->second.Char;
          c.Href = href;
          charChanged();
        }
      }
      break;
    case W::Cs:
    case W::Ds:
    case W::Ts:
      if (g.Dest == TDest::StyleSheet) FStyleUsable = false;  // only paragraph styles apply
      break;
    case W::OutlineLevel:
      if (parameter >= 0 && parameter < 6) para.Heading = parameter + 1;
      break;
    case W::Plain: {
      const QString href = c.Href;
      c = TCharState{};
      c.Href = href;
      charChanged();
      break;
    }
    case W::B:
      c.Bold = p != 0;
      charChanged();
      break;
    case W::I:
      c.Italic = p != 0;
      charChanged();
      break;
    case W::Ul:
    case W::UlDotted:
    case W::UlDash:
    case W::UlDashDot:
    case W::UlDashDotDot:
    case W::UlWave:
      c.Underline = p == 0                 ? QTextCharFormat::NoUnderline
                    : w == W::UlDotted     ? QTextCharFormat::DotLine
                    : w == W::UlDash       ? QTextCharFormat::DashUnderline
                    : w == W::UlDashDot    ? QTextCharFormat::DashDotLine
                    : w == W::UlDashDotDot ? QTextCharFormat::DashDotDotLine
                    : w == W::UlWave       ? QTextCharFormat::WaveUnderline
                                           : QTextCharFormat::SingleUnderline;
      charChanged();
      break;
    case W::UlNone:
      c.Underline = QTextCharFormat::NoUnderline;
      charChanged();
      break;
    case W::Strike:
      c.Strike = p != 0;
      charChanged();
      break;
    case W::Caps:
      c.Caps = p != 0;
      charChanged();
      break;
    case W::SmallCaps:
      c.SmallCaps = p != 0;
      charChanged();
      break;
    case W::Fs:
      // Sizes the native stream cannot hold (above 1638 points) are clamped.
      c.HalfPoints =
          hasParameter ? std::clamp(parameter, 0, int(stream::kMaxFontPointSize) * 2) : 0;
      charChanged();
      break;
    case W::Cf:
      c.Foreground = std::max(0, parameter);
      charChanged();
      break;
    case W::Cb:
      c.Background = std::max(0, parameter);
      charChanged();
      break;
    case W::Super:
      c.Vertical = 1;
      charChanged();
      break;
    case W::Sub:
      c.Vertical = 2;
      charChanged();
      break;
    case W::NoSuperSub:
      c.Vertical = 0;
      charChanged();
      break;
    case W::U:
      if (hasParameter) {
        AppendCharacter(char16_t(parameter & 0xFFFF));
        FSkipChars = g.Uc;
      }
      break;
    case W::Uc:
      g.Uc = std::clamp(parameter, 0, 16);
      break;
    case W::Pard:
      para = TParaState{};
      FBorderTarget = TBorderTarget::None;
      break;
    case W::Ql:
    case W::Qr:
    case W::Qc:
    case W::Qj:
      para.Align = w == W::Ql ? 0 : w == W::Qr ? 1 : w == W::Qc ? 2 : 3;
      break;
    case W::Li:
      para.Left = parameter;
      break;
    case W::Ri:
      para.Right = parameter;
      break;
    case W::Fi:
      para.First = parameter;
      break;
    case W::Sb:
      para.Before = parameter;
      break;
    case W::Sa:
      para.After = parameter;
      break;
    case W::Sl:
      para.LineSpacing = parameter;
      break;
    case W::SlMult:
      para.LineMultiple = parameter != 0;
      break;
    case W::Tx:
      if (para.Tabs.size() < 64) {
        QTextOption::Tab tab(std::clamp(parameter / 15.0, 0.0, stream::kMaxCoordinate),
                             para.NextTabType);
        if (tab.type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
        para.Tabs.push_back(tab);
      }
      para.NextTabType = QTextOption::LeftTab;
      break;
    case W::Tqr:
    case W::Tqc:
    case W::Tqdec:
      para.NextTabType = TabTypeOf(w);
      break;
    case W::CbPat:
      para.Shading = std::max(0, parameter);
      break;
    case W::InTbl:
      para.InTable = true;
      break;
    case W::Itap:
      para.Depth = std::max(0, parameter);
      para.InTable = parameter > 0;
      break;
    case W::Ls:
      para.ListOverride = parameter;
      break;
    case W::Ilvl:
      para.ListLevel = std::clamp(parameter, 0, 8);
      break;
    case W::PageBb:
      para.PageBreakBefore = p != 0;
      break;
    case W::BrdrB:
      para.BottomBorder = true;
      FBorderTarget = TBorderTarget::ParagraphBottom;
      break;
    case W::BrdrOther:
      FBorderTarget = TBorderTarget::ParagraphOther;
      break;
    case W::TrBrdr:
      FBorderTarget = TBorderTarget::Row;
      break;
    case W::ClBrdr:
      FBorderTarget = TBorderTarget::Cell;
      break;
    case W::BrdrStyle:
    case W::BrdrW:
    case W::BrdrCf:
    case W::BrdrNone:
      if (FBorderTarget == TBorderTarget::Row || FBorderTarget == TBorderTarget::Cell) {
        TRowDef& row = FRowDefs[RowDefLevel()];
        if (w == W::BrdrStyle) row.BorderTwips = std::max(row.BorderTwips, 0);
        if (w == W::BrdrW)
          row.BorderTwips = std::max(row.BorderTwips, std::clamp(parameter, 0, 1500));
        if (w == W::BrdrCf && parameter > 0 && size_t(parameter) < FColors.size())
          row.BorderColor = FColors[parameter];
      } else if (FBorderTarget == TBorderTarget::ParagraphBottom && w == W::BrdrNone) {
        para.BottomBorder = false;
      }
      break;
    case W::Pn:
      g.OwnsOldList = true;
      if (para.OldListStyle == 0) para.OldListStyle = int(QTextListFormat::ListDecimal);
      break;
    case W::PnBullet:
      para.OldListStyle = int(QTextListFormat::ListDisc);
      break;
    case W::PnBody:
      break;
    case W::PnLevel:
      para.OldListLevel = std::clamp(parameter - 1, 0, 8);
      break;
    case W::PnDec:
    case W::PnUcLtr:
    case W::PnLcLtr:
    case W::PnUcRm:
    case W::PnLcRm:
      para.OldListStyle = int(w == W::PnDec     ? QTextListFormat::ListDecimal
                              : w == W::PnUcLtr ? QTextListFormat::ListUpperAlpha
                              : w == W::PnLcLtr ? QTextListFormat::ListLowerAlpha
                              : w == W::PnUcRm  ? QTextListFormat::ListUpperRoman
                                                : QTextListFormat::ListLowerRoman);
      break;
    case W::Par:
      if (normal && FAbsorbPar && FParagraph.Runs.empty())
        FAbsorbPar = false;
      else if (normal)
        EndParagraph(ParagraphDepth());
      break;
    case W::Line:
      AppendCharacter(0x2028);
      break;
    case W::Tab:
      AppendCharacter(u'\t');
      break;
    case W::Char:
      AppendCharacter(char16_t(found->second.Value));
      break;
    case W::Page:
      if (normal) PageBreak();
      break;
    case W::Cell:
      if (normal) EndCell(1);
      break;
    case W::NestCell:
      if (normal) EndCell(std::max(2, ParagraphDepth()));
      break;
    case W::Row:
      if (normal || g.NestTableProps) EndRow(1);
      break;
    case W::NestRow:
      EndRow(std::max(2, ParagraphDepth()));
      break;
    case W::TRowD:
      FRowDefLevel = g.NestTableProps ? std::max(2, ParagraphDepth()) : 1;
      FRowDefs[FRowDefLevel] = TRowDef{};
      FCellDef = TCellDef{};
      break;
    case W::CellX: {
      TRowDef& row = FRowDefs[RowDefLevel()];
      FCellDef.Right = std::clamp(parameter, -15000000, 15000000);
      if (row.Cells.size() < 4096) row.Cells.push_back(FCellDef);
      FCellDef = TCellDef{};
      break;
    }
    case W::ClMgf:
      FCellDef.HorizontalFirst = true;
      break;
    case W::ClMrg:
      FCellDef.HorizontalMerged = true;
      break;
    case W::ClVmgf:
      FCellDef.VerticalFirst = true;
      break;
    case W::ClVmrg:
      FCellDef.VerticalMerged = true;
      break;
    case W::ClCbPat:
      if (parameter > 0 && size_t(parameter) < FColors.size())
        FCellDef.Background = FColors[parameter];
      break;
    case W::ClVertT:
      FCellDef.VerticalAlign = Qt::AlignTop;
      break;
    case W::ClVertC:
      FCellDef.VerticalAlign = Qt::AlignVCenter;
      break;
    case W::ClVertB:
      FCellDef.VerticalAlign = Qt::AlignBottom;
      break;
    case W::TrGaph:
      FRowDefs[RowDefLevel()].GapTwips = std::clamp(parameter, 0, 15000);
      break;
    case W::TrQl:
    case W::TrQc:
    case W::TrQr:
      FRowDefs[RowDefLevel()].Align = w == W::TrQl   ? Qt::AlignLeft
                                      : w == W::TrQc ? Qt::AlignHCenter
                                                     : Qt::AlignRight;
      break;
    case W::NestTableProps:
      g.NestTableProps = true;
      break;
    case W::Field:
      // Fields nested past the limit keep their result text but not their code.
      g.Field = -1;
      if (FFields.size() < 64) {
        FFields.emplace_back();
        g.OwnsField = true;
        g.Field = int(FFields.size()) - 1;
      }
      break;
    case W::FldInst:
      g.Dest = g.Field >= 0 ? TDest::FieldInstruction : TDest::Skip;
      break;
    case W::FldRslt:
      if (g.Field >= 0 && size_t(g.Field) < FFields.size()) {
        // HYPERLINK "target" [\l "bookmark"]: the result's text is the link.
        const QString instruction = FFields[g.Field].Instruction.trimmed();
        if (instruction.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) {
          QString target, bookmark;
          QString* next = &target;
          const QString args = instruction.mid(9);
          for (qsizetype i = 0; i < args.size(); ++i) {
            const QChar ch = args[i];
            if (ch.isSpace()) continue;
            if (ch == u'\\' && i + 1 < args.size()) {
              next = args[i + 1] == u'l' ? &bookmark : nullptr;
              ++i;
              continue;
            }
            QString value;
            if (ch == u'"') {
              for (++i; i < args.size() && args[i] != u'"'; ++i) {
                if (args[i] == u'\\' && i + 1 < args.size() && args[i + 1] == u'\\') ++i;
                value += args[i];
              }
            } else {
              for (; i < args.size() && !args[i].isSpace(); ++i) value += args[i];
            }
            if (next && next->isEmpty()) *next = value;
            next = nullptr;
          }
          if (!bookmark.isEmpty()) target += u'#' + bookmark;
          if (!target.isEmpty()) {
            c.Href = target;
            charChanged();
          }
        }
      }
      g.Dest = g.Dest == TDest::Skip ? TDest::Skip : TDest::Normal;
      break;
    case W::BkmkStart:
    case W::BkmkEnd:
      g.Dest = w == W::BkmkStart ? TDest::BookmarkStart : TDest::BookmarkEnd;
      FBookmarkName.clear();
      break;
    case W::Pict:
      if (g.Dest == TDest::Picture) {
        g.Dest = TDest::Skip;
        break;
      }
      FPict = TPict{};
      FPict.ForBody = !g.InBackground && (normal || g.Dest == TDest::ShapeValue);
      g.Dest = TDest::Picture;
      g.OwnsPicture = true;
      break;
    case W::PngBlip:
      FPict.Kind = TPict::TKind::Png;
      break;
    case W::JpegBlip:
      FPict.Kind = TPict::TKind::Jpeg;
      break;
    case W::EmfBlip:
      FPict.Kind = TPict::TKind::Emf;
      break;
    case W::WMetafile:
      FPict.Kind = TPict::TKind::Wmf;
      break;
    case W::DibBitmap:
      FPict.Kind = TPict::TKind::Dib;
      break;
    case W::WBitmap:
      FPict.Kind = TPict::TKind::Ddb;
      break;
    case W::OtherBlip:
      FPict.Kind = TPict::TKind::Unsupported;
      break;
    case W::PicW:
      FPict.Width = parameter;
      break;
    case W::PicH:
      FPict.Height = parameter;
      break;
    case W::PicWGoal:
      FPict.GoalWidth = parameter;
      break;
    case W::PicHGoal:
      FPict.GoalHeight = parameter;
      break;
    case W::PicScaleX:
      FPict.ScaleX = std::clamp(parameter, 1, 10000);
      break;
    case W::PicScaleY:
      FPict.ScaleY = std::clamp(parameter, 1, 10000);
      break;
    case W::WbmBitsPixel:
      FPict.BitsPerPixel = parameter;
      break;
    case W::WbmWidthBytes:
      FPict.WidthBytes = parameter;
      break;
    case W::Bin: {
      bool cut = false;
      const std::string_view data = FLexer.TakeBinary(hasParameter ? parameter : 0, cut);
      if (g.Dest == TDest::Picture) FPict.Data.append(data.data(), qsizetype(data.size()));
      if (cut) {
        FPartial = true;
        Warn(QStringLiteral("Binary data runs past the end of the RTF data."));
      }
      break;
    }
    case W::ShpPict:
    case W::Result:
      break;
    case W::Shp:
      g.InShape = true;
      FShapeHadContent = false;
      break;
    case W::ShpTxt:
      if (!g.InBackground) {
        g.Dest = TDest::Normal;
        FShapeHadContent = true;
      }
      break;
    case W::ShpRslt:
      if (FShapeHadContent || g.InBackground) g.Dest = TDest::Skip;
      break;
    case W::Sn:
      g.Dest = TDest::ShapeName;
      FShapeName.clear();
      break;
    case W::Sv:
      g.Dest = TDest::ShapeValue;
      g.OwnsShapeValue = true;
      FShapeValue.clear();
      break;
    case W::List:
      if (g.Dest == TDest::ListTable) {
        g.OwnsList = true;
        FListId = 0;
        FListLevels.clear();
      }
      break;
    case W::ListId:
      if (g.Dest == TDest::ListTable) FListId = parameter;
      if (g.Dest == TDest::ListOverrideTable) FOverrideListId = parameter;
      break;
    case W::ListLevel:
      if (g.Dest == TDest::ListTable) {
        g.OwnsListLevel = true;
        FListLevel = TListLevel{};
      }
      break;
    case W::LevelNfc:
      FListLevel.Nfc = parameter;
      break;
    case W::LevelText:
      if (g.Dest == TDest::ListTable) {
        g.Dest = TDest::LevelText;
        FLevelText.clear();
      }
      break;
    case W::ListOverride:
      if (g.Dest == TDest::ListOverrideTable) {
        g.OwnsListOverride = true;
        FOverrideListId = 0;
        FOverrideLs = 0;
      }
      break;
    case W::SkipFootnote:
      Warn(QStringLiteral("Footnotes were left out."));
      g.Dest = TDest::Skip;
      break;
    case W::SkipHeader:
      Warn(QStringLiteral("Headers and footers were left out."));
      g.Dest = TDest::Skip;
      break;
    case W::Skip:
      g.Dest = TDest::Skip;
      break;
  }
  // \ls inside a list override names the override
  if (w == W::Ls && g.Dest == TDest::ListOverrideTable) FOverrideLs = parameter;
}

void TParser::EndGroupActions(const TGroupState& closing) {
  TGroupState& parent = Top();
  if (closing.OwnsPicture) FinishPicture();
  if (closing.OwnsField && !FFields.empty()) FFields.pop_back();
  if (closing.Dest == TDest::Title) FContent.Title = FTitle.trimmed();
  if (closing.Dest == TDest::BookmarkStart && !FBookmarkName.isEmpty()) {
    FBookmarks.push_back({FBookmarkName.trimmed()});
    FFormatDirty = true;
  }
  if (closing.Dest == TDest::BookmarkEnd) {
    const QString name = FBookmarkName.trimmed();
    for (auto it = FBookmarks.begin(); it != FBookmarks.end(); ++it)
      if (it->Name == name) {
        // A bookmark around no text marks the next character.
        if (it->Used)
          FBookmarks.erase(it);
        else
          it->Ended = true;
        FFormatDirty = true;
        break;
      }
  }
  if (closing.OwnsShapeValue && closing.InBackground &&
      FShapeName.compare(QLatin1String("fillColor"), Qt::CaseInsensitive) == 0) {
    bool ok = false;
    const long long value = FShapeValue.trimmed().toLongLong(&ok);
    if (ok && value >= 0 && value <= 0xFFFFFF)
      FContent.PageColor = QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int(value >> 16));
  }
  if (closing.Dest == TDest::LevelText) FListLevel.Text = FLevelText;
  if (closing.OwnsListLevel && FListLevels.size() < 9) FListLevels.push_back(FListLevel);
  if (closing.OwnsList && FListTable.size() < 4096) FListTable[FListId] = FListLevels;
  if (closing.OwnsListOverride && FOverrides.size() < 4096)
    FOverrides[FOverrideLs] = FOverrideListId;
  if (closing.OwnsOldList) {
    parent.Para.OldListStyle = closing.Para.OldListStyle;
    parent.Para.OldListLevel = closing.Para.OldListLevel;
  }
}

}  // namespace qp::rtf
