/*
 * Writes a QTextDocument as RTF. Write renders the page settings and the body into one buffer
 * first, through a TBodyWriter that walks the root frame. Only then does it ask the shared
 * TWriteContext for the header, because fonts, colours, lists and headings are registered while
 * the body is written. Flow turns a frame's items into paragraphs and tables. Table writes each
 * row's definition and cells, and cell contents recurse through Flow one nesting level deeper.
 * Top-level rows end with \row, nested rows with \nestrow inside \nesttableprops. Column widths
 * come from the text width between the page margins.
 */
#include "export/rtf/rtf_writer.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>

#include "document/document_page.h"
#include "export/rtf/rtf_units.h"
#include "export/rtf/rtf_write_context.h"

namespace qp {
namespace {

using rtf::TWriteContext;
using rtf::Word;

// One item of a frame's flow: a block or a table (other frames are written as their content).
struct TItem {
  // Table or Frame is set for a table or another frame; when neither is set, the item is Block.
  QTextBlock Block;
  QTextTable* Table = nullptr;
  QTextFrame* Frame = nullptr;
};

// The flow is collected first so that Flow knows which item is last, because that item carries a
// cell's terminator.
std::vector<TItem> Items(QTextFrame::iterator it) {
  std::vector<TItem> items;
  for (; !it.atEnd(); ++it) {
    if (QTextFrame* frame = it.currentFrame()) {
      // Tables are frames too, so the cast tells them apart from plain frames.
      if (auto* table = qobject_cast<QTextTable*>(frame))
        items.push_back({{}, table, nullptr});
      else
        items.push_back({{}, nullptr, frame});
    } else {
      items.push_back({it.currentBlock()});
    }
  }
  return items;
}

class TBodyWriter {
 public:
  TBodyWriter(TWriteContext& context, QByteArray& out) : C(context), Out(out) {}

  // Writes a flow; the last block of a cell flow ends with the cell's terminator.
  void Flow(QTextFrame::iterator begin, int depth, long long widthTwips, const char* cellEnd) {
    const std::vector<TItem> items = Items(begin);
    for (size_t i = 0; i < items.size(); ++i) {
      const TItem& item = items[i];
      const bool last = i + 1 == items.size();
      if (item.Table) {
        Table(*item.Table, depth + 1, widthTwips);
        // A table that ends a cell leaves no paragraph to carry \cell, so an empty paragraph ends
        // the cell.
        if (last && cellEnd) EmptyCellEnd(depth, cellEnd);
      } else if (item.Frame) {
        // A nested frame is flattened into this flow; it carries the cell end only when it is the
        // flow's last item.
        Flow(item.Frame->begin(), depth, widthTwips, last ? cellEnd : nullptr);
      } else {
        // depth is the table nesting of this flow: 0 on the page and 1 inside a top-level table's
        // cell.
        Block(item.Block, depth, last && cellEnd ? cellEnd : "\\par");
      }
    }
  }

 private:
  // Writes an empty in-table paragraph that closes a cell. It is used for grid positions covered
  // by a merge and after a table that ends a cell.
  void EmptyCellEnd(int depth, const char* cellEnd) {
    Out += "\\pard\\plain\\intbl";
    Word(Out, "itap", depth);
    Out += cellEnd;
    Out += '\n';
  }

