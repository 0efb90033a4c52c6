/*
 * Implements the bounds-checked byte reader and writer used for stream forms, and TVDBVariant's
 * construction, conversion, field storage, streaming and ordering. Each factory sets the type,
 * clears the NULL flag and fills FData with the value's memory form. The As* and ToText readers
 * decode those bytes according to FType and convert across kinds through AsDouble or ToText.
 * StoreInField and FromField move a value between a variant and a record field. WriteTo and
 * ReadFrom carry it through the stream form, and ReadFrom checks type and size before using the
 * bytes.
 */
#include "engine/types/variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/byte_order.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/types/field_catalogue.h"
#include "engine/types/record_image.h"
#include "engine/types/text_convert.h"

namespace vdb {

// ---- Byte reader and writer ------------------------------------------------------------------

void TVDBByteReader::Fail(const std::string& why) const {
  // Every read error ends here. The message names what was being read and the position, and the
  // exception carries the native error code given to the constructor.
  throw EVDBException(FormatText("%s is damaged: %s at byte %zu", FWhat.c_str(), why.c_str(), FPos),
                      FError);
}

void TVDBByteReader::Need(size_t count) const {
  // Compares against the bytes left rather than FPos + count, so a huge count cannot wrap around
  // and pass. FPos only advances after this check, so FSize - FPos never underflows.
  if (count > FSize - FPos) Fail(FormatText("%zu bytes needed, %zu left", count, FSize - FPos));
}

uint8_t TVDBByteReader::U8() {
  Need(1);
  return FData[FPos++];
}

int32_t TVDBByteReader::I32() {
  Need(4);
  const int32_t v = GetI32(FData + FPos);
  FPos += 4;
  return v;
}

int64_t TVDBByteReader::I64() {
  Need(8);
  const auto v = static_cast<int64_t>(GetU64(FData + FPos));
  FPos += 8;
  return v;
}

std::string TVDBByteReader::ShortString() {
  const uint8_t n = U8();
  // The length byte caps a name at 255 bytes. Bytes checks that they are all present before the
  // string is built.
  const uint8_t* p = Bytes(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Returns a pointer into the caller's buffer, valid only as long as that buffer is, and moves the
// position past the bytes.
const uint8_t* TVDBByteReader::Bytes(size_t count) {
  Need(count);
  const uint8_t* p = FData + FPos;
  FPos += count;
  return p;
}

void TVDBByteWriter::I32(int32_t v) {
  uint8_t b[4];
  PutI32(b, v);
  Bytes(b, 4);
}

void TVDBByteWriter::I64(int64_t v) {
  uint8_t b[8];
  PutU64(b, static_cast<uint64_t>(v));
  Bytes(b, 8);
}

void TVDBByteWriter::ShortString(const std::string& s) {
  // Only the low byte of the length is written, hence the 255-byte limit in the header.
  U8(static_cast<uint8_t>(s.size()));
  Bytes(s.data(), s.size());
}

void TVDBByteWriter::Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  FData.insert(FData.end(), b, b + n);
}

// ---- Variant -----------------------------------------------------------------------------------

namespace {

bool IsIntegerType(TVDBBaseFieldType t) {
  // bftLogical counts as an integer because it is read as a signed 16-bit number. Callers test
  // bftSignedInt64 by name alongside this.
  return (t >= bftSignedInt8 && t <= bftUnsignedInt32) || t == bftLogical;
}

bool IsFloatType(TVDBBaseFieldType t) {
  return t == bftSingle || t == bftDouble || t == bftExtended || t == bftCurrency;
}

bool IsDateType(TVDBBaseFieldType t) { return t == bftDate || t == bftTime || t == bftDateTime; }

// Gives the inclusive range each integer type can hold, and false for non-integer types.
// bftLogical gets the signed 16-bit range it is read with.
bool IntegerRange(TVDBBaseFieldType t, int64_t* lo, int64_t* hi) {
  switch (t) {
    case bftSignedInt8:
      *lo = INT8_MIN, *hi = INT8_MAX;
      return true;
    case bftSignedInt16:
      *lo = INT16_MIN, *hi = INT16_MAX;
      return true;
    case bftSignedInt32:
      *lo = INT32_MIN, *hi = INT32_MAX;
      return true;
    case bftSignedInt64:
      *lo = INT64_MIN, *hi = INT64_MAX;
      return true;
    case bftUnsignedInt8:
      *lo = 0, *hi = UINT8_MAX;
      return true;
    case bftUnsignedInt16:
      *lo = 0, *hi = UINT16_MAX;
      return true;
    case bftUnsignedInt32:
      *lo = 0, *hi = UINT32_MAX;
      return true;
    case bftLogical:
      *lo = INT16_MIN, *hi = INT16_MAX;
      return true;
    default:
      return false;
  }
}

// Writes the low `width` bytes little-endian, so the value is cut to the width: 300 (0x12C) in one
// byte stores 0x2C, and -1 in two bytes stores FF FF.
void PutInteger(uint8_t* p, int width, int64_t v) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

// Sign- or zero-extends each width to 64 bits, so an unsigned 32-bit FF FF FF FF reads as
// 4294967295 rather than -1.
int64_t GetInteger(TVDBBaseFieldType t, const uint8_t* p) {
  switch (t) {
    case bftSignedInt8:
      return static_cast<int8_t>(p[0]);
    case bftSignedInt16:
    case bftLogical:
      return GetI16(p);
    case bftSignedInt32:
      return GetI32(p);
    case bftSignedInt64:
      return static_cast<int64_t>(GetU64(p));
    case bftUnsignedInt8:
      return p[0];
    case bftUnsignedInt16:
      return GetU16(p);
    case bftUnsignedInt32:
      return GetU32(p);
    default:
      return 0;
  }
}

// bftDouble and bftCurrency both take the default branch and are read as a plain double.
double GetFloat(TVDBBaseFieldType t, const uint8_t* p) {
  switch (t) {
    case bftSingle: {
      float f;
      const uint32_t bits = GetU32(p);
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case bftExtended:
      return ExtendedToDouble(p);
    default:
      return GetDouble(p);
  }
}

void PutFloat(TVDBBaseFieldType t, uint8_t* p, double v) {
  switch (t) {
    case bftSingle: {
      const auto f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutU32(p, bits);
      break;
    }
    case bftExtended:
      DoubleToExtended(v, p);
      break;
    default:
      PutDouble(p, v);
  }
}

}  // namespace

TVDBVariant TVDBVariant::Null(TVDBBaseFieldType type) {
  TVDBVariant v;
  v.FType = type;
  return v;
}

TVDBVariant TVDBVariant::Integer(TVDBBaseFieldType type, int64_t value) {
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  v.FData.resize(static_cast<size_t>(MemoryFieldWidth(type, 0)));
  // Any non-zero input is stored as 1, so two true values are equal byte for byte.
  if (type == bftLogical) value = value != 0 ? 1 : 0;
  PutInteger(v.FData.data(), static_cast<int>(v.FData.size()), value);
  return v;
}

TVDBVariant TVDBVariant::Float(TVDBBaseFieldType type, double value) {
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  v.FData.resize(static_cast<size_t>(MemoryFieldWidth(type, 0)));
  PutFloat(type, v.FData.data(), value);
  return v;
}

TVDBVariant TVDBVariant::DateTime(TVDBBaseFieldType type, double hostDateTime) {
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  // The host value is split into stored date and time parts. A bftDate keeps only the date part,
  // and a bftTime keeps only the time part.
  const TVDBDateTime stored = DateTimeToStored(hostDateTime);
  v.FData.resize(static_cast<size_t>(MemoryFieldWidth(type, 0)));
  if (type == bftDate)
    PutI32(v.FData.data(), stored.Date);
  else if (type == bftTime)
    PutI32(v.FData.data(), stored.Time);
  else
    stored.Write(v.FData.data());
  return v;
}

TVDBVariant TVDBVariant::Ansi(const std::string& bytes, TVDBBaseFieldType type) {
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  // Room for the terminator is reserved first, so the push_back below needs no second growth.
  v.FData.reserve(bytes.size() + 1);
  v.FData.assign(bytes.begin(), bytes.end());
  // Only text types get a zero terminator. Raw bytes keep their exact length, which StoreInField
  // compares with the field width.
  if (type == bftChar || type == bftVarchar) v.FData.push_back(0);
  return v;
}

TVDBVariant TVDBVariant::Wide(const std::u16string& text, TVDBBaseFieldType type) {
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  // Two bytes per code unit plus a two-byte zero terminator: u"ab" becomes 61 00 62 00 00 00.
  v.FData.resize(2 * text.size() + 2);
  uint8_t* out = v.FData.data();
  for (const char16_t c : text) {
    *out++ = static_cast<uint8_t>(c);
    *out++ = static_cast<uint8_t>(c >> 8);
  }
  out[0] = out[1] = 0;
  return v;
}

bool TVDBVariant::IsNumeric() const {
  return !FIsNull && (IsIntegerType(FType) || IsFloatType(FType));
}

int64_t TVDBVariant::AsInt64() const {
  if (FIsNull) return 0;
  // Integer kinds are read exactly. Every other kind goes through AsDouble.
  if (IsIntegerType(FType) || FType == bftSignedInt64) return GetInteger(FType, FData.data());
  const double d = AsDouble();
  // NaN fails both comparisons, and values outside the int64 range give 0 rather than an undefined
  // conversion. The bound is 2^63, exclusive because 2^63 itself does not fit.
  if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
  // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int64_t>(std::llround(d));
}

double TVDBVariant::AsDouble() const {
  if (FIsNull) return 0;
  if (IsIntegerType(FType) || FType == bftSignedInt64)
    return static_cast<double>(GetInteger(FType, FData.data()));
  if (IsFloatType(FType)) return GetFloat(FType, FData.data());
  // A date alone is taken at time 0. A time alone is paired with the stored date kDateDelta.
  if (FType == bftDate) return StoredToDateTime({GetI32(FData.data()), 0});
  if (FType == bftTime) return StoredToDateTime({kDateDelta, GetI32(FData.data())});
  if (FType == bftDateTime) return StoredToDateTime(TVDBDateTime::Read(FData.data()));
  return 0;
}

std::string TVDBVariant::AsAnsi() const {
  if (FIsNull) return "";
  if (IsAnsiStringFieldType(FType))
    return IsTextFieldType(FType) ? ReadAnsiText(FData.data(), static_cast<int>(FData.size()))
                                  : std::string(FData.begin(), FData.end());
  // Wide text reaches the system code page through UTF-8. Any other kind is converted through its
  // readable text.
  if (IsWideStringFieldType(FType)) return ToSystemCodePage(Utf16ToUtf8(AsWide()));
  return ToSystemCodePage(ToText());
}

bool TVDBVariant::HasEmptyText() const {
  if (FIsNull) return true;
  if (IsAnsiStringFieldType(FType))
    return FData.empty() || (IsTextFieldType(FType) && FData[0] == 0);
  // Wide text is empty when its first code unit is zero or when there is no room for a whole unit.
  if (IsWideStringFieldType(FType)) return FData.size() < 2 || (FData[0] == 0 && FData[1] == 0);
  return AsAnsi().empty();
}

std::u16string TVDBVariant::AsWide() const {
  if (FIsNull) return u"";
  if (IsWideStringFieldType(FType))
    return ReadWideText(FData.data(), static_cast<int>(FData.size()));
  return Utf8ToUtf16(ToText());
}

std::string TVDBVariant::ToText() const {
  if (FIsNull) return "NULL";
  if (IsIntegerType(FType) || FType == bftSignedInt64) {
    if (FType == bftLogical) return GetInteger(FType, FData.data()) != 0 ? "true" : "false";
    return std::to_string(GetInteger(FType, FData.data()));
  }
  // %.17g keeps enough digits to read back the same double, so 0.1 prints as 0.10000000000000001.
  if (IsFloatType(FType)) return FormatText("%.17g", AsDouble());
  if (FType == bftDate) return DateToIso(GetI32(FData.data()));
  if (FType == bftTime) return TimeToIso(GetI32(FData.data()));
  if (FType == bftDateTime) return DateTimeToIso(TVDBDateTime::Read(FData.data()));
  if (IsWideStringFieldType(FType)) return Utf16ToUtf8(AsWide());
  // 8-bit text is held in the system code page, so it is converted to UTF-8 here. Raw bytes are
  // returned unchanged.
  if (FType == bftChar || FType == bftVarchar)
    return FromSystemCodePage(ReadAnsiText(FData.data(), static_cast<int>(FData.size())));
  return std::string(FData.begin(), FData.end());
}

bool TVDBVariant::StoreInField(TVDBBaseFieldType type, int width, uint8_t* field) const {
  // Returns false without touching the field for NULL or a non-positive width. Past this point the
  // field is zeroed first, so a later false result leaves zeros behind.
  if (FIsNull || width <= 0) return false;
  std::memset(field, 0, static_cast<size_t>(width));
  int64_t lo = 0;
  int64_t hi = 0;
  if (IntegerRange(type, &lo, &hi) || type == bftSignedInt64) {
    if (type == bftSignedInt64) lo = INT64_MIN, hi = INT64_MAX;
    // Integer targets accept only numeric sources. Text such as "12" is refused rather than
    // parsed.
    if (!IsNumeric()) return false;
    if (IsFloatType(FType)) {
      const double d = AsDouble();
      // AsInt64 maps a double outside the int64 range to 0, which fits any range. The double is
      // therefore checked first, so 1e20 for bftSignedInt32 is refused instead of being stored as
      // 0.
      if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) return false;
    }
    int64_t v = AsInt64();
    if (type == bftLogical) v = v != 0 ? 1 : 0;
    // Integer sources are range-checked only here: 40000 into bftSignedInt16 is refused.
    if (v < lo || v > hi) return false;
    PutInteger(field, width, v);
    return true;
  }
  if (IsFloatType(type)) {
    if (!IsNumeric()) return false;
    PutFloat(type, field, AsDouble());
    return true;
  }
  if (IsDateType(type)) {
    // Date targets accept other dates or numbers. Numbers are read as host date-times.
    if (!IsNumeric() && !IsDateType(FType)) return false;
    if (FType == type) {
      std::memcpy(field, FData.data(), static_cast<size_t>(width));
      return true;
    }
    const double hostDateTime = AsDouble();
    // Host values that cannot be stored are refused before conversion.
    if (!IsStorableDateTime(hostDateTime)) return false;
    const TVDBDateTime stored = DateTimeToStored(hostDateTime);
    if (type == bftDate)
      PutI32(field, stored.Date);
    else if (type == bftTime)
      PutI32(field, stored.Time);
    else
      stored.Write(field);
    return true;
  }
  // Text targets convert the value to text first, so a number becomes its digits. False means the
  // text was cut, but the cut text is still written.
  if (type == bftChar || type == bftVarchar) return WriteAnsiText(field, width, AsAnsi());
  if (IsWideStringFieldType(type)) return WriteWideText(field, width, AsWide());
  if (type == bftBytes || type == bftVarBytes) {
    // Raw byte fields take only 8-bit string values, copied without conversion. The rest of the
    // field stays zero.
    if (!IsAnsiStringFieldType(FType)) return false;
    if (FData.size() > static_cast<size_t>(width)) return false;
    std::memcpy(field, FData.data(), FData.size());
    return true;
  }
  return false;
}

TVDBVariant TVDBVariant::FromField(TVDBBaseFieldType type, int width, const uint8_t* field) {
  // Text is copied straight from the field into the value's form (the text, then a zero
  // terminator of its code unit size), never past the field's width.
  TVDBVariant v;
  v.FType = type;
  v.FIsNull = false;
  if (type == bftChar || type == bftVarchar) {
    const auto* end =
        static_cast<const uint8_t*>(std::memchr(field, 0, static_cast<size_t>(width)));
    // Without a zero byte, the whole width is text.
    const size_t n = end ? static_cast<size_t>(end - field) : static_cast<size_t>(width);
    v.FData.resize(n + 1);
    std::memcpy(v.FData.data(), field, n);
    v.FData[n] = 0;
    return v;
  }
  if (IsWideStringFieldType(type)) {
    size_t n = 0;
    while (2 * n + 1 < static_cast<size_t>(width) && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    // n counts code units before the first zero pair. A width of 7 allows at most 3 units, because
    // the last byte cannot hold a whole unit.
    v.FData.resize(2 * n + 2);
    std::memcpy(v.FData.data(), field, 2 * n);
    v.FData[2 * n] = v.FData[2 * n + 1] = 0;
    return v;
  }
  // Other types keep all `width` bytes as they are.
  v.FData.assign(field, field + width);
  return v;
}

void TVDBVariant::WriteTo(TVDBByteWriter& out) const {
  out.U8(FType);
  // NULL carries no size and no bytes, so a NULL value streams as two bytes.
  out.U8(FIsNull ? kStreamNull : 0);
  if (FIsNull) return;
  out.I32(static_cast<int32_t>(FData.size()));
  out.Bytes(FData.data(), FData.size());
}

TVDBVariant TVDBVariant::ReadFrom(TVDBByteReader& in) {
  TVDBVariant v;
  const uint8_t type = in.U8();
  // bftBFile is the highest type code accepted. Anything above it is reported as damage.
  if (type > bftBFile) in.Fail(FormatText("unknown value type %d", type));
  v.FType = static_cast<TVDBBaseFieldType>(type);
  v.FIsNull = in.U8() != 0;
  if (v.FIsNull) return v;
  const int32_t size = in.I32();
  // The size is checked against the bytes left before anything is copied, so a damaged size cannot
  // make the copy run past the buffer.
  if (size < 0 || static_cast<size_t>(size) > in.Remaining())
    in.Fail(FormatText("value size %d past the end", size));
  // Fixed-width types must carry exactly their memory width. For example, a bftSignedInt32 with 3
  // bytes is refused, because its readers read 4.
  const int fixed = IsSizedFieldType(v.FType) ? 0 : MemoryFieldWidth(v.FType, 0);
  if (fixed > 0 && size != fixed)
    in.Fail(FormatText("value of %s has %d bytes, expected %d", BaseFieldTypeName(v.FType).c_str(),
                       size, fixed));
  const uint8_t* p = in.Bytes(static_cast<size_t>(size));
  v.FData.assign(p, p + size);
  return v;
}

int TVDBVariant::Compare(const TVDBVariant& a, const TVDBVariant& b) {
  const auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // Numbers and dates compare together as numbers. Two integer kinds compare as int64 to keep full
  // precision: 2^53 and 2^53 + 1 differ here but not as doubles.
  if ((a.IsNumeric() || IsDateType(a.FType)) && (b.IsNumeric() || IsDateType(b.FType))) {
    const bool ints = (IsIntegerType(a.FType) || a.FType == bftSignedInt64) &&
                      (IsIntegerType(b.FType) || b.FType == bftSignedInt64);
    return ints ? sign(a.AsInt64(), b.AsInt64()) : sign(a.AsDouble(), b.AsDouble());
  }
  // If either side is wide, both are compared as UTF-16 code units. Otherwise both are compared as
  // 8-bit strings.
  if (IsWideStringFieldType(a.FType) || IsWideStringFieldType(b.FType))
    return sign(a.AsWide(), b.AsWide());
  return sign(a.AsAnsi(), b.AsAnsi());
}

}  // namespace vdb
