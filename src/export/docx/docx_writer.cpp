/*
 * Turns a QTextDocument into a WordprocessingML package. TBodyWriter walks the root frame once in
 * Body() and emits paragraphs, tables and nested frames into one document.xml string. Along the
 * way it collects hyperlink and image relationships, embedded media and the lists that need
 * numbering definitions. Relationships(), Numbering(), Media() and MediaExtensions() only report
 * what Body() gathered, so Body() must run first. TDocxWriter::Write then packs these with the
 * fixed parts from docx_parts into a TZipPackage and returns the zip bytes or its error.
 */
#include "export/docx/docx_writer.h"

#include <QHash>
#include <QPageSize>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <vector>

#include "document/document_page.h"
#include "export/common/flow_walk.h"
#include "export/common/picture_kind.h"
#include "export/docx/docx_package.h"
#include "export/docx/docx_parts.h"

namespace qp {

namespace {

using docx::Escape;

constexpr int kTwipsPerPixel = 15;  // 96 pixels per inch, 1440 twips per inch
// English Metric Units for drawing sizes: 914400 per inch divided by 96 pixels per inch.
constexpr int kEmuPerPixel = 9525;

// QColor::name gives "#rrggbb", so dropping the hash and uppercasing yields the six-digit form the
// colour attributes take; #1a2b3c becomes 1A2B3C. Alpha is lost.
QString Hex(const QColor& color) { return color.name(QColor::HexRgb).mid(1).toUpper(); }

// Rounds to the nearest twip, so 10.5 px gives 157.5, which rounds to 158.
int Twips(double pixels) { return qRound(pixels * kTwipsPerPixel); }

// Maps a list style to a numFmt value. Every style not listed, including all bullet styles,
// becomes "bullet", which Numbering() tests for.
QString NumberFormat(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListDecimal:
      return QStringLiteral("decimal");
    case QTextListFormat::ListLowerAlpha:
      return QStringLiteral("lowerLetter");
    case QTextListFormat::ListUpperAlpha:
      return QStringLiteral("upperLetter");
    case QTextListFormat::ListLowerRoman:
      return QStringLiteral("lowerRoman");
    case QTextListFormat::ListUpperRoman:
      return QStringLiteral("upperRoman");
    default:
      return QStringLiteral("bullet");
  }
}

// Gives the glyph used as lvlText for bullet lists. Every style other than circle and square
// shares the default glyph.
QString BulletText(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListCircle:
      return QStringLiteral("o");
    case QTextListFormat::ListSquare:
      return QString(QChar(0x25AA));
    default:
      return QString(QChar(0x2022));
  }
}

// Writes one document's body and gathers what the other parts must reference. Use one instance per
// Write call, because its counters and caches are never reset. FDocument and FOptions are held by
// reference, so both must outlive it.
class TBodyWriter {
 public:
  TBodyWriter(const QTextDocument& document, const TDocxWriteOptions& options)
      : FDocument(document), FOptions(options) {}

  QString Body();
  QString Relationships() const;
  QString Numbering() const;
  const std::vector<std::pair<QString, QByteArray>>& Media() const { return FMedia; }
  QStringList MediaExtensions() const;

 private:
  void WriteFrame(const QTextFrame* frame);
  void WriteTable(const QTextTable* table);
  void WriteCellContent(const QTextTableCell& cell);
  void WriteBlock(const QTextBlock& block);
  void WriteRunProperties(const QTextCharFormat& format, bool link);
  void WriteText(QStringView text, const QTextCharFormat& format, bool link);
  void WritePicture(const QTextImageFormat& format);
  QString Relationship(const QString& type, const QString& target, bool external);
  int ListNumber(QTextList* list);

