/*
 * Writes a QTextDocument as an HTML 4.01 page in UTF-8. TPage walks the root frame with WalkFlow,
 * sending blocks to WriteBlock, tables to WriteTable and nested frames back to WriteFrame, and
 * writes each text fragment in WriteFragment. In the Simplified mode looks become font, b, i and
 * similar tags and attributes; otherwise they become classes from a THtmlStyleSheet. Pictures
 * reach the page only through the options' PictureSink, by way of PictureAddress, which remembers
 * each resource name. THtmlWriter::Write builds the body first and then the head, so the sheet
 * already holds every class it needs. THtmlPictureFiles is a sink that saves numbered files in a
 * folder.
 */
#include "export/html/html_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <vector>

#include "document/document_page.h"
#include "export/common/flow_walk.h"
#include "export/common/markup_escape.h"

namespace qp {

namespace {

// Writes "#rrggbb"; any alpha is dropped.
QString ColorText(const QColor& color) { return color.name(QColor::HexRgb); }

// Characters that AppendEntity writes are done with. Of the rest, a line separator becomes <br> in
// text and a space in attributes, and control characters below 0x20 other than tab are dropped.
void AppendEscaped(QString& out, QStringView text, bool attribute = false) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (AppendEntity(out, c)) continue;
    switch (c.unicode()) {
      case 0x00A0:
        out += QLatin1String("&nbsp;");
        break;
      case 0x2028:
        if (attribute)
          out += QLatin1Char(' ');
        else
          out += QLatin1String("<br>");
        break;
      case ' ':
        // Spaces that HTML would fold keep their width.
        if (!attribute && (i == 0 || text[i - 1] == QLatin1Char(' ')))
          out += QLatin1String("&nbsp;");
        else
          out += c;
        break;
      default:
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) break;
        out += c;
    }
  }
}

// Only the first of the format's font families is used.
QString FontFamily(const QTextCharFormat& format) {
  const QStringList families = format.fontFamilies().toStringList();
  return families.isEmpty() ? QString() : families.first();
}

// CSS of the character properties set in format.
QString CharCss(const QTextCharFormat& format) {
  QString css;
  const QString family = FontFamily(format);
  if (!family.isEmpty()) css += QStringLiteral("font-family:'%1';").arg(family);
  if (format.hasProperty(QTextFormat::FontPointSize))
    css += QStringLiteral("font-size:%1pt;").arg(format.fontPointSize());
  if (format.hasProperty(QTextFormat::FontWeight))
    css += format.fontWeight() >= QFont::DemiBold ? QLatin1String("font-weight:bold;")
                                                  : QLatin1String("font-weight:normal;");
  if (format.hasProperty(QTextFormat::FontItalic))
    css += format.fontItalic() ? QLatin1String("font-style:italic;")
                               : QLatin1String("font-style:normal;");
  QStringList decorations;
  // Underline is not written for anchors.
  if (format.fontUnderline() && !format.isAnchor()) decorations << QStringLiteral("underline");
  if (format.fontStrikeOut()) decorations << QStringLiteral("line-through");
  if (format.fontOverline()) decorations << QStringLiteral("overline");
  if (!decorations.isEmpty())
    css += QStringLiteral("text-decoration:%1;").arg(decorations.join(QLatin1Char(' ')));
  if (format.hasProperty(QTextFormat::ForegroundBrush) &&
      format.foreground().style() != Qt::NoBrush)
    css += QStringLiteral("color:%1;").arg(ColorText(format.foreground().color()));
  if (format.hasProperty(QTextFormat::BackgroundBrush) &&
      format.background().style() != Qt::NoBrush)
    css += QStringLiteral("background-color:%1;").arg(ColorText(format.background().color()));
  switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSuperScript:
      css += QLatin1String("vertical-align:super;");
      break;
    case QTextCharFormat::AlignSubScript:
      css += QLatin1String("vertical-align:sub;");
      break;
    default:
      break;
  }
  if (!css.isEmpty()) css.chop(1);
  return css;
}

