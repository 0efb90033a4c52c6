// The header streams of a compiled help file: the "#WINDOWS" window entry, the "#SYSTEM"
// records, and the built-in resources of type "CODE" (the window template "D4003" and the
// fixed streams "D4005" to "D4009"). Pure data and functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qp {

// "#WINDOWS": entry count, entry size, then one 188-byte window entry of 32-bit fields.
struct TChmWindowsHeader {
  uint32_t EntryCount = 1;
  uint32_t EntrySize = 188;
  // The window entry, in stored order (offsets in the entry in the comments).
  uint32_t StructSize = 188;    // 0
  uint32_t UnicodeStrings = 0;  // 4
  uint32_t TypeName = 1;        // 8, offset in "#STRINGS"
  uint32_t ValidMembers = 0;    // 12
  uint32_t Properties = 0;      // 16
  uint32_t Caption = 0;         // 20
  uint32_t Style = 0;           // 24
  uint32_t ExStyle = 0;         // 28
  uint32_t Left = 0;            // 32
  uint32_t Top = 0;             // 36
  uint32_t Right = 0;           // 40
  uint32_t Bottom = 0;          // 44
  uint32_t ShowState = 0;       // 48
  uint32_t Handles[6] = {};     // 52: window handles and information types
  uint32_t NavWidth = 0;        // 76
  uint32_t HtmlRect[4] = {};    // 80
  uint32_t Toc = 0;             // 96
  uint32_t Index = 0;           // 100
  uint32_t File = 0;            // 104
  uint32_t Home = 0;            // 108
  uint32_t ToolbarFlags = 0;    // 112
  uint32_t NotExpanded = 0;     // 116
  uint32_t DefaultTab = 0;      // 120
  uint32_t TabPosition = 0;     // 124
  uint32_t NotifyId = 0;        // 128
  uint8_t TabOrder[20] = {};    // 132
  uint32_t HistoryCount = 0;    // 152
  uint32_t Jump1 = 0;           // 156
  uint32_t Jump2 = 0;           // 160
  uint32_t UrlJump1 = 0;        // 164
  uint32_t UrlJump2 = 0;        // 168
  uint32_t MinSize[4] = {};     // 172

  static constexpr int kStreamSize = 196;
  QByteArray Bytes() const;
  // Nothing when `bytes` is not a 196-byte window stream with one 188-byte entry.
  static std::optional<TChmWindowsHeader> FromBytes(const QByteArray& bytes);
};

// Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
using TChmFileTime = uint64_t;

struct TChmSystemHeader {
  QString Compiler;
  uint16_t LangID = 1033;
  TChmFileTime TimeStamp = 0;
  QString WndName;
};

namespace chm {

// The help window-type name: the same at "#STRINGS" offset 1, in the window entry and in
// "#SYSTEM" record 5.
inline constexpr char kWindowTypeName[] = "Quillpd";

// The current UTC time as a Windows file time.
TChmFileTime CurrentFileTime();

// A built-in resource of the program; nothing when there is none of that type and name.
std::optional<QByteArray> Resource(const QString& section, const QString& name);

}  // namespace chm
}  // namespace qp
