#include "engine/btree/key_compare.h"

#include <cmath>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/code_page.h"
#include "engine/btree/case_folding.h"

namespace vdb {

namespace {

// The one 8-bit code page text keys are read in; fixed, so that the order of 8-bit keys does
// not follow the system code page of whoever opens the file.
constexpr int kKeyCodePage = 1252;

// Code points of the 256 bytes, plain and folded, built once from fixed tables.
struct TAnsiTables {
  char32_t Plain[256];
  char32_t Folded[256];
};

const TAnsiTables& AnsiTables() {
  static const TAnsiTables tables = [] {
    TAnsiTables t{};
    for (int b = 0; b < 256; ++b) {
      t.Plain[b] = CodePageCodePoint(static_cast<unsigned char>(b), kKeyCodePage);
      t.Folded[b] = SimpleCaseFold(t.Plain[b]);
    }
    return t;
  }();
  return tables;
}

// Weight of a UTF-16 unit in code point order: surrogates above every other BMP unit, so that
// a pair (a character beyond the BMP) sorts above U+E000..U+FFFF as its code point does.
int32_t CodePointOrderWeight(uint16_t unit) {
  if (unit < 0xD800) return unit;
  return unit < 0xE000 ? unit + 0x2000 : unit - 0x800;
}

constexpr int32_t kEnd = -1;  // below every weight: a prefix sorts first

// Reads an 8-bit string value as a sequence of weights.
class TAnsiUnits {
 public:
  TAnsiUnits(const uint8_t* value, int width, bool fold)
      : FValue(value), FWidth(width), FTable(fold ? AnsiTables().Folded : AnsiTables().Plain) {}

  int32_t Next() {
    if (FPos >= FWidth || FValue[FPos] == 0) return kEnd;
    return static_cast<int32_t>(FTable[FValue[FPos++]]);
  }

 private:
  const uint8_t* FValue;
  int FWidth;
  const char32_t* FTable;
  int FPos = 0;
};

// Reads a UTF-16 string value as a sequence of unit weights, folding each character when
// asked. A fold keeps the high surrogate of a pair (case_folding.h), so only the low one may
// change; an unpaired surrogate stays as it is.
class TWideUnits {
 public:
  TWideUnits(const uint8_t* value, int width, bool fold)
      : FValue(value), FUnits(width / 2), FFold(fold) {}

  int32_t Next() {
    if (FPendingLow >= 0) {
      const int32_t low = FPendingLow;
      FPendingLow = -1;
      return CodePointOrderWeight(static_cast<uint16_t>(low));
    }
    if (FPos >= FUnits) return kEnd;
    uint16_t unit = Unit(FPos);
    if (unit == 0) {
      FPos = FUnits;
      return kEnd;
    }
    ++FPos;
    if (FFold) {
      if (unit >= 0xD800 && unit < 0xDC00) {
        const uint16_t low = FPos < FUnits ? Unit(FPos) : 0;
        if (low >= 0xDC00 && low < 0xE000) {
          ++FPos;
          const char32_t c = SimpleCaseFold(0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                            (char32_t(low) - 0xDC00));
          unit = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
          FPendingLow = static_cast<int32_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
      } else if (unit < 0xD800 || unit >= 0xE000) {
        unit = static_cast<uint16_t>(SimpleCaseFold(unit));
      }
    }
    return CodePointOrderWeight(unit);
  }

 private:
  uint16_t Unit(int i) const { return GetU16(FValue + 2 * i); }

  const uint8_t* FValue;
  int FUnits;
  bool FFold;
  int FPos = 0;
  int32_t FPendingLow = -1;
};

template <typename TUnits>
int CompareUnits(TUnits a, TUnits b) {
  for (;;) {
    const int32_t x = a.Next();
    const int32_t y = b.Next();
    if (x != y) return x < y ? -1 : 1;
    if (x == kEnd) return 0;
  }
}

template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating point order with NaN above every number, so that the order is total.
template <typename F>
int CompareFloat(F a, F b) {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return Sign(a, b);
}

// x87 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent, sign.
long double ReadExtended(const uint8_t* p) {
  const uint64_t mantissa = GetU64(p);
  const uint16_t signExp = GetU16(p + 8);
  const int exponent = signExp & 0x7FFF;
  const bool negative = (signExp & 0x8000) != 0;
  long double value;
  if (exponent == 0x7FFF) {
    value = (mantissa << 1) == 0 ? HUGE_VALL : NAN;
  } else {
    value =
        std::ldexp(static_cast<long double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  return negative ? -value : value;
}

float ReadSingle(const uint8_t* p) {
  const uint32_t bits = GetU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

int CompareKeyValues(TVDBBaseFieldType type, bool caseInsensitive, const uint8_t* a,
                     const uint8_t* b, int width) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return CompareUnits(TAnsiUnits(a, width, caseInsensitive),
                          TAnsiUnits(b, width, caseInsensitive));
    case bftWideChar:
    case bftWideVarchar:
      return CompareUnits(TWideUnits(a, width, caseInsensitive),
                          TWideUnits(b, width, caseInsensitive));
    case bftSignedInt8:
      return Sign(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
    case bftUnsignedInt8:
      return Sign(a[0], b[0]);
    case bftSignedInt16:
      return Sign(GetI16(a), GetI16(b));
    case bftUnsignedInt16:
      return Sign(GetU16(a), GetU16(b));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      return Sign(GetI32(a), GetI32(b));
    case bftUnsignedInt32:
      return Sign(GetU32(a), GetU32(b));
    case bftSignedInt64:
      return Sign(static_cast<int64_t>(GetU64(a)), static_cast<int64_t>(GetU64(b)));
    case bftSingle:
      return CompareFloat(ReadSingle(a), ReadSingle(b));
    case bftDouble:
    case bftCurrency:
      return CompareFloat(GetDouble(a), GetDouble(b));
    case bftExtended:
      return CompareFloat(ReadExtended(a), ReadExtended(b));
    case bftDateTime: {
      const int date = Sign(GetI32(a), GetI32(b));
      return date != 0 ? date : Sign(GetI32(a + 4), GetI32(b + 4));
    }
    case bftLogical:
      return Sign(GetI16(a) != 0, GetI16(b) != 0);
    default: {
      const int r = std::memcmp(a, b, static_cast<size_t>(width));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
}

bool StringEndsWithin(TVDBBaseFieldType type, const uint8_t* value, int bytes) {
  if (IsWideStringFieldType(type)) {
    for (int i = 0; i + 1 < bytes; i += 2)
      if (value[i] == 0 && value[i + 1] == 0) return true;
    return false;
  }
  return std::memchr(value, 0, static_cast<size_t>(bytes)) != nullptr;
}

bool IsTextKeyType(TVDBBaseFieldType type) {
  return IsAnsiStringFieldType(type) || IsWideStringFieldType(type);
}

}  // namespace vdb