// Centre is tested first. Left or no horizontal alignment gives an empty string, and callers then
// write nothing.
QString AlignText(Qt::Alignment alignment) {
  if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
  if (alignment & Qt::AlignRight) return QStringLiteral("right");
  if (alignment & Qt::AlignJustify) return QStringLiteral("justify");
  return {};
}

// Left indent joins the margin with indent levels: leftMargin 0, indent 2 and indentWidth 40 give
// "margin-left:80px". Unlike the other margins, it is written whenever it is not zero, set or not.
QString BlockCss(const QTextBlockFormat& format, qreal indentWidth) {
  QString css;
  const QString align = AlignText(format.alignment());
  if (!align.isEmpty() && format.hasProperty(QTextFormat::BlockAlignment))
    css += QStringLiteral("text-align:%1;").arg(align);
  const auto px = [&](QTextFormat::Property property, const char* name) {
    if (format.hasProperty(property))
      css +=
          QStringLiteral("%1:%2px;").arg(QLatin1String(name)).arg(format.doubleProperty(property));
  };
  px(QTextFormat::BlockTopMargin, "margin-top");
  px(QTextFormat::BlockBottomMargin, "margin-bottom");
  px(QTextFormat::BlockRightMargin, "margin-right");
  px(QTextFormat::TextIndent, "text-indent");
  const qreal left = format.leftMargin() + format.indent() * indentWidth;
  if (left != 0) css += QStringLiteral("margin-left:%1px;").arg(left);
  if (format.hasProperty(QTextFormat::BackgroundBrush) &&
      format.background().style() != Qt::NoBrush)
    css += QStringLiteral("background-color:%1;").arg(ColorText(format.background().color()));
  if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
    css += QLatin1String("page-break-before:always;");
  if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)
    css += QLatin1String("page-break-after:always;");
  if (!css.isEmpty()) css.chop(1);
  return css;
}

// Maps a point size to HTML font sizes 1 to 7: 11pt gives 3 and 20pt gives 6.
int HtmlFontSize(qreal points) {
  if (points <= 8) return 1;
  if (points <= 10) return 2;
  if (points <= 12) return 3;
  if (points <= 14) return 4;
  if (points <= 18) return 5;
  if (points <= 24) return 6;
  return 7;
}

QString ListTag(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListDisc:
    case QTextListFormat::ListCircle:
    case QTextListFormat::ListSquare:
      return QStringLiteral("ul");
    default:
      return QStringLiteral("ol");
  }
}

// Values for the list's type attribute. OpenList leaves it out for disc and decimal.
QString ListType(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListDisc:
      return QStringLiteral("disc");
    case QTextListFormat::ListCircle:
      return QStringLiteral("circle");
    case QTextListFormat::ListSquare:
      return QStringLiteral("square");
    case QTextListFormat::ListLowerAlpha:
      return QStringLiteral("a");
    case QTextListFormat::ListUpperAlpha:
      return QStringLiteral("A");
    case QTextListFormat::ListLowerRoman:
      return QStringLiteral("i");
    case QTextListFormat::ListUpperRoman:
      return QStringLiteral("I");
    default:
      return QStringLiteral("1");
  }
}

// One page being written.
class TPage {
 public:
  TPage(const QTextDocument& document, const THtmlWriteOptions& options, THtmlStyleSheet& sheet)
      : FDocument(document), FOptions(options), FSheet(sheet) {}

  QString Body();
  QString Error;

  // The address of a picture resource, written through the sink once per resource.
  QString PictureAddress(const QString& name);

 private:
  void WriteFrame(const QTextFrame* frame);
  void WriteTable(const QTextTable* table);
  void WriteBlock(const QTextBlock& block);
  void WriteFragment(const QTextFragment& fragment);
  void OpenList(QTextList* list);
  void CloseLists(qsizetype keep);
  void AddClass(const QString& css, QChar prefix);

