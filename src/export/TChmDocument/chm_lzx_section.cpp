/*
 * Streams section 1 bytes into fixed frames and builds the section 0 records that describe them.
 * Append copies into the one buffer FFrame, and WriteFrame writes it at its file position as soon
 * as it fills. Finish writes the padded remainder. ControlData is fixed, but SpanInfo and
 * ResetTable read FFrames and FUncompressed, so they are complete only after Finish.
 */
#include "export/TChmDocument/chm_lzx_section.h"

#include <cstring>

#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_format.h"

namespace qp::chm {

namespace fmt = format;

TChmLzxSection::TChmLzxSection(IChmByteSink* sink, uint64_t contentStart)
    : FSink(sink), FContentStart(contentStart) {
  // This header is replaced in WriteFrame before every write.
  FFrame = FrameHeader(0);
  FFrame.resize(fmt::kFrameHeaderSize + fmt::kFrameSize);
}

uint64_t TChmLzxSection::FrameBytes() { return fmt::kFrameHeaderSize + fmt::kFrameSize; }

QByteArray TChmLzxSection::FrameHeader(uint64_t frame) {
  // Bits are read most significant first from 16-bit little-endian words. At a reset point the
  // block header is preceded by the E8-translation bit (0: no translation).
  const bool reset = frame % fmt::kResetIntervalFrames == 0;
  uint32_t bits = 0;
  int used = 0;
  auto put = [&](uint32_t value, int count) {
    bits |= value << (32 - used - count);
    used += count;
  };
  // Traced: frame 0 packs 0x30080000, stored as words 0x3008 and 0x0000; frame 1 has no leading
  // bit and packs 0x60100000, stored as 0x6010 and 0x0000.
  if (reset) put(0, 1);
  put(fmt::kLzxBlockUncompressed, 3);
  put(fmt::kFrameSize, 24);  // the rest up to 32 bits is the zero padding to a 16-bit boundary
  QByteArray header(fmt::kFrameHeaderSize, '\0');
  char* p = header.data();
  PutU16(p, static_cast<uint16_t>(bits >> 16));
  PutU16(p + 2, static_cast<uint16_t>(bits & 0xFFFF));
  PutU32(p + 4, 1);   // R0
  PutU32(p + 8, 1);   // R1
  PutU32(p + 12, 1);  // R2
  return header;
}

void TChmLzxSection::Append(const char* data, uint64_t size) {
  while (size > 0) {
    // Example: with 32000 bytes in the frame, appending 2000 takes 768, writes the frame, then
    // puts the other 1232 in the next frame.
    const uint64_t take = std::min<uint64_t>(size, fmt::kFrameSize - FFill);
    std::memcpy(FFrame.data() + fmt::kFrameHeaderSize + FFill, data, take);
    FFill += static_cast<uint32_t>(take);
    FUncompressed += take;
    data += take;
    size -= take;
    if (FFill == fmt::kFrameSize) WriteFrame();
  }
}

void TChmLzxSection::Finish() {
  // An empty frame is not written, so exactly 32768 bytes make one frame and an empty section has
  // none.
  if (FFill == 0) return;
  std::memset(FFrame.data() + fmt::kFrameHeaderSize + FFill, 0, fmt::kFrameSize - FFill);
  WriteFrame();
}

void TChmLzxSection::WriteFrame() {
  // The header is rebuilt for each frame because only even frames carry the reset bit.
  std::memcpy(FFrame.data(), FrameHeader(FFrames).constData(), fmt::kFrameHeaderSize);
  FSink->Write(FContentStart + FFrames * FrameBytes(), FFrame.constData(), FFrame.size());
  ++FFrames;
  FFill = 0;
}

QByteArray TChmLzxSection::ControlData() const {
  QByteArray out;
  AppendU32(out, 6);
  out.append("LZXC", 4);
  AppendU32(out, fmt::kLzxcVersion);
  AppendU32(out, fmt::kResetIntervalFrames);
  AppendU32(out, fmt::kWindowSizeFrames);
  AppendU32(out, fmt::kWindowsPerReset);
  AppendU32(out, 0);
  return out;
}

QByteArray TChmLzxSection::SpanInfo() const {
  QByteArray out;
  AppendU64(out, FUncompressed);
  return out;
}

QByteArray TChmLzxSection::ResetTable() const {
  QByteArray out;
  AppendU32(out, fmt::kResetTableVersion);
  AppendU32(out, static_cast<uint32_t>(FFrames));
  AppendU32(out, fmt::kResetTableEntrySize);
  AppendU32(out, fmt::kResetTableHeaderSize);
  AppendU64(out, FUncompressed);
  AppendU64(out, CompressedSize());
  AppendU64(out, fmt::kFrameSize);
  // Entry f is the compressed offset of frame f, f * 32784; the reader compares these values
  // exactly.
  for (uint64_t f = 0; f < FFrames; ++f) AppendU64(out, f * FrameBytes());
  return out;
}

QByteArray TChmLzxSection::TransformList() {
  QByteArray out;
  // UTF-16LE code units, with no terminating zero appended.
  for (const char16_t* c = fmt::kLzxTransformGuid; *c != 0; ++c) {
    AppendU16(out, static_cast<uint16_t>(*c));
  }
  return out;
}

}  // namespace qp::chm
