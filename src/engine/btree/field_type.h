// Base field types: the stored form of a field value. Index keys are built from values in
// their memory form, so the key code needs the codes and memory widths. Header only; any
// thread.
#pragma once

#include <cstdint>

namespace vdb {

enum TVDBBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftVarchar = 3,
  bftWideVarchar = 4,
  bftSignedInt8 = 5,
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,
  bftDouble = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftClob = 19,
  bftWideClob = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
  bftBFile = 25,
};

inline bool IsBlobFieldType(TVDBBaseFieldType type) {
  return type == bftBlob || type == bftClob || type == bftWideClob;
}

inline bool IsWideStringFieldType(TVDBBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}

inline bool IsAnsiStringFieldType(TVDBBaseFieldType type) {
  return type == bftChar || type == bftVarchar || type == bftBytes || type == bftVarBytes;
}

// Width of a value in a record held in memory; `size` is the declared size in characters or
// bytes (ignored for fixed-width types). 0 for types that cannot be stored.
inline int MemoryFieldWidth(TVDBBaseFieldType type, int size) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return size + 1;
    case bftWideChar:
    case bftWideVarchar:
      return 2 * (size + 1);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    default:
      return 0;
  }
}

}  // namespace vdb
