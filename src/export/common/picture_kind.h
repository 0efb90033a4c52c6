#pragma once
// Picture kinds as the writers of other formats need them: told from the bytes' signature, with
// their file extension and MIME type, and the conversion of kinds a target cannot hold (drawn
// into a bitmap and written as PNG or JPEG). Any thread that may use QImage.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace qp {

enum class TPictureKind { Unknown, Png, Jpeg, Gif, Bmp, Icon, Wmf, Emf, Tiff, Svg };

TPictureKind DetectPictureKind(const QByteArray& bytes);

// "png", "jpg", "gif", "bmp", "ico", "wmf", "emf", "tif", "svg"; empty for Unknown.
QString PictureExtension(TPictureKind kind);

// The picture decoded; a null image when Qt cannot read it (metafiles, damaged bytes).
QImage DecodePicture(const QByteArray& bytes);

// The picture drawn on white and written as JPEG (quality 90) or as PNG; empty bytes when it
// cannot be decoded.
QByteArray PictureAsJpeg(const QByteArray& bytes);
QByteArray PictureAsPng(const QByteArray& bytes);

// Pixel size of the picture, or an empty size when it cannot be decoded.
QSize PictureSize(const QByteArray& bytes);

}  // namespace qp