  void ParagraphProperties(const QTextBlock& block, int depth) {
    const QTextBlockFormat f = block.blockFormat();
    // \pard\plain resets paragraph and character formatting, so nothing carries over from the
    // previous paragraph.
    Out += "\\pard\\plain";
    // Only levels 1 to 6 map to heading styles; registering the level makes Header write a
    // matching style.
    if (f.headingLevel() > 0 && f.headingLevel() <= 6) {
      C.UseHeading(f.headingLevel());
      Word(Out, "s", f.headingLevel());
      Word(Out, "outlinelevel", f.headingLevel() - 1);
    }
    if (depth > 0) {
      Out += "\\intbl";
      Word(Out, "itap", depth);
    }
    if (f.hasProperty(QTextFormat::BlockAlignment)) {
      const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
      // Right wins over centre, and centre over justify; an alignment property with none of these
      // writes \ql.
      Out += (a & Qt::AlignRight)     ? "\\qr"
             : (a & Qt::AlignHCenter) ? "\\qc"
             : (a & Qt::AlignJustify) ? "\\qj"
                                      : "\\ql";
    }
    if (QTextList* list = block.textList()) {
      // The list format's indent picks the level, clamped to the header's nine levels: indent 1 is
      // \ilvl0 and indent 12 is \ilvl8.
      const int level = std::clamp(list->format().indent(), 1, 9) - 1;
      Word(Out, "fi", -360);
      Word(Out, "li", 720 * (level + 1));
      Word(Out, "ls", C.List(list));
      Word(Out, "ilvl", level);
    } else {
      if (f.leftMargin() != 0) Word(Out, "li", rtf::PixelsToTwips(f.leftMargin()));
      if (f.textIndent() != 0) Word(Out, "fi", rtf::PixelsToTwips(f.textIndent()));
    }
    if (f.rightMargin() != 0) Word(Out, "ri", rtf::PixelsToTwips(f.rightMargin()));
    if (f.topMargin() != 0) Word(Out, "sb", rtf::PixelsToTwips(f.topMargin()));
    if (f.bottomMargin() != 0) Word(Out, "sa", rtf::PixelsToTwips(f.bottomMargin()));
    switch (f.lineHeightType()) {
      case QTextBlockFormat::ProportionalHeight:
        // Proportional heights are percentages, and \sl with \slmult1 counts 240 per single line,
        // so 150% gives 360.
        Word(Out, "sl", std::lround(f.lineHeight() * 240 / 100));
        Out += "\\slmult1";
        break;
      case QTextBlockFormat::FixedHeight:
        // A negative \sl means exactly that height; a positive one means at least that height.
        Word(Out, "sl", -rtf::PixelsToTwips(f.lineHeight()));
        Out += "\\slmult0";
        break;
      case QTextBlockFormat::MinimumHeight:
        Word(Out, "sl", rtf::PixelsToTwips(f.lineHeight()));
        Out += "\\slmult0";
        break;
      default:
        break;
    }
    // Each tab stop's kind word comes before its \tx position; left tabs need no kind word.
    for (const QTextOption::Tab& tab : f.tabPositions()) {
      if (tab.type == QTextOption::RightTab) Out += "\\tqr";
      if (tab.type == QTextOption::CenterTab) Out += "\\tqc";
      if (tab.type == QTextOption::DelimiterTab) Out += "\\tqdec";
      Word(Out, "tx", rtf::PixelsToTwips(tab.position));
    }
    if (f.background().style() != Qt::NoBrush) Word(Out, "cbpat", C.Color(f.background().color()));
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) Out += "\\pagebb";
    if (f.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
      Out += "\\brdrb\\brdrs\\brdrw15\\brsp20";
    // The space ends the last control word before any text.
    Out += ' ';
    if (QTextList* list = block.textList()) {
      // The number or bullet as text, for readers without lists.
      const QTextListFormat::Style style = list->format().style();
      Out += "{\\listtext ";
      // A bullet style becomes its character, and a numbered style becomes the list's item text
      // for this block.
      C.Text(Out, style == QTextListFormat::ListDisc     ? QStringLiteral("\u2022")
                  : style == QTextListFormat::ListCircle ? QStringLiteral("\u25E6")
                  : style == QTextListFormat::ListSquare ? QStringLiteral("\u25AA")
                                                         : list->itemText(block));
      Out += "\\tab}";
    }
  }

