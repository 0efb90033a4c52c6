// Control words of formatting: the document's code page and page, the font, colour and style
// tables, character and paragraph properties, borders and the older paragraph numbering.
#include <algorithm>

#include "export/rtf/rtf_parser.h"

namespace qp::rtf {
namespace {

// The tab type chosen here applies to the next \tx; \tqdec maps to a delimiter tab.
QTextOption::TabType TabTypeOf(TWord word) {
  return word == TWord::Tqr   ? QTextOption::RightTab
         : word == TWord::Tqc ? QTextOption::CenterTab
                              : QTextOption::DelimiterTab;
}

}  // namespace

bool TParser::FormatWord(TWord w, bool hasParameter, int parameter) {
  // Returns false for words it does not handle, so the caller passes them on. A toggle such as \b
  // switches on, and \b0 switches off.
  const int p = hasParameter ? parameter : 1;  // a toggle without a number switches on
  TGroupState& g = Top();
  TCharState& c = g.Char;
  TParaState& para = g.Para;
  const bool normal = g.Dest == TDest::Normal;
  const auto charChanged = [this] { FFormatDirty = true; };
  switch (w) {
    case TWord::Rtf:
    case TWord::Ansi:
      break;
    case TWord::Mac:
      // \mac, \pc and \pca select the ANSI code pages 10000, 437 and 850.
      FAnsiCodePage = 10000;
      break;
    case TWord::Pc:
      FAnsiCodePage = 437;
      break;
    case TWord::Pca:
      FAnsiCodePage = 850;
      break;
    case TWord::AnsiCpg:
      // A missing or non-positive \ansicpg keeps the current code page.
      if (hasParameter && parameter > 0) FAnsiCodePage = parameter;
      break;
    case TWord::Deff:
      FDefaultFont = parameter;
      break;
    case TWord::FontTable:
      g.Dest = TDest::FontTable;
      g.OwnsFontTable = true;
      // Resets the state of the font entry being read, so the first entry starts clean.
      FFontEntryCodePage = 0;
      FFontName.clear();
      break;
    case TWord::ColorTable:
      g.Dest = TDest::ColorTable;
      // Colour table parsing restarts from empty; each entry starts black, and FColorEntryUsed
      // records whether any component was given.
      FColors.assign(0, QColor());
      FColorEntry = QColor(0, 0, 0);
      FColorEntryUsed = false;
      break;
    case TWord::StyleSheet:
      g.Dest = TDest::StyleSheet;
      g.OwnsStyleSheet = true;
      break;
    case TWord::Info:
      g.Dest = TDest::Info;
      break;
    case TWord::Title:
      // A title counts only inside \info; anywhere else its group is skipped.
      g.Dest = g.Dest == TDest::Info ? TDest::Title : TDest::Skip;
      FTitle.clear();
      break;
    case TWord::ListTable:
      g.Dest = TDest::ListTable;
      break;
    case TWord::ListOverrideTable:
      g.Dest = TDest::ListOverrideTable;
      break;
    case TWord::Background:
      g.Dest = TDest::Background;
      // InBackground marks the group so pictures and shape text inside it stay out of the body.
      g.InBackground = true;
      break;
    case TWord::PaperW:
      // Seen records that the document gave page settings at all; each setting keeps its own
      // value.
      FPage.Seen = true;
      FPage.Width = parameter;
      break;
    case TWord::PaperH:
      FPage.Seen = true;
      FPage.Height = parameter;
      break;
    case TWord::MargL:
      FPage.Seen = true;
      FPage.Left = parameter;
      break;
    case TWord::MargR:
      FPage.Seen = true;
      FPage.Right = parameter;
      break;
    case TWord::MargT:
      FPage.Seen = true;
      FPage.Top = parameter;
      break;
    case TWord::MargB:
      FPage.Seen = true;
      FPage.Bottom = parameter;
      break;
    case TWord::Landscape:
      FPage.Seen = true;
      FPage.Landscape = true;
      break;
    case TWord::F:
      if (g.Dest == TDest::FontTable) {
        // Inside the font table, \f names the entry being defined; elsewhere it selects the font
        // for the text that follows.
        FFontEntry = parameter;
      } else {
        c.Font = parameter;
        charChanged();
      }
      break;
    case TWord::FCharset:
      if (g.Dest == TDest::FontTable && FFontEntryCodePage == 0)
        FFontEntryCodePage = CodePageOfCharset(parameter);
      break;
    case TWord::Cpg:
      if (g.Dest == TDest::FontTable && parameter > 0) FFontEntryCodePage = parameter;
      break;
    case TWord::Red:
    case TWord::Green:
    case TWord::Blue:
      if (g.Dest == TDest::ColorTable) {
        // Components are clamped to 0 to 255 and change only the entry being built.
        const int v = std::clamp(parameter, 0, 255);
        if (w == TWord::Red) FColorEntry.setRed(v);
        if (w == TWord::Green) FColorEntry.setGreen(v);
        if (w == TWord::Blue) FColorEntry.setBlue(v);
        FColorEntryUsed = true;
      }
      break;
    case TWord::S:
      if (g.Dest == TDest::StyleSheet) {
        FStyleId = parameter;
      } else if (normal) {
        // Applying a style replaces the paragraph state but keeps the table membership, depth and
        // list placement. It also replaces the character state but keeps the current link, so a
        // style inside a link's text does not drop the link.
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
    case TWord::Cs:
    case TWord::Ds:
    case TWord::Ts:
      // Character, section and table styles mark the entry as not usable.
      if (g.Dest == TDest::StyleSheet) FStyleUsable = false;  // only paragraph styles apply
      break;
    case TWord::OutlineLevel:
      // Outline levels 0 to 5 become headings 1 to 6; other levels are ignored.
      if (parameter >= 0 && parameter < 6) para.Heading = parameter + 1;
      break;
    case TWord::Plain: {
      // \plain resets character formatting but keeps the link, as styles do.
      const QString href = c.Href;
      c = TCharState{};
      c.Href = href;
      charChanged();
      break;
    }
    case TWord::B:
      c.Bold = p != 0;
      charChanged();
      break;
    case TWord::I:
      c.Italic = p != 0;
      charChanged();
      break;
    case TWord::Ul:
    case TWord::UlDotted:
    case TWord::UlDash:
    case TWord::UlDashDot:
    case TWord::UlDashDotDot:
    case TWord::UlWave:
      c.Underline = p == 0                     ? QTextCharFormat::NoUnderline
                    : w == TWord::UlDotted     ? QTextCharFormat::DotLine
                    : w == TWord::UlDash       ? QTextCharFormat::DashUnderline
                    : w == TWord::UlDashDot    ? QTextCharFormat::DashDotLine
                    : w == TWord::UlDashDotDot ? QTextCharFormat::DashDotDotLine
                    : w == TWord::UlWave       ? QTextCharFormat::WaveUnderline
                                               : QTextCharFormat::SingleUnderline;
      charChanged();
      break;
    case TWord::UlNone:
      c.Underline = QTextCharFormat::NoUnderline;
      charChanged();
      break;
    case TWord::Strike:
      c.Strike = p != 0;
      charChanged();
      break;
    case TWord::Caps:
      c.Caps = p != 0;
      charChanged();
      break;
    case TWord::SmallCaps:
      c.SmallCaps = p != 0;
      charChanged();
      break;
    case TWord::Fs:
      // Sizes the native stream cannot hold (above 1638 points) are clamped.
      c.HalfPoints =
          hasParameter ? std::clamp(parameter, 0, int(stream::kMaxFontPointSize) * 2) : 0;
      charChanged();
      break;
    case TWord::Cf:
      // Colours are kept as colour table indexes, with negative numbers raised to 0.
      c.Foreground = std::max(0, parameter);
      charChanged();
      break;
    case TWord::Cb:
      c.Background = std::max(0, parameter);
      charChanged();
      break;
    case TWord::Super:
      // Vertical position is 1 for superscript, 2 for subscript and 0 for normal.
      c.Vertical = 1;
      charChanged();
      break;
    case TWord::Sub:
      c.Vertical = 2;
      charChanged();
      break;
    case TWord::NoSuperSub:
      c.Vertical = 0;
      charChanged();
      break;
    case TWord::Uc:
      g.Uc = std::clamp(parameter, 0, 16);
      break;
    case TWord::Pard:
      // \pard also clears table membership and depth, so table paragraphs must state them again
      // after it.
      para = TParaState{};
      FBorderTarget = TBorderTarget::None;
      break;
    case TWord::Ql:
    case TWord::Qr:
    case TWord::Qc:
    case TWord::Qj:
      // Alignment codes: 0 left, 1 right, 2 centre, 3 justified.
      para.Align = w == TWord::Ql ? 0 : w == TWord::Qr ? 1 : w == TWord::Qc ? 2 : 3;
      break;
    case TWord::Li:
      para.Left = parameter;
      break;
    case TWord::Ri:
      para.Right = parameter;
      break;
    case TWord::Fi:
      para.First = parameter;
      break;
    case TWord::Sb:
      para.Before = parameter;
      break;
    case TWord::Sa:
      para.After = parameter;
      break;
    case TWord::Sl:
      para.LineSpacing = parameter;
      break;
    case TWord::SlMult:
      para.LineMultiple = parameter != 0;
      break;
    case TWord::Tx:
      if (para.Tabs.size() < 64) {
        // Dividing by 15 turns twips into pixels at 96 per inch: \tx720 gives 48. A paragraph
        // keeps at most 64 tabs.
        QTextOption::Tab tab(std::clamp(parameter / 15.0, 0.0, stream::kMaxCoordinate),
                             para.NextTabType);
        if (tab.type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
        para.Tabs.push_back(tab);
      }
      // The type resets to left after every \tx, even when the tab was not added.
      para.NextTabType = QTextOption::LeftTab;
      break;
    case TWord::Tqr:
    case TWord::Tqc:
    case TWord::Tqdec:
      para.NextTabType = TabTypeOf(w);
      break;
    case TWord::CbPat:
      para.Shading = std::max(0, parameter);
      break;
    case TWord::InTbl:
      para.InTable = true;
      break;
    case TWord::Itap:
      para.Depth = std::max(0, parameter);
      // \itap0 takes the paragraph out of any table.
      para.InTable = parameter > 0;
      break;
    case TWord::Ls:
      para.ListOverride = parameter;
      break;
    case TWord::Ilvl:
      para.ListLevel = std::clamp(parameter, 0, 8);
      break;
    case TWord::PageBb:
      para.PageBreakBefore = p != 0;
      break;
    case TWord::BrdrB:
      para.BottomBorder = true;
      // Border words that follow apply to the target chosen by the latest \brdrb, \trbrdr or
      // \clbrdr word, or by the word that sets the other paragraph-border target.
      FBorderTarget = TBorderTarget::ParagraphBottom;
      break;
    case TWord::BrdrOther:
      FBorderTarget = TBorderTarget::ParagraphOther;
      break;
    case TWord::TrBrdr:
      FBorderTarget = TBorderTarget::Row;
      break;
    case TWord::ClBrdr:
      FBorderTarget = TBorderTarget::Cell;
      break;
    case TWord::BrdrStyle:
    case TWord::BrdrW:
    case TWord::BrdrCf:
    case TWord::BrdrNone:
      if (FBorderTarget == TBorderTarget::Row || FBorderTarget == TBorderTarget::Cell) {
        TRowDef& row = FRowDefs[RowDefLevel()];
        // A border style alone makes the row's border present with width at least 0. Widths keep
        // the largest value, clamped to 1500 twips, and cell borders also feed the row's single
        // border.
        if (w == TWord::BrdrStyle) row.BorderTwips = std::max(row.BorderTwips, 0);
        if (w == TWord::BrdrW)
          row.BorderTwips = std::max(row.BorderTwips, std::clamp(parameter, 0, 1500));
        if (w == TWord::BrdrCf && parameter > 0 && size_t(parameter) < FColors.size())
          row.BorderColor = FColors[parameter];
      } else if (FBorderTarget == TBorderTarget::ParagraphBottom && w == TWord::BrdrNone) {
        // \brdrnone cancels a bottom paragraph border; for other paragraph borders, border words
        // have no effect.
        para.BottomBorder = false;
      }
      break;
    case TWord::Pn:
      // \pn starts old-style numbering, decimal unless a style is set; OwnsOldList makes the
      // group's end copy it outward.
      g.OwnsOldList = true;
      if (para.OldListStyle == 0) para.OldListStyle = int(QTextListFormat::ListDecimal);
      break;
    case TWord::PnBullet:
      para.OldListStyle = int(QTextListFormat::ListDisc);
      break;
    case TWord::PnBody:
      break;
    case TWord::PnLevel:
      // Levels start at 1 in RTF and are stored from 0, clamped to 0 to 8.
      para.OldListLevel = std::clamp(parameter - 1, 0, 8);
      break;
    case TWord::PnDec:
    case TWord::PnUcLtr:
    case TWord::PnLcLtr:
    case TWord::PnUcRm:
    case TWord::PnLcRm:
      para.OldListStyle = int(w == TWord::PnDec     ? QTextListFormat::ListDecimal
                              : w == TWord::PnUcLtr ? QTextListFormat::ListUpperAlpha
                              : w == TWord::PnLcLtr ? QTextListFormat::ListLowerAlpha
                              : w == TWord::PnUcRm  ? QTextListFormat::ListUpperRoman
                                                    : QTextListFormat::ListLowerRoman);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace qp::rtf