  const QTextDocument& FDocument;
  const TDocxWriteOptions& FOptions;
  QString FOut;
  QStringList FRelationships;                          // relationship elements after the fixed ones
  int FNextRelationship = 4;                           // rId1 styles, rId2 numbering, rId3 settings
  std::vector<std::pair<QString, QByteArray>> FMedia;  // part name -> bytes
  QHash<QString, QString> FPictureRelationships;       // resource name -> relationship id
  // Natural pixel size of each embedded resource, used when the image format gives no width or
  // height.
  QHash<QString, QSize> FPictureSizes;
  // Lists in order of first use. A list's position plus one is its w:numId, matching Numbering().
  std::vector<QTextList*> FLists;
  // Bookmark and drawing ids, each counting up across the whole body so they stay unique within
  // document.xml.
  int FBookmarkId = 0;
  int FDrawingId = 0;
};

// Appends a relationship element and returns its new id. Ids count up from rId4 and are never
// reused, so two links to the same target get two ids. The target is escaped for the attribute,
// and external adds TargetMode so the target is not treated as a part inside the package.
QString TBodyWriter::Relationship(const QString& type, const QString& target, bool external) {
  const QString id = QStringLiteral("rId%1").arg(FNextRelationship++);
  FRelationships.append(
      QStringLiteral("<Relationship Id=\"%1\" "
                     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                     "%2\" Target=\"%3\"%4/>")
          .arg(id, type, Escape(target),
               external ? QStringLiteral(" TargetMode=\"External\"") : QString()));
  return id;
}

// A linear search that returns the list's 1-based number. A list not seen before is appended, so
// the first list becomes 1. Blocks of the same QTextList share one number and so continue one
// numbering sequence.
int TBodyWriter::ListNumber(QTextList* list) {
  for (size_t i = 0; i < FLists.size(); ++i)
    if (FLists[i] == list) return static_cast<int>(i) + 1;
  FLists.push_back(list);
  return static_cast<int>(FLists.size());
}

// Emits w:rPr only when at least one property applies, so a plain run gets none. The elements are
// appended in the order the run-properties schema lists them. Bold needs an explicitly set weight
// of DemiBold or more. Sizes are in half-points, so 11 pt becomes 22. Underline is left out on
// links because the Hyperlink style already underlines them.
void TBodyWriter::WriteRunProperties(const QTextCharFormat& format, bool link) {
  QString properties;
  if (link) properties += QLatin1String("<w:rStyle w:val=\"Hyperlink\"/>");
  const QStringList families = format.fontFamilies().toStringList();
  if (!families.isEmpty())
    properties += QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/>")
                      .arg(Escape(families.first()));
  if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold)
    properties += QLatin1String("<w:b/>");
  if (format.fontItalic()) properties += QLatin1String("<w:i/>");
  if (format.fontStrikeOut()) properties += QLatin1String("<w:strike/>");
  if (format.hasProperty(QTextFormat::ForegroundBrush) &&
      format.foreground().style() != Qt::NoBrush)
    properties += QStringLiteral("<w:color w:val=\"%1\"/>").arg(Hex(format.foreground().color()));
  if (format.hasProperty(QTextFormat::FontPointSize))
    properties += QStringLiteral("<w:sz w:val=\"%1\"/><w:szCs w:val=\"%1\"/>")
                      .arg(qRound(format.fontPointSize() * 2));
  if (format.fontUnderline() && !link) properties += QLatin1String("<w:u w:val=\"single\"/>");
  if (format.hasProperty(QTextFormat::BackgroundBrush) &&
      format.background().style() != Qt::NoBrush)
    properties += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                      .arg(Hex(format.background().color()));
  if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
    properties += QLatin1String("<w:vertAlign w:val=\"superscript\"/>");
  else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
    properties += QLatin1String("<w:vertAlign w:val=\"subscript\"/>");
  if (!properties.isEmpty())
    FOut += QLatin1String("<w:rPr>") + properties + QLatin1String("</w:rPr>");
}

