#include "engine/btree/key_compare.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "engine/base/byte_order.h"
#include "engine/base/code_page.h"

namespace vdb {

namespace {

// The user's default locale, taken from the environment once; string keys collate with it.
locale_t UserLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
      l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// Code points of the 256 bytes of the system code page, built once.
const wchar_t* CodePageTable() {
  static const auto table = [] {
    std::wstring t(256, L'\0');
    const int codePage = SystemCodePage();
    for (int b = 1; b < 256; ++b) {
      const std::string utf8 = FromCodePage(std::string(1, static_cast<char>(b)), codePage);
      // Decode the one UTF-8 character; anything unexpected keeps the byte value.
      const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
      uint32_t cp = static_cast<uint32_t>(b);
      if (utf8.size() == 1) {
        cp = s[0];
      } else if (utf8.size() == 2) {
        cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
      } else if (utf8.size() == 3) {
        cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
      }
      t[static_cast<size_t>(b)] = static_cast<wchar_t>(cp);
    }
    return t;
  }();
  return table.c_str();
}

std::wstring DecodeAnsi(const uint8_t* v, int width) {
  const wchar_t* table = CodePageTable();
  std::wstring s;
  for (int i = 0; i < width && v[i] != 0; ++i) s.push_back(table[v[i]]);
  return s;
}

std::wstring DecodeWide(const uint8_t* v, int width) {
  std::wstring s;
  const int units = width / 2;
  for (int i = 0; i < units; ++i) {
    const uint16_t u = GetU16(v + 2 * i);
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const uint16_t low = GetU16(v + 2 * i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        s.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    s.push_back(static_cast<wchar_t>(u));
  }
  return s;
}

int CompareText(std::wstring a, std::wstring b, bool caseInsensitive) {
  const locale_t locale = UserLocale();
  if (caseInsensitive) {
    for (auto& c : a) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
    for (auto& c : b) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
  }
  const int r = wcscoll_l(a.c_str(), b.c_str(), locale);
  if (r != 0) return r < 0 ? -1 : 1;
  // Strings the collation calls equal but that differ are told apart by code point, so that
  // distinct values never compare equal.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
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
      return CompareText(DecodeAnsi(a, width), DecodeAnsi(b, width), caseInsensitive);
    case bftWideChar:
    case bftWideVarchar:
      return CompareText(DecodeWide(a, width), DecodeWide(b, width), caseInsensitive);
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
    default:
      return std::memcmp(a, b, static_cast<size_t>(width)) < 0
                 ? -1
                 : (std::memcmp(a, b, static_cast<size_t>(width)) > 0 ? 1 : 0);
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

}  // namespace vdb
