// The record image: how one record is laid out in memory and on a record page.
//
//   null bitmap   ceil(FieldCount / 8) bytes; bit i (byte i / 8, value 1 << (i % 8)) set
//                 when field i is NULL
//   fields        in definition order, each at its width, no alignment
//
// Memory and disk images differ only in BLOB fields (10 bytes in memory: the 6-byte BLOB id
// and a 32-bit handle of the pending value; 6 bytes on a page). A NULL field's bytes carry no
// meaning. Text values end at their terminator or at the field's width, whichever comes first:
// readers never look past the width. Header only; any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace vdb {

inline int NullBitmapSize(int fieldCount) { return (fieldCount + 7) / 8; }

inline bool IsFieldNull(const uint8_t* record, int fieldNo) {
  return (record[fieldNo / 8] >> (fieldNo % 8)) & 1;
}

inline void SetFieldNull(uint8_t* record, int fieldNo, bool isNull) {
  const uint8_t bit = static_cast<uint8_t>(1u << (fieldNo % 8));
  if (isNull)
    record[fieldNo / 8] |= bit;
  else
    record[fieldNo / 8] &= static_cast<uint8_t>(~bit);
}

// 8-bit text of a field `width` bytes wide.
inline std::string ReadAnsiText(const uint8_t* field, int width) {
  int n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(n));
}

// Writes at most width - 1 bytes and zero-fills the rest; returns false when the text was cut.
inline bool WriteAnsiText(uint8_t* field, int width, const std::string& text) {
  std::memset(field, 0, static_cast<size_t>(width));
  const size_t n =
      text.size() < static_cast<size_t>(width - 1) ? text.size() : static_cast<size_t>(width - 1);
  std::memcpy(field, text.data(), n);
  return n == text.size();
}

// UTF-16 text of a field `width` bytes wide (little-endian code units).
inline std::u16string ReadWideText(const uint8_t* field, int width) {
  std::u16string s;
  for (int i = 0; i + 1 < width; i += 2) {
    const char16_t c = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

inline bool WriteWideText(uint8_t* field, int width, const std::u16string& text) {
  std::memset(field, 0, static_cast<size_t>(width));
  const size_t room = static_cast<size_t>(width / 2 - 1);
  const size_t n = text.size() < room ? text.size() : room;
  for (size_t i = 0; i < n; ++i) {
    field[2 * i] = static_cast<uint8_t>(text[i]);
    field[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return n == text.size();
}

}  // namespace vdb