  void CharProperties(const QTextCharFormat& f) {
    // Only the first family goes into the font table.
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
      Word(Out, "f", C.Font(families.first()));
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
      Word(Out, "fs", std::lround(f.fontPointSize() * 2));
    // Every weight from DemiBold up is written as \b, the only weight RTF has.
    if (f.fontWeight() >= QFont::DemiBold) Out += "\\b";
    if (f.fontItalic()) Out += "\\i";
    switch (f.underlineStyle()) {
      case QTextCharFormat::NoUnderline:
        break;
      case QTextCharFormat::DashUnderline:
        Out += "\\uldash";
        break;
      case QTextCharFormat::DotLine:
        Out += "\\uld";
        break;
      case QTextCharFormat::DashDotLine:
        Out += "\\uldashd";
        break;
      case QTextCharFormat::DashDotDotLine:
        Out += "\\uldashdd";
        break;
      case QTextCharFormat::WaveUnderline:
        Out += "\\ulwave";
        break;
      default:
        Out += "\\ul";
        break;
    }
    if (f.fontStrikeOut()) Out += "\\strike";
    if (f.fontCapitalization() == QFont::AllUppercase) Out += "\\caps";
    if (f.fontCapitalization() == QFont::SmallCaps) Out += "\\scaps";
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) Out += "\\super";
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) Out += "\\sub";
    // Colours are written as entries of the context's table, which registers them on first use.
    if (f.foreground().style() != Qt::NoBrush) Word(Out, "cf", C.Color(f.foreground().color()));
    if (f.background().style() != Qt::NoBrush)
      Word(Out, "chcbpat", C.Color(f.background().color()));
  }

  void OpenLink(const QString& href) {
    // Quotes in the target become %22 so they cannot end the quoted field argument.
    QString target = WriteLinkTarget(C.Options().LinkWriter, href);
    target.replace(u'"', QStringLiteral("%22"));
    Out += "{\\field{\\*\\fldinst {HYPERLINK ";
    const qsizetype hash = target.indexOf(u'#');
    // A target starting with # names a bookmark in this document, written with the \l switch and
    // without the #.
    if (hash == 0) {
      Out += "\\\\l \"";
      C.Text(Out, QStringView(target).mid(1));
    } else {
      Out += '"';
      C.Text(Out, target);
    }
    // The caller closes both open groups with }} when the link ends.
    Out += "\"}}{\\fldrslt ";
  }

