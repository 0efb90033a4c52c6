/*
 * Tells a picture's kind from its leading bytes, gives its file extension, and decodes or
 * re-encodes it through Qt's image readers and writers. DetectPictureKind tries each signature in
 * a fixed order and returns the first match. PictureAsPng uses DetectPictureKind to pass PNG bytes
 * through unchanged. The other conversions go through DecodePicture and its size guard, and then
 * Encode writes the result into a byte array.
 */
#include "export/common/picture_kind.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace qp {

namespace {

bool StartsWith(const QByteArray& bytes, const char* signature, int size) {
  // The length test comes first, so input shorter than the signature returns false without reading
  // past its end.
  return bytes.size() >= size && std::memcmp(bytes.constData(), signature, size) == 0;
}

QByteArray Encode(const QImage& image, const char* format, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // A failed save gives empty bytes rather than a partly filled buffer.
  if (!image.save(&buffer, format, quality)) return {};
  return out;
}

}  // namespace

TPictureKind DetectPictureKind(const QByteArray& bytes) {
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return TPictureKind::Png;
  if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) return TPictureKind::Jpeg;
  if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) return TPictureKind::Gif;
  // More than 14 bytes are required, so a short text that merely begins with "BM" is not taken for
  // a bitmap.
  if (StartsWith(bytes, "BM", 2) && bytes.size() > 14) return TPictureKind::Bmp;
  if (StartsWith(bytes, "\0\0\1\0", 4)) return TPictureKind::Icon;
  if (StartsWith(bytes, "\xD7\xCD\xC6\x9A", 4) || StartsWith(bytes, "\1\0\x09\0", 4))
    return TPictureKind::Wmf;
  // The marker is compared at byte 40, so at least 44 bytes must be present before reading there.
  if (StartsWith(bytes, "\1\0\0\0", 4) && bytes.size() >= 44 &&
      std::memcmp(bytes.constData() + 40, " EMF", 4) == 0)
    return TPictureKind::Emf;
  if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) return TPictureKind::Tiff;
  // Only the first 512 bytes are looked at, with leading and trailing white space removed. An XML
  // prolog counts only when "<svg" appears inside that window.
  const QByteArray head = bytes.left(512).trimmed();
  if (head.startsWith("<svg") || (head.startsWith("<?xml") && head.contains("<svg")))
    return TPictureKind::Svg;
  return TPictureKind::Unknown;
}

QString PictureExtension(TPictureKind kind) {
  switch (kind) {
    case TPictureKind::Png:
      return QStringLiteral("png");
    case TPictureKind::Jpeg:
      return QStringLiteral("jpg");
    case TPictureKind::Gif:
      return QStringLiteral("gif");
    case TPictureKind::Bmp:
      return QStringLiteral("bmp");
    case TPictureKind::Icon:
      return QStringLiteral("ico");
    case TPictureKind::Wmf:
      return QStringLiteral("wmf");
    case TPictureKind::Emf:
      return QStringLiteral("emf");
    case TPictureKind::Tiff:
      return QStringLiteral("tif");
    case TPictureKind::Svg:
      return QStringLiteral("svg");
    case TPictureKind::Unknown:
      break;
  }
  return {};
}

QImage DecodePicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A hostile header may declare a huge canvas; refuse anything over 256 megapixels.
  reader.setAllocationLimit(1024);
  const QSize size = reader.size();
  // Width times height is computed in 64 bits, so a 70000 by 70000 header cannot overflow int
  // before the comparison.
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > 256LL * 1024 * 1024)
    return {};
  return reader.read();
}

QByteArray PictureAsJpeg(const QByteArray& bytes) {
  const QImage image = DecodePicture(bytes);
  if (image.isNull()) return {};
  QImage flat(image.size(), QImage::Format_RGB32);
  // JPEG keeps no alpha channel, so the picture is painted over white and its transparent areas
  // come out white.
  flat.fill(Qt::white);
  {
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  // The painter was destroyed at the closing brace, so drawing is finished before flat is encoded.
  return Encode(flat, "JPG", 90);
}

QByteArray PictureAsPng(const QByteArray& bytes) {
  // PNG input is returned as it is, without decoding and without the size guard.
  if (DetectPictureKind(bytes) == TPictureKind::Png) return bytes;
  const QImage image = DecodePicture(bytes);
  return image.isNull() ? QByteArray() : Encode(image, "PNG", -1);
}

QSize PictureSize(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  return size.isValid() ? size : QSize();
}

}  // namespace qp
