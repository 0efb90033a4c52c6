// Paragraphs, tables, lists and pictures of the RTF reader: where a finished paragraph goes
// (the body or the current cell of a table at its nesting level), how rows and cells close, and
// how picture data becomes a picture file.
#include <QBuffer>
#include <QImageReader>
#include <QPageSize>

#include "export/rtf/rtf_parser.h"
#include "export/rtf/rtf_picture.h"
#include "export/rtf/rtf_units.h"

namespace qp::rtf {
namespace {

// Maps a list level's \levelnfc value to a Qt list style; unknown values become decimal. For
// bullet levels the second character of the level text picks the mark. A level text of one
// character or less gives a disc.
QTextListFormat::Style ListStyle(const TListLevel& level) {
  switch (level.Nfc) {
    case 0:
      return QTextListFormat::ListDecimal;
    case 1:
      return QTextListFormat::ListUpperRoman;
    case 2:
      return QTextListFormat::ListLowerRoman;
    case 3:
      return QTextListFormat::ListUpperAlpha;
    case 4:
      return QTextListFormat::ListLowerAlpha;
    case 23:
    case 255: {
      const QChar bullet = level.Text.size() > 1 ? level.Text[1] : QChar(0x2022);
      if (bullet == u'o' || bullet == QChar(0x25E6) || bullet == QChar(0xF06F))
        return QTextListFormat::ListCircle;
      if (bullet == QChar(0x25AA) || bullet == QChar(0x25A0) || bullet == QChar(0xF0A7))
        return QTextListFormat::ListSquare;
      return QTextListFormat::ListDisc;
    }
    default:
      return QTextListFormat::ListDecimal;
  }
}

// Returns -1 for any non-hex character, so PictureData can skip whitespace and line breaks.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns 0 outside a table. \itap values above kMaxNestingDepth are clamped with a warning (Warn
// keeps it once); values of 0 or below count as 1. const_cast is needed because Warn is not const.
int TParser::ParagraphDepth() const {
  const TParaState& para = FStack.back().Para;
  if (!para.InTable) return 0;
  if (para.Depth > stream::kMaxNestingDepth) {
    const_cast<TParser*>(this)->Warn(
        QStringLiteral("Tables were nested too deeply; the innermost ones were merged."));
    return stream::kMaxNestingDepth;
  }
  return std::max(1, para.Depth);
}

int TParser::RowDefLevel() const { return std::clamp(FRowDefLevel, 1, stream::kMaxNestingDepth); }

// List paragraphs drop their left and first-line indents; the list's own Indent takes over.
QTextBlockFormat TParser::BlockFormat(const TParaState& para, bool empty) const {
  QTextBlockFormat f;
  if (para.Align >= 0)
    f.setAlignment(para.Align == 0   ? Qt::AlignLeft
                   : para.Align == 1 ? Qt::AlignRight
                   : para.Align == 2 ? Qt::AlignHCenter
                                     : Qt::AlignJustify);
  const bool inList = para.ListOverride >= 0 || para.OldListStyle != 0;
  if (!inList) {
    if (para.Left) f.setLeftMargin(TwipsToPixels(para.Left));
    if (para.First) f.setTextIndent(TwipsToPixels(para.First));
  }
  if (para.Right) f.setRightMargin(TwipsToPixels(para.Right));
  if (para.Before) f.setTopMargin(TwipsToPixels(para.Before));
  if (para.After) f.setBottomMargin(TwipsToPixels(para.After));
  // Example: \sl360 with \slmult gives 360*100/240 = 150% proportional height, capped at 10000. A
  // positive value without the multiple flag is a minimum height. A negative value is a fixed
  // height of its magnitude, widened to qint64 before negation.
  if (para.LineSpacing != 0) {
    if (para.LineMultiple && para.LineSpacing > 0)
      f.setLineHeight(std::min(para.LineSpacing * 100.0 / 240.0, 10000.0),
                      QTextBlockFormat::ProportionalHeight);
    else if (para.LineSpacing > 0)
      f.setLineHeight(TwipsToPixels(para.LineSpacing), QTextBlockFormat::MinimumHeight);
    else
      f.setLineHeight(TwipsToPixels(-qint64(para.LineSpacing)), QTextBlockFormat::FixedHeight);
  }
  if (!para.Tabs.empty())
    f.setTabPositions(QList<QTextOption::Tab>(para.Tabs.begin(), para.Tabs.end()));
  if (para.Shading > 0 && size_t(para.Shading) < FColors.size() && FColors[para.Shading].isValid())
    f.setBackground(FColors[para.Shading]);
  if (para.PageBreakBefore) f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  if (para.Heading > 0) f.setHeadingLevel(para.Heading);
  // A bottom border on an empty paragraph becomes a full-width horizontal rule.
  if (para.BottomBorder && empty)
    f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                  QTextLength(QTextLength::PercentageLength, 100));
  return f;
}

// Returns -1 for a paragraph outside a list. Each distinct key gets one TListDef in
// FContent.Lists, appended on first use.
int TParser::ListIndex(const TParaState& para) {
  int key;
  TListDef def;
  if (para.ListOverride >= 0) {
    // Example: \ls3 at level 1 gives (3 << 4) | 1 = 49. A \ls with no override or no matching
    // level falls back to a disc.
    key = (std::min(para.ListOverride, 0xFFFFFF) << 4) | para.ListLevel;
    def.Indent = para.ListLevel + 1;
    const auto override = FOverrides.find(para.ListOverride);
    const auto list =
        override == FOverrides.end() ? FListTable.end() : FListTable.find(override->second);
    if (list != FListTable.end() && size_t(para.ListLevel) < list->second.size())
      def.Style = ListStyle(list->second[para.ListLevel]);
    else
      def.Style = QTextListFormat::ListDisc;
  } else if (para.OldListStyle != 0) {
    key = -((-para.OldListStyle << 4) | para.OldListLevel) - 1;
    def.Style = QTextListFormat::Style(para.OldListStyle);
    def.Indent = para.OldListLevel + 1;
  } else {
    return -1;
  }
  auto [slot, inserted] = FListKeys.emplace(key, int(FContent.Lists.size()));
  if (inserted) FContent.Lists.push_back(def);
  return slot->second;
}

// An empty paragraph does not end at a page break; the break moves onto the next paragraph as
// PageBreakBefore instead.
void TParser::PageBreak() {
  FlushPending();
  if (FParagraph.Runs.empty()) {
    Top().Para.PageBreakBefore = true;  // the next paragraph starts the new page
    return;
  }
  // The text after the break starts a new paragraph; a \par right after the break ends no
  // further one (writers put "\page\par" after a paragraph that ends a page).
  FBreakAfter = true;
  EndParagraph(ParagraphDepth());
  FAbsorbPar = true;
}

// Depth 0 is the body; depth n is the open cell of the nth open table, so FOpen must hold at least
// depth entries.
TContent& TParser::Container(int depth) {
  return depth == 0 ? FContent.Body : FOpen[depth - 1].Cell;
}

// Closes inner tables, or opens empty ones, until exactly depth tables are open. A jump from depth
// 0 to 2 opens both levels.
void TParser::Reach(int depth) {
  depth = std::clamp(depth, 0, stream::kMaxNestingDepth);
  while (int(FOpen.size()) > depth) CloseTable();
  while (int(FOpen.size()) < depth) FOpen.emplace_back();
}

// A cell or row still open without \cell or \row is kept. The row gets the row definition of its
// level. A table with no rows is dropped; otherwise it becomes an item of the enclosing container.
void TParser::CloseTable() {
  TOpenTable open = std::move(FOpen.back());
  FOpen.pop_back();
  const int level = int(FOpen.size()) + 1;
  if (!open.Cell.Items.empty()) open.Row.Cells.push_back({std::move(open.Cell)});
  if (!open.Row.Cells.empty()) {
    open.Row.Def = FRowDefs[level];
    open.Table->Rows.push_back(std::move(open.Row));
  }
  if (!open.Table->Rows.empty())
    Container(level - 1).Items.push_back({TParagraph{}, std::move(open.Table)});
}

// Reach runs first so the paragraph lands in the container at its table depth. PageBreakBefore is
// used up by this paragraph, and FBreakAfter comes from PageBreak.
void TParser::EndParagraph(int depth) {
  FlushPending();
  FAbsorbPar = false;
  Reach(depth);
  const TParaState& para = Top().Para;
  TParagraph paragraph;
  paragraph.Runs = std::move(FParagraph.Runs);
  paragraph.Format = BlockFormat(para, paragraph.Runs.empty());
  if (FBreakAfter) paragraph.Format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysAfter);
  FBreakAfter = false;
  paragraph.List = ListIndex(para);
  Top().Para.PageBreakBefore = false;
  FParagraph = TParagraph{};
  Container(int(FOpen.size())).Items.push_back({std::move(paragraph), nullptr});
}

