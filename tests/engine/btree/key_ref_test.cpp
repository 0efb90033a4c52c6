// Record keys: widths of the parts, the bytes built from a record, and the order of values
// of every base type, NULLs, descending and case-insensitive columns.
#include "engine/btree/key_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/types/page_item_id.h"
#include "test_records.h"

namespace vdb::test {
namespace {

TEST(EngineBTreeKeyRef, PartWidthsFollowMemoryWidthAndMaxIndexedSize) {
  // Five columns, the last two with explicit MaxIndexedSize 3 and 100, the others with the
  // default.
  TTestRecordLayout layout(
      {{bftSignedInt32}, {bftWideVarchar, 40}, {bftVarchar, 10}, {bftDateTime}, {bftVarchar, 50}});
  TVDBRecordKeyRef key({layout.Column(0), layout.Column(1), layout.Column(2),
                        layout.Column(3, false, false, 3), layout.Column(4, false, false, 100)});
  const auto& parts = key.Parts();
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0].ShortSize, 5);   // marker + 4
  EXPECT_EQ(parts[1].ShortSize, 23);  // marker + 20 kept bytes + 2 zero bytes
  EXPECT_EQ(parts[1].AddedSize, 2);
  EXPECT_EQ(parts[1].FullSize, 83);   // marker + 2 * 41
  EXPECT_EQ(parts[2].ShortSize, 12);  // 11 bytes fit under 20: not cut
  EXPECT_EQ(parts[2].AddedSize, 0);
  EXPECT_EQ(parts[3].ShortSize, 9);   // non-string columns are never cut
  EXPECT_EQ(parts[4].ShortSize, 52);  // MaxIndexedSize above the width keeps the whole value
  // Only part 1 differs between the two key kinds, 23 short against 83 full bytes; every other
  // part is whole in both.
  EXPECT_EQ(key.ShortKeySize(), 5 + 23 + 12 + 9 + 52);
  EXPECT_EQ(key.FullKeySize(), 5 + 83 + 12 + 9 + 52);
  // The reference is the six-byte record id.
  EXPECT_EQ(key.ReferenceSize(), 6);
  EXPECT_EQ(parts[1].OffsetInShortKeyBuffer, 5);
  // Offsets are running sums of the earlier parts in that buffer: part 1 starts after part 0's 5
  // bytes, and part 2's full offset adds part 1's 83 full bytes.
  EXPECT_EQ(parts[2].OffsetInFullKeyBuffer, 5 + 83);
}

TEST(EngineBTreeKeyRef, ShortKeyBytesCarryMarkerAndCutValue) {
  TTestRecordLayout layout({{bftSignedInt16}, {bftWideVarchar, 30}});
  TVDBRecordKeyRef key({layout.Column(0), layout.Column(1)});
  // Field 0 is never set, so it stays as NewRecord made it and builds as a NULL part.
  std::vector<uint8_t> record = layout.NewRecord();
  layout.SetWide(record, 1, u"abcdefghijklmnop");
  // Filled with 0xEE so any byte the build skips would show.
  std::vector<uint8_t> bytes(static_cast<size_t>(key.ShortKeySize()), 0xEE);
  key.BuildShortKey(record.data(), bytes.data());
  // NULL part: marker 1, value zero.
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  // Wide part: marker 0, the first ten characters, two zero bytes.
  EXPECT_EQ(bytes[3], 0x00);
  EXPECT_EQ(bytes[4], 'a');
  EXPECT_EQ(bytes[5], 0);
  // Value bytes start at offset 4; character 9 of the value, 'j', starts at 4 + 18, the tenth and
  // last kept character.
  EXPECT_EQ(bytes[4 + 18], 'j');
  // Offsets 24 and 25 are the two zero bytes added after the 20 kept bytes.
  EXPECT_EQ(bytes[4 + 20], 0);
  EXPECT_EQ(bytes[4 + 21], 0);
  // 3 bytes for the int16 part plus 23 for the wide part.
  EXPECT_EQ(bytes.size(), 26u);
}

TEST(EngineBTreeKeyRef, BlobColumnsCannotBeIndexed) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftBlob}});
  // The constructor itself rejects the column, with native error 20043 and a message naming the
  // field as the layout calls it.
  try {
    TVDBRecordKeyRef key({layout.Column(0)});
    FAIL() << "a BLOB column was accepted";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), 20043);
    EXPECT_EQ(std::string(e.what()),
              "Cannot index BLOB field 'F0'. Direct indexing of BLOB fields is not supported "
              "yet, please use CAST(blob_field, string) function to convert BLOB field to a "
              "string expression before indexing. - Native error: 20043");
  }
}