  void Block(const QTextBlock& block, int depth, const char* end) {
    ParagraphProperties(block, depth);
    QString href;
    QStringList open;  // bookmarks started and not yet ended
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat f = fragment.charFormat();
      const QString fragmentHref = f.isAnchor() ? f.anchorHref() : QString();
      const QStringList names = f.isAnchor() ? f.anchorNames() : QStringList();
      // The current link closes before any bookmark changes and before a different link opens, so
      // the groups nest properly.
      if (fragmentHref != href && !href.isEmpty()) Out += "}}";
      // The loop walks a copy because names are removed from open inside it.
      for (const QString& name : QStringList(open))
        if (!names.contains(name)) {
          Out += "{\\*\\bkmkend ";
          C.Text(Out, name);
          Out += '}';
          open.removeAll(name);
        }
      for (const QString& name : names)
        if (!open.contains(name)) {
          Out += "{\\*\\bkmkstart ";
          C.Text(Out, name);
          Out += '}';
          open.append(name);
        }
      if (fragmentHref != href && !fragmentHref.isEmpty()) OpenLink(fragmentHref);
      href = fragmentHref;
      if (f.isImageFormat()) {
        // An image fragment holds one object character per image, so a fragment of length 2 writes
        // the picture twice.
        for (int i = 0; i < fragment.length(); ++i) C.Picture(Out, f.toImageFormat());
        continue;
      }
      // Each fragment is its own group, so its character properties end with it.
      Out += '{';
      const qsizetype before = Out.size();
      CharProperties(f);
      if (Out.size() > before) Out += ' ';  // ends the last control word
      C.Text(Out, fragment.text());
      Out += '}';
    }
    // Closes the link and any bookmarks still open at the end of the block.
    if (!href.isEmpty()) Out += "}}";
    for (const QString& name : open) {
      Out += "{\\*\\bkmkend ";
      C.Text(Out, name);
      Out += '}';
    }
    // A page break in a cell means nothing to a page; "\\page\\par" ends the paragraph and page.
    if ((block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter) &&
        depth == 0 && !block.text().isEmpty())
      Out += "\\page";
    // end is \par, or \cell or \nestcell when this is the last block of a cell.
    Out += end;
    Out += '\n';
  }

  // Right boundaries of the table's columns in twips.
  std::vector<long long> Bounds(const QTextTable& table, long long widthTwips) {
    // Fixed widths are pixels times 15 and percentages are taken of widthTwips. The other columns
    // share what remains, at least 360 twips each, and every column is at least 30 twips.
    const int columns = table.columns();
    const QList<QTextLength> constraints = table.format().columnWidthConstraints();
    std::vector<double> widths(columns, -1);
    double fixed = 0;
    int variable = 0;
    for (int c = 0; c < columns; ++c) {
      const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
      if (length.type() == QTextLength::FixedLength)
        widths[c] = length.rawValue() * rtf::kTwipsPerPixel;
      else if (length.type() == QTextLength::PercentageLength)
        widths[c] = widthTwips * length.rawValue() / 100;
      if (widths[c] >= 0)
        fixed += widths[c];
      else
        ++variable;
    }
    // Example: a width of 9000 with one fixed 3000-twip column and two variable ones gives 3000
    // each, so the bounds are 3000, 6000 and 9000.
    const double share = variable ? std::max(360.0, (widthTwips - fixed) / variable) : 0;
    std::vector<long long> bounds;
    double right = 0;
    for (int c = 0; c < columns; ++c) {
      right += std::max(widths[c] >= 0 ? widths[c] : share, 30.0);
      bounds.push_back(std::llround(right));
    }
    return bounds;
  }

  QByteArray RowDefinition(const QTextTable& table, int row, const std::vector<long long>& bounds) {
    const QTextTableFormat format = table.format();
    // \trgaph is the cell padding, and rows start at the left margin with \trleft0.
    QByteArray def = "\\trowd\\trgaph";
    def += QByteArray::number(rtf::PixelsToTwips(format.cellPadding()));
    def += "\\trleft0";
    if (format.alignment() & Qt::AlignHCenter) def += "\\trqc";
    if (format.alignment() & Qt::AlignRight) def += "\\trqr";
    const double border = format.border();
    int borderColor = 0;
    // Borders are black when the table has no border brush.
    if (border > 0)
      borderColor =
          C.Color(format.borderBrush().style() != Qt::NoBrush ? format.borderBrush().color()
                                                              : QColor(Qt::black));
    // Every grid column gets a cell: merged columns carry \clmrg, merged rows \clvmrg, so each
    // row has the same boundaries (readers that build their grid from them agree).
    for (int c = 0; c < table.columns(); ++c) {
      const QTextTableCell cell = table.cellAt(row, c);
      const QTextTableCellFormat cf = cell.format().toTableCellFormat();
      // The first grid column of a span starts the merge and the others continue it; rows work the
      // same way.
      if (cell.columnSpan() > 1) def += c == cell.column() ? "\\clmgf" : "\\clmrg";
      if (cell.rowSpan() > 1) def += row == cell.row() ? "\\clvmgf" : "\\clvmrg";
      if (cf.verticalAlignment() == QTextCharFormat::AlignMiddle) def += "\\clvertalc";
      if (cf.verticalAlignment() == QTextCharFormat::AlignBottom) def += "\\clvertalb";
      if (border > 0)
        for (const char* side : {"\\clbrdrt", "\\clbrdrl", "\\clbrdrb", "\\clbrdrr"}) {
          def += side;
          def += "\\brdrs";
          // The border width is clamped to 1..255 twips.
          Word(def, "brdrw", std::clamp(rtf::PixelsToTwips(border), 1, 255));
          Word(def, "brdrcf", borderColor);
        }
      if (cf.background().style() != Qt::NoBrush)
        Word(def, "clcbpat", C.Color(cf.background().color()));
      // The boundary comes from the grid and not from the cell, so every row repeats the same
      // cumulative values.
      Word(def, "cellx", bounds[c]);
    }
    return def;
  }

  void Table(QTextTable& table, int depth, long long widthTwips) {
    const std::vector<long long> bounds = Bounds(table, widthTwips);
    // Top-level cells end with \cell and nested cells with \nestcell.
    const char* cellEnd = depth == 1 ? "\\cell" : "\\nestcell";
    for (int r = 0; r < table.rows(); ++r) {
      const QByteArray def = RowDefinition(table, r, bounds);
      // A top-level row writes its definition before its cells; a nested row carries it only at
      // the end, in \nesttableprops.
      if (depth == 1) {
        Out += def;
        Out += '\n';
      }
      for (int c = 0; c < table.columns(); ++c) {
        const QTextTableCell cell = table.cellAt(r, c);
        const int span = std::max(1, cell.columnSpan());
        const long long left = c > 0 ? bounds[c - 1] : 0;
        // A spanning cell's width runs to its last column's boundary, clamped to the grid; nested
        // tables in the cell divide this width.
        const long long width = bounds[std::min<size_t>(c + span - 1, bounds.size() - 1)] - left;
        // Only a cell's top-left grid position writes content; positions covered by a merge get an
        // empty cell end.
        if (cell.row() == r && cell.column() == c)
          Flow(cell.begin(), depth, width, cellEnd);
        else
          EmptyCellEnd(depth, cellEnd);
      }
      if (depth == 1) {
        // The row definition is written again before \row, so readers can take it from the end of
        // the row as well.
        Out += "\\pard\\plain\\intbl";
        Out += def;
        Out += "\\row\n";
      } else {
        Out += "\\pard\\plain\\intbl";
        Word(Out, "itap", depth);
        Out += "{\\*\\nesttableprops";
        Out += def;
        // {\nonesttables\par} gives readers without nested tables a paragraph break; readers that
        // know nested tables skip that group.
        Out += "\\nestrow}{\\nonesttables\\par}\n";
      }
    }
  }

  TWriteContext& C;
  QByteArray& Out;
};

