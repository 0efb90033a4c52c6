/*
 * Converts documents to and from plain text bytes. Writing walks the document's flow recursively
 * (blocks, then tables cell by cell, then nested frames) into one string with CRLF line ends, and
 * then encodes it as UTF-16LE with a mark, as UTF-8 or in a code page. Reading takes its decoder
 * from the options or, in Auto, picks one by checking byte order marks and byte patterns. It then
 * turns every line end into one paragraph break and loads the text into a new QTextDocument. Any
 * decoding warning marks the read result as partial.
 */
#include "export/text/text_format.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include "export/common/flow_walk.h"
#include "export/common/read_limits.h"
#include "export/text/code_pages.h"

namespace qp {

namespace {

// Declared ahead because WriteTableText calls it for each cell, and it calls WriteTableText back
// through the flow walk.
void WriteFrameText(QTextFrame::iterator flow, QString& out, int lineWidth);

// Picture placeholders (U+FFFC) are dropped and soft line breaks (U+2028) become line ends. Every
// block ends with CRLF, even an empty one, so three paragraphs give exactly three lines.
void WriteBlockText(const QTextBlock& block, QString& out, int lineWidth) {
  const QString text = block.text();
  for (const QChar c : text) {
    if (c == QChar::ObjectReplacementCharacter) continue;
    if (c == QChar::LineSeparator)
      out += QLatin1String("\r\n");
    else
      out += c;
  }
  out += QLatin1String("\r\n");
  // A block with a trailing horizontal ruler gets one extra line of lineWidth hyphens after it,
  // which is 80 with the default options.
  if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
    out += QString(lineWidth, QLatin1Char('-')) + QLatin1String("\r\n");
}

// Each cell's paragraphs on lines of their own, row by row.
void WriteTableText(const QTextTable* table, QString& out, int lineWidth) {
  for (int row = 0; row < table->rows(); ++row)
    for (int column = 0; column < table->columns(); ++column) {
      // cellAt returns the spanning cell for every slot it covers. Writing a cell only at its own
      // top-left slot writes a merged cell once. With a cell spanning columns 0 and 1 of row 0,
      // slot (0,1) is skipped.
      const QTextTableCell cell = table->cellAt(row, column);
      if (cell.row() == row && cell.column() == column)
        WriteFrameText(cell.begin(), out, lineWidth);
    }
}

// Gives WalkFlow one callback each for blocks, tables and nested frames; the frame callback
// recurses into the frame's own flow.
void WriteFrameText(QTextFrame::iterator flow, QString& out, int lineWidth) {
  WalkFlow(
      flow, [&](const QTextBlock& block) { WriteBlockText(block, out, lineWidth); },
      [&](const QTextTable* table) { WriteTableText(table, out, lineWidth); },
      [&](const QTextFrame* frame) { WriteFrameText(frame->begin(), out, lineWidth); });
}

// Checks that the bytes are well-formed UTF-8 and sets hasNonAscii once any byte of 0x80 or above
// is seen, even when it later returns false.
bool IsValidUtf8(QByteArrayView bytes, bool* hasNonAscii) {
  *hasNonAscii = false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    *hasNonAscii = true;
    // The lead byte gives the sequence length, the smallest code point that length may carry, and
    // its payload bits. A stray continuation byte (10xxxxxx) or a lead byte of 0xF8 or above
    // fails.
    int length = 0;
    char32_t min = 0, code = 0;
    if ((b & 0xE0) == 0xC0)
      length = 2, min = 0x80, code = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
      length = 3, min = 0x800, code = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
      length = 4, min = 0x10000, code = b & 0x07;
    else
      return false;
    // A sequence cut off by the end of the input fails.
    if (i + length > n) return false;
    for (int k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are refused. C3 A9 gives 0xE9, which is
    // at least 0x80 and passes; C0 80 gives 0, which is below 0x80 and fails.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// With no mark, or with FF FE, the bytes are read little-endian; FE FF means big-endian. The mark
// is removed in both cases.
QString DecodeUtf16(QByteArrayView bytes, QStringList* warnings) {
  bool bigEndian = false;
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE)
      bytes = bytes.sliced(2);
    else if (b0 == 0xFE && b1 == 0xFF)
      bytes = bytes.sliced(2), bigEndian = true;
  }
  // An odd byte count leaves half a code unit. The last byte is dropped, and a warning is added
  // only when warnings is given.
  if (bytes.size() % 2 != 0) {
    if (warnings)
      warnings->append(QStringLiteral("The text ends in half a character, which was dropped."));
    bytes.chop(1);
  }
  QString text(bytes.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // For little-endian 41 00 the low byte is 0x41 and the high byte is 0, which gives 'A'. Code
    // units are copied one by one, so a surrogate pair stays as its two units.
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    text[i] = QChar(static_cast<char16_t>(hi << 8 | lo));
  }
  return text;
}

// The UTF-8 mark is removed. Validation only decides the warning and runs only when warnings is
// given; fromUtf8 does the decoding itself.
QString DecodeUtf8(QByteArrayView bytes, QStringList* warnings) {
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
  bool nonAscii = false;
  if (warnings && !IsValidUtf8(bytes, &nonAscii))
    warnings->append(QStringLiteral("Bytes that are not UTF-8 were replaced by U+FFFD."));
  return QString::fromUtf8(bytes);
}

// After the code page decoding, C0 control characters other than tab, CR and LF, and also DEL
// (0x7F), become U+FFFD.
QString DecodeOem(QByteArrayView bytes, int codePage) {
  QString text = DecodeCodePage(bytes, codePage);
  for (QChar& c : text)
    if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r') &&
         c != QLatin1Char('\n')) ||
        c.unicode() == 0x7F)
      c = QChar::ReplacementCharacter;
  return text;
}

}  // namespace

