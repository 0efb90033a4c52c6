/*
 * Classifies picture bytes for RTF and converts between the picture data RTF stores and whole
 * picture files. The little-endian readers U16/U32 and writers PutU16/PutU32 underlie every
 * conversion. IsPlaceableMetafile gates both DetectRtfPicture's Wmf answer and
 * SplitPlaceableMetafile, so a metafile is accepted only when its 22-byte header is present.
 * PlaceableMetafile rebuilds that header around bare records. The two Bmp builders put a 14-byte
 * header made by FileHeader in front of either packed DIB data or an info header plus rows built
 * from device dependent bits. Bad input gives an empty result instead of an exception.
 */
#include "export/rtf/rtf_picture.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace qp::rtf {
namespace {

constexpr int kPlaceableHeaderSize = 22;
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr int kBmpFileHeaderSize = 14;
constexpr int kBitmapInfoHeaderSize = 40;

// Reads a little-endian value at a byte offset with no bounds check, so the caller must ensure
// that 4 (or 2) bytes exist from that offset.
quint32 U32(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 U16(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint16>(bytes.constData() + at);
}

void PutU16(QByteArray& out, quint16 value) {
  char b[2];
  qToLittleEndian(value, b);
  out.append(b, 2);
}
void PutU32(QByteArray& out, quint32 value) {
  char b[4];
  qToLittleEndian(value, b);
  out.append(b, 4);
}

bool IsPlaceableMetafile(const QByteArray& bytes) {
  // The size test comes first, so U32 never reads past a short array.
  return bytes.size() >= kPlaceableHeaderSize && U32(bytes, 0) == kPlaceableKey;
}

// Builds the 14-byte BMP file header: the signature, the total file size, four reserved zero
// bytes, and the offset of the pixel bits from the start of the file.
QByteArray FileHeader(qsizetype fileSize, quint32 bitsOffset) {
  QByteArray out("BM");
  PutU32(out, quint32(fileSize));
  PutU32(out, 0);
  PutU32(out, bitsOffset);
  return out;
}

}  // namespace

TPictureKind DetectRtfPicture(const QByteArray& bytes) {
  const TPictureKind kind = DetectPictureKind(bytes);
  switch (kind) {
    case TPictureKind::Png:
    case TPictureKind::Jpeg:
    case TPictureKind::Gif:
    case TPictureKind::Bmp:
    case TPictureKind::Emf:
      return kind;
    case TPictureKind::Wmf:
      // A metafile without the placeable header carries no size, so it is refused rather than
      // written with an unknown extent.
      return IsPlaceableMetafile(bytes) ? kind : TPictureKind::Unknown;
    default:
      return TPictureKind::Unknown;
  }
}

TMetafile SplitPlaceableMetafile(const QByteArray& bytes) {
  if (!IsPlaceableMetafile(bytes)) return {};
  // The bounding box fields are signed 16-bit values, and the units-per-inch field is raised to at
  // least 1 so the division below cannot be by zero.
  const int left = qint16(U16(bytes, 6)), top = qint16(U16(bytes, 8));
  const int right = qint16(U16(bytes, 10)), bottom = qint16(U16(bytes, 12));
  const int inch = std::max<int>(1, U16(bytes, 14));
  // Example: left 0, right 1440 and inch 1440 give 1440*2540/1440 = 2540 hundredths of a
  // millimetre, one inch; abs keeps a reversed box positive.
  const QSize hmm(std::abs(right - left) * 2540 / inch, std::abs(bottom - top) * 2540 / inch);
  return {bytes.mid(kPlaceableHeaderSize), hmm};
}

QByteArray PlaceableMetafile(const QByteArray& records, QSize sizeHmm) {
  // 1440 units per inch: the size in hundredths of a millimetre times 1440/2540.
  const auto units = [](int hmm) {
    // Example: 2540 hmm gives 1440 units. The result is clamped to 0..32767 because the box fields
    // are signed 16-bit.
    return quint16(std::clamp<qint64>(qint64(hmm) * 1440 / 2540, 0, 32767));
  };
  QByteArray out;
  PutU32(out, kPlaceableKey);
  PutU16(out, 0);  // handle
  // The box starts at 0,0, so its right and bottom are the width and the height.
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, units(sizeHmm.width()));
  PutU16(out, units(sizeHmm.height()));
  PutU16(out, 1440);
  PutU32(out, 0);  // reserved
  quint16 checksum = 0;
  // The checksum XORs the ten 16-bit words in the first 20 bytes (key through reserved) and
  // becomes the header's last word, which makes the header 22 bytes.
  for (int i = 0; i < 20; i += 2) checksum ^= U16(out, i);
  PutU16(out, checksum);
  out.append(records);
  return out;
}