// One column of `type`; `setA`/`setB` fill two records; `expected` the sign of a vs b.
struct TOrderCase {
  // Printed through PrintTo and used as the instance name.
  const char* Name;
  TTestField Field;
  bool Descending;
  bool CaseInsensitive;
  std::function<void(const TTestRecordLayout&, std::vector<uint8_t>&)> SetA, SetB;
  int Expected;
};

void PrintTo(const TOrderCase& c, std::ostream* os) { *os << c.Name; }

// Each helper returns a setter for field 0 that the case applies to a fresh record.
auto Int(int64_t v) {
  return [v](const TTestRecordLayout& l, std::vector<uint8_t>& r) { l.SetInt(r, 0, v); };
}
auto Dbl(double v) {
  return [v](const TTestRecordLayout& l, std::vector<uint8_t>& r) { l.SetDouble(r, 0, v); };
}
auto Ansi(std::string v) {
  return [v](const TTestRecordLayout& l, std::vector<uint8_t>& r) { l.SetAnsi(r, 0, v); };
}
auto Wide(std::u16string v) {
  return [v](const TTestRecordLayout& l, std::vector<uint8_t>& r) { l.SetWide(r, 0, v); };
}
auto Null() {
  return [](const TTestRecordLayout& l, std::vector<uint8_t>& r) { l.SetNull(r, 0); };
}
// Sets field 0 through SetInt first, then overwrites the value bytes from record offset 1; this
// serves types with no setter here, such as single, extended and datetime.
auto Raw(std::vector<uint8_t> bytes) {
  return [bytes](const TTestRecordLayout& l, std::vector<uint8_t>& r) {
    l.SetInt(r, 0, 0);
    std::memcpy(r.data() + 1, bytes.data(), bytes.size());
  };
}

// x87 extended value of a small integer.
std::vector<uint8_t> Extended(int64_t v) {
  // Ten bytes: 64-bit mantissa in bytes 0 to 7, then sign and 15-bit exponent in bytes 8 and 9;
  // zero stays all zero bytes.
  std::vector<uint8_t> b(10, 0);
  if (v == 0) return b;
  const bool negative = v < 0;
  uint64_t m = static_cast<uint64_t>(negative ? -v : v);
  int shift = 0;
  // Shifts until the top bit is set, as the format keeps the leading bit explicitly. Example: 2
  // needs 62 shifts, giving exponent 16383 + 1 and mantissa 0x8000000000000000.
  while (!(m & (1ULL << 63))) {
    m <<= 1;
    ++shift;
  }
  const int exponent = 16383 + 63 - shift;
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(m >> (8 * i));
  const uint16_t se = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
  b[8] = static_cast<uint8_t>(se);
  b[9] = static_cast<uint8_t>(se >> 8);
  return b;
}

std::vector<uint8_t> DateTime(int32_t date, int32_t time) {
  // Date in the first four bytes, time in the next four.
  std::vector<uint8_t> b(8);
  PutI32(b.data(), date);
  PutI32(b.data() + 4, time);
  return b;
}

class EngineBTreeKeyOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(EngineBTreeKeyOrder, ComparesLikeTheValues) {
  const TOrderCase& c = GetParam();
  TTestRecordLayout layout(std::vector<TTestField>{c.Field});
  TVDBRecordKeyRef key({layout.Column(0, c.Descending, c.CaseInsensitive)});
  std::vector<uint8_t> a = layout.NewRecord(), b = layout.NewRecord();
  c.SetA(layout, a);
  c.SetB(layout, b);
  std::vector<uint8_t> ka(static_cast<size_t>(key.ShortKeySize())), kb(ka.size());
  key.BuildShortKey(a.data(), ka.data());
  key.BuildShortKey(b.data(), kb.data());
  // Starts true so the test shows CompareShortKeys clears it for whole values.
  bool tie = true;
  // A part count of -1 compares every part.
  const int r = key.CompareShortKeys(ka.data(), kb.data(), -1, &tie);
  EXPECT_EQ((r > 0) - (r < 0), c.Expected);
  EXPECT_FALSE(tie);
  // The reverse comparison must give the opposite sign.
  const int reverse = key.CompareShortKeys(kb.data(), ka.data(), -1, nullptr);
  EXPECT_EQ((reverse > 0) - (reverse < 0), -c.Expected);
}

