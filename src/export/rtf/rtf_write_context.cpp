/*
 * Collects the tables the RTF header needs while the body is written, and emits that header at the
 * end. Font, Color and List each return an index and add the entry on first use, so the body can
 * refer to fonts, colours and lists before the header lists them. Header must therefore run after
 * the whole body. Text escapes a string for RTF using the code page from the options. Picture
 * writes one \pict group, keeping, converting or re-encoding the image data as needed.
 */
#include "export/rtf/rtf_write_context.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <QtEndian>

#include "export/rtf/rtf_picture.h"
#include "export/rtf/rtf_units.h"

namespace qp::rtf {
namespace {

constexpr int kHexLine = 128;  // hex digits per line of picture data

void Hex(QByteArray& out, const QByteArray& bytes) {
  static const char digits[] = "0123456789abcdef";
  // One newline comes before each 64 bytes, giving lines of 128 hex digits; the reserve counts two
  // digits per byte plus those newlines.
  out.reserve(out.size() + bytes.size() * 2 + bytes.size() / (kHexLine / 2) + 2);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    // The newline also precedes the first byte, which separates the digits from the control word
    // before them.
    if (i % (kHexLine / 2) == 0) out += '\n';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

// The text a list level shows before its number ("\'01\u8226 ?" for a bullet).
QByteArray LevelText(QTextListFormat::Style style, int level) {
  switch (style) {
    case QTextListFormat::ListDisc:
      return "\\'01\\u8226 ?";
    case QTextListFormat::ListCircle:
      return "\\'01\\u9702 ?";
    case QTextListFormat::ListSquare:
      return "\\'01\\u9642 ?";
    default:
      // Numbered levels have two characters, the level placeholder byte and a dot: level 2 gives
      // \'02\'02.
      return "\\'02\\'0" + QByteArray::number(level) + ".";
  }
}

// Maps list styles to \levelnfc numbers. Every style that is not numbered becomes 23, and Header
// tests for 23 to leave out \levelnumbers.
int Nfc(QTextListFormat::Style style) {
  switch (style) {
    case QTextListFormat::ListDecimal:
      return 0;
    case QTextListFormat::ListUpperRoman:
      return 1;
    case QTextListFormat::ListLowerRoman:
      return 2;
    case QTextListFormat::ListUpperAlpha:
      return 3;
    case QTextListFormat::ListLowerAlpha:
      return 4;
    default:
      return 23;  // bullet
  }
}

}  // namespace

TWriteContext::TWriteContext(const TRtfWriteOptions& options, const QTextDocument& document)
    : FOptions(options), FDocument(document), FCodePage(options.CodePage) {
  // The default font is always entry 0, to match \deff0 in the header; an unnamed default font
  // falls back to Times New Roman.
  const QString family = document.defaultFont().family();
  FFonts.append(family.isEmpty() ? QStringLiteral("Times New Roman") : family);
}

// Returns the family's \f index and appends names not seen before. Matching is case-sensitive, so
// families that differ only in case get separate entries.
int TWriteContext::Font(const QString& family) {
  const qsizetype at = FFonts.indexOf(family);
  if (at >= 0) return int(at);
  FFonts.append(family);
  return int(FFonts.size() - 1);
}

int TWriteContext::Color(const QColor& color) {
  // Indices start at 1 because Header writes an empty auto colour as entry 0. Colours compare by
  // rgb(), which ignores alpha, so one colour at different alphas shares an entry.
  const QColor opaque = color.toRgb();
  for (qsizetype i = 0; i < FColors.size(); ++i)
    if (FColors[i].rgb() == opaque.rgb()) return int(i + 1);
  FColors.append(opaque);
  return int(FColors.size());
}

// The same list object always gets the same \ls number, 1-based to match the \ls i+1 of the list
// overrides Header writes.
int TWriteContext::List(const QTextList* list) {
  const qsizetype at = FLists.indexOf(list);
  if (at >= 0) return int(at + 1);
  FLists.append(list);
  return int(FLists.size());
}

void TWriteContext::Text(QByteArray& out, QStringView text) {
  int uc = 1;  // the \uc in force: the header sets 1, each run is its own group
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // For ASCII, RTF's three special characters get a backslash, a tab becomes \tab, and other
    // control characters below 0x20 are dropped.
    if (c < 0x80) {
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += char(c);
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (c >= 0x20) {
        out += char(c);
      }
      continue;
    }
    // These characters have RTF symbols: line separator, non-breaking space, soft hyphen and
    // non-breaking hyphen. The object replacement character is dropped, since images are written
    // through Picture.
    switch (c) {
      case 0x2028:
        out += "\\line ";
        continue;
      case 0x00A0:
        out += "\\~";
        continue;
      case 0x00AD:
        out += "\\-";
        continue;
      case 0x2011:
        out += "\\_";
        continue;
      case QChar::ObjectReplacementCharacter:
        continue;
      default:
        break;
    }
    const bool surrogate = QChar::isSurrogate(c);
    const QByteArray fallback = surrogate ? QByteArray() : FCodePage.Encode(QString(QChar(c)));
    // Without DuplicateUnicode, a character the code page can encode is written only as its bytes,
    // each as \'hh with two lowercase hex digits.
    if (!FOptions.DuplicateUnicode && !fallback.isEmpty()) {
      for (char b : fallback) {
        out += "\\'";
        out += QByteArray::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0');
      }
      continue;
    }
    const int units = fallback.isEmpty() ? 1 : int(fallback.size());
    if (units != uc) {
      Word(out, "uc", units);
      uc = units;
    }
    Word(out, "u", static_cast<std::int16_t>(c));
    if (fallback.isEmpty()) {
      out += '?';
    } else {
      for (char b : fallback) {
        out += "\\'";
        out += QByteArray::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0');
      }
    }
  }
  if (uc != 1) out += "\\uc1 ";
}

void TWriteContext::Picture(QByteArray& out, const QTextImageFormat& format) {
  const QVariant resource = FDocument.resource(QTextDocument::ImageResource, QUrl(format.name()));
  QByteArray bytes;
  // A resource of raw bytes is kept as it is; an image resource is re-encoded as PNG.
  if (resource.userType() == QMetaType::QByteArray) {
    bytes = resource.toByteArray();
  } else if (resource.canConvert<QImage>()) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    resource.value<QImage>().save(&buffer, "PNG");
  }
  // Kinds that are not handled by name fall to the last branch, which decodes the data and
  // re-encodes it as PNG, or writes nothing when Qt cannot decode it.
  TPictureKind kind = DetectRtfPicture(bytes);
  QSize pixels;
  const char* blip = nullptr;
  if (kind == TPictureKind::Png || kind == TPictureKind::Jpeg) {
    QBuffer buffer(&bytes);
    // For bitmaps, picw and pich are the pixel size read from the image header.
    pixels = QImageReader(&buffer).size();
    blip = kind == TPictureKind::Png ? "\\pngblip" : "\\jpegblip";
  } else if (kind == TPictureKind::Emf) {
    // rclFrame: the picture's size in hundredths of a millimetre.
    const auto at = [&bytes](int offset) {
      return qFromLittleEndian<qint32>(bytes.constData() + offset);
    };
    // The width is right minus left (offsets 32 and 24) and the height is bottom minus top
    // (offsets 36 and 28), never below 0.
    pixels = QSize(std::max(0, at(32) - at(24)), std::max(0, at(36) - at(28)));
    blip = "\\emfblip";
  } else if (kind == TPictureKind::Wmf) {
    const TMetafile metafile = SplitPlaceableMetafile(bytes);
    // \wmetafile8 data is the bare records; the size from the removed header goes into picw and
    // pich instead.
    bytes = metafile.Records;
    pixels = metafile.SizeHmm;
    blip = "\\wmetafile8";
  } else {
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) return;
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    pixels = image.size();
    blip = "\\pngblip";
  }
  // The shown size; metafile sizes are in hundredths of a millimetre (0.5669 twips each).
  const bool metafile = kind == TPictureKind::Emf || kind == TPictureKind::Wmf;
  // Example: a PNG 100 pixels wide is 1500 twips, and a metafile 2540 hmm wide is 1440 twips.
  const double naturalWidth =
      metafile ? pixels.width() * 1440.0 / 2540.0 : pixels.width() * kTwipsPerPixel;
  const double naturalHeight =
      metafile ? pixels.height() * 1440.0 / 2540.0 : pixels.height() * kTwipsPerPixel;
  // A width or height set on the image format overrides the natural size and is converted from
  // pixels.
  const long long goalWidth =
      format.width() > 0 ? PixelsToTwips(format.width()) : std::llround(naturalWidth);
  const long long goalHeight =
      format.height() > 0 ? PixelsToTwips(format.height()) : std::llround(naturalHeight);
  out += "{\\pict";
  out += blip;
  Word(out, "picw", pixels.width());
  Word(out, "pich", pixels.height());
  Word(out, "picwgoal", goalWidth);
  Word(out, "pichgoal", goalHeight);
  // \binN is followed by one space and then exactly N raw bytes; hex doubles the size but keeps
  // the file as text.
  if (FOptions.BinaryPictures) {
    Word(out, "bin", bytes.size());
    out += ' ';
    out += bytes;
  } else {
    Hex(out, bytes);
  }
  out += "}";
}