QByteArray BmpFromDib(const QByteArray& dib) {
  if (dib.size() < 12) return {};
  // A DIB starts with its header size: 12 means the core header, and 40 or more means the info
  // header or one of its extensions.
  const quint32 headerSize = U32(dib, 0);
  if (headerSize < 12 || headerSize > quint32(dib.size())) return {};
  quint32 paletteBytes = 0;
  if (headerSize >= kBitmapInfoHeaderSize) {
    const quint16 bits = U16(dib, 14);
    const quint32 compression = U32(dib, 16);
    quint32 used = U32(dib, 32);
    // A zero used-colour count at 8 bits or fewer means a full palette, so 8 bits gives 256
    // entries of 4 bytes.
    if (used == 0 && bits <= 8) used = 1u << bits;
    if (used > 256) return {};
    paletteBytes = used * 4;
    // Compression 3 with a plain 40-byte header stores three 4-byte masks after the header, and
    // they are counted like palette bytes.
    if (compression == 3 && headerSize == kBitmapInfoHeaderSize) paletteBytes += 12;  // masks
  } else {
    const quint16 bits = U16(dib, 10);
    // Core headers use 3-byte palette entries: 4 bits gives 16*3 = 48 bytes.
    paletteBytes = bits <= 8 ? (1u << bits) * 3 : 0;
  }
  if (headerSize + paletteBytes > quint32(dib.size())) return {};
  // The bits offset is the file header plus the DIB header plus the palette, so readers can find
  // the rows without parsing the palette.
  QByteArray out =
      FileHeader(kBmpFileHeaderSize + dib.size(), kBmpFileHeaderSize + headerSize + paletteBytes);
  out.append(dib);
  return out;
}

QByteArray BmpFromDdb(const QByteArray& bits, int width, int height, int bitsPerPixel,
                      int widthBytes) {
  if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) return {};
  // Each row must hold width pixels: width 10 at 24 bits needs 30 bytes, so widthBytes below 30 is
  // refused.
  if (width <= 0 || widthBytes <= 0 || qint64(width) * bitsPerPixel > qint64(widthBytes) * 8)
    return {};
  // Rows beyond the data are dropped, so a height larger than the bits gives a shorter picture
  // instead of reading past the end.
  const qint64 rows = std::min<qint64>(height, bits.size() / widthBytes);
  if (rows <= 0) return {};
  // BMP rows are padded to multiples of 4 bytes: widthBytes 30 gives stride 32 and 2 padding bytes
  // per row.
  const int stride = (widthBytes + 3) / 4 * 4;
  // A 1-bit picture gets a two-entry palette of 4 bytes each, black then white.
  const int palette = bitsPerPixel == 1 ? 8 : 0;
  const quint32 offset = kBmpFileHeaderSize + kBitmapInfoHeaderSize + palette;
  QByteArray out = FileHeader(offset + rows * stride, offset);
  PutU32(out, kBitmapInfoHeaderSize);
  PutU32(out, quint32(width));
  // Negating the row count keeps the rows in their source order, so they need not be reversed.
  PutU32(out, quint32(-rows));  // top-down rows
  PutU16(out, 1);
  PutU16(out, quint16(bitsPerPixel));
  // Compression, image size, both resolutions and both colour counts are zero, so the palette size
  // follows from bitsPerPixel alone.
  for (int i = 0; i < 6; ++i) PutU32(out, 0);
  if (palette) {
    PutU32(out, 0x00000000);
    PutU32(out, 0x00FFFFFF);
  }
  const QByteArray padding(stride - widthBytes, '\0');
  for (qint64 row = 0; row < rows; ++row) {
    out.append(bits.constData() + row * widthBytes, widthBytes);
    out.append(padding);
  }
  return out;
}

}  // namespace qp::rtf
