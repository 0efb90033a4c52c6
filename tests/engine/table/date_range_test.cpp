// Numbers outside the stored date range: a date, time or date-time field refuses NaN, the
// infinities and day counts that do not fit its 32-bit stored date with a clear error, whether
// the value is set, declared as a default or found in stored table metadata (the table metadata
// fuzzer found a NaN default that was converted to an integer day count).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/base/native_errors.h"
#include "engine/table/field_manager.h"
#include "engine/table/table_metadata.h"
#include "engine/types/date_time.h"
#include "support/error_of.h"
#include "support/fixture_file.h"

namespace vdb {
namespace {

// One out-of-range input, named for the test parameter and for PrintTo.
struct TRangeCase {
  const char* Name;
  double Value;
};

// Makes GoogleTest print a case by its name rather than as raw bytes.
void PrintTo(const TRangeCase& c, std::ostream* os) { *os << c.Name; }

class DateOutOfRange : public ::testing::TestWithParam<TRangeCase> {};

// Each of the three field types must refuse the value with kInvalidFieldValue and a message naming
// the field and table 'Events'. The field must also stay NULL as InitRecordBuffer left it. A field
// that accepts the value adds a failure, and the loop still checks the rest.
TEST_P(DateOutOfRange, IsRefusedByEveryDateTypeAndLeavesTheFieldNull) {
  TVDBFieldDefs defs;
  defs.Add(TVDBFieldDef("D", aftDate));
  defs.Add(TVDBFieldDef("T", aftTime));
  defs.Add(TVDBFieldDef("DT", aftDateTime));
  const TVDBBaseFieldManager fields(defs, "Events");
  std::vector<uint8_t> record(static_cast<size_t>(fields.RecordBufferSize()));
  fields.InitRecordBuffer(record.data());
  // Checking the predicate first ties every case to IsStorableDateTime as well as to
  // SetFieldValue.
  EXPECT_FALSE(IsStorableDateTime(GetParam().Value));
  for (int i = 0; i < fields.FieldCount(); ++i) {
    const TVDBVariant value = TVDBVariant::Float(bftDouble, GetParam().Value);
    try {
      fields.SetFieldValue(record.data(), i, value);
      ADD_FAILURE() << defs[i].Name << " took the value";
    } catch (const EVDBException& e) {
      EXPECT_EQ(e.NativeError(), errors::kInvalidFieldValue) << defs[i].Name;
      EXPECT_NE(e.Text().find("does not fit field '" + defs[i].Name + "' of table 'Events'"),
                std::string::npos)
          << e.Text();
    }
    EXPECT_TRUE(fields.IsNull(record.data(), i)) << defs[i].Name;
  }
}

// The tests use kLastDay and kFirstDay as the first values just outside the range, and one day
// nearer zero as just inside. Both are derived from the 32-bit limits shifted by kDateDelta.
constexpr double kLastDay = static_cast<double>(INT32_MAX) - kDateDelta - 1;
constexpr double kFirstDay = static_cast<double>(INT32_MIN) - kDateDelta + 1;

// The name generator gives each case its Name, so a failure reads as DateOutOfRange.../NaN rather
// than by index.
INSTANTIATE_TEST_SUITE_P(
    Values, DateOutOfRange,
    ::testing::Values(TRangeCase{"NaN", std::numeric_limits<double>::quiet_NaN()},
                      TRangeCase{"NegativeNaN", -std::numeric_limits<double>::quiet_NaN()},
                      TRangeCase{"Infinity", std::numeric_limits<double>::infinity()},
                      TRangeCase{"MinusInfinity", -std::numeric_limits<double>::infinity()},
                      TRangeCase{"Huge", 1e300}, TRangeCase{"HugeNegative", -1e300},
                      TRangeCase{"PastLastDay", kLastDay}, TRangeCase{"BeforeFirstDay", kFirstDay}),
    [](const auto& info) { return std::string(info.param.Name); });

// The value read back is compared exactly, so any rounding in storage at the range edges fails the
// test.
TEST(DateRange, DaysJustInsideTheRangeAreStoredAndReadBack) {
  for (const double day : {kLastDay - 1, kFirstDay + 1}) {
    ASSERT_TRUE(IsStorableDateTime(day)) << day;
    TVDBFieldDefs defs;
    defs.Add(TVDBFieldDef("DT", aftDateTime));
    const TVDBBaseFieldManager fields(defs, "Events");
    std::vector<uint8_t> record(static_cast<size_t>(fields.RecordBufferSize()));
    fields.InitRecordBuffer(record.data());
    fields.SetFieldValue(record.data(), 0, TVDBVariant::Float(bftDouble, day));
    EXPECT_EQ(fields.GetFieldValue(record.data(), 0).AsDouble(), day);
  }
}

// Text defaults, including "inf" and "nan", must be refused by CheckDefaultValue with
// kUnsupportedDefault and exactly this message.
TEST(DateRange, ADefaultOutsideTheRangeIsUnsupported) {
  TVDBFieldDef field("Due", aftDate);
  for (const char* text : {"1e300", "-1e300", "inf", "nan"}) {
    field.DefaultValue = TVDBVariant::Ansi(text, bftVarchar);
    test::ExpectError([&] { CheckDefaultValue(field); }, errors::kUnsupportedDefault,
                      "Unsupported default value for field 'Due': the value does not fit the "
                      "field - Native error: 30684");
  }
}

// The fuzzer's input: stored metadata of one date field whose default is a NaN double.
TEST(DateRange, StoredMetadataWithANaNDefaultGivesAClearError) {
  // The asserts confirm the fixture decodes to exactly one date field with a NaN default before
  // the error path is exercised.
  const TVDBTableMetadata meta =
      TVDBTableMetadata::Decode(test::FixtureBytes("fuzz_table_metadata_nan_date.bin"), "F");
  ASSERT_EQ(meta.Fields.Count(), 1);
  ASSERT_EQ(meta.Fields[0].BaseFieldType, bftDate);
  ASSERT_TRUE(std::isnan(meta.Fields[0].DefaultValue.AsDouble()));
  const TVDBBaseFieldManager fields(meta.Fields, "F");
  std::vector<uint8_t> record(static_cast<size_t>(fields.RecordBufferSize()));
  fields.InitRecordBuffer(record.data());
  try {
    // Applying defaults must throw kInvalidFieldValue instead of storing the NaN, and the field
    // must still be NULL afterwards.
    fields.ApplyDefaultValuesToRecordBuffer(record.data());
    ADD_FAILURE() << "the NaN default was applied";
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), errors::kInvalidFieldValue);
  }
  EXPECT_TRUE(fields.IsNull(record.data(), 0));
}

}  // namespace
}  // namespace vdb
