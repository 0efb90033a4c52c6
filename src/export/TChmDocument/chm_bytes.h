// Little-endian integers and ENCINTs (7 bits a byte, most significant group first, high bit
// set on every byte but the last) in byte buffers of the compiled help container.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace qp::chm {

inline void PutU16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

inline void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void PutU64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint16_t GetU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

inline uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

inline uint64_t GetU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

inline void AppendU16(QByteArray& out, uint16_t v) {
  char b[2];
  PutU16(b, v);
  out.append(b, 2);
}

inline void AppendU32(QByteArray& out, uint32_t v) {
  char b[4];
  PutU32(b, v);
  out.append(b, 4);
}

inline void AppendU64(QByteArray& out, uint64_t v) {
  char b[8];
  PutU64(b, v);
  out.append(b, 8);
}

inline int EncIntSize(uint64_t v) {
  int n = 1;
  while (v >>= 7) ++n;
  return n;
}

inline void AppendEncInt(QByteArray& out, uint64_t v) {
  char b[10];
  const int n = EncIntSize(v);
  for (int i = n - 1; i >= 0; --i) {
    b[i] = static_cast<char>((v & 0x7F) | (i == n - 1 ? 0 : 0x80));
    v >>= 7;
  }
  out.append(b, n);
}

// Reads an ENCINT at `pos` (advanced past it) from [data, data + end); nothing when the value is
// cut off or longer than 63 bits.
inline std::optional<uint64_t> ReadEncInt(const char* data, uint32_t end, uint32_t& pos) {
  uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (pos >= end) return std::nullopt;
    const auto byte = static_cast<uint8_t>(data[pos++]);
    v = (v << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return v;
  }
  return std::nullopt;
}

}  // namespace qp::chm
