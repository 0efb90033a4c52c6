/*
 * Saves a document as XML built from its captured document model, and reads such XML back into a
 * new document. Under a versioned root, writing emits a formats table, list format indices, base64
 * pictures, document properties and the body. The body's blocks, runs, tables, cells and frames
 * refer to formats by their position in that table. Reading goes through TXmlModelReader, which
 * walks elements with NextElement and Text, parses every value strictly and throws TStreamError on
 * anything malformed. A file cut off inside the body is completed by Repair and kept as partial,
 * and the stream codec encodes and decodes the model read before a document is built from it.
 */
#include "export/xml/xml_document_format.h"

#include <QBrush>
#include <QPen>
#include <QTextOption>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

#include "document/byte_io.h"
#include "document/document_builder.h"
#include "document/document_capture.h"
#include "document/stream_codec.h"
#include "document/stream_format.h"
#include "export/common/read_limits.h"

namespace qp {

namespace {

using namespace qp::stream;

// The root element's name, which LooksLikeXmlDocument also searches for. On reading, the version
// attribute must equal kXmlVersion exactly.
constexpr char kRoot[] = "quillpad-document";
constexpr int kXmlVersion = 1;

// ---- values as text ----

QString ColorText(const QColor& color) {
  // Each 16-bit channel is written as four hex digits, in red, green, blue, alpha order: opaque
  // red is ffff00000000ffff. An invalid colour is written as none.
  if (!color.isValid()) return QStringLiteral("none");
  const QRgba64 c = color.rgba64();
  return QString::asprintf("%04x%04x%04x%04x", c.red(), c.green(), c.blue(), c.alpha());
}

QColor ParseColor(const QString& text) {
  if (text == QLatin1String("none")) return QColor();
  // Exactly 16 hex digits are required. The top 16 bits are red and the lowest 16 bits are alpha.
  bool ok = text.size() == 16;
  const qulonglong v = ok ? text.toULongLong(&ok, 16) : 0;
  if (!ok) throw TStreamError("bad colour");
  return QColor(QRgba64::fromRgba64(v >> 48, (v >> 32) & 0xFFFF, (v >> 16) & 0xFFFF, v & 0xFFFF));
}

// 17 significant digits let any double be read back as exactly the same value.
QString Number(double value) { return QString::number(value, 'g', 17); }

double ParseDouble(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  // Infinities and NaN are refused along with text that does not parse.
  if (!ok || !std::isfinite(v)) throw TStreamError("bad number");
  return v;
}

// Both bounds are inclusive, and a value outside them throws.
long long ParseInt(const QString& text, long long low, long long high) {
  bool ok = false;
  const long long v = text.toLongLong(&ok);
  if (!ok || v < low || v > high) throw TStreamError("bad whole number");
  return v;
}

// A missing optional attribute gives kNoIndex. A missing required one throws, and a present one
// must be a whole number from 0 to 0xFFFFFFFE.
std::uint32_t ParseIndex(const QXmlStreamAttributes& attributes, const char* name,
                         bool optional = false) {
  const QStringView text = attributes.value(QLatin1String(name));
  if (text.isNull()) {
    if (optional) return kNoIndex;
    throw TStreamError(std::string("missing attribute ") + name);
  }
  return static_cast<std::uint32_t>(ParseInt(text.toString(), 0, 0xFFFFFFFELL));
}

// Written as type:value. A 50 percent length is 2:50 and a fixed length of 120 is 1:120.
QString LengthText(const QTextLength& length) {
  return QStringLiteral("%1:%2").arg(int(length.type())).arg(Number(length.rawValue()));
}

QTextLength ParseLength(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() != 2) throw TStreamError("bad length");
  return QTextLength(static_cast<QTextLength::Type>(ParseInt(parts[0], 0, 2)),
                     ParseDouble(parts[1]));
}

// The property's type name and text; false when the stream does not keep the value's type.
bool ValueText(const QVariant& value, QString* type, QString* text, QStringList* items) {
  // Scalar types fill text and list types fill items. The type name chosen here is what ParseValue
  // dispatches on.
  switch (value.userType()) {
    case QMetaType::Bool:
      *type = QStringLiteral("bool");
      *text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
      return true;
    case QMetaType::Int:
      *type = QStringLiteral("int");
      *text = QString::number(value.toInt());
      return true;
    case QMetaType::Double:
      *type = QStringLiteral("double");
      *text = Number(value.toDouble());
      return true;
    case QMetaType::QString:
      *type = QStringLiteral("string");
      *text = value.toString();
      return true;
    case QMetaType::QStringList:
      *type = QStringLiteral("strings");
      *items = value.toStringList();
      return true;
    case QMetaType::QColor:
      *type = QStringLiteral("color");
      *text = ColorText(value.value<QColor>());
      return true;
    case QMetaType::QBrush: {
      const QBrush brush = value.value<QBrush>();
      // Gradient and texture brushes have styles past DiagCrossPattern; they are written as solid
      // brushes in the brush's colour, which keeps the style inside the range ParseValue accepts.
      const int style =
          brush.style() > Qt::DiagCrossPattern ? int(Qt::SolidPattern) : int(brush.style());
      *type = QStringLiteral("brush");
      *text = QStringLiteral("%1 %2").arg(style).arg(ColorText(brush.color()));
      return true;
    }
    case QMetaType::QPen: {
      const QPen pen = value.value<QPen>();
      // Custom dash patterns are likewise written as solid lines. The text is style, cap, join,
      // width and colour: a solid black pen 1.5 wide with square caps and bevel joins gives 1 16
      // 64 1.5 000000000000ffff.
      const int style = pen.style() > Qt::DashDotDotLine ? int(Qt::SolidLine) : int(pen.style());
      *type = QStringLiteral("pen");
      *text = QStringLiteral("%1 %2 %3 %4 %5")
                  .arg(style)
                  .arg(int(pen.capStyle()))
                  .arg(int(pen.joinStyle()))
                  .arg(Number(pen.widthF()), ColorText(pen.color()));
      return true;
    }
    default:
      break;
  }
  // QTextLength has no fixed QMetaType id, so it is matched by its registered id after the switch.
  if (value.userType() == qMetaTypeId<QTextLength>()) {
    *type = QStringLiteral("length");
    *text = LengthText(value.value<QTextLength>());
    return true;
  }
  if (value.userType() != QMetaType::QVariantList) return false;
  const QVariantList list = value.toList();
  // A list whose first item is a length is written as lengths, and every item is converted as a
  // length. Any other list, an empty one included, is tried as tabs.
  if (!list.isEmpty() && list.front().userType() == qMetaTypeId<QTextLength>()) {
    *type = QStringLiteral("lengths");
    for (const QVariant& v : list) items->append(LengthText(v.value<QTextLength>()));
    return true;
  }
  *type = QStringLiteral("tabs");
  for (const QVariant& v : list) {
    // A single item that is not a tab drops the whole property; returning false makes the writer
    // leave it out.
    if (v.userType() != qMetaTypeId<QTextOption::Tab>()) return false;
    const auto tab = v.value<QTextOption::Tab>();
    // Each tab is position:type:delimiter code. A right tab at 72 with no delimiter is 72:1:0.
    items->append(QStringLiteral("%1:%2:%3")
                      .arg(Number(tab.position))
                      .arg(int(tab.type))
                      .arg(tab.delimiter.unicode()));
  }
  return true;
}

// The inverse of ValueText. Every number is range-checked, and an unknown type name throws, which
// fails the whole read.
QVariant ParseValue(const QString& type, const QString& text, const QStringList& items) {
  // Only 0 and 1 are accepted.
  if (type == QLatin1String("bool")) return ParseInt(text, 0, 1) == 1;
  if (type == QLatin1String("int")) return static_cast<int>(ParseInt(text, INT32_MIN, INT32_MAX));
  if (type == QLatin1String("double")) return ParseDouble(text);
  if (type == QLatin1String("string")) return text;
  if (type == QLatin1String("strings")) return items;
  if (type == QLatin1String("color")) return ParseColor(text);
  // Brush and pen values are fields separated by spaces.
  const QStringList parts = text.split(QLatin1Char(' '));
  if (type == QLatin1String("brush")) {
    if (parts.size() != 2) throw TStreamError("bad brush");
    return QBrush(ParseColor(parts[1]),
                  static_cast<Qt::BrushStyle>(ParseInt(parts[0], 0, Qt::DiagCrossPattern)));
  }
  if (type == QLatin1String("pen")) {
    if (parts.size() != 5) throw TStreamError("bad pen");
    // Fields are taken by position: colour is field 4, width field 3, style field 0, cap field 1
    // and join field 2.
    return QPen(QBrush(ParseColor(parts[4])), ParseDouble(parts[3]),
                static_cast<Qt::PenStyle>(ParseInt(parts[0], 0, Qt::DashDotDotLine)),
                static_cast<Qt::PenCapStyle>(ParseInt(parts[1], 0, 0x30)),
                static_cast<Qt::PenJoinStyle>(ParseInt(parts[2], 0, 0x100)));
  }
  if (type == QLatin1String("length")) return QVariant::fromValue(ParseLength(text));
  if (type == QLatin1String("lengths")) {
    QVariantList list;
    for (const QString& item : items) list.append(QVariant::fromValue(ParseLength(item)));
    return list;
  }
  if (type == QLatin1String("tabs")) {
    QVariantList list;
    for (const QString& item : items) {
      const QStringList t = item.split(QLatin1Char(':'));
      if (t.size() != 3) throw TStreamError("bad tab");
      // The tab type must be 0 to 3, and the delimiter must fit in one UTF-16 unit.
      QTextOption::Tab tab(ParseDouble(t[0]),
                           static_cast<QTextOption::TabType>(ParseInt(t[1], 0, 3)),
                           QChar(static_cast<char16_t>(ParseInt(t[2], 0, 0xFFFF))));
      list.append(QVariant::fromValue(tab));
    }
    return list;
  }
  throw TStreamError("unknown value type");
}

// ---- writing ----

void WriteFlow(QXmlStreamWriter& xml, const TFlow& flow);

// The block format index is always written. char-format and list are written only when set, and
// the reader turns their absence back into kNoIndex.
void WriteBlock(QXmlStreamWriter& xml, const TBlock& block) {
  xml.writeStartElement(QStringLiteral("block"));
  xml.writeAttribute(QStringLiteral("format"), QString::number(block.Format));
  if (block.CharFormat != kNoIndex)
    xml.writeAttribute(QStringLiteral("char-format"), QString::number(block.CharFormat));
  if (block.List != kNoIndex)
    xml.writeAttribute(QStringLiteral("list"), QString::number(block.List));
  // Each run is one element: its text is the run's characters and its format attribute is an index
  // into the formats table.
  for (const TRun& run : block.Runs) {
    xml.writeStartElement(QStringLiteral("run"));
    xml.writeAttribute(QStringLiteral("format"), QString::number(run.Format));
    xml.writeCharacters(run.Text);
    xml.writeEndElement();
  }
  xml.writeEndElement();
}

// Recurses into cell and frame contents, so elements nest in the same order as the model's flow.
void WriteFlow(QXmlStreamWriter& xml, const TFlow& flow) {
  for (const TFlowItem& item : flow.Items) {
    if (item.Kind == TFlowItem::TKind::Block) {
      WriteBlock(xml, item.Block);
    } else if (item.Kind == TFlowItem::TKind::Table) {
      const TTable& table = *item.Table;
      xml.writeStartElement(QStringLiteral("table"));
      xml.writeAttribute(QStringLiteral("format"), QString::number(table.Format));
      xml.writeAttribute(QStringLiteral("rows"), QString::number(table.Rows));
      xml.writeAttribute(QStringLiteral("columns"), QString::number(table.Columns));
      // Each cell carries its own position and span, so only the cells stored in the model are
      // written.
      for (const TCell& cell : table.Cells) {
        xml.writeStartElement(QStringLiteral("cell"));
        xml.writeAttribute(QStringLiteral("row"), QString::number(cell.Row));
        xml.writeAttribute(QStringLiteral("column"), QString::number(cell.Column));
        xml.writeAttribute(QStringLiteral("row-span"), QString::number(cell.RowSpan));
        xml.writeAttribute(QStringLiteral("column-span"), QString::number(cell.ColumnSpan));
        xml.writeAttribute(QStringLiteral("format"), QString::number(cell.Format));
        WriteFlow(xml, cell.Content);
        xml.writeEndElement();
      }
      xml.writeEndElement();
    } else {
      xml.writeStartElement(QStringLiteral("frame"));
      xml.writeAttribute(QStringLiteral("format"), QString::number(item.Frame->Format));
      WriteFlow(xml, item.Frame->Content);
      xml.writeEndElement();
    }
  }
}

// ---- reading ----

class TXmlModelReader {
 public:
  // Read moves FModel out, so one reader serves a single Read. Cut tells afterwards whether the
  // body was cut short.
  explicit TXmlModelReader(const QByteArray& bytes) : FXml(bytes) {}