  struct TOpenList {
    QTextList* List;
    QString Tag;
  };

  const QTextDocument& FDocument;
  const THtmlWriteOptions& FOptions;
  THtmlStyleSheet& FSheet;
  QString FOut;
  // Lists whose <li> is still open, outermost first, each with the tag that closes it.
  std::vector<TOpenList> FLists;
  // Resource name to address, including empty addresses, so a resource is fetched and handed to
  // the sink at most once.
  QHash<QString, QString> FPictureAddresses;
  int FPictureCount = 0;
};

void TPage::AddClass(const QString& css, QChar prefix) {
  if (css.isEmpty()) return;
  FOut += QLatin1String(" class=\"");
  FOut += FSheet.ClassFor(css, prefix);
  FOut += QLatin1Char('"');
}

// With no sink the bytes are empty, so the picture is left out and its empty address is
// remembered. JPEG, PNG and GIF are kept unless KeepKind decides otherwise. Other kinds go through
// PictureAsJpeg, and if that gives nothing the original bytes go out with kind Unknown. Number
// counts pictures handed to the sink on this page, from 1. An empty address from the sink is
// cached too.
QString TPage::PictureAddress(const QString& name) {
  auto it = FPictureAddresses.constFind(name);
  if (it != FPictureAddresses.constEnd()) return it.value();
  QString address;
  const QByteArray bytes =
      FOptions.PictureSink
          ? FDocument.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray()
          : QByteArray();
  // A picture without bytes (a name the document holds nothing for) is left out.
  if (!bytes.isEmpty()) {
    THtmlPicture picture;
    picture.ResourceName = name;
    picture.Kind = DetectPictureKind(bytes);
    const bool keep = FOptions.KeepKind ? FOptions.KeepKind(picture.Kind)
                                        : (picture.Kind == TPictureKind::Jpeg ||
                                           picture.Kind == TPictureKind::Png ||
                                           picture.Kind == TPictureKind::Gif);
    if (keep) {
      picture.Bytes = bytes;
    } else {
      picture.Bytes = PictureAsJpeg(bytes);
      picture.Kind = picture.Bytes.isEmpty() ? TPictureKind::Unknown : TPictureKind::Jpeg;
      if (picture.Bytes.isEmpty()) picture.Bytes = bytes;
    }
    picture.Extension = PictureExtension(picture.Kind);
    picture.Number = ++FPictureCount;
    QString error;
    address = FOptions.PictureSink(picture, &error);
    if (!error.isEmpty() && Error.isEmpty()) Error = error;
  }
  FPictureAddresses.insert(name, address);
  return address;
}

// Each list closed writes "</li>" and then its own end tag.
void TPage::CloseLists(qsizetype keep) {
  while (static_cast<qsizetype>(FLists.size()) > keep) {
    FOut += QLatin1String("</li></");
    FOut += FLists.back().Tag;
    FOut += QLatin1String(">\n");
    FLists.pop_back();
  }
}

// Example: with A (indent 1) and B (indent 2) open, a list C of indent 2 closes B, since B is not
// C and its indent is not less. A stays open, and C opens inside A's open item. A later block of A
// closes C, finds A on top and only starts a new item.
void TPage::OpenList(QTextList* list) {
  // Close lists that are not ancestors of this one (by indent), then open it.
  const int indent = list->format().indent();
  qsizetype keep = static_cast<qsizetype>(FLists.size());
  while (keep > 0 && FLists[keep - 1].List != list &&
         FLists[keep - 1].List->format().indent() >= indent)
    --keep;
  CloseLists(keep);
  if (!FLists.empty() && FLists.back().List == list) {
    FOut += QLatin1String("</li>\n<li>");
    return;
  }
  const QTextListFormat format = list->format();
  const QString tag = ListTag(format.style());
  FOut += QLatin1Char('<') + tag;
  if (format.style() != QTextListFormat::ListDisc && format.style() != QTextListFormat::ListDecimal)
    FOut += QStringLiteral(" type=\"%1\"").arg(ListType(format.style()));
  FOut += QLatin1String(">\n<li>");
  FLists.push_back({list, tag});
}