// Writes one run. Tabs and Qt line separators cannot sit inside w:t, so the text is split around
// them: "a\tb" becomes w:t a, w:tab, w:t b. xml:space preserve keeps leading and trailing spaces.
// Empty text still yields an empty run.
void TBodyWriter::WriteText(QStringView text, const QTextCharFormat& format, bool link) {
  FOut += QLatin1String("<w:r>");
  WriteRunProperties(format, link);
  qsizetype start = 0;
  // Emits the pending text from start to end. An empty stretch, such as between two adjacent tabs,
  // produces nothing.
  const auto flush = [&](qsizetype end) {
    if (end > start)
      FOut += QLatin1String("<w:t xml:space=\"preserve\">") + Escape(text.mid(start, end - start)) +
              QLatin1String("</w:t>");
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\t') || c == QChar::LineSeparator) {
      flush(i);
      FOut += c == QLatin1Char('\t') ? QLatin1String("<w:tab/>") : QLatin1String("<w:br/>");
      start = i + 1;
    }
  }
  flush(text.size());
  FOut += QLatin1String("</w:r>");
}

// Embeds each image resource only once, keyed by its name, and writes an inline drawing that
// refers to it by relationship id.
void TBodyWriter::WritePicture(const QTextImageFormat& format) {
  const QString name = format.name();
  if (!FPictureRelationships.contains(name)) {
    QByteArray bytes = FDocument.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
    TPictureKind kind = DetectPictureKind(bytes);
    // Images in any format other than PNG, JPEG and GIF are converted to PNG before embedding.
    if (kind != TPictureKind::Png && kind != TPictureKind::Jpeg && kind != TPictureKind::Gif) {
      bytes = PictureAsPng(bytes);
      kind = TPictureKind::Png;
    }
    // A resource that yields no bytes is cached with an empty id, so later uses of the same name
    // are skipped without loading it again.
    if (bytes.isEmpty()) {
      FPictureRelationships.insert(name, QString());
      return;
    }
    // Media are numbered by count, so the third image becomes media/image3.png. The relationship
    // target is relative to word/, while the package part name includes that prefix.
    const QString part =
        QStringLiteral("media/image%1.%2").arg(FMedia.size() + 1).arg(PictureExtension(kind));
    FMedia.emplace_back(QStringLiteral("word/") + part, bytes);
    FPictureRelationships.insert(name, Relationship(QStringLiteral("image"), part, false));
    FPictureSizes.insert(name, PictureSize(bytes));
  }
  const QString id = FPictureRelationships.value(name);
  if (id.isEmpty()) return;
  const QSize natural = FPictureSizes.value(name);
  // An explicit size in the format wins on each axis; otherwise the natural size is used. Pixels
  // are multiplied by 9525, so 100 px becomes 952500 EMU. The floor of 1 EMU keeps the extent
  // valid even when both sizes are zero.
  const double width = format.width() > 0 ? format.width() : natural.width();
  const double height = format.height() > 0 ? format.height() : natural.height();
  const qint64 cx = std::max<qint64>(1, qRound64(width * kEmuPerPixel));
  const qint64 cy = std::max<qint64>(1, qRound64(height * kEmuPerPixel));
  // One id serves both docPr and cNvPr of this drawing. The first drawing gets 1.
  const int drawing = ++FDrawingId;
  FOut += QStringLiteral(
              "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
              "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"Picture %3\"/>"
              "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
              "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
              "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
              "<pic:nvPicPr><pic:cNvPr id=\"%3\" name=\"Picture %3\"/><pic:cNvPicPr/></pic:nvPicPr>"
              "<pic:blipFill><a:blip "
              "r:embed=\"%4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
              "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
              "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
              "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
              .arg(cx)
              .arg(cy)
              .arg(drawing)
              .arg(id);
}

// Writes one paragraph: w:pPr from the block format, then a run, picture or hyperlink for each
// fragment, then an optional trailing page break.
void TBodyWriter::WriteBlock(const QTextBlock& block) {
  const QTextBlockFormat format = block.blockFormat();
  FOut += QLatin1String("<w:p><w:pPr>");
  const int heading = format.headingLevel();
  // Only levels 1 to 6 have styles in Styles(); blocks with any other level keep the Normal style.
  if (heading >= 1 && heading <= 6)
    FOut += QStringLiteral("<w:pStyle w:val=\"Heading%1\"/>").arg(heading);
  if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
    FOut += QLatin1String("<w:pageBreakBefore/>");
  // The document's list indent is 1-based and w:ilvl is 0-based, clamped to the nine levels
  // Numbering() defines. Indent 3 gives level 2.
  if (QTextList* list = block.textList())
    FOut += QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>")
                .arg(std::clamp(list->format().indent() - 1, 0, 8))
                .arg(ListNumber(list));
  // A horizontal rule block is written as a bottom border on the paragraph.
  if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
    FOut += QLatin1String(
        "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>");
  if (format.hasProperty(QTextFormat::BackgroundBrush) &&
      format.background().style() != Qt::NoBrush)
    FOut += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                .arg(Hex(format.background().color()));
  // Spacing is always written, so the block's own margins override the zero spacing default from
  // Styles().
  FOut += QStringLiteral("<w:spacing w:before=\"%1\" w:after=\"%2\"/>")
              .arg(Twips(format.topMargin()))
              .arg(Twips(format.bottomMargin()));
  // Indent steps are converted to pixels with the document's indent width. With indent 2, width 40
  // and no margin, the left indent is 80 px, which is 1200 twips. w:ind is omitted when all three
  // values are zero.
  const double left = format.leftMargin() + format.indent() * FDocument.indentWidth();
  if (left != 0 || format.rightMargin() != 0 || format.textIndent() != 0)
    FOut += QStringLiteral("<w:ind w:left=\"%1\" w:right=\"%2\" w:firstLine=\"%3\"/>")
                .arg(Twips(left))
                .arg(Twips(format.rightMargin()))
                .arg(Twips(format.textIndent()));
  const QList<QTextOption::Tab> tabs = format.tabPositions();
  if (!tabs.isEmpty()) {
    FOut += QLatin1String("<w:tabs>");
    for (const QTextOption::Tab& tab : tabs) {
      // DelimiterTab maps to decimal, and any other type, including LeftTab, becomes left.
      const char* kind = tab.type == QTextOption::RightTab       ? "right"
                         : tab.type == QTextOption::CenterTab    ? "center"
                         : tab.type == QTextOption::DelimiterTab ? "decimal"
                                                                 : "left";
      FOut += QStringLiteral("<w:tab w:val=\"%1\" w:pos=\"%2\"/>")
                  .arg(QLatin1String(kind))
                  .arg(Twips(tab.position));
    }
    FOut += QLatin1String("</w:tabs>");
  }
  // Alignment is written only when the block sets it. Horizontal centre is tested first, then
  // right, then justify, and anything else becomes left.
  if (format.hasProperty(QTextFormat::BlockAlignment)) {
    const Qt::Alignment alignment = format.alignment();
    const char* jc = alignment & Qt::AlignHCenter   ? "center"
                     : alignment & Qt::AlignRight   ? "right"
                     : alignment & Qt::AlignJustify ? "both"
                                                    : "left";
    FOut += QStringLiteral("<w:jc w:val=\"%1\"/>").arg(QLatin1String(jc));
  }
  FOut += QLatin1String("</w:pPr>");
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const QTextCharFormat format = fragment.charFormat();
    // Anchor names open bookmarks just before this fragment and close them after it, so each
    // bookmark spans only this fragment.
    std::vector<int> bookmarks;
    if (format.isAnchor())
      for (const QString& name : format.anchorNames()) {
        bookmarks.push_back(FBookmarkId);
        FOut += QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/>")
                    .arg(FBookmarkId++)
                    .arg(Escape(name));
      }
    // Targets go through the configured link writer, and an empty result writes the fragment
    // without a hyperlink. A target starting with '#' points at a bookmark in this document;
    // anything else becomes an external relationship.
    const QString href =
        format.isAnchor() ? WriteLinkTarget(FOptions.LinkWriter, format.anchorHref()) : QString();
    if (!href.isEmpty()) {
      if (href.startsWith(QLatin1Char('#')))
        FOut += QStringLiteral("<w:hyperlink w:anchor=\"%1\">").arg(Escape(href.mid(1)));
      else
        FOut += QStringLiteral("<w:hyperlink r:id=\"%1\">")
                    .arg(Relationship(QStringLiteral("hyperlink"), href, true));
    }
    // An image fragment holds one object character per picture, so a fragment of length two writes
    // the same image twice.
    if (format.isImageFormat()) {
      for (int k = 0; k < fragment.length(); ++k) WritePicture(format.toImageFormat());
    } else {
      WriteText(fragment.text(), format, !href.isEmpty());
    }
    if (!href.isEmpty()) FOut += QLatin1String("</w:hyperlink>");
    for (const int id : bookmarks) FOut += QStringLiteral("<w:bookmarkEnd w:id=\"%1\"/>").arg(id);
  }
  // A page break after the block is written as a page-break run at the end of this paragraph.
  if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)
    FOut += QLatin1String("<w:r><w:br w:type=\"page\"/></w:r>");
  FOut += QLatin1String("</w:p>");
}

