/*
 * Encodes the properties of one QTextFormat as typed values and reads them back under strict
 * checks. Each value starts with a type tag, and colours, lengths, brushes, pens and lists have
 * fixed layouts built from bytes, varints, 16-bit numbers, doubles and strings. The writer keeps a
 * property only if its value type is supported and its encoded bytes pass the same decoding and
 * range checks the reader applies, so everything written reads back. The reader throws
 * TStreamError on any unknown tag, kind or out-of-range number.
 */
#include "document/format_codec.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "document/stream_format.h"

namespace qp::stream {
namespace {

void PutColor(TByteWriter& out, const QColor& color) {
  if (!color.isValid()) {
    // An invalid colour is the single byte 0. A valid one is 1 followed by the four 16-bit
    // channels, so nothing of QRgba64's precision is lost.
    out.PutByte(0);
    return;
  }
  const QRgba64 rgba = color.rgba64();
  out.PutByte(1);
  out.PutU16(rgba.red());
  out.PutU16(rgba.green());
  out.PutU16(rgba.blue());
  out.PutU16(rgba.alpha());
}

QColor GetColor(TByteReader& in) {
  const std::uint8_t kind = in.GetByte();
  if (kind == 0) return QColor();
  if (kind != 1) throw TStreamError("unknown colour kind");
  const std::uint16_t r = in.GetU16(), g = in.GetU16(), b = in.GetU16(), a = in.GetU16();
  return QColor(QRgba64::fromRgba64(r, g, b, a));
}

void PutLength(TByteWriter& out, const QTextLength& length) {
  // The type byte is followed by rawValue, which for percentage lengths is the percentage itself.
  out.PutByte(static_cast<std::uint8_t>(length.type()));
  out.PutDouble(length.rawValue());
}

double GetBoundedDouble(TByteReader& in) {
  const double value = in.GetDouble();
  // Every double read through here must lie within plus or minus kMaxCoordinate.
  if (std::fabs(value) > kMaxCoordinate) throw TStreamError("number out of range");
  return value;
}

QTextLength GetLength(TByteReader& in) {
  const std::uint8_t type = in.GetByte();
  // Types above PercentageLength are rejected, so the cast only yields the three Qt length types.
  if (type > QTextLength::PercentageLength) throw TStreamError("unknown length type");
  return QTextLength(static_cast<QTextLength::Type>(type), GetBoundedDouble(in));
}

// Cap and join are written as raw Qt enum values, so the reader accepts only the exact values
// these enums define.
bool IsKnownPenCap(std::uint64_t v) {
  return v == Qt::FlatCap || v == Qt::SquareCap || v == Qt::RoundCap;
}
bool IsKnownPenJoin(std::uint64_t v) {
  return v == Qt::MiterJoin || v == Qt::BevelJoin || v == Qt::RoundJoin || v == Qt::SvgMiterJoin;
}

// Writes the tag and value of a supported variant; false when the type is not supported.
bool PutValue(TByteWriter& out, const QVariant& value) {
  // Dispatches on the exact stored type; types without a case fall through to the length and list
  // checks below.
  switch (value.userType()) {
    case QMetaType::Bool:
      out.PutByte(vtBool);
      out.PutByte(value.toBool() ? 1 : 0);
      return true;
    case QMetaType::Int:
      out.PutByte(vtInt);
      out.PutSignedVarint(value.toInt());
      return true;
    case QMetaType::Double:
      out.PutByte(vtDouble);
      out.PutDouble(value.toDouble());
      return true;
    case QMetaType::QString:
      out.PutByte(vtString);
      out.PutString(value.toString());
      return true;
    case QMetaType::QStringList: {
      const QStringList list = value.toStringList();
      out.PutByte(vtStringList);
      out.PutVarint(list.size());
      for (const QString& s : list) out.PutString(s);
      return true;
    }
    case QMetaType::QColor:
      out.PutByte(vtColor);
      PutColor(out, value.value<QColor>());
      return true;
    case QMetaType::QBrush: {
      const QBrush brush = value.value<QBrush>();
      // Gradients and textures are not kept; their colour stands in for them.
      int style = brush.style();
      // Styles above DiagCrossPattern are the gradient and texture styles; they are written as
      // solid with the brush's colour.
      if (style > Qt::DiagCrossPattern) style = Qt::SolidPattern;
      out.PutByte(vtBrush);
      out.PutByte(static_cast<std::uint8_t>(style));
      PutColor(out, brush.color());
      return true;
    }
    case QMetaType::QPen: {
      const QPen pen = value.value<QPen>();
      int style = pen.style();
      // Styles above DashDotDotLine, the custom dash, become solid, since dash patterns are not
      // stored.
      if (style > Qt::DashDotDotLine) style = Qt::SolidLine;
      out.PutByte(vtPen);
      out.PutByte(static_cast<std::uint8_t>(style));
      out.PutVarint(pen.capStyle());
      out.PutVarint(pen.joinStyle());
      out.PutDouble(pen.widthF());
      PutColor(out, pen.color());
      return true;
    }
    default:
      break;
  }
  if (value.userType() == qMetaTypeId<QTextLength>()) {
    out.PutByte(vtLength);
    PutLength(out, value.value<QTextLength>());
    return true;
  }
  if (value.userType() == QMetaType::QVariantList) {
    // Formats hold two kinds of lists: column widths (lengths) and tab positions.
    const QVariantList list = value.toList();
    const auto all = [&list](int type) {
      return std::all_of(list.cbegin(), list.cend(),
                         [type](const QVariant& v) { return v.userType() == type; });
    };
    // A list is written as lengths only if it is non-empty and every element is a QTextLength;
    // otherwise it must be all tabs. An empty list passes the tab test, so it is written as an
    // empty tab list, and a list that mixes types is dropped.
    if (!list.isEmpty() && all(qMetaTypeId<QTextLength>())) {
      out.PutByte(vtLengthList);
      out.PutVarint(list.size());
      for (const QVariant& v : list) PutLength(out, v.value<QTextLength>());
      return true;
    }
    if (!all(qMetaTypeId<QTextOption::Tab>())) return false;
    out.PutByte(vtTabList);
    out.PutVarint(list.size());
    // Each tab is stored as its position, its type as one byte and its delimiter as one UTF-16
    // unit.
    for (const QVariant& v : list) {
      const auto tab = v.value<QTextOption::Tab>();
      out.PutDouble(tab.position);
      out.PutByte(static_cast<std::uint8_t>(tab.type));
      out.PutU16(tab.delimiter.unicode());
    }
    return true;
  }
  return false;
}

QVariant GetValue(TByteReader& in) {
  switch (in.GetByte()) {
    case vtBool: {
      const std::uint8_t b = in.GetByte();
      if (b > 1) throw TStreamError("bad boolean");
      return QVariant(b == 1);
    }
    case vtInt: {
      const std::int64_t v = in.GetSignedVarint();
      // Varints carry 64 bits; values outside int's range are rejected instead of truncated.
      if (v < INT32_MIN || v > INT32_MAX) throw TStreamError("integer out of range");
      return QVariant(static_cast<int>(v));
    }
    case vtDouble:
      return QVariant(GetBoundedDouble(in));
    case vtString:
      return QVariant(in.GetString());
    case vtStringList: {
      const std::uint64_t count = in.GetCount(1);
      QStringList list;
      for (std::uint64_t i = 0; i < count; ++i) list.append(in.GetString());
      return QVariant(list);
    }
    case vtColor:
      return QVariant(GetColor(in));
    case vtBrush: {
      const std::uint8_t style = in.GetByte();
      if (style > Qt::DiagCrossPattern) throw TStreamError("unknown brush style");
      const QColor color = GetColor(in);
      return QVariant(QBrush(color, static_cast<Qt::BrushStyle>(style)));
    }
    case vtPen: {
      const std::uint8_t style = in.GetByte();
      const std::uint64_t cap = in.GetVarint();
      const std::uint64_t join = in.GetVarint();
      // Style, cap and join are all checked before the pen is built, so the casts below only see
      // defined enum values.
      if (style > Qt::DashDotDotLine || !IsKnownPenCap(cap) || !IsKnownPenJoin(join))
        throw TStreamError("unknown pen style");
      const double width = GetBoundedDouble(in);
      QPen pen(QBrush(GetColor(in)), width, static_cast<Qt::PenStyle>(style),
               static_cast<Qt::PenCapStyle>(cap), static_cast<Qt::PenJoinStyle>(join));
      return QVariant(pen);
    }
    case vtLength:
      return QVariant::fromValue(GetLength(in));
    case vtLengthList: {
      const std::uint64_t count = in.GetCount(9);
      QVariantList list;
      for (std::uint64_t i = 0; i < count; ++i) list.append(QVariant::fromValue(GetLength(in)));
      return QVariant(list);
    }
    case vtTabList: {
      const std::uint64_t count = in.GetCount(11);
      QVariantList list;
      for (std::uint64_t i = 0; i < count; ++i) {
        const double position = GetBoundedDouble(in);
        const std::uint8_t type = in.GetByte();
        if (type > QTextOption::DelimiterTab) throw TStreamError("unknown tab type");
        const QChar delimiter(in.GetU16());
        list.append(QVariant::fromValue(
            QTextOption::Tab(position, static_cast<QTextOption::TabType>(type), delimiter)));
      }
      return QVariant(list);
    }
    default:
      throw TStreamError("unknown value type");
  }
}

void CheckProperty(int id, const QVariant& value) {
  // Sizes are checked only when the value has the expected type, and zero or negative sizes are
  // refused along with sizes above the limits. The negated form also refuses a NaN point size,
  // because every comparison with NaN is false.
  if (id == QTextFormat::FontPointSize && value.userType() == QMetaType::Double) {
    const double size = value.toDouble();
    if (!(size > 0 && size <= kMaxFontPointSize)) throw TStreamError("font size out of range");
  }
  if (id == QTextFormat::FontPixelSize && value.userType() == QMetaType::Int) {
    const int size = value.toInt();
    if (size <= 0 || size > kMaxFontPixelSize) throw TStreamError("font size out of range");
  }
  // Indents beyond 1000 in either direction are rejected.
  if ((id == QTextFormat::BlockIndent || id == QTextFormat::ListIndent) &&
      value.userType() == QMetaType::Int && std::abs(value.toInt()) > 1000)
    throw TStreamError("indent out of range");
}

// Only values the reader accepts are written, so every stream we write can be read back.
bool IsReadable(int id, const QByteArray& encoded) {
  // Decodes the freshly encoded value with the reader's own code. AtEnd makes sure the whole
  // encoding was consumed, so a value that decodes from fewer bytes than were written is also
  // refused.
  try {
    TByteReader in(encoded.constData(), encoded.size());
    CheckProperty(id, GetValue(in));
    return in.AtEnd();
  } catch (const TStreamError&) {
    return false;
  }
}

}  // namespace

QTextFormat StoredForm(const QTextFormat& format) {
  // ObjectIndex ties a format to an object inside one document; once it is cleared, two formats
  // that differ only there compare equal.
  QTextFormat stored = format;
  stored.clearProperty(QTextFormat::ObjectIndex);
  return stored;
}

void WriteFormat(TByteWriter& out, const QTextFormat& format) {
  // The format type goes first, then the property count, then the pairs.
  out.PutVarint(static_cast<std::uint64_t>(format.type()));
  const QMap<int, QVariant> properties = format.properties();
  // Pairs go into a separate writer first, because the count is known only after unsupported and
  // unreadable values have been skipped.
  TByteWriter body;
  std::uint64_t count = 0;
  // QMap iterates in ascending key order, which gives the strictly increasing ids that ReadFormat
  // requires.
  for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
    if (it.key() == QTextFormat::ObjectIndex || it.key() < 0 ||
        static_cast<std::uint32_t>(it.key()) > kMaxPropertyId)
      continue;
    TByteWriter value;
    if (!PutValue(value, it.value()) || !IsReadable(it.key(), value.Bytes())) continue;
    body.PutVarint(static_cast<std::uint64_t>(it.key()));
    body.PutRaw(value.Bytes());
    ++count;
  }
  out.PutVarint(count);
  out.PutRaw(body.Bytes());
}

QTextFormat ReadFormat(TByteReader& in) {
  const std::uint64_t type = in.GetVarint();
  // Only block, character, list and frame formats occur in a stream; table and cell formats are
  // frame and character formats with an object type property.
  if (type != QTextFormat::BlockFormat && type != QTextFormat::CharFormat &&
      type != QTextFormat::ListFormat && type != QTextFormat::FrameFormat)
    throw TStreamError("unknown format type");
  QTextFormat format(static_cast<int>(type));
  const std::uint64_t count = in.GetCount(3);
  std::uint64_t previous = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t id = in.GetVarint();
    // Ids must be strictly increasing, which also rules out duplicates; ObjectIndex is refused
    // because the frame tree records objects.
    if (id == QTextFormat::ObjectIndex || id > kMaxPropertyId || (i > 0 && id <= previous))
      throw TStreamError("bad property id");
    previous = id;
    const QVariant value = GetValue(in);
    // Range checks run before the value is set, so a rejected value never reaches the format.
    CheckProperty(static_cast<int>(id), value);
    format.setProperty(static_cast<int>(id), value);
  }
  return format;
}

}  // namespace qp::stream