// EndParagraph's Reach guarantees FOpen holds level entries, so the index is valid. The cell is
// moved into the row even when it is empty.
void TParser::EndCell(int level) {
  level = std::clamp(level, 1, stream::kMaxNestingDepth);
  EndParagraph(level);
  TOpenTable& open = FOpen[level - 1];
  open.Row.Cells.push_back({std::move(open.Cell)});
  open.Cell = TContent{};
}

// Returns when no table is open at this level. Inner tables are closed first, content without a
// final \cell becomes the last cell, and a row with no cells is not added.
void TParser::EndRow(int level) {
  FlushPending();
  level = std::clamp(level, 1, stream::kMaxNestingDepth);
  if (int(FOpen.size()) < level) return;  // no cells to end
  Reach(level);
  TOpenTable& open = FOpen[level - 1];
  if (!open.Cell.Items.empty()) {
    open.Row.Cells.push_back({std::move(open.Cell)});
    open.Cell = TContent{};
  }
  if (open.Row.Cells.empty()) return;
  open.Row.Def = FRowDefs[level];
  open.Table->Rows.push_back(std::move(open.Row));
  open.Row = TRowNode{};
}

// Pairs hex digits into bytes; for example "8" then "9" gives 0x89. HighNibble carries an odd
// digit over to the next Text token.
void TParser::PictureData(std::string_view text) {
  for (char ch : text) {
    const int digit = HexDigit(ch);
    if (digit < 0) continue;
    if (FPict.HighNibble < 0) {
      FPict.HighNibble = digit;
    } else {
      FPict.Data.append(char(FPict.HighNibble * 16 + digit));
      FPict.HighNibble = -1;
    }
  }
}