// Cell contents are walked like a frame, so nested tables and frames inside a cell recurse through
// the same writers.
void TBodyWriter::WriteCellContent(const QTextTableCell& cell) {
  WalkFlow(
      cell.begin(), [this](const QTextBlock& block) { WriteBlock(block); },
      [this](const QTextTable* inner) { WriteTable(inner); },
      [this](const QTextFrame* frame) { WriteFrame(frame); });
}

// Writes w:tblPr, then the column grid, then every row. Percentage widths use fiftieths of a
// percent, so 50% becomes 2500. Fixed widths become twips, and anything else is written as auto.
void TBodyWriter::WriteTable(const QTextTable* table) {
  const QTextTableFormat format = table->format();
  FOut += QLatin1String("<w:tbl><w:tblPr>");
  if (format.width().type() == QTextLength::PercentageLength)
    FOut += QStringLiteral("<w:tblW w:w=\"%1\" w:type=\"pct\"/>")
                .arg(qRound(format.width().rawValue() * 50));
  else if (format.width().type() == QTextLength::FixedLength)
    FOut +=
        QStringLiteral("<w:tblW w:w=\"%1\" w:type=\"dxa\"/>").arg(Twips(format.width().rawValue()));
  else
    FOut += QLatin1String("<w:tblW w:w=\"0\" w:type=\"auto\"/>");
  if (format.border() > 0) {
    const QString color = format.borderBrush().style() != Qt::NoBrush
                              ? Hex(format.borderBrush().color())
                              : QStringLiteral("auto");
    // Converts format.border() pixels to eighths of a point: 1 px is 0.75 pt, or 6 eighths. The
    // clamp raises a 0.1 px border to 2 and caps thick borders at 96.
    const int size = std::clamp(qRound(format.border() * 6), 2, 96);  // eighths of a point
    QString border = QStringLiteral("w:val=\"single\" w:sz=\"%1\" w:space=\"0\" w:color=\"%2\"")
                         .arg(size)
                         .arg(color);
    FOut += QStringLiteral(
                "<w:tblBorders><w:top %1/><w:left %1/><w:bottom %1/><w:right %1/><w:insideH "
                "%1/><w:insideV %1/></w:tblBorders>")
                .arg(border);
  }
  if (format.background().style() != Qt::NoBrush)
    FOut += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                .arg(Hex(format.background().color()));
  FOut += QLatin1String("</w:tblPr><w:tblGrid>");
  const QList<QTextLength> widths = format.columnWidthConstraints();
  for (int column = 0; column < table->columns(); ++column) {
    // Columns without a fixed width constraint get 1440 twips in the grid.
    int width = 1440;
    if (column < widths.size() && widths[column].type() == QTextLength::FixedLength)
      width = Twips(widths[column].rawValue());
    FOut += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
  }
  FOut += QLatin1String("</w:tblGrid>");
  for (int row = 0; row < table->rows(); ++row) {
    FOut += QLatin1String("<w:tr>");
    // The column index advances by each cell's span, so a spanning cell is written once with
    // gridSpan instead of once per column.
    for (int column = 0; column < table->columns();) {
      const QTextTableCell cell = table->cellAt(row, column);
      const int span = std::max(1, cell.columnSpan());
      if (cell.column() != column) {  // inside a horizontal span started to the left
        ++column;
        continue;
      }
      FOut += QLatin1String("<w:tc><w:tcPr>");
      if (column < widths.size() && widths[column].type() == QTextLength::FixedLength)
        FOut += QStringLiteral("<w:tcW w:w=\"%1\" w:type=\"dxa\"/>")
                    .arg(Twips(widths[column].rawValue()));
      if (span > 1) FOut += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(span);
      // In a row covered by a cell that began in an earlier row, the cell is written as a vMerge
      // continuation with an empty paragraph, since a cell needs at least one paragraph. Only the
      // cell's first row writes its content.
      const bool continued = cell.row() != row;
      if (cell.rowSpan() > 1)
        FOut += continued ? QLatin1String("<w:vMerge/>")
                          : QLatin1String("<w:vMerge w:val=\"restart\"/>");
      const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
      if (cellFormat.background().style() != Qt::NoBrush)
        FOut += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>")
                    .arg(Hex(cellFormat.background().color()));
      FOut += QLatin1String("</w:tcPr>");
      if (continued)
        FOut += QLatin1String("<w:p/>");
      else
        WriteCellContent(cell);
      FOut += QLatin1String("</w:tc>");
      column += span;
    }
    FOut += QLatin1String("</w:tr>");
  }
  FOut += QLatin1String("</w:tbl>");
}

