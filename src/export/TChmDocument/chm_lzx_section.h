// Content section 1 ("MSCompressed"): the bytes of every stream but #SYSTEM, one after the
// other, cut into 32 KiB frames that are stored as uncompressed LZX blocks. A frame is written
// to the sink as soon as it is full, so memory does not grow with the bytes; the last frame is
// padded with zeros to 32 KiB because some readers decode whole frames.
//
// Frame f starts at compressed offset f * (16 + 32768) of the "Content" stream, which begins at
// `contentStart` in the file. One thread.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "export/TChmDocument/chm_byte_sink.h"

namespace qp::chm {

class TChmLzxSection {
 public:
  TChmLzxSection(IChmByteSink* sink, uint64_t contentStart);

  // Appends bytes; raises EChmError with the sink's reason.
  void Append(const char* data, uint64_t size);
  // Writes the last, padded frame. No Append after it.
  void Finish();

  uint64_t UncompressedSize() const { return FUncompressed; }
  uint64_t CompressedSize() const { return FFrames * FrameBytes(); }
  uint64_t FrameCount() const { return FFrames; }

  // The section 0 streams that describe this section.
  QByteArray ControlData() const;
  QByteArray SpanInfo() const;
  QByteArray ResetTable() const;
  static QByteArray TransformList();

  // The 16 bytes that open frame `frame`: LZX bit header and R0-R2.
  static QByteArray FrameHeader(uint64_t frame);
  static uint64_t FrameBytes();

 private:
  void WriteFrame();

  IChmByteSink* FSink;
  uint64_t FContentStart;
  QByteArray FFrame;  // header + 32 KiB
  uint32_t FFill = 0;
  uint64_t FFrames = 0;
  uint64_t FUncompressed = 0;
};

}  // namespace qp::chm
