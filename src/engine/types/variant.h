// TVDBVariant: one value of any base type, or NULL, kept in the value's memory form (the bytes a
// record holds for it; text without padding, with its terminator). Default values and check
// limits of a table are variants.
//
// Stream form: DataType (1 byte, base type), IsNull (1 byte, 0xFF when NULL, else 0); when not
// NULL, DataSize (signed 32-bit) and that many bytes of the value. Any thread; plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types/date_time.h"
#include "engine/types/field_type.h"
#include "engine/types/value_bytes.h"

namespace vdb {

// Reads little-endian items from a byte range and raises the given error, naming what was being
// read, instead of reading past its end.
class TVDBByteReader {
 public:
  TVDBByteReader(const uint8_t* data, size_t size, std::string what, int nativeError)
      : FData(data), FSize(size), FWhat(std::move(what)), FError(nativeError) {}

  uint8_t U8();
  int32_t I32();
  int64_t I64();
  // A name: one length byte, then that many bytes.
  std::string ShortString();
  const uint8_t* Bytes(size_t count);
  size_t Remaining() const { return FSize - FPos; }
  size_t Position() const { return FPos; }
  [[noreturn]] void Fail(const std::string& why) const;

 private:
  void Need(size_t count) const;

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  std::string FWhat;
  int FError;
};

class TVDBByteWriter {
 public:
  void U8(uint8_t v) { FData.push_back(v); }
  void I32(int32_t v);
  void I64(int64_t v);
  void ShortString(const std::string& s);  // REQUIRES: s.size() <= 255
  void Bytes(const void* p, size_t n);
  std::vector<uint8_t>& Data() { return FData; }

 private:
  std::vector<uint8_t> FData;
};

class TVDBVariant {
 public:
  static constexpr uint8_t kStreamNull = 0xFF;

  TVDBVariant() = default;
  static TVDBVariant Null(TVDBBaseFieldType type = bftUnknown);
  // Integer types (the value is cut to the type's width), bftLogical (0 or 1).
  static TVDBVariant Integer(TVDBBaseFieldType type, int64_t value);
  // bftSingle, bftDouble, bftExtended, bftCurrency.
  static TVDBVariant Float(TVDBBaseFieldType type, double value);
  // bftDate, bftTime, bftDateTime from a host date-time.
  static TVDBVariant DateTime(TVDBBaseFieldType type, double hostDateTime);
  // 8-bit text in the system code page (bftChar, bftVarchar) or raw bytes (bftBytes,
  // bftVarBytes).
  static TVDBVariant Ansi(const std::string& bytes, TVDBBaseFieldType type = bftVarchar);
  static TVDBVariant Wide(const std::u16string& text, TVDBBaseFieldType type = bftWideVarchar);
  static TVDBVariant Boolean(bool value) { return Integer(bftLogical, value ? 1 : 0); }

  TVDBBaseFieldType DataType() const { return FType; }
  bool IsNull() const { return FIsNull; }
  const TVDBValueBytes& Data() const { return FData; }

  int64_t AsInt64() const;
  double AsDouble() const;
  std::string AsAnsi() const;
  std::u16string AsWide() const;
  // True when the value as text has no characters (NULL, an empty string); decided from the
  // stored bytes for text values, without building the text.
  bool HasEmptyText() const;
  // Readable UTF-8 text of the value (numbers, ISO 8601 dates, text); "NULL" when NULL.
  std::string ToText() const;
  bool IsNumeric() const;

  // Writes the value into a field of a record in memory (converting between kinds where it
  // makes sense); false when the value does not fit the type.
  bool StoreInField(TVDBBaseFieldType type, int width, uint8_t* field) const;
  // A variant of `type` from a field's memory bytes.
  static TVDBVariant FromField(TVDBBaseFieldType type, int width, const uint8_t* field);

  void WriteTo(TVDBByteWriter& out) const;
  static TVDBVariant ReadFrom(TVDBByteReader& in);

  // Orders two non-NULL values of comparable kinds (numbers, text, dates); 0 when equal.
  static int Compare(const TVDBVariant& a, const TVDBVariant& b);

  friend bool operator==(const TVDBVariant&, const TVDBVariant&) = default;

 private:
  TVDBBaseFieldType FType = bftUnknown;
  bool FIsNull = true;
  TVDBValueBytes FData;
};

}  // namespace vdb