  TDocumentModel Read();
  bool Cut() const { return FCut; }

 private:
  // Thrown only when the XML ends prematurely while the body is being read; Read catches it and
  // keeps what was read.
  struct TEndsEarly {};  // the XML ended inside the body
  bool NextElement();    // the next start element inside the current one; false at its end
  QString Text();        // the text of the current element
  void ReadFormats();
  void ReadFlow(TFlow& flow, int depth);
  void Skip() { FXml.skipCurrentElement(); }

  void Repair(TFlow& flow);
  std::uint32_t AddFormat(const QTextFormat& format);

  QXmlStreamReader FXml;
  TDocumentModel FModel;
  // Set only while the body is read. It decides whether a premature end is kept or is an error.
  bool FInBody = false;
  // Set when a cut body was repaired.
  bool FCut = false;
  std::uint32_t FBlockFormat = kNoIndex, FCellFormat = kNoIndex;  // added by Repair
};

// Skips text, comments and processing instructions between elements. A start element leaves the
// reader on that element; an end element means the current element is finished.
bool TXmlModelReader::NextElement() {
  while (!FXml.atEnd()) {
    const auto token = FXml.readNext();
    // A document type declaration is refused outright rather than skipped.
    if (token == QXmlStreamReader::DTD)
      throw TStreamError("a document type declaration is not read");
    if (token == QXmlStreamReader::StartElement) return true;
    if (token == QXmlStreamReader::EndElement) return false;
  }
  // Past the end, a premature end inside the body is the case that can be kept. Any other reader
  // error is reported with its message, and a clean end where an element was still expected counts
  // as an early end.
  if (FXml.error() == QXmlStreamReader::PrematureEndOfDocumentError && FInBody) throw TEndsEarly();
  if (FXml.hasError()) throw TStreamError(FXml.errorString().toStdString());
  throw TStreamError("the XML ends early");
}

QString TXmlModelReader::Text() {
  // A child element inside a text-only element is a reader error, which becomes a TStreamError
  // below.
  const QString text = FXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  if (FXml.error() == QXmlStreamReader::PrematureEndOfDocumentError && FInBody) throw TEndsEarly();
  if (FXml.hasError()) throw TStreamError(FXml.errorString().toStdString());
  return text;
}

void TXmlModelReader::ReadFormats() {
  // Children other than format are skipped. Each format's position in Formats is the index that
  // blocks, runs and cells use.
  while (NextElement()) {
    if (FXml.name() != QLatin1String("format")) {
      Skip();
      continue;
    }
    // A missing or non-numeric kind, or one outside 1 to 5, throws.
    const auto kind = ParseInt(FXml.attributes().value(QLatin1String("kind")).toString(), 1, 5);
    QTextFormat format(static_cast<int>(kind));
    while (NextElement()) {
      if (FXml.name() != QLatin1String("property")) {
        Skip();
        continue;
      }
      const QXmlStreamAttributes attributes = FXml.attributes();
      // A repeated id overwrites the earlier value, because the later setProperty replaces it.
      const int id = static_cast<int>(
          ParseInt(attributes.value(QLatin1String("id")).toString(), 1, kMaxPropertyId));
      const QString type = attributes.value(QLatin1String("type")).toString();
      QString text;
      QStringList items;
      // For list types, every child element's text becomes one item, whatever the child's name.
      if (type == QLatin1String("strings") || type == QLatin1String("lengths") ||
          type == QLatin1String("tabs")) {
        while (NextElement()) items.append(Text());
      } else {
        text = Text();
      }
      format.setProperty(id, ParseValue(type, text, items));
    }
    FModel.Formats.push_back(format);
  }
}

// depth is 1 for the body and grows by one for each table cell or frame. Past kMaxNestingDepth + 1
// the read fails.
void TXmlModelReader::ReadFlow(TFlow& flow, int depth) {
  if (depth > kMaxNestingDepth + 1) throw TStreamError("frames nested too deeply");
  // Each item joins the flow before its content is read, so that a cut file keeps what was
  // read of it.
  while (NextElement()) {
    // The attributes are copied before reading the children moves the reader on.
    const QXmlStreamAttributes attributes = FXml.attributes();
    if (FXml.name() == QLatin1String("block")) {
      flow.Items.emplace_back();
      TBlock& block = flow.Items.back().Block;
      block.Format = ParseIndex(attributes, "format");
      block.CharFormat = ParseIndex(attributes, "char-format", true);
      block.List = ParseIndex(attributes, "list", true);
      while (NextElement()) {
        if (FXml.name() != QLatin1String("run")) {
          Skip();
          continue;
        }
        TRun run;
        run.Format = ParseIndex(FXml.attributes(), "format");
        run.Text = Text();
        block.Runs.push_back(std::move(run));
      }
    } else if (FXml.name() == QLatin1String("table")) {
      auto table = std::make_unique<TTable>();
      table->Format = ParseIndex(attributes, "format");
      table->Rows = ParseIndex(attributes, "rows");
      table->Columns = ParseIndex(attributes, "columns");
      // The product is taken in 64 bits, so large row and column counts cannot wrap before the
      // check. The check also bounds Repair's coverage vector.
      if (std::uint64_t(table->Rows) * table->Columns > kMaxTableCells)
        throw TStreamError("table size out of range");
      flow.Items.emplace_back();
      flow.Items.back().Kind = TFlowItem::TKind::Table;
      // The table's attributes are checked before the item joins the flow, so a bad table adds
      // nothing.
      TTable& added = *(flow.Items.back().Table = std::move(table));
      while (NextElement()) {
        if (FXml.name() != QLatin1String("cell")) {
          Skip();
          continue;
        }
        const QXmlStreamAttributes a = FXml.attributes();
        TCell cell;
        cell.Row = ParseIndex(a, "row");
        cell.Column = ParseIndex(a, "column");
        cell.RowSpan = ParseIndex(a, "row-span");
        cell.ColumnSpan = ParseIndex(a, "column-span");
        cell.Format = ParseIndex(a, "format");
        added.Cells.push_back(std::move(cell));
        // The cell is stored before its content is read, so a cut inside the cell keeps the cell.
        ReadFlow(added.Cells.back().Content, depth + 1);
      }
    } else if (FXml.name() == QLatin1String("frame")) {
      // The format is parsed before the item is added, so a missing format attribute adds no
      // frame.
      const std::uint32_t format = ParseIndex(attributes, "format");
      flow.Items.emplace_back();
      flow.Items.back().Kind = TFlowItem::TKind::Frame;
      flow.Items.back().Frame = std::make_unique<TFrame>();
      flow.Items.back().Frame->Format = format;
      ReadFlow(flow.Items.back().Frame->Content, depth + 1);
    } else {
      Skip();
    }
  }
}

// Appends a format and returns its index, which is the position it got.
std::uint32_t TXmlModelReader::AddFormat(const QTextFormat& format) {
  FModel.Formats.push_back(format);
  return static_cast<std::uint32_t>(FModel.Formats.size() - 1);
}

// Completes the flows of a cut body: every flow starts and ends with a block and has a block
// after each table and frame; every table slot no cell covers gets an empty cell.
void TXmlModelReader::Repair(TFlow& flow) {
  // Creates on first use one plain block format, which every block Repair adds then shares.
  const auto emptyBlock = [this] {
    if (FBlockFormat == kNoIndex) FBlockFormat = AddFormat(QTextBlockFormat());
    TFlowItem item;
    item.Block.Format = FBlockFormat;
    return item;
  };
  std::vector<TFlowItem> items;
  for (TFlowItem& item : flow.Items) {
    // A flow that starts with a table or a frame gets an empty block in front of it.
    if (items.empty() && item.Kind != TFlowItem::TKind::Block) items.push_back(emptyBlock());
    if (item.Kind == TFlowItem::TKind::Frame) Repair(item.Frame->Content);
    if (item.Kind == TFlowItem::TKind::Table) {
      TTable& table = *item.Table;
      // One flag per slot, in row-major order; the earlier cell-count check keeps its size
      // bounded.
      std::vector<bool> covered(std::size_t(table.Rows) * table.Columns, false);
      for (TCell& cell : table.Cells) {
        Repair(cell.Content);
        // The span loops run in 64 bits and stop at the table's edge. A cell reaching past the
        // edge covers only the slots inside it, and a span of 0 covers nothing.
        for (std::uint64_t r = cell.Row;
             r < std::uint64_t(cell.Row) + cell.RowSpan && r < table.Rows; ++r)
          for (std::uint64_t c = cell.Column;
               c < std::uint64_t(cell.Column) + cell.ColumnSpan && c < table.Columns; ++c)
            covered[r * table.Columns + c] = true;
      }
      // A 2×2 table cut after one cell at (0,0) spanning two columns covers (0,0) and (0,1), so
      // empty cells are added at (1,0) and (1,1).
      for (std::uint32_t r = 0; r < table.Rows; ++r)
        for (std::uint32_t c = 0; c < table.Columns; ++c) {
          if (covered[std::size_t(r) * table.Columns + c]) continue;
          if (FCellFormat == kNoIndex) FCellFormat = AddFormat(QTextTableCellFormat());
          TCell cell;
          cell.Row = r;
          cell.Column = c;
          cell.Format = FCellFormat;
          cell.Content.Items.push_back(emptyBlock());
          table.Cells.push_back(std::move(cell));
        }
      // Cells end up ordered by row, then by column. The sort is stable, so a cell that was read
      // stays ahead of an added one at the same position.
      std::stable_sort(table.Cells.begin(), table.Cells.end(), [](const TCell& a, const TCell& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
      });
    }
    items.push_back(std::move(item));
  }
  // A table or frame is always followed by a block, and a flow ends with one.
  std::vector<TFlowItem> repaired;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool block = items[i].Kind == TFlowItem::TKind::Block;
    repaired.push_back(std::move(items[i]));
    // A flow of table, frame, block becomes block, table, empty block, frame, block.
    if (!block && (i + 1 == items.size() || items[i + 1].Kind != TFlowItem::TKind::Block))
      repaired.push_back(emptyBlock());
  }
  // A flow that was read empty gets one block.
  if (repaired.empty()) repaired.push_back(emptyBlock());
  flow.Items = std::move(repaired);
}