void PageProperties(QByteArray& out, const QTextDocument& document, TWriteContext& context) {
  const TPageSetup setup = PageSetup(document);
  // The paper size is taken in millimetres, swapped for landscape, and each length is converted to
  // twips: 210 mm gives 11906 twips.
  QSizeF paper = QPageSize(setup.PaperSize).size(QPageSize::Millimeter);
  if (setup.Orientation == QPageLayout::Landscape) paper.transpose();
  const auto twips = [](double mm) { return std::llround(mm * rtf::kTwipsPerMillimetre); };
  Word(out, "paperw", twips(paper.width()));
  Word(out, "paperh", twips(paper.height()));
  Word(out, "margl", twips(setup.MarginsMm.left()));
  Word(out, "margr", twips(setup.MarginsMm.right()));
  Word(out, "margt", twips(setup.MarginsMm.top()));
  Word(out, "margb", twips(setup.MarginsMm.bottom()));
  if (setup.Orientation == QPageLayout::Landscape) out += "\\landscape";
  const QColor page = PageColor(document);
  if (page.isValid()) {
    // The shape's fill colour is BGR.
    const long long bgr = page.red() | (page.green() << 8) | (page.blue() << 16);
    // \viewbksp1 shows the background, which is written as a shape filled with the page colour.
    out +=
        "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst{\\sp{\\sn fillType}{\\sv 0}}"
        "{\\sp{\\sn fillColor}{\\sv ";
    out += QByteArray::number(bgr);
    out += "}}{\\sp{\\sn fFilled}{\\sv 1}}}}}";
  }
  (void)context;
  out += '\n';
}

long long TextWidthTwips(const QTextDocument& document) {
  const TPageSetup setup = PageSetup(document);
  QSizeF paper = QPageSize(setup.PaperSize).size(QPageSize::Millimeter);
  if (setup.Orientation == QPageLayout::Landscape) paper.transpose();
  // The text width is the paper width minus the left and right margins, never below 1440 twips, so
  // tables always get at least one inch even when the margins are wider than the paper.
  const double mm = paper.width() - setup.MarginsMm.left() - setup.MarginsMm.right();
  return std::max(1440LL, std::llround(mm * rtf::kTwipsPerMillimetre));
}

}  // namespace

TRtfWriter::TRtfWriter(TRtfWriteOptions options) : FOptions(std::move(options)) {}

QByteArray TRtfWriter::Write(const QTextDocument& document) const {
  TWriteContext context(FOptions, document);
  QByteArray body;
  // Reserves two bytes per character plus room for markup, which cuts down on reallocations.
  body.reserve(document.characterCount() * 2 + 1024);
  // The body comes first because the header depends on what the body registers in the context.
  PageProperties(body, document, context);
  TBodyWriter(context, body)
      .Flow(document.rootFrame()->begin(), 0, TextWidthTwips(document), nullptr);
  // The file is {\rtf1, then the header, the body and the closing brace.
  QByteArray out = "{\\rtf1";
  out += context.Header();
  out += body;
  out += "}";
  return out;
}

}  // namespace qp