// FPict is reset before any return, so each picture starts from defaults. Only pictures marked
// ForBody with data are kept.
void TParser::FinishPicture() {
  TPict pict = std::move(FPict);
  FPict = TPict{};
  if (!pict.ForBody || pict.Data.isEmpty()) return;
  QByteArray bytes;
  switch (pict.Kind) {
    case TPict::TKind::Png:
    case TPict::TKind::Jpeg:
    case TPict::TKind::Emf:
    case TPict::TKind::Unknown:
      bytes = pict.Data;
      break;
    case TPict::TKind::Wmf:
      bytes =
          PlaceableMetafile(pict.Data, QSize(std::max(0, pict.Width), std::max(0, pict.Height)));
      break;
    case TPict::TKind::Dib:
      bytes = BmpFromDib(pict.Data);
      break;
    case TPict::TKind::Ddb:
      bytes = BmpFromDdb(pict.Data, pict.Width, pict.Height, pict.BitsPerPixel, pict.WidthBytes);
      break;
    case TPict::TKind::Unsupported:
      break;
  }
  // The declared blip kind names the file; data of an undeclared kind must show what it is.
  const TPictureKind kind = pict.Kind == TPict::TKind::Png    ? TPictureKind::Png
                            : pict.Kind == TPict::TKind::Jpeg ? TPictureKind::Jpeg
                            : pict.Kind == TPict::TKind::Emf  ? TPictureKind::Emf
                                                              : DetectRtfPicture(bytes);
  if (bytes.isEmpty() || (pict.Kind == TPict::TKind::Unknown && kind == TPictureKind::Unknown)) {
    Warn(QStringLiteral("A picture of a kind that cannot be read was left out."));
    return;
  }
  FShapeHadContent = true;
  const QString name =
      QStringLiteral("image%1.%2").arg(++FPictureCount).arg(PictureExtension(kind));
  QTextImageFormat format;
  static_cast<QTextCharFormat&>(format) = CurrentCharFormat();
  format.setObjectType(QTextFormat::ImageObject);
  format.setName(name);
  // The shown size: the goal size scaled, else the picture's own size.
  double width = pict.GoalWidth > 0 ? TwipsToPixels(qint64(pict.GoalWidth) * pict.ScaleX / 100) : 0;
  double height =
      pict.GoalHeight > 0 ? TwipsToPixels(qint64(pict.GoalHeight) * pict.ScaleY / 100) : 0;
  if (width <= 0 || height <= 0) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()) {
      width = size.width() * pict.ScaleX / 100.0;
      height = size.height() * pict.ScaleY / 100.0;
    }
  }
  if (width > 0 && height > 0) {
    format.setWidth(std::min(width, stream::kMaxCoordinate));
    format.setHeight(std::min(height, stream::kMaxCoordinate));
  }
  FContent.Pictures.push_back({name, bytes});
  // The picture is its own run: one object replacement character with the image format. Pending
  // text is flushed first to keep the order.
  FlushPending();
  FParagraph.Runs.push_back({QString(QChar(QChar::ObjectReplacementCharacter)), format});
  for (TOpenBookmark& mark : FBookmarks) mark.Used = true;
}