// Sections may come in any order, and unknown ones are skipped. Formats, lists and pictures append
// to what was already read, and a second body continues the first.
TDocumentModel TXmlModelReader::Read() {
  if (!NextElement() || FXml.name() != QLatin1String(kRoot))
    throw TStreamError("not a Quillpad XML document");
  // The version must be exactly the string 1.
  if (FXml.attributes().value(QLatin1String("version")) != QString::number(kXmlVersion))
    throw TStreamError("an XML document of an unsupported version");
  bool haveBody = false;
  while (NextElement()) {
    const QStringView name = FXml.name();
    if (name == QLatin1String("formats")) {
      ReadFormats();
    } else if (name == QLatin1String("lists")) {
      while (NextElement()) {
        // The format attribute of each child, whatever the child's name, becomes one list entry;
        // the child's content is skipped.
        FModel.Lists.push_back(ParseIndex(FXml.attributes(), "format"));
        Skip();
      }
    } else if (name == QLatin1String("pictures")) {
      while (NextElement()) {
        TPicture picture;
        picture.Name = FXml.attributes().value(QLatin1String("name")).toString();
        // Decoding stops on any character outside base64, and that fails the read.
        auto bytes = QByteArray::fromBase64Encoding(Text().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) throw TStreamError("bad picture data");
        picture.Bytes = *bytes;
        FModel.Pictures.push_back(std::move(picture));
      }
    } else if (name == QLatin1String("document")) {
      const QXmlStreamAttributes a = FXml.attributes();
      TDocumentProperties& p = FModel.Properties;
      p.RootFrameFormat = ParseIndex(a, "root-frame");
      p.DefaultFont = ParseIndex(a, "default-font", true);
      // Each numeric attribute is required. A missing one reads as empty text and fails as a bad
      // number.
      p.DocumentMargin = ParseDouble(a.value(QLatin1String("margin")).toString());
      p.IndentWidth = ParseDouble(a.value(QLatin1String("indent-width")).toString());
      p.PageSize = QSizeF(ParseDouble(a.value(QLatin1String("page-width")).toString()),
                          ParseDouble(a.value(QLatin1String("page-height")).toString()));
      // Only 1 turns design metrics on; a missing or different value means off.
      p.UseDesignMetrics = a.value(QLatin1String("design-metrics")) == QLatin1String("1");
      p.Title = a.value(QLatin1String("title")).toString();
      Skip();
    } else if (name == QLatin1String("body")) {
      haveBody = true;
      // From here until the body ends, a premature end is kept instead of being fatal.
      FInBody = true;
      try {
        ReadFlow(FModel.Body, 1);
      } catch (const TEndsEarly&) {
        // The cut body is repaired and returned at once; sections after the body are never read.
        FCut = true;
        Repair(FModel.Body);
        return std::move(FModel);
      }
      FInBody = false;
    } else {
      Skip();
    }
  }
  if (!haveBody) throw TStreamError("the document has no body");
  return std::move(FModel);
}

}  // namespace

