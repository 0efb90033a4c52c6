// The drag data of a section, written and read as the header of section_mime.h lays it out.
#include "store/section_mime.h"

#include <QStringDecoder>
#include <cstring>

namespace qp {
namespace {

// The thirteen bytes every record has besides the path: magic 4, format 1, length 4, tag 4.
constexpr qsizetype kFixedSize = 4 + 1 + 4 + 4;

void AppendBigEndian32(QByteArray& out, uint32_t value) {
  out.append(char(value >> 24));
  out.append(char(value >> 16));
  out.append(char(value >> 8));
  out.append(char(value));
}

uint32_t ReadBigEndian32(const char* p) {
  // Read as unsigned so bytes of 0x80 and above do not sign-extend into the high bits.
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

QByteArray EncodeSectionDrag(const TSectionDragData& data) {
  const QByteArray path = data.NotebookPath.toUtf8();
  QByteArray out;
  out.reserve(kFixedSize + path.size());
  out.append(kSectionMimeMagic, sizeof kSectionMimeMagic);
  out.append(char(kSectionMimeFormat));
  // The UTF-8 byte count, not the QString's UTF-16 length, since the reader slices raw bytes.
  AppendBigEndian32(out, uint32_t(path.size()));
  out.append(path);
  // A negative tag survives the round trip: it is cast to unsigned here and back to signed when
  // decoded.
  AppendBigEndian32(out, uint32_t(data.Tag));
  return out;
}

std::optional<TSectionDragData> DecodeSectionDrag(const QByteArray& bytes) {
  if (bytes.size() < kFixedSize) return std::nullopt;
  const char* p = bytes.constData();
  if (std::memcmp(p, kSectionMimeMagic, sizeof kSectionMimeMagic) != 0) return std::nullopt;
  if (uint8_t(p[4]) != kSectionMimeFormat) return std::nullopt;
  const uint32_t length = ReadBigEndian32(p + 5);
  if (length == 0 || length > kMaxSectionMimePath) return std::nullopt;
  // An exact size leaves no trailing bytes and keeps both reads below in bounds, e.g. L = 10 needs
  // 23 bytes.
  if (bytes.size() != kFixedSize + qsizetype(length)) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  TSectionDragData data;
  data.NotebookPath = decoder.decode(QByteArrayView(p + 9, length));
  // Invalid UTF-8 sets the decoder's error flag; an embedded NUL is refused as well.
  if (decoder.hasError() || data.NotebookPath.contains(QChar(0))) return std::nullopt;
  data.Tag = int32_t(ReadBigEndian32(p + 9 + length));
  return data;
}

}  // namespace qp
