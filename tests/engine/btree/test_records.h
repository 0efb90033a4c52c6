// Record buffers for index tests: a field layout in the engine's memory form (null bitmap,
// then the fields at their memory widths), setters for the value kinds the tests use and the
// index column descriptions that point into it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/types/field_type.h"
#include "engine/btree/key_ref.h"

namespace vdb::test {

// Size goes with Type to MemoryFieldWidth and is copied into the column's FieldSize.
struct TTestField {
  TVDBBaseFieldType Type;
  int Size = 0;
};

class TTestRecordLayout {
 public:
  // The bitmap takes one bit per field, rounded up to whole bytes, and the fields follow it in
  // order; two fields give a 1-byte bitmap, so field 0 starts at offset 1.
  explicit TTestRecordLayout(std::vector<TTestField> fields) : FFields(std::move(fields)) {
    FBitmapSize = static_cast<int>((FFields.size() + 7) / 8);
    int offset = FBitmapSize;
    for (const TTestField& f : FFields) {
      FOffsets.push_back(offset);
      offset += MemoryFieldWidth(f.Type, f.Size);
    }
    FRecordSize = offset;
  }

  int RecordSize() const { return FRecordSize; }

  // A record with every field NULL.
  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> r(static_cast<size_t>(FRecordSize), 0);
    // A set bit means NULL; field i uses bit i % 8 of byte i / 8.
    for (size_t i = 0; i < FFields.size(); ++i) r[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return r;
  }

  void SetNull(std::vector<uint8_t>& r, int field) const {
    r[static_cast<size_t>(field / 8)] |= static_cast<uint8_t>(1u << (field % 8));
    // Zeroes the value bytes as well, so a NULL field holds no bytes left from an earlier value.
    std::memset(Value(r, field), 0, static_cast<size_t>(Width(field)));
  }
  void SetInt(std::vector<uint8_t>& r, int field, int64_t v) const {
    MarkNotNull(r, field);
    uint8_t* p = Value(r, field);
    const int width = Width(field);
    // Writes v little-endian; a width under 8 keeps the low bytes, and bytes past 8 get the sign:
    // -1 in 4 bytes is FF FF FF FF.
    for (int i = 0; i < width; ++i)
      p[i] = i < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)) : (v < 0 ? 0xFF : 0);
  }
  void SetDouble(std::vector<uint8_t>& r, int field, double v) const {
    MarkNotNull(r, field);
    PutDouble(Value(r, field), v);
  }
  // 8-bit text; the empty string is stored as NULL like every string field.
  void SetAnsi(std::vector<uint8_t>& r, int field, const std::string& s) const {
    if (s.empty()) return SetNull(r, field);
    MarkNotNull(r, field);
    // Zeroes the whole width first, so a shorter string leaves zero bytes after it.
    std::memset(Value(r, field), 0, static_cast<size_t>(Width(field)));
    std::memcpy(Value(r, field), s.data(), s.size());
  }
  void SetWide(std::vector<uint8_t>& r, int field, const std::u16string& s) const {
    if (s.empty()) return SetNull(r, field);
    MarkNotNull(r, field);
    std::memset(Value(r, field), 0, static_cast<size_t>(Width(field)));
    for (size_t i = 0; i < s.size(); ++i) PutU16(Value(r, field) + 2 * i, s[i]);
  }

  // The column's offset points at the field's value just past the bitmap, the same place the
  // setters write.
  TVDBIndexColumnInfo Column(int field, bool descending = false, bool caseInsensitive = false,
                             int maxIndexedSize = 20) const {
    TVDBIndexColumnInfo c;
    c.FieldName = "F" + std::to_string(field);
    c.FieldNo = field;
    c.OffsetInRecordBuffer = FOffsets[static_cast<size_t>(field)];
    c.DataType = FFields[static_cast<size_t>(field)].Type;
    c.FieldSize = FFields[static_cast<size_t>(field)].Size;
    c.Descending = descending;
    c.CaseInsensitive = caseInsensitive;
    c.MaxIndexedSize = maxIndexedSize;
    return c;
  }

 private:
  int Width(int field) const {
    const TTestField& f = FFields[static_cast<size_t>(field)];
    return MemoryFieldWidth(f.Type, f.Size);
  }
  uint8_t* Value(std::vector<uint8_t>& r, int field) const {
    return r.data() + FOffsets[static_cast<size_t>(field)];
  }
  void MarkNotNull(std::vector<uint8_t>& r, int field) const {
    // Clears the field's bit, the reverse of the bit set in SetNull.
    r[static_cast<size_t>(field / 8)] &= static_cast<uint8_t>(~(1u << (field % 8)));
  }

  std::vector<TTestField> FFields;
  std::vector<int> FOffsets;
  int FBitmapSize = 0;
  int FRecordSize = 0;
};

}  // namespace vdb::test
