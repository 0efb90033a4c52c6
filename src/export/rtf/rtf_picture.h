// Picture data as RTF stores it: which kind a picture file is, the blip kind it is written as,
// and the conversions RTF needs (a Windows metafile without its placeable header, a device
// independent bitmap without its file header). Any thread.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "export/common/picture_kind.h"

namespace qp::rtf {

// The kind of a picture as RTF carries it (DetectPictureKind's answer): Unknown also for kinds
// RTF has no blip for (icons, TIFF, SVG) and for a Windows metafile without its placeable
// header, whose size is unknown.
TPictureKind DetectRtfPicture(const QByteArray& bytes);

// A placeable metafile's records and its size in hundredths of a millimetre; records empty
// when the bytes are not a placeable metafile.
struct TMetafile {
  QByteArray Records;
  QSize SizeHmm;
};
TMetafile SplitPlaceableMetafile(const QByteArray& bytes);
// A placeable metafile of the records, sized in hundredths of a millimetre.
QByteArray PlaceableMetafile(const QByteArray& records, QSize sizeHmm);

// A BMP file of a packed device independent bitmap (header, palette, bits); empty when the
// header is damaged.
QByteArray BmpFromDib(const QByteArray& dib);
// A BMP file of device dependent bitmap rows (`\wbitmap`): 1, 24 or 32 bits per pixel, rows of
// widthBytes top-down. Empty when the description does not fit the data.
QByteArray BmpFromDdb(const QByteArray& bits, int width, int height, int bitsPerPixel,
                      int widthBytes);

}  // namespace qp::rtf