void TBodyWriter::WriteFrame(const QTextFrame* frame) {
  WalkFlow(
      frame->begin(), [this](const QTextBlock& block) { WriteBlock(block); },
      [this](const QTextTable* table) { WriteTable(table); },
      [this](const QTextFrame* child) { WriteFrame(child); });
}

// Must be called once, and before the other accessors, because it fills the relationships, media
// and lists they report. The reserve is only a size guess.
QString TBodyWriter::Body() {
  FOut.reserve(FDocument.characterCount() * 3 + 1024);
  FOut += QLatin1String(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">");
  // A valid page colour becomes the document background. Write enables its display in the settings
  // using the same test.
  const QColor pageColor = PageColor(FDocument);
  if (pageColor.isValid())
    FOut += QStringLiteral("<w:background w:color=\"%1\"/>").arg(Hex(pageColor));
  FOut += QLatin1String("<w:body>");
  // The root frame holds the whole flow; the section properties after it describe the page.
  WriteFrame(FDocument.rootFrame());
  const TPageSetup setup = PageSetup(FDocument);
  // Paper size in points times 20 gives twips. A4 at 595 by 842 points becomes 11900 by 16840,
  // with the two swapped for landscape.
  QSizeF points = QPageSize(setup.PaperSize).size(QPageSize::Point);
  const bool landscape = setup.Orientation == QPageLayout::Landscape;
  if (landscape) points.transpose();
  // Converts millimetres to twips at 1440 twips per 25.4 mm, so 20 mm becomes 1134.
  const auto mm = [](double millimetres) { return qRound(millimetres * 1440 / 25.4); };
  FOut += QStringLiteral(
              "<w:sectPr><w:pgSz w:w=\"%1\" w:h=\"%2\"%3/>"
              "<w:pgMar w:top=\"%4\" w:right=\"%5\" w:bottom=\"%6\" w:left=\"%7\" w:header=\"720\" "
              "w:footer=\"720\" w:gutter=\"0\"/>"
              "</w:sectPr></w:body></w:document>")
              .arg(qRound(points.width() * 20))
              .arg(qRound(points.height() * 20))
              .arg(landscape ? QStringLiteral(" w:orient=\"landscape\"") : QString())
              .arg(mm(setup.MarginsMm.top()))
              .arg(mm(setup.MarginsMm.right()))
              .arg(mm(setup.MarginsMm.bottom()))
              .arg(mm(setup.MarginsMm.left()));
  return FOut;
}