// A document with no content at all still gets one empty paragraph. Reach(0) then closes any open
// tables into the body.
void TParser::FinishDocument() {
  // A last paragraph without its \par still counts; an empty one after the last \par does not.
  if (!FParagraph.Runs.empty() || (FContent.Body.Items.empty() && FOpen.empty()))
    EndParagraph(ParagraphDepth());
  Reach(0);
  if (FPage.Seen) {
    TPageSetup setup;
    // Unset dimensions take these default twip values. The size is matched with the short side
    // first, and a size that matches no standard page becomes A4. The orientation comes from
    // \landscape or a width greater than the height.
    const int w = FPage.Width > 0 ? FPage.Width : 11906,
              h = FPage.Height > 0 ? FPage.Height : 16838;
    const QSizeF portrait(std::min(w, h) / kTwipsPerMillimetre,
                          std::max(w, h) / kTwipsPerMillimetre);
    const QPageSize::PageSizeId id =
        QPageSize::id(portrait, QPageSize::Millimeter, QPageSize::FuzzyMatch);
    setup.PaperSize = id == QPageSize::Custom ? QPageSize::A4 : id;
    setup.Orientation = FPage.Landscape || w > h ? QPageLayout::Landscape : QPageLayout::Portrait;
    // Unset margins (negative) become 20 mm. Others are converted from twips and capped at 500 mm.
    const auto mm = [](int twips, double fallback) {
      return twips < 0 ? fallback : std::min(twips / kTwipsPerMillimetre, 500.0);
    };
    setup.MarginsMm =
        QMarginsF(mm(FPage.Left, 20), mm(FPage.Top, 20), mm(FPage.Right, 20), mm(FPage.Bottom, 20));
    FContent.Page = setup;
  }
}

}  // namespace qp::rtf