// Anchor names are written as empty <a name> elements before the text. A link target goes through
// WriteLinkTarget with the options' LinkWriter.
void TPage::WriteFragment(const QTextFragment& fragment) {
  const QTextCharFormat format = fragment.charFormat();
  const QString href = format.isAnchor() ? format.anchorHref() : QString();
  if (format.isAnchor()) {
    for (const QString& name : format.anchorNames()) {
      FOut += QLatin1String("<a name=\"");
      AppendEscaped(FOut, name, true);
      FOut += QLatin1String("\"></a>");
    }
  }
  if (!href.isEmpty()) {
    FOut += QLatin1String("<a href=\"");
    AppendEscaped(FOut, WriteLinkTarget(FOptions.LinkWriter, href), true);
    FOut += QLatin1String("\">");
  }
  if (format.isImageFormat()) {
    const QTextImageFormat image = format.toImageFormat();
    const QString text = fragment.text();
    // Each character of an image fragment stands for one image, so one <img> is written per
    // character. One with no address is skipped.
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QString address = PictureAddress(image.name());
      if (address.isEmpty()) continue;
      FOut += QLatin1String("<img src=\"");
      AppendEscaped(FOut, address, true);
      FOut += QLatin1String("\" alt=\"\" border=\"0\"");
      if (image.hasProperty(QTextFormat::ImageWidth))
        FOut += QStringLiteral(" width=\"%1\"").arg(qRound(image.width()));
      if (image.hasProperty(QTextFormat::ImageHeight))
        FOut += QStringLiteral(" height=\"%1\"").arg(qRound(image.height()));
      FOut += QLatin1Char('>');
    }
  } else if (FOptions.StyleMode == THtmlStyleMode::Simplified) {
    QString close;
    const QString family = FontFamily(format);
    const bool colored = format.hasProperty(QTextFormat::ForegroundBrush) &&
                         format.foreground().style() != Qt::NoBrush;
    if (!family.isEmpty() || colored || format.hasProperty(QTextFormat::FontPointSize)) {
      FOut += QLatin1String("<font");
      if (!family.isEmpty()) {
        FOut += QLatin1String(" face=\"");
        AppendEscaped(FOut, family, true);
        FOut += QLatin1Char('"');
      }
      if (colored)
        FOut += QStringLiteral(" color=\"%1\"").arg(ColorText(format.foreground().color()));
      if (format.hasProperty(QTextFormat::FontPointSize))
        FOut += QStringLiteral(" size=\"%1\"").arg(HtmlFontSize(format.fontPointSize()));
      FOut += QLatin1Char('>');
      // Closing tags are prepended, so they come out in reverse order: bold italic text gives
      // "<b><i>text</i></b>".
      close.prepend(QLatin1String("</font>"));
    }
    const auto tag = [&](bool on, const char* name) {
      if (!on) return;
      FOut += QStringLiteral("<%1>").arg(QLatin1String(name));
      close.prepend(QStringLiteral("</%1>").arg(QLatin1String(name)));
    };
    tag(format.fontWeight() >= QFont::DemiBold, "b");
    tag(format.fontItalic(), "i");
    // Underline is left to the link inside an anchor.
    tag(format.fontUnderline() && href.isEmpty(), "u");
    tag(format.fontStrikeOut(), "s");
    tag(format.verticalAlignment() == QTextCharFormat::AlignSuperScript, "sup");
    tag(format.verticalAlignment() == QTextCharFormat::AlignSubScript, "sub");
    AppendEscaped(FOut, fragment.text());
    FOut += close;
  } else {
    const QString css = CharCss(format);
    if (css.isEmpty()) {
      AppendEscaped(FOut, fragment.text());
    } else {
      FOut += QLatin1String("<span");
      AddClass(css, QLatin1Char('c'));
      FOut += QLatin1Char('>');
      AppendEscaped(FOut, fragment.text());
      FOut += QLatin1String("</span>");
    }
  }
  if (!href.isEmpty()) FOut += QLatin1String("</a>");
}

