// Constants of the native document stream: magic, versions, record and item tags, value tags and
// the limits the reader enforces. FORMAT.md beside this file describes the layout in prose.
// Any thread may use these constants.
#pragma once

#include <cstdint>

namespace qp::stream {

// Header: 4-byte magic, then the major and minor format number (one byte each).
inline constexpr char kMagic[4] = {'V', 'Q', 'D', 'S'};
inline constexpr std::uint8_t kMajorVersion = 1;
inline constexpr std::uint8_t kMinorVersion = 0;
inline constexpr int kHeaderSize = 6;

// Record types. A record is: type (varint), payload length (varint), payload.
// Types with kOptionalRecordBit set may be skipped by a reader that does not know them; an
// unknown type without it means the stream needs a newer reader.
enum TRecordType : std::uint32_t {
  rtEnd = 0,       // last record: CRC-32 (4 bytes, little-endian) of every byte before it
  rtFormat = 1,    // one QTextFormat: type and property list
  rtList = 2,      // one list object: index of its list format
  rtPicture = 3,   // one picture: resource name and its bytes as given
  rtDocument = 4,  // document properties: root frame format, margin, page size, default font
  rtBody = 5,      // the frame tree: blocks, runs, tables and frames
};
inline constexpr std::uint32_t kOptionalRecordBit = 0x40;

// Items of a flow inside the body record.
enum TItemTag : std::uint8_t {
  itEndOfFlow = 0,
  itBlock = 1,
  itTable = 2,
  itFrame = 3,
};

// Value tags of format properties.
enum TValueTag : std::uint8_t {
  vtBool = 1,
  vtInt = 2,          // zigzag varint, fits in 32 bits
  vtDouble = 3,       // IEEE 754, 8 bytes little-endian
  vtString = 4,       // varint byte length, UTF-8
  vtStringList = 5,   // varint count, strings
  vtColor = 6,        // 0 = invalid colour, 1 = RGBA with four 16-bit channels
  vtBrush = 7,        // brush style (byte, 0..14), colour
  vtPen = 8,          // pen style (byte), cap (varint), join (varint), width (double), colour
  vtLength = 9,       // length type (byte, 0..2), value (double)
  vtLengthList = 10,  // varint count, lengths
  vtTabList = 11,     // varint count, (position double, type byte, delimiter 16-bit)
};

// Limits that keep a hostile stream from costing unbounded time or memory. Every declared
// length is also checked against the bytes that remain.
// Frames and tables inside each other. Laying out nested tables costs about twice as much per
// level (16 levels of 2x2 tables take seconds), so a hostile document deeper than this would
// freeze the editor; real documents nest a few levels.
inline constexpr int kMaxNestingDepth = 12;
inline constexpr std::uint64_t kMaxTableCells = 100000;     // rows * columns of one table
inline constexpr std::uint64_t kMaxDocumentCells = 250000;  // all table cells of a document
inline constexpr std::uint32_t kMaxPropertyId = 0xFFFFFF;
inline constexpr double kMaxCoordinate = 1.0e6;  // any length, margin or size in pixels
inline constexpr double kMaxFontPointSize = 1638.0;
inline constexpr int kMaxFontPixelSize = 2184;

}  // namespace qp::stream
