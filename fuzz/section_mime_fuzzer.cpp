// The drag data of a section from any bytes (another program can put anything under our MIME
// type): reading never crashes, and whatever is read is written back to the same bytes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "store/section_mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (auto drag = qp::DecodeSectionDrag(bytes)) {
    if (qp::EncodeSectionDrag(*drag) != bytes) __builtin_trap();
  }
  return 0;
}