// A block in a list has no element of its own: its content goes into the <li> that OpenList
// opened. Other blocks become h1 to h6 by heading level, else p. A block outside any list first
// closes every open list.
void TPage::WriteBlock(const QTextBlock& block) {
  const QTextBlockFormat format = block.blockFormat();
  if (QTextList* list = block.textList())
    OpenList(list);
  else
    CloseLists(0);
  const int heading = format.headingLevel();
  const QString tag = block.textList()               ? QString()
                      : heading >= 1 && heading <= 6 ? QStringLiteral("h%1").arg(heading)
                                                     : QStringLiteral("p");
  if (!tag.isEmpty()) {
    FOut += QLatin1Char('<') + tag;
    if (FOptions.StyleMode == THtmlStyleMode::Simplified) {
      const QString align = AlignText(format.alignment());
      if (!align.isEmpty() && format.hasProperty(QTextFormat::BlockAlignment))
        FOut += QStringLiteral(" align=\"%1\"").arg(align);
      if (format.pageBreakPolicy() != QTextFormat::PageBreak_Auto) {
        QString breaks;
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
          breaks += QLatin1String("page-break-before:always;");
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)
          breaks += QLatin1String("page-break-after:always;");
        // Page breaks have no HTML attribute, so in this mode they go in an inline style.
        FOut += QStringLiteral(" style=\"%1\"").arg(breaks);
      }
    } else {
      AddClass(BlockCss(format, FDocument.indentWidth()), QLatin1Char('p'));
    }
    FOut += QLatin1Char('>');
  }
  bool empty = true;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    WriteFragment(fragment);
    empty = false;
  }
  // An empty paragraph or heading gets &nbsp; as its content.
  if (empty && !tag.isEmpty()) FOut += QLatin1String("&nbsp;");
  if (!tag.isEmpty()) FOut += QStringLiteral("</%1>\n").arg(tag);
  // A trailing ruler closes open lists before the <hr>.
  if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
    CloseLists(0);
    FOut += QLatin1String("<hr>\n");
  }
}