QByteArray TWriteContext::Header() const {
  QByteArray out = "\\ansi";
  Word(out, "ansicpg", FOptions.CodePage);
  out += "\\deff0\\uc1\n{\\fonttbl";
  // Every font gets the charset of the document code page, with \fnil as an unknown family.
  const int charset = CharsetOfCodePage(FOptions.CodePage);
  // Text needs a non-const object; escaping a name adds no fonts, colours or lists.
  TWriteContext& self = const_cast<TWriteContext&>(*this);
  for (qsizetype i = 0; i < FFonts.size(); ++i) {
    out += "{";
    Word(out, "f", i);
    out += "\\fnil";
    Word(out, "fcharset", charset);
    out += ' ';
    QByteArray name;
    self.Text(name, FFonts[i]);
    out += name;
    out += ";}";
  }
  // The leading ; makes entry 0 the auto colour, which is why Color's indices start at 1.
  out += "}\n{\\colortbl;";
  for (const QColor& color : FColors) {
    Word(out, "red", color.red());
    Word(out, "green", color.green());
    Word(out, "blue", color.blue());
    out += ';';
  }
  out += "}\n";
  if (FOptions.WriteStyleSheet) {
    // Style 0 is Normal, and heading N is style N with outline level N-1, matching the \sN the
    // body writes for headings.
    out += "{\\stylesheet{\\s0\\snext0 Normal;}";
    for (int level : FHeadings) {
      out += "{";
      Word(out, "s", level);
      out += "\\sbasedon0\\snext0";
      Word(out, "outlinelevel", level - 1);
      out += " heading " + QByteArray::number(level) + ";}";
    }
    out += "}\n";
  }
  if (!FLists.isEmpty()) {
    out += "{\\*\\listtable";
    // Each list gets id and template id 1000+i and nine levels of the same style, indented 720
    // twips per level with a 360-twip hanging first line, the same values ParagraphProperties
    // writes.
    for (qsizetype i = 0; i < FLists.size(); ++i) {
      const QTextListFormat::Style style = FLists[i]->format().style();
      out += "{\\list";
      Word(out, "listtemplateid", 1000 + i);
      for (int level = 0; level < 9; ++level) {
        out += "{\\listlevel";
        Word(out, "levelnfc", Nfc(style));
        Word(out, "levelnfcn", Nfc(style));
        out += "\\leveljc0\\levelfollow0\\levelstartat1{\\leveltext ";
        out += LevelText(style, level);
        out += ";}{\\levelnumbers";
        // For numbered levels, \levelnumbers points at offset 1 of the level text, where the
        // placeholder sits; bullets have no numbers.
        out += Nfc(style) == 23 ? ";}" : "\\'01;}";
        Word(out, "fi", -360);
        Word(out, "li", 720 * (level + 1));
        out += "}";
      }
      Word(out, "listid", 1000 + i);
      out += "}\n";
    }
    out += "}{\\*\\listoverridetable";
    // Override i+1 maps \ls i+1 to list 1000+i, which is the number List returned.
    for (qsizetype i = 0; i < FLists.size(); ++i) {
      out += "{\\listoverride";
      Word(out, "listid", 1000 + i);
      out += "\\listoverridecount0";
      Word(out, "ls", i + 1);
      out += "}";
    }
    out += "}\n";
  }
  const QString title = FDocument.metaInformation(QTextDocument::DocumentTitle);
  if (!title.isEmpty()) {
    out += "{\\info{\\title ";
    self.Text(out, title);
    out += "}}\n";
  }
  return out;
}

}  // namespace qp::rtf