// rId1 to rId3 are fixed here, which is why FNextRelationship starts at 4. The gathered hyperlink
// and image relationships follow them.
QString TBodyWriter::Relationships() const {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
             "Target=\"styles.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "numbering\" Target=\"numbering.xml\"/>"
             "<Relationship Id=\"rId3\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "settings\" Target=\"settings.xml\"/>"
             "%1</Relationships>")
      .arg(FRelationships.join(QString()));
}

// Writes one abstract numbering and one w:num for each gathered list. Abstract ids are zero-based
// and numIds are one higher, matching ListNumber(). Each definition has nine levels indented 720
// twips apart, each with a 360 twip hanging indent.
QString TBodyWriter::Numbering() const {
  QString abstracts, numbers;
  for (size_t i = 0; i < FLists.size(); ++i) {
    const QTextListFormat::Style style = FLists[i]->format().style();
    const QString numberFormat = NumberFormat(style);
    abstracts +=
        QStringLiteral(
            "<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>")
            .arg(i);
    for (int level = 0; level < 9; ++level) {
      // Numbered levels show only their own counter: the arg call leaves "%1." for level 0 and
      // "%3." for level 2, the level placeholders lvlText uses.
      const QString text = numberFormat == QLatin1String("bullet")
                               ? BulletText(style)
                               : QStringLiteral("%%1.").arg(level + 1);
      abstracts += QStringLiteral(
                       "<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/>"
                       "<w:lvlText w:val=\"%3\"/><w:lvlJc w:val=\"left\"/>"
                       "<w:pPr><w:ind w:left=\"%4\" w:hanging=\"360\"/></w:pPr></w:lvl>")
                       .arg(level)
                       .arg(numberFormat, Escape(text))
                       .arg(720 * (level + 1));
    }
    abstracts += QLatin1String("</w:abstractNum>");
    numbers += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/></w:num>")
                   .arg(i + 1)
                   .arg(i);
  }
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<w:numbering "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">%1%2</"
             "w:numbering>")
      .arg(abstracts, numbers);
}

