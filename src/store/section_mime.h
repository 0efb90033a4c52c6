// The drag data of a section: which notebook it comes from and which section it is. A drag
// carries it under the MIME type kSectionMimeType; the tree model writes it when a drag starts
// and reads it back on a drop, refusing data of another notebook or bytes it cannot read.
//
// Bytes (big-endian integers), nothing before or after:
//   offset  size  meaning
//   0       4     magic "VQPS"
//   4       1     format number, 1
//   5       4     length L of the notebook's path in UTF-8 bytes, 1..kMaxSectionMimePath
//   9       L     the notebook's full path, UTF-8
//   9+L     4     the section's `Tag` (signed)
// Plain functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qp {

inline constexpr char kSectionMimeType[] = "application/x-vesk-quillpad-section";
inline constexpr char kSectionMimeMagic[4] = {'V', 'Q', 'P', 'S'};
inline constexpr uint8_t kSectionMimeFormat = 1;
inline constexpr uint32_t kMaxSectionMimePath = 65536;

struct TSectionDragData {
  QString NotebookPath;
  int32_t Tag = 0;
  bool operator==(const TSectionDragData&) const = default;
};

// REQUIRES: data.NotebookPath is not empty and at most kMaxSectionMimePath UTF-8 bytes.
QByteArray EncodeSectionDrag(const TSectionDragData& data);

// The data of `bytes`, or nothing when they are not exactly one well-formed record (wrong
// magic or format, a length out of range or not matching the size, a path that is not UTF-8).
std::optional<TSectionDragData> DecodeSectionDrag(const QByteArray& bytes);

}  // namespace qp