QByteArray WriteXmlDocument(const QTextDocument& document) {
  // The document is captured into its model first, and every index written below refers into
  // model.Formats.
  const TDocumentModel model = CaptureDocument(document);
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  xml.writeStartElement(QLatin1String(kRoot));
  xml.writeAttribute(QStringLiteral("version"), QString::number(kXmlVersion));
  xml.writeStartElement(QStringLiteral("formats"));
  for (const QTextFormat& format : model.Formats) {
    xml.writeStartElement(QStringLiteral("format"));
    xml.writeAttribute(QStringLiteral("kind"), QString::number(format.type()));
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
      // Object indices, ids outside 1 to kMaxPropertyId and values that ValueText cannot type are
      // left out, so they are not there on reading.
      if (it.key() == QTextFormat::ObjectIndex || it.key() <= 0 || it.key() > int(kMaxPropertyId))
        continue;
      QString type, text;
      QStringList items;
      if (!ValueText(it.value(), &type, &text, &items)) continue;
      xml.writeStartElement(QStringLiteral("property"));
      xml.writeAttribute(QStringLiteral("id"), QString::number(it.key()));
      xml.writeAttribute(QStringLiteral("type"), type);
      // Scalar values are written as element text, and list types only as item children. An empty
      // list writes an empty property, which reads back as an empty list.
      if (items.isEmpty() && type != QLatin1String("strings") && type != QLatin1String("lengths") &&
          type != QLatin1String("tabs"))
        xml.writeCharacters(text);
      for (const QString& item : items) xml.writeTextElement(QStringLiteral("item"), item);
      xml.writeEndElement();
    }
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeStartElement(QStringLiteral("lists"));
  for (const std::uint32_t list : model.Lists) {
    xml.writeEmptyElement(QStringLiteral("list"));
    xml.writeAttribute(QStringLiteral("format"), QString::number(list));
  }
  xml.writeEndElement();
  xml.writeStartElement(QStringLiteral("pictures"));
  for (const TPicture& picture : model.Pictures) {
    xml.writeStartElement(QStringLiteral("picture"));
    xml.writeAttribute(QStringLiteral("name"), picture.Name);
    xml.writeCharacters(QString::fromLatin1(picture.Bytes.toBase64()));
    xml.writeEndElement();
  }
  xml.writeEndElement();
  const TDocumentProperties& p = model.Properties;
  // The document properties are attributes of an empty element.
  xml.writeEmptyElement(QStringLiteral("document"));
  xml.writeAttribute(QStringLiteral("root-frame"), QString::number(p.RootFrameFormat));
  if (p.DefaultFont != kNoIndex)
    xml.writeAttribute(QStringLiteral("default-font"), QString::number(p.DefaultFont));
  xml.writeAttribute(QStringLiteral("margin"), Number(p.DocumentMargin));
  xml.writeAttribute(QStringLiteral("indent-width"), Number(p.IndentWidth));
  xml.writeAttribute(QStringLiteral("page-width"), Number(p.PageSize.width()));
  xml.writeAttribute(QStringLiteral("page-height"), Number(p.PageSize.height()));
  xml.writeAttribute(QStringLiteral("design-metrics"),
                     p.UseDesignMetrics ? QStringLiteral("1") : QStringLiteral("0"));
  xml.writeAttribute(QStringLiteral("title"), p.Title);
  // The body is written last. A file cut inside it still holds every format, list, picture and
  // property, which is what lets Read repair it.
  xml.writeStartElement(QStringLiteral("body"));
  WriteFlow(xml, model.Body);
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

TReadResult ReadXmlDocument(const QByteArray& bytes) {
  TReadResult result;
  if (!CheckInputSize(bytes, result)) return result;
  TXmlModelReader reader(bytes);
  try {
    // The stream codec encodes and decodes the model that was read, and only that decoded copy is
    // built into the document. A TStreamError anywhere in this step leaves no document.
    const TDocumentModel model = DecodeModel(EncodeModel(reader.Read()));
    auto document = std::make_unique<QTextDocument>();
    BuildDocument(model, *document);
    result.Document = std::move(document);
    if (reader.Cut()) {
      result.Partial = true;
      result.Warnings.append(QStringLiteral("The XML document ends early; what was read is kept."));
    }
  } catch (const TStreamError& error) {
    result.Error =
        QStringLiteral("The XML document cannot be read: %1.").arg(QString::fromUtf8(error.what()));
  } catch (const std::bad_alloc&) {
    result.Error = QStringLiteral("The XML document is too large to read.");
  }
  return result;
}

bool LooksLikeXmlDocument(const QByteArray& head) {
  // The head must begin with the XML declaration itself, so a leading byte order mark or
  // whitespace is not recognised. The root name must also appear within the first 512 bytes.
  return head.startsWith("<?xml") && head.left(512).contains(kRoot);
}

}  // namespace qp
