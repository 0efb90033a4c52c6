// Byte layout of the compiled help container (ITSF). FORMAT.md beside this file describes the
// whole file; every offset and size the writer and the reader use is named here once.
// All integers are little-endian unless FORMAT.md says otherwise.
#pragma once

#include <cstdint>

namespace qp::chm::format {

// A GUID as it is stored: Data1, Data2, Data3 little-endian, then the eight bytes of Data4.
using TGuidBytes = uint8_t[16];

// {7C01FD10-7BAA-11D0-9E0C-00A0C922E6EC} and {7C01FD11-...}: the two ITSF header GUIDs.
inline constexpr TGuidBytes kItsfGuid1 = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                          0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
inline constexpr TGuidBytes kItsfGuid2 = {0x11, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                          0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
// {5D02926A-212E-11D0-9DF9-00A0C922E6EC}: the ITSP directory header GUID.
inline constexpr TGuidBytes kItspGuid = {0x6A, 0x92, 0x02, 0x5D, 0x2E, 0x21, 0xD0, 0x11,
                                         0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};

// ITSF header, version 3.
inline constexpr uint32_t kItsfVersion = 3;
inline constexpr uint32_t kItsfSize = 0x60;
inline constexpr uint32_t kItsfOffVersion = 0x04;
inline constexpr uint32_t kItsfOffHeaderSize = 0x08;
inline constexpr uint32_t kItsfOffOne = 0x0C;
inline constexpr uint32_t kItsfOffTimeStamp = 0x10;
inline constexpr uint32_t kItsfOffLcid = 0x14;
inline constexpr uint32_t kItsfOffGuid1 = 0x18;
inline constexpr uint32_t kItsfOffGuid2 = 0x28;
inline constexpr uint32_t kItsfOffSection0 = 0x38;   // offset (8), length (8)
inline constexpr uint32_t kItsfOffDirectory = 0x48;  // offset (8), length (8)
inline constexpr uint32_t kItsfOffContent = 0x58;    // offset of content section 0 (8)

// Header section 0: 0x1FE, 0, file size (8), 0, 0.
inline constexpr uint32_t kHs0Size = 0x18;
inline constexpr uint32_t kHs0Magic = 0x01FE;
inline constexpr uint32_t kHs0OffFileSize = 0x08;

// The fixed head of the file: ITSF header and header section 0; content section 0 follows.
inline constexpr uint32_t kHeadSize = kItsfSize + kHs0Size;

// ITSP directory header.
inline constexpr uint32_t kItspSize = 0x54;
inline constexpr uint32_t kItspVersion = 1;
inline constexpr uint32_t kItspOffVersion = 0x04;
inline constexpr uint32_t kItspOffHeaderSize = 0x08;
inline constexpr uint32_t kItspOffUnknown0A = 0x0C;
inline constexpr uint32_t kItspOffChunkSize = 0x10;
inline constexpr uint32_t kItspOffDensity = 0x14;
inline constexpr uint32_t kItspOffDepth = 0x18;
inline constexpr uint32_t kItspOffRootIndex = 0x1C;
inline constexpr uint32_t kItspOffFirstPmgl = 0x20;
inline constexpr uint32_t kItspOffLastPmgl = 0x24;
inline constexpr uint32_t kItspOffMinusOne = 0x28;
inline constexpr uint32_t kItspOffChunkCount = 0x2C;
inline constexpr uint32_t kItspOffLcid = 0x30;
inline constexpr uint32_t kItspOffGuid = 0x34;
inline constexpr uint32_t kItspOffHeaderSize2 = 0x44;
inline constexpr uint32_t kItspOffTail = 0x48;  // three words of -1

// Directory chunks.
inline constexpr uint32_t kChunkSize = 0x1000;
inline constexpr uint32_t kQuickRefDensity = 2;  // a quickref every 1 + (1 << 2) = 5 entries
inline constexpr uint32_t kQuickRefStep = 1 + (1u << kQuickRefDensity);
inline constexpr uint32_t kPmglHeaderSize = 0x14;  // "PMGL", free space, 0, previous, next
inline constexpr uint32_t kPmglOffFree = 0x04;
inline constexpr uint32_t kPmglOffPrevious = 0x0C;
inline constexpr uint32_t kPmglOffNext = 0x10;
inline constexpr uint32_t kPmgiHeaderSize = 0x08;  // "PMGI", free space
inline constexpr uint32_t kNoChunk = 0xFFFFFFFF;

// Content section 1 ("MSCompressed"): LZX in 32 KiB frames.
inline constexpr uint32_t kFrameSize = 0x8000;
inline constexpr uint32_t kResetIntervalFrames = 2;  // a reset point every two frames (64 KiB)
inline constexpr uint32_t kWindowSizeFrames = 2;     // 64 KiB window
inline constexpr uint32_t kWindowsPerReset = 1;
// An uncompressed LZX block at the start of a frame: 4 bytes of bit header (E8 bit at a reset
// point, block type 3, 24-bit size, zero padding to 32 bits), then R0, R1, R2 (12 bytes).
inline constexpr uint32_t kFrameHeaderSize = 16;
inline constexpr uint32_t kLzxBlockUncompressed = 3;

// ControlData: 6 (words that follow), "LZXC", version 2, reset interval, window size,
// windows per reset, 0.
inline constexpr uint32_t kControlDataSize = 28;
inline constexpr uint32_t kLzxcVersion = 2;

// ResetTable: version 2, entry count, entry size 8, header size 0x28, uncompressed length (8),
// compressed length (8), block size (8), then one 8-byte offset per frame.
inline constexpr uint32_t kResetTableVersion = 2;
inline constexpr uint32_t kResetTableHeaderSize = 0x28;
inline constexpr uint32_t kResetTableEntrySize = 8;

// Section 0 and section 1 names, and the system stream names.
inline constexpr char kNameListName[] = "::DataSpace/NameList";
inline constexpr char kStoragePrefix[] = "::DataSpace/Storage/MSCompressed/";
inline constexpr char kContentName[] = "::DataSpace/Storage/MSCompressed/Content";
inline constexpr char kControlDataName[] = "::DataSpace/Storage/MSCompressed/ControlData";
inline constexpr char kSpanInfoName[] = "::DataSpace/Storage/MSCompressed/SpanInfo";
inline constexpr char kTransformListName[] = "::DataSpace/Storage/MSCompressed/Transform/List";
inline constexpr char kResetTableName[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";
inline constexpr char16_t kLzxTransformGuid[] = u"{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}";
inline constexpr char kItBitsName[] = "/#ITBITS";
// User streams kept in section 0 (uncompressed) rather than section 1.
inline constexpr char kSystemName[] = "/#SYSTEM";

// The longest stream name, in UTF-8 bytes without the leading "/".
inline constexpr int kMaxNameBytes = 255;

}  // namespace qp::chm::format
