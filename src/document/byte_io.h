// Little-endian byte writer and bounds-checked byte reader used by the native document stream.
// The reader never reads past its buffer and never trusts a declared length or count beyond the
// bytes that remain; every failure throws TStreamError naming the condition.
// Objects are used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qp::stream {

class TStreamError : public std::runtime_error {
 public:
  explicit TStreamError(const std::string& what) : std::runtime_error(what) {}
};

class TByteWriter {
 public:
  void PutByte(std::uint8_t value) { FBytes.append(static_cast<char>(value)); }
  void PutU16(std::uint16_t value);
  void PutU32(std::uint32_t value);
  void PutVarint(std::uint64_t value);
  void PutSignedVarint(std::int64_t value);  // zigzag
  void PutDouble(double value);
  void PutString(const QString& text);     // varint byte length, UTF-8
  void PutBytes(const QByteArray& bytes);  // varint length, bytes
  void PutRaw(const char* data, qsizetype size) { FBytes.append(data, size); }
  void PutRaw(const QByteArray& bytes) { FBytes.append(bytes); }

  const QByteArray& Bytes() const { return FBytes; }
  QByteArray& Bytes() { return FBytes; }

 private:
  QByteArray FBytes;
};

class TByteReader {
 public:
  TByteReader(const char* data, qsizetype size) : FData(data), FSize(size) {}

  std::uint8_t GetByte();
  std::uint16_t GetU16();
  std::uint32_t GetU32();
  std::uint64_t GetVarint();
  std::int64_t GetSignedVarint();
  double GetDouble();  // finite values only
  QString GetString();
  QByteArray GetBytes();
  // A count of elements that each take at least minBytesEach bytes of what remains.
  std::uint64_t GetCount(qsizetype minBytesEach);
  // A varint that must be below limit (an index into a table, an enumeration value).
  std::uint32_t GetIndex(std::uint64_t limit, const char* what);
  TByteReader Sub(qsizetype size);  // the next size bytes as their own reader

  qsizetype Remaining() const { return FSize - FPos; }
  qsizetype Position() const { return FPos; }
  bool AtEnd() const { return FPos == FSize; }

 private:
  const char* Take(qsizetype size);

  const char* FData;
  qsizetype FSize;
  qsizetype FPos = 0;
};

// CRC-32 (reflected polynomial 0xEDB88320, initial value and final inversion 0xFFFFFFFF).
std::uint32_t Crc32(const char* data, qsizetype size);

}  // namespace qp::stream
