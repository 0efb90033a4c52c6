// Base field types: the stored form of a field value, its width in a record held in memory and
// in a record on a page. Used by the record image, the index keys and the table metadata.
// Header only; any thread.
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

// Width of a value in a record on a page: the memory width, except that a BLOB field keeps only
// its 6-byte BLOB id on the page (the 4 more memory bytes are a handle of its pending value).
inline int DiskFieldWidth(TVDBBaseFieldType type, int size) {
  return IsBlobFieldType(type) ? 6 : MemoryFieldWidth(type, size);
}

// Types whose width depends on the declared size.
inline bool IsSizedFieldType(TVDBBaseFieldType type) {
  return IsAnsiStringFieldType(type) || IsWideStringFieldType(type);
}

// 8-bit and wide text types (not the byte types); an empty text value is stored as NULL.
inline bool IsTextFieldType(TVDBBaseFieldType type) {
  return type == bftChar || type == bftVarchar || IsWideStringFieldType(type);
}

// Types a record can store: every code from bftChar to bftVarBytes.
inline bool IsStorableFieldType(int type) { return type >= bftChar && type <= bftVarBytes; }

}  // namespace vdb