// Lists are closed first, since a table here never sits inside an <li>. Border, spacing and
// padding are rounded to whole numbers.
void TPage::WriteTable(const QTextTable* table) {
  CloseLists(0);
  const QTextTableFormat format = table->format();
  FOut += QStringLiteral("<table border=\"%1\" cellspacing=\"%2\" cellpadding=\"%3\"")
              .arg(qRound(format.border()))
              .arg(qRound(format.cellSpacing()))
              .arg(qRound(format.cellPadding()));
  if (format.width().type() == QTextLength::PercentageLength)
    FOut += QStringLiteral(" width=\"%1%\"").arg(qRound(format.width().rawValue()));
  else if (format.width().type() == QTextLength::FixedLength)
    FOut += QStringLiteral(" width=\"%1\"").arg(qRound(format.width().rawValue()));
  if (format.background().style() != Qt::NoBrush)
    FOut += QStringLiteral(" bgcolor=\"%1\"").arg(ColorText(format.background().color()));
  FOut += QLatin1String(">\n");
  const QList<QTextLength> widths = format.columnWidthConstraints();
  for (int row = 0; row < table->rows(); ++row) {
    FOut += QLatin1String("<tr>");
    for (int column = 0; column < table->columns(); ++column) {
      const QTextTableCell cell = table->cellAt(row, column);
      // cellAt returns the covering cell at every spanned position, so only the cell's top-left
      // position writes it. Example: a cell at (0,0) with colspan 2 is found again at (0,1) with
      // column 0 and skipped there.
      if (cell.row() != row || cell.column() != column) continue;
      FOut += QLatin1String("<td");
      if (cell.rowSpan() > 1) FOut += QStringLiteral(" rowspan=\"%1\"").arg(cell.rowSpan());
      if (cell.columnSpan() > 1) FOut += QStringLiteral(" colspan=\"%1\"").arg(cell.columnSpan());
      // Width comes from the constraint of the cell's first column: a percentage gives "50%", a
      // fixed length "120".
      if (column < widths.size() && widths[column].type() != QTextLength::VariableLength) {
        const bool percent = widths[column].type() == QTextLength::PercentageLength;
        FOut += QStringLiteral(" width=\"%1%2\"")
                    .arg(qRound(widths[column].rawValue()))
                    .arg(percent ? QStringLiteral("%") : QString());
      }
      const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
      if (cellFormat.background().style() != Qt::NoBrush)
        FOut += QStringLiteral(" bgcolor=\"%1\"").arg(ColorText(cellFormat.background().color()));
      const QString background = cellFormat.stringProperty(QTextFormat::BackgroundImageUrl);
      if (!background.isEmpty()) {
        const QString address = PictureAddress(background);
        if (!address.isEmpty()) {
          FOut += QLatin1String(" background=\"");
          AppendEscaped(FOut, address, true);
          FOut += QLatin1Char('"');
        }
      }
      // Cells with no middle or bottom alignment are written with valign top.
      if (cellFormat.verticalAlignment() == QTextCharFormat::AlignMiddle)
        FOut += QLatin1String(" valign=\"middle\"");
      else if (cellFormat.verticalAlignment() == QTextCharFormat::AlignBottom)
        FOut += QLatin1String(" valign=\"bottom\"");
      else
        FOut += QLatin1String(" valign=\"top\"");
      FOut += QLatin1Char('>');
      // Cell content is walked like any frame, so tables nest by recursion. Lists opened in the
      // cell are closed before </td>.
      WalkFlow(
          cell.begin(), [this](const QTextBlock& block) { WriteBlock(block); },
          [this](const QTextTable* inner) { WriteTable(inner); },
          [this](const QTextFrame* frame) { WriteFrame(frame); });
      CloseLists(0);
      FOut += QLatin1String("</td>");
    }
    FOut += QLatin1String("</tr>\n");
  }
  FOut += QLatin1String("</table>\n");
}

void TPage::WriteFrame(const QTextFrame* frame) {
  WalkFlow(
      frame->begin(), [this](const QTextBlock& block) { WriteBlock(block); },
      [this](const QTextTable* table) { WriteTable(table); },
      [this](const QTextFrame* child) { WriteFrame(child); });
  CloseLists(0);
}

QString TPage::Body() {
  // Reserves twice the character count plus room for markup.
  FOut.reserve(FDocument.characterCount() * 2 + 256);
  WriteFrame(FDocument.rootFrame());
  return FOut;
}

}  // namespace

THtmlWriter::THtmlWriter(THtmlWriteOptions options) : FOptions(std::move(options)) {}

