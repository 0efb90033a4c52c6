// Field types: the catalogue, stored forms of values, variants and the record image.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/native_errors.h"
#include "engine/types/date_time.h"
#include "engine/types/field_catalogue.h"
#include "engine/types/record_image.h"
#include "engine/types/variant.h"
#include "support/error_of.h"

namespace vdb {
namespace {

// Reverse lookups return the first catalogue row for a base type, so aftAutoInc maps to
// bftSignedInt32 and comes back only as aftInteger; aftCardinal is the row that comes back as
// itself.
TEST(FieldCatalogue, FirstRowWinsInBothDirections) {
  struct Case {
    TVDBAdvancedFieldType advanced;
    TVDBBaseFieldType base;
    TVDBAdvancedFieldType back;
    TVDBHostFieldType host;
  };
  const Case cases[] = {
      {aftAutoInc, bftSignedInt32, aftInteger, ftAutoInc},
      {aftTimeStamp, bftDateTime, aftDateTime, ftTimeStamp},
      {aftFormattedMemo, bftClob, aftMemo, ftFmtMemo},
      {aftGuid, bftChar, aftChar, ftGuid},
      {aftGraphic, bftBlob, aftBlob, ftGraphic},
      {aftCardinal, bftUnsignedInt32, aftCardinal, ftLargeint},
  };
  for (const Case& c : cases) {
    // Streaming the enum value names the failing row, since the loop gives no other case label.
    EXPECT_EQ(BaseFieldTypeOf(c.advanced), c.base) << int(c.advanced);
    EXPECT_EQ(AdvancedFieldTypeOf(c.base), c.back) << int(c.base);
    EXPECT_EQ(HostFieldTypeOf(c.advanced), c.host) << int(c.advanced);
  }
  // An unmatched name yields aftUnknown rather than throwing, unlike the type lookups tested next.
  EXPECT_EQ(AdvancedFieldTypeByName("varchar2"), aftString);
  EXPECT_EQ(AdvancedFieldTypeByName("MONEY"), aftCurrency);
  EXPECT_EQ(AdvancedFieldTypeByName("TEXT"), aftUnknown);
  EXPECT_EQ(AdvancedFieldTypeOfHost(ftBCD), aftDouble);
  EXPECT_EQ(AdvancedFieldTypeOfHost(ftOraClob), aftBlob);
}

TEST(FieldCatalogue, TypesWithoutRowAreRefused) {
  // Advanced types are named in upper case in the message and base types by their enum spelling,
  // each with its own native error code.
  test::ExpectError([] { BaseFieldTypeOf(aftUnknown); }, errors::kUnsupportedAdvancedType,
                    "Unsupported data type 'UNKNOWN' - Native error: 30007");
  test::ExpectError([] { AdvancedFieldTypeOf(bftBFile); }, errors::kUnsupportedBaseType,
                    "Unsupported data type 'bftBFile' - Native error: 30008");
}

TEST(StoredForms, DateTimeSplitsIntoDaysAndMilliseconds) {
  // Day 0.0 is stored as day 693594, since -693593.0 lands on day 1; the half-day fraction becomes
  // 0.5 × 86,400,000 = 43,200,000 ms.
  const TVDBDateTime noon = DateTimeToStored(0.5);
  EXPECT_EQ(noon.Date, 693594);
  EXPECT_EQ(noon.Time, 43200000);
  EXPECT_EQ(DateTimeToStored(-693593.0).Date, 1);  // 0001-01-01
  EXPECT_EQ(DateToIso(1), "0001-01-01");
  EXPECT_EQ(DateTimeToIso(noon), "1899-12-30T12:00:00.000");
  // The quarter day past the whole part gives 0.25 × 86,400,000 = 21,600,000 ms, six hours.
  EXPECT_EQ(DateTimeToIso(DateTimeToStored(45000.25)), "2023-03-15T06:00:00.000");
  // A fraction that rounds to a whole day moves to the next day.
  EXPECT_EQ(DateTimeToStored(1.9999999999).Date, 693596);
  // 0.9999999999 × 86,400,000 ≈ 86,399,999.99 ms rounds to 86,400,000, so the time resets to 0 and
  // the date becomes 693594 + 1 + 1 = 693596.
  EXPECT_EQ(DateTimeToStored(1.9999999999).Time, 0);
  // A negative value with a fraction round-trips, so the split does not assume non-negative input.
  EXPECT_DOUBLE_EQ(StoredToDateTime(DateTimeToStored(-1.25)), -1.25);
}

TEST(StoredForms, ExtendedKeepsDoubles) {
  // EXPECT_EQ rather than a tolerance demands exact round-trips, including the smallest subnormal
  // 5e-324 and magnitudes near the double limits.
  for (const double d : {0.0, 1.0, -2.5, 3.141592653589793, 1e300, -1e-300, 5e-324}) {
    uint8_t bytes[10];
    DoubleToExtended(d, bytes);
    EXPECT_EQ(ExtendedToDouble(bytes), d);
  }
  uint8_t one[10];
  DoubleToExtended(1.0, one);
  // The ten-byte image of 1.0 is pinned byte for byte, so the layout cannot drift while
  // round-trips still pass.
  const uint8_t expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(0, std::memcmp(one, expected, 10));
  // Infinity survives the conversion rather than turning into a finite value.
  DoubleToExtended(INFINITY, one);
  EXPECT_TRUE(std::isinf(ExtendedToDouble(one)));
}

TEST(Variant, StreamFormRoundTripsAndRefusesDamage) {
  const TVDBVariant values[] = {
      TVDBVariant::Null(bftSignedInt32),    TVDBVariant::Integer(bftSignedInt16, -3),
      TVDBVariant::Float(bftExtended, 2.5), TVDBVariant::Ansi("abc", bftVarchar),
      TVDBVariant::Wide(u"\u0416x"),        TVDBVariant::DateTime(bftDateTime, 0.5),
      TVDBVariant::Boolean(true),           TVDBVariant::Ansi(std::string("\0\1", 2), bftBytes),
  };
  for (const TVDBVariant& v : values) {
    TVDBByteWriter out;
    v.WriteTo(out);
    // The reader carries the label and error code it reports on short or malformed input, which is
    // where "Value is damaged" comes from.
    TVDBByteReader in(out.Data().data(), out.Data().size(), "Value", errors::kDamagedTableMetadata);
    EXPECT_EQ(TVDBVariant::ReadFrom(in), v) << v.ToText();
    // Nothing left over shows ReadFrom consumes exactly the bytes WriteTo produced, which matters
    // when values sit back to back.
    EXPECT_EQ(in.Remaining(), 0u);
  }
  TVDBByteWriter out;
  TVDBVariant::Integer(bftSignedInt32, 7).WriteTo(out);
  // A type byte, a 0 byte for a present value, a 4-byte little-endian size of 4, then the value 7.
  EXPECT_EQ(out.Data(), (std::vector<uint8_t>{7, 0, 4, 0, 0, 0, 7, 0, 0, 0}));
  TVDBVariant::Null(bftDate).WriteTo(out);
  // The writer appends, so back() is the final byte of the null's form, which is 0xFF.
  EXPECT_EQ(out.Data().back(), 0xFF);

  // Sizes past the end, wrong widths and unknown types.
  const std::vector<std::vector<uint8_t>> damaged = {
      {7, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1},
      {7, 0, 2, 0, 0, 0, 1, 2},
      {99, 0xFF},
      {7},
  };
  // Each damaged form must fail with the reader's damage message rather than reading past the
  // buffer or accepting a wrong width.
  for (const auto& bytes : damaged) {
    TVDBByteReader in(bytes.data(), bytes.size(), "Value", errors::kDamagedTableMetadata);
    EXPECT_NE(test::ErrorOf([&] { TVDBVariant::ReadFrom(in); }).find("Value is damaged"),
              std::string::npos);
  }
}

TEST(Variant, TextOnBothSidesOfTheInlineSizeSurvivesCopyMoveAndGrowth) {
  // Wide text takes 2 bytes a character plus the terminator: 23 characters fit inside the
  // value, 24 do not.
  for (const size_t length : {0u, 1u, 23u, 24u, 300u}) {
    SCOPED_TRACE(length);
    std::u16string text;
    // Characters from U+0400 upward keep every code unit above one byte, cycling every 200 so long
    // strings stay in that range.
    for (size_t i = 0; i < length; ++i) text += static_cast<char16_t>(0x400 + i % 200);
    const TVDBVariant original = TVDBVariant::Wide(text);
    // 23 characters give 48 bytes and fit inside the value, 24 give 50 and do not.
    ASSERT_EQ(original.Data().size(), 2 * length + 2);
    TVDBVariant copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.AsWide(), text);
    TVDBVariant moved = std::move(copy);
    EXPECT_EQ(moved.AsWide(), text);
    copy = moved;  // assigning to a moved-from value
    EXPECT_EQ(copy.AsWide(), text);
    moved = TVDBVariant::Integer(bftSignedInt64, -5);  // heap or inline bytes replaced
    EXPECT_EQ(moved.AsInt64(), -5);
    // The copy is unchanged after its source is overwritten, so copy and source do not share their
    // text bytes.
    EXPECT_EQ(copy.AsWide(), text);
    EXPECT_NE(moved, copy);
  }
  // 8-bit text grows by one byte (its terminator) across the boundary.
  for (const size_t length : {46u, 47u, 48u, 200u}) {
    const std::string text(length, 'q');
    const TVDBVariant v = TVDBVariant::Ansi(text);
    // The same 48-byte boundary: 47 characters plus the terminator take 48 bytes, 48 take 49.
    EXPECT_EQ(v.Data().size(), length + 1);
    EXPECT_EQ(v.AsAnsi(), text);
    EXPECT_EQ(TVDBVariant(v), v);
  }
}

TEST(Variant, StoresIntoFieldsWithinTheirRange) {
  uint8_t field[8] = {};
  // Each store reports whether the value fits the target type and width: 256 exceeds an unsigned
  // byte, -1 an unsigned 32-bit field, 1e20 the signed 64-bit range.
  EXPECT_TRUE(TVDBVariant::Integer(bftSignedInt64, 255).StoreInField(bftUnsignedInt8, 1, field));
  EXPECT_EQ(field[0], 255);
  EXPECT_FALSE(TVDBVariant::Integer(bftSignedInt64, 256).StoreInField(bftUnsignedInt8, 1, field));
  EXPECT_FALSE(TVDBVariant::Integer(bftSignedInt64, -1).StoreInField(bftUnsignedInt32, 4, field));
  EXPECT_FALSE(TVDBVariant::Float(bftDouble, 1e20).StoreInField(bftSignedInt64, 8, field));
  // Text needs its terminator inside the width: "abcdef" needs 7 bytes of 4, "abc" exactly 4.
  EXPECT_FALSE(TVDBVariant::Ansi("abcdef").StoreInField(bftVarchar, 4, field));
  EXPECT_TRUE(TVDBVariant::Ansi("abc").StoreInField(bftVarchar, 4, field));
  EXPECT_EQ(ReadAnsiText(field, 4), "abc");
}

TEST(RecordImage, TextNeverReadPastTheFieldWidth) {
  // A field with no terminator inside its width (damaged data) stops at the width.
  const uint8_t ansi[6] = {'a', 'b', 'c', 'd', 'x', 'y'};
  EXPECT_EQ(ReadAnsiText(ansi, 4), "abcd");
  const uint8_t wide[7] = {'a', 0, 'b', 0, 'c', 0, 'd'};
  // A five-byte width holds two whole wide characters; the lone byte of 'c' is not read as a
  // character.
  EXPECT_EQ(ReadWideText(wide, 5), u"ab");
  uint8_t bitmap[2] = {0, 0};
  SetFieldNull(bitmap, 9, true);
  // Field 9 is bit 1 of byte 1 (9 = 8 + 1), so that byte becomes 2.
  EXPECT_EQ(bitmap[1], 2);
  EXPECT_TRUE(IsFieldNull(bitmap, 9));
  EXPECT_FALSE(IsFieldNull(bitmap, 8));
  // One bit per field rounded up to whole bytes: 17 fields need 3 bytes.
  EXPECT_EQ(NullBitmapSize(17), 3);
}

}  // namespace
}  // namespace vdb