QStringList TBodyWriter::MediaExtensions() const {
  QStringList extensions;
  for (const auto& [name, bytes] : FMedia) {
    const QString extension = name.section(QLatin1Char('.'), -1);
    if (!extensions.contains(extension)) extensions.append(extension);
  }
  return extensions;
}

}  // namespace

// Body() runs first because the relationship, numbering and media parts depend on what it
// gathered. The part names here must match the Overrides in ContentTypes() and the targets in both
// relationship parts.
TDocxResult TDocxWriter::Write(const QTextDocument& document) const {
  TBodyWriter body(document, FOptions);
  const QString documentXml = body.Body();
  TZipPackage package;
  package.Add(QStringLiteral("[Content_Types].xml"),
              docx::ContentTypes(body.MediaExtensions()).toUtf8());
  package.Add(QStringLiteral("_rels/.rels"), docx::PackageRelationships().toUtf8());
  package.Add(QStringLiteral("docProps/core.xml"), docx::CoreProperties(FOptions.Title).toUtf8());
  package.Add(QStringLiteral("word/document.xml"), documentXml.toUtf8());
  package.Add(QStringLiteral("word/_rels/document.xml.rels"), body.Relationships().toUtf8());
  package.Add(QStringLiteral("word/styles.xml"), docx::Styles().toUtf8());
  package.Add(QStringLiteral("word/numbering.xml"), body.Numbering().toUtf8());
  package.Add(QStringLiteral("word/settings.xml"),
              docx::Settings(PageColor(document).isValid()).toUtf8());
  // Media part names already carry the word/ prefix.
  for (const auto& [name, bytes] : body.Media()) package.Add(name, bytes);
  TDocxResult result;
  // If the zip step fails, Bytes is empty and Error names the step that failed.
  result.Bytes = package.Bytes(&result.Error);
  return result;
}

}  // namespace qp