QByteArray WriteText(const QTextDocument& document, const TTextWriteOptions& options) {
  QString text;
  // An untouched document (one block holding only its separator and no child frames) writes no
  // text. The output is then empty, or just the mark for Unicode, rather than a single CRLF.
  if (!(document.blockCount() == 1 && document.firstBlock().length() <= 1 &&
        document.rootFrame()->childFrames().isEmpty()))
    WriteFrameText(document.rootFrame()->begin(), text, options.LineWidth);
  switch (options.Encoding) {
    case TTextEncoding::Unicode: {
      // UTF-16LE: the FF FE mark, then each code unit with its low byte first.
      QByteArray bytes("\xFF\xFE", 2);
      bytes.reserve(2 + text.size() * 2);
      for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
      }
      return bytes;
    }
    case TTextEncoding::Utf8:
      return text.toUtf8();
    // Every other encoding, Ansi included, goes through the code page; a code page of 0 selects
    // the editor's.
    default:
      return EncodeCodePage(text, options.CodePage ? options.CodePage : AnsiCodePage());
  }
}

bool LooksLikeUtf16(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return true;
  if (bytes.size() < 2) return false;
  // Latin-script UTF-16 without a mark: most characters have one zero byte, always on the
  // same side.
  const qsizetype pairs = std::min<qsizetype>(bytes.size() / 2, 4096);
  qsizetype zeroHigh = 0, zeroLow = 0;
  for (qsizetype i = 0; i < pairs; ++i) {
    if (bytes[2 * i + 1] == 0 && bytes[2 * i] != 0) ++zeroHigh;
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] != 0) ++zeroLow;
  }
  // More than half of the pairs must have a zero byte on one side and none of them on the other.
  // "Hi" as 48 00 69 00 gives zeroHigh 2 of 2 pairs and passes. A pair with two zeros or two
  // non-zero bytes counts for neither side. Only the first 4096 pairs are examined.
  return (zeroHigh * 2 > pairs && zeroLow == 0) || (zeroLow * 2 > pairs && zeroHigh == 0);
}

QString DecodeText(const QByteArray& bytes, const TTextReadOptions& options,
                   QStringList* warnings) {
  // This code page serves Ansi, and Auto when no other check matches.
  const int ansi = options.CodePage ? options.CodePage : AnsiCodePage();
  switch (options.Encoding) {
    case TTextEncoding::Unicode:
      return DecodeUtf16(bytes, warnings);
    case TTextEncoding::Utf8:
      return DecodeUtf8(bytes, warnings);
    case TTextEncoding::Oem:
      return DecodeOem(bytes, options.CodePage ? options.CodePage : OemCodePage());
    case TTextEncoding::Ansi:
      return DecodeCodePage(bytes, ansi);
    case TTextEncoding::Auto:
      break;
  }
  // The Auto order is: the UTF-8 mark, then a UTF-16 mark or shape, then valid UTF-8 with some
  // non-ASCII, then the code page.
  if (bytes.startsWith("\xEF\xBB\xBF")) return DecodeUtf8(bytes, warnings);
  if (LooksLikeUtf16(bytes)) {
    // A file that starts like UTF-16 little-endian without a mark is read as such.
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE"))
      return DecodeUtf16(bytes, warnings);
    // A zero first byte followed by a non-zero one is the big-endian shape. The big-endian mark is
    // prepended so that DecodeUtf16 reads it that way; other unmarked bytes are read
    // little-endian.
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
      QByteArray marked("\xFE\xFF", 2);
      return DecodeUtf16(marked + bytes, warnings);
    }
    return DecodeUtf16(bytes, warnings);
  }
  bool nonAscii = false;
  // Pure ASCII input is valid UTF-8 but falls through to the code page. Valid UTF-8 found here is
  // decoded without any warning.
  if (IsValidUtf8(bytes, &nonAscii) && nonAscii) return QString::fromUtf8(bytes);
  return DecodeCodePage(bytes, ansi);
}

TReadResult ReadText(const QByteArray& bytes, const TTextReadOptions& options) {
  TReadResult result;
  // When the size check fails, the result is returned as that check filled it, with no document.
  if (!CheckInputSize(bytes, result)) return result;
  QString text = DecodeText(bytes, options, &result.Warnings);
  // Any decoding warning, such as half a UTF-16 unit or invalid UTF-8, marks the result as
  // partial.
  result.Partial = !result.Warnings.isEmpty();
  // CRLF is replaced before lone CR, so a CRLF pair becomes one paragraph break rather than two.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Only one trailing newline is dropped. WriteText ends every block with CRLF, so without this
  // step a written file would read back with an extra empty paragraph.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  result.Document = std::make_unique<QTextDocument>();
  result.Document->setPlainText(text);
  return result;
}

}  // namespace qp