// Cases cover sign handling per width (200 in an unsigned byte sorts after 1), NULL placement
// under both directions, date before time in datetimes, any non-zero logical equal to true, and
// case folding that leaves non-ASCII letters unchanged on both sides.
INSTANTIATE_TEST_SUITE_P(
    Types, EngineBTreeKeyOrder,
    ::testing::Values(
        TOrderCase{"NullBeforeValue", {bftSignedInt32}, false, false, Null(), Int(-5), -1},
        TOrderCase{"NullAfterValueDescending", {bftSignedInt32}, true, false, Null(), Int(-5), 1},
        TOrderCase{"TwoNullsEqual", {bftVarchar, 5}, false, false, Null(), Null(), 0},
        TOrderCase{"Int8Signed", {bftSignedInt8}, false, false, Int(-1), Int(1), -1},
        TOrderCase{"UInt8Unsigned", {bftUnsignedInt8}, false, false, Int(200), Int(1), 1},
        TOrderCase{"Int16Signed", {bftSignedInt16}, false, false, Int(-300), Int(2), -1},
        TOrderCase{"UInt16Unsigned", {bftUnsignedInt16}, false, false, Int(40000), Int(2), 1},
        TOrderCase{"Int32Signed", {bftSignedInt32}, false, false, Int(-70000), Int(3), -1},
        TOrderCase{
            "UInt32Unsigned", {bftUnsignedInt32}, false, false, Int(3000000000LL), Int(3), 1},
        TOrderCase{"Int64Signed", {bftSignedInt64}, false, false, Int(-(1LL << 40)), Int(1), -1},
        TOrderCase{"Int64Descending", {bftSignedInt64}, true, false, Int(7), Int(8), 1},
        TOrderCase{"DoubleNegative", {bftDouble}, false, false, Dbl(-2.5), Dbl(0.25), -1},
        TOrderCase{"DoubleEqual", {bftDouble}, false, false, Dbl(1.5), Dbl(1.5), 0},
        TOrderCase{"CurrencyNumeric", {bftCurrency}, false, false, Dbl(10.0), Dbl(9.99), 1},
        TOrderCase{"SingleNumeric",
                   {bftSingle},
                   false,
                   false,
                   Raw({0, 0, 0x80, 0xBF}),
                   Raw({0, 0, 0x80, 0x3F}),
                   -1},  // -1.0f < 1.0f
        TOrderCase{"ExtendedNumeric",
                   {bftExtended},
                   false,
                   false,
                   Raw(Extended(-3)),
                   Raw(Extended(2)),
                   -1},
        TOrderCase{"ExtendedMagnitude",
                   {bftExtended},
                   false,
                   false,
                   Raw(Extended(1000)),
                   Raw(Extended(999)),
                   1},
        TOrderCase{"DateSigned", {bftDate}, false, false, Int(693594), Int(693595), -1},
        TOrderCase{"TimeSigned", {bftTime}, false, false, Int(43200000), Int(0), 1},
        TOrderCase{"DateTimeByDateFirst",
                   {bftDateTime},
                   false,
                   false,
                   Raw(DateTime(693595, 0)),
                   Raw(DateTime(693594, 86399999)),
                   1},
        TOrderCase{"DateTimeThenTime",
                   {bftDateTime},
                   false,
                   false,
                   Raw(DateTime(5, 10)),
                   Raw(DateTime(5, 20)),
                   -1},
        TOrderCase{"LogicalFalseFirst", {bftLogical}, false, false, Int(0), Int(1), -1},
        TOrderCase{"LogicalAnyNonZeroIsTrue", {bftLogical}, false, false, Int(1), Int(-1), 0},
        TOrderCase{"AnsiText", {bftVarchar, 10}, false, false, Ansi("apple"), Ansi("banana"), -1},
        TOrderCase{"AnsiPrefixFirst", {bftChar, 10}, false, false, Ansi("app"), Ansi("apple"), -1},
        TOrderCase{
            "AnsiCaseInsensitive", {bftVarchar, 10}, false, true, Ansi("ABC"), Ansi("abc"), 0},
        TOrderCase{"AnsiCaseSensitiveDiffers",
                   {bftVarchar, 10},
                   false,
                   false,
                   Ansi("ABC"),
                   Ansi("abc"),
                   -1},
        TOrderCase{
            "WideText", {bftWideVarchar, 10}, false, false, Wide(u"zeta"), Wide(u"alpha"), 1},
        TOrderCase{"WideCaseInsensitive",
                   {bftWideChar, 10},
                   false,
                   true,
                   Wide(u"Straße"),
                   Wide(u"STRAßE"),
                   0},
        TOrderCase{"WideDescending", {bftWideVarchar, 10}, true, false, Wide(u"a"), Wide(u"b"), 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EngineBTreeKeyRef, CutValuesThatMatchNeedTheFullKeys) {
  TTestRecordLayout layout({{bftWideVarchar, 30}});
  TVDBRecordKeyRef key({layout.Column(0)});
  std::vector<uint8_t> a = layout.NewRecord(), b = layout.NewRecord(), c = layout.NewRecord();
  // a and b share their first ten characters, which fill the 20 kept bytes, so their short keys
  // are equal and the tie flag asks for full keys.
  layout.SetWide(a, 0, u"0123456789-second");
  layout.SetWide(b, 0, u"0123456789-first");
  // Seven characters end within the kept bytes, so this short key holds the whole value.
  layout.SetWide(c, 0, u"0123456");
  std::vector<uint8_t> ka(static_cast<size_t>(key.ShortKeySize())), kb(ka.size()), kc(ka.size());
  key.BuildShortKey(a.data(), ka.data());
  key.BuildShortKey(b.data(), kb.data());
  key.BuildShortKey(c.data(), kc.data());
  bool tie = false;
  EXPECT_EQ(key.CompareShortKeys(ka.data(), kb.data(), -1, &tie), 0);
  EXPECT_TRUE(tie);
  // Values that end within the kept bytes are whole: no records need reading.
  EXPECT_EQ(key.CompareShortKeys(kc.data(), kc.data(), -1, &tie), 0);
  EXPECT_FALSE(tie);
  std::vector<uint8_t> fa(static_cast<size_t>(key.FullKeySize())), fb(fa.size());
  key.BuildFullKey(a.data(), fa.data());
  key.BuildFullKey(b.data(), fb.data());
  // Full keys compare past the cut: "second" sorts after "first" at 's' against 'f'.
  EXPECT_GT(key.CompareFullKeys(fa.data(), fb.data()), 0);
}

TEST(EngineBTreeKeyRef, PrefixComparesLeadingPartsOnly) {
  TTestRecordLayout layout({{bftSignedInt32}, {bftSignedInt32}});
  TVDBRecordKeyRef key({layout.Column(0), layout.Column(1)});
  std::vector<uint8_t> a = layout.NewRecord(), b = layout.NewRecord();
  layout.SetInt(a, 0, 4);
  layout.SetInt(a, 1, 1);
  layout.SetInt(b, 0, 4);
  layout.SetInt(b, 1, 2);
  std::vector<uint8_t> ka(static_cast<size_t>(key.ShortKeySize())), kb(ka.size());
  key.BuildShortKey(a.data(), ka.data());
  key.BuildShortKey(b.data(), kb.data());
  // Counting one part compares only the first column, 4 against 4; -1 reaches the second column,
  // where 1 is less than 2.
  EXPECT_EQ(key.CompareShortKeys(ka.data(), kb.data(), 1, nullptr), 0);
  EXPECT_LT(key.CompareShortKeys(ka.data(), kb.data(), -1, nullptr), 0);
}

TEST(EngineBTreeKeyRef, RecordIdsOrderByPageThenItem) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt32}});
  TVDBRecordKeyRef key({layout.Column(0)});
  uint8_t a[6], b[6], c[6];
  // Page numbers compare first and signed: page -1 sorts before page 3 whatever the items, and
  // item 65535 on page 3 before item 0 on page 4.
  TVDBPageItemID{-1, 5}.Write(a);
  TVDBPageItemID{3, 65535}.Write(b);
  TVDBPageItemID{4, 0}.Write(c);
  EXPECT_LT(key.CompareReferences(a, b), 0);
  EXPECT_LT(key.CompareReferences(b, c), 0);
  EXPECT_EQ(key.CompareReferences(c, c), 0);
}

TEST(EngineBTreeKeyRef, PageKeysAreSignedNumbers) {
  TVDBPageKeyRef key;
  uint8_t a[4], b[4];
  // 70000 does not fit in 16 bits, so the keys use all four bytes, and -2 sorting first shows a
  // signed comparison.
  PutI32(a, -2);
  PutI32(b, 70000);
  EXPECT_LT(key.CompareShortKeys(a, b, -1, nullptr), 0);
  EXPECT_EQ(key.ShortKeySize(), 4);
  EXPECT_EQ(key.ReferenceSize(), 2);
  EXPECT_FALSE(key.ReferencesOrderEntries());
}

}  // namespace
}  // namespace vdb::test
