/*
 * Encodes integers little-endian, varints seven bits at a time and signed values in zigzag form.
 * Strings and byte arrays are written behind a varint length. Every read goes through Take, which
 * checks the bytes that remain before it hands out a pointer and advances. Length-prefixed reads
 * compare the declared size, still as uint64, against what remains before narrowing it to
 * qsizetype. Crc32 computes the same CRC-32 as a byte-at-a-time loop, but takes eight bytes per
 * step using eight tables.
 */
#include "document/byte_io.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace qp::stream {

void TByteWriter::PutU16(std::uint16_t value) {
  PutByte(value & 0xFF);
  PutByte(value >> 8);
}

void TByteWriter::PutU32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) PutByte((value >> (8 * i)) & 0xFF);
}

// Writes the low seven bits first and sets the high bit on every byte but the last: 300 (0x12C) is
// written as 0xAC, 0x02.
void TByteWriter::PutVarint(std::uint64_t value) {
  while (value >= 0x80) {
    PutByte(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  PutByte(static_cast<std::uint8_t>(value));
}

// Zigzag maps small values of either sign to small codes: 0→0, -1→1, 1→2, -2→3. For a negative
// value, value >> 63 is all ones, which inverts the shifted bits.
void TByteWriter::PutSignedVarint(std::int64_t value) {
  PutVarint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void TByteWriter::PutDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) PutByte((bits >> (8 * i)) & 0xFF);
}

void TByteWriter::PutString(const QString& text) { PutBytes(text.toUtf8()); }

void TByteWriter::PutBytes(const QByteArray& bytes) {
  PutVarint(static_cast<std::uint64_t>(bytes.size()));
  FBytes.append(bytes);
}

const char* TByteReader::Take(qsizetype size) {
  // Checking against Remaining keeps FPos within FSize. A negative size, which a caller's
  // narrowing cast could produce, is refused as well.
  if (size < 0 || size > Remaining()) throw TStreamError("unexpected end of data");
  const char* at = FData + FPos;
  FPos += size;
  return at;
}

std::uint8_t TByteReader::GetByte() { return static_cast<std::uint8_t>(*Take(1)); }

std::uint16_t TByteReader::GetU16() {
  const auto* p = reinterpret_cast<const unsigned char*>(Take(2));
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t TByteReader::GetU32() {
  const auto* p = reinterpret_cast<const unsigned char*>(Take(4));
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

std::uint64_t TByteReader::GetVarint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const std::uint8_t byte = GetByte();
    // The tenth byte supplies only bit 63, so any value above 1 there, including one with the
    // continuation bit set, would lose bits.
    if (shift == 63 && byte > 1) throw TStreamError("varint overflows 64 bits");
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
  throw TStreamError("varint longer than 10 bytes");
}

std::int64_t TByteReader::GetSignedVarint() {
  const std::uint64_t raw = GetVarint();
  // Reverses the zigzag: raw 3 gives 1 ^ -1 = -2, and raw 2 gives 1 ^ 0 = 1.
  return static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
}

double TByteReader::GetDouble() {
  const auto* p = reinterpret_cast<const unsigned char*>(Take(8));
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  const double value = std::bit_cast<double>(bits);
  // Infinities and NaNs are refused, so every double handed back is finite.
  if (!std::isfinite(value)) throw TStreamError("number is not finite");
  return value;
}

QByteArray TByteReader::GetBytes() {
  const std::uint64_t size = GetVarint();
  // The check is done before the cast, so a declared size above the qsizetype range cannot wrap
  // into a small or negative length.
  if (size > static_cast<std::uint64_t>(Remaining())) throw TStreamError("length beyond data");
  const char* at = Take(static_cast<qsizetype>(size));
  return QByteArray(at, static_cast<qsizetype>(size));
}

QString TByteReader::GetString() {
  const std::uint64_t size = GetVarint();
  if (size > static_cast<std::uint64_t>(Remaining())) throw TStreamError("text beyond data");
  const char* at = Take(static_cast<qsizetype>(size));
  return QString::fromUtf8(at, static_cast<qsizetype>(size));
}

// Limits the count to what the remaining bytes could hold, so a caller that reserves count
// elements stays bounded by the data. With 10 bytes left and 3 bytes each, the largest accepted
// count is 3.
std::uint64_t TByteReader::GetCount(qsizetype minBytesEach) {
  const std::uint64_t count = GetVarint();
  if (count > static_cast<std::uint64_t>(Remaining() / minBytesEach))
    throw TStreamError("count beyond data");
  return count;
}

std::uint32_t TByteReader::GetIndex(std::uint64_t limit, const char* what) {
  const std::uint64_t value = GetVarint();
  if (value >= limit) throw TStreamError(std::string(what) + " out of range");
  return static_cast<std::uint32_t>(value);
}

// Take advances this reader past the slice, so this reader carries on after it however much of the
// slice the sub-reader uses.
TByteReader TByteReader::Sub(qsizetype size) {
  const char* at = Take(size);
  return TByteReader(at, size);
}

std::uint32_t Crc32(const char* data, qsizetype size) {
  // Slicing by eight: eight table lookups per eight bytes.
  static const auto tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // t[0][i] is the CRC register after one byte i has passed through the reflected division.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  qsizetype i = 0;
  for (; i + 8 <= size; i += 8) {
    // The first four bytes are folded into the running CRC as one little-endian word. The cast
    // keeps p[i + 3] << 24 in unsigned arithmetic.
    const std::uint32_t low = crc ^ (p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) |
                                     (static_cast<std::uint32_t>(p[i + 3]) << 24));
    // The earliest byte has seven bytes after it, so it uses tables[7], and the last byte uses
    // tables[0].
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
          tables[4][low >> 24] ^ tables[3][p[i + 4]] ^ tables[2][p[i + 5]] ^ tables[1][p[i + 6]] ^
          tables[0][p[i + 7]];
  }
  // The 0 to 7 bytes left over are taken one at a time.
  for (; i < size; ++i) crc = tables[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace qp::stream