// FError is cleared on each call. The External mode writes into SharedSheet when one is given;
// otherwise classes go to a sheet of this call.
QByteArray THtmlWriter::Write(const QTextDocument& document) {
  FError.clear();
  THtmlStyleSheet ownSheet;
  THtmlStyleSheet& sheet = FOptions.StyleMode == THtmlStyleMode::External && FOptions.SharedSheet
                               ? *FOptions.SharedSheet
                               : ownSheet;
  TPage page(document, FOptions, sheet);
  const QString body = page.Body();
  const QColor pageColor = PageColor(document);
  const QString backgroundName = BackgroundPictureName(document);
  // The background picture is asked for after the body, so it takes the number after the body's
  // pictures, and an error from it fails the page as well.
  const QString background =
      backgroundName.isEmpty() ? QString() : page.PictureAddress(backgroundName);
  // Any picture error gives an empty result, with the first error in FError.
  if (!page.Error.isEmpty()) {
    FError = page.Error;
    return {};
  }

  QString out;
  out.reserve(body.size() + 1024);
  out += QLatin1String(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
      "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html>\n<head>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>");
  AppendEscaped(out, FOptions.Title, true);
  out += QLatin1String("</title>\n");
  if (FOptions.StyleMode == THtmlStyleMode::External) {
    out += QLatin1String("<link rel=\"stylesheet\" type=\"text/css\" href=\"");
    AppendEscaped(out, FOptions.SheetAddress, true);
    out += QLatin1String("\">\n");
  } else if (FOptions.StyleMode == THtmlStyleMode::Embedded) {
    out += QLatin1String("<style type=\"text/css\">\n");
    // The document's default font becomes a rule for body; its size is written only when it is a
    // point size.
    QTextCharFormat defaultFormat;
    defaultFormat.setFontFamilies(QStringList{document.defaultFont().family()});
    if (document.defaultFont().pointSizeF() > 0)
      defaultFormat.setFontPointSize(document.defaultFont().pointSizeF());
    const QString bodyCss = CharCss(defaultFormat);
    if (!bodyCss.isEmpty()) out += QStringLiteral("body { %1 }\n").arg(bodyCss);
    out += ownSheet.Text();
    out += QLatin1String("</style>\n");
  }
  out += QLatin1String("</head>\n<body");
  if (pageColor.isValid()) out += QStringLiteral(" bgcolor=\"%1\"").arg(ColorText(pageColor));
  if (!background.isEmpty()) {
    out += QLatin1String(" background=\"");
    AppendEscaped(out, background, true);
    out += QLatin1Char('"');
  }
  out += QLatin1String(">\n");
  out += body;
  out += QLatin1String("</body>\n</html>\n");
  // Encoded as UTF-8, the charset the meta element declares.
  return out.toUtf8();
}

THtmlPictureFiles::THtmlPictureFiles(QString folder, QString filePrefix, QString addressPrefix)
    : FFolder(std::move(folder)),
      FFilePrefix(std::move(filePrefix)),
      FAddressPrefix(std::move(addressPrefix)) {}

// Writes the picture as prefix, number and extension ("dat" when there is none) and returns the
// address prefix with the same suffix. Number 3 and extension "png" give the file "image3.png" and
// the address prefix plus "3.png". Folders are created as needed. QSaveFile replaces the file only
// on commit, and any failure returns an empty address with a message in error.
QString THtmlPictureFiles::operator()(const THtmlPicture& picture, QString* error) const {
  const QString extension = picture.Extension.isEmpty() ? QStringLiteral("dat") : picture.Extension;
  const QString suffix = QStringLiteral("%1.%2").arg(picture.Number).arg(extension);
  const QString path = QDir(FFolder).filePath(FFilePrefix + suffix);
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    *error = QStringLiteral("Cannot create the folder %1").arg(folder);
    return {};
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(picture.Bytes) != picture.Bytes.size() ||
      !file.commit()) {
    *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
  }
  return FAddressPrefix + suffix;
}

// For "/out/note.html", pictures go to "/out/note_files/image1.png" and so on, with addresses such
// as "note_files/image1.png".
THtmlPictureFiles DefaultPictureFiles(const QString& pagePath) {
  const QFileInfo info(pagePath);
  const QString folderName = info.completeBaseName() + QStringLiteral("_files");
  return THtmlPictureFiles(info.absoluteDir().filePath(folderName), QStringLiteral("image"),
                           folderName + QStringLiteral("/image"));
}

}  // namespace qp
