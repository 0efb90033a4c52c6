/*
 * Converts host date-times (double days since 1899-12-30) to and from the stored pair of a day
 * number counted from 0001-01-01 and milliseconds in the day, and formats stored values as ISO
 * text. It also reads the current local time, and converts between double and the 10-byte x87
 * extended format.
 */
#include "engine/types/date_time.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"

namespace vdb {

// Date occupies the first four bytes and Time the next four, in the byte order of GetI32 and
// PutI32.
TVDBDateTime TVDBDateTime::Read(const uint8_t* p) { return {GetI32(p), GetI32(p + 4)}; }

void TVDBDateTime::Write(uint8_t* p) const {
  PutI32(p, Date);
  PutI32(p + 4, Time);
}

bool IsStorableDateTime(double hostDateTime) {
  // One day of margin on each side for the fraction that rounds up to the next day.
  constexpr double kMaxDays = static_cast<double>(INT32_MAX) - kDateDelta - 1;
  // Both bounds are strict. For example, the upper bound is 2147483647 - 693594 - 1 = 2146790052
  // days.
  constexpr double kMinDays = static_cast<double>(INT32_MIN) - kDateDelta + 1;
  return std::isfinite(hostDateTime) && hostDateTime < kMaxDays && hostDateTime > kMinDays;
}

TVDBDateTime DateTimeToStored(double hostDateTime) {
  // days is truncated toward zero and the fraction is taken as a magnitude, so Time is never
  // negative: -1.25 gives days -1, ms 21600000 and Date 693593, and StoredToDateTime subtracts the
  // fraction again because days < 0.
  const double days = std::trunc(hostDateTime);
  int64_t ms = std::llround(std::fabs(hostDateTime - days) * kMSecsPerDay);
  int64_t date = static_cast<int64_t>(days) + kDateDelta;
  // A fraction that rounds up to a whole day moves on to the next day.
  if (ms >= kMSecsPerDay) {
    // For example, 0.9999999999 rounds to 86400000 ms, so it becomes ms 0 on the next Date.
    ms -= kMSecsPerDay;
    date += hostDateTime < 0 ? -1 : 1;
  }
  return {static_cast<int32_t>(date), static_cast<int32_t>(ms)};
}

double StoredToDateTime(const TVDBDateTime& stored) {
  const double days = static_cast<double>(stored.Date) - kDateDelta;
  const double fraction = static_cast<double>(stored.Time) / kMSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

double CurrentDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Days from 1899-12-30 to the local date (civil-from-days arithmetic), then the time.
  const int y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
  const int m = local.tm_mon + 1;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t unixDays = static_cast<int64_t>(era) * 146097 + doe - 719468;
  const int64_t ms =
      (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000LL + now.tv_nsec / 1000000;
  // Adding 25569 turns days since 1970-01-01 into days since 1899-12-30; the milliseconds come
  // from the local clock fields plus truncated nanoseconds.
  return static_cast<double>(unixDays + 25569) + static_cast<double>(ms) / kMSecsPerDay;
}

namespace {

// Civil date of a day count since 1970-01-01.
void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  // Shifts the epoch to a March-based year 0; the era division rounds toward minus infinity for
  // negative counts.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

std::string DateToIso(int32_t storedDate) {
  int64_t year = 0;
  int month = 0;
  int day = 0;
  // Day 1 is 0001-01-01; 1970-01-01 is day 719163.
  CivilFromDays(static_cast<int64_t>(storedDate) - 719163, &year, &month, &day);
  return FormatText("%04lld-%02d-%02d", static_cast<long long>(year), month, day);
}

std::string TimeToIso(int32_t storedTime) {
  // A negative time prints as 00:00:00.000, and the hours are not reduced modulo 24. For example,
  // 45296789 gives 12:34:56.789.
  const int64_t t = storedTime < 0 ? 0 : storedTime;
  return FormatText("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(t / 3600000),
                    static_cast<long long>(t / 60000 % 60), static_cast<long long>(t / 1000 % 60),
                    static_cast<long long>(t % 1000));
}

std::string DateTimeToIso(const TVDBDateTime& stored) {
  return DateToIso(stored.Date) + "T" + TimeToIso(stored.Time);
}

void DoubleToExtended(double value, uint8_t* out10) {
  // Zero and negative zero leave the mantissa and exponent at 0, so only the sign bit can be set.
  std::memset(out10, 0, 10);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 63;
  const int exp = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  uint16_t exp80 = 0;
  uint64_t mant = 0;
  if (exp == 0x7FF) {
    exp80 = 0x7FFF;
    // For infinity and NaN the exponent is all ones, and the 52 fraction bits move up under the
    // explicit leading bit.
    mant = (uint64_t{1} << 63) | (fraction << 11);
  } else if (exp == 0) {
    if (fraction != 0) {
      // Subnormal double: normalise into the wider exponent range.
      int shift = 0;
      while (!(fraction & (uint64_t{1} << 52))) {
        fraction <<= 1;
        ++shift;
      }
      // For a subnormal, the shift brings the leading 1 to bit 52, and << 11 then places it at bit
      // 63 as the explicit bit.
      exp80 = static_cast<uint16_t>(1 - 1023 - shift + 16383);
      mant = fraction << 11;
    }
  } else {
    // The bias moves from 1023 to 16383, so 1.0 becomes exponent 16383 with mantissa
    // 0x8000000000000000.
    exp80 = static_cast<uint16_t>(exp - 1023 + 16383);
    mant = (uint64_t{1} << 63) | (fraction << 11);
  }
  PutU64(out10, mant);
  PutU16(out10 + 8, static_cast<uint16_t>(exp80 | (negative ? 0x8000 : 0)));
}

double ExtendedToDouble(const uint8_t* in10) {
  const uint64_t mant = GetU64(in10);
  const uint16_t se = GetU16(in10 + 8);
  const bool negative = se & 0x8000;
  const int exp = se & 0x7FFF;
  double result;
  if (exp == 0x7FFF) {
    // Shifting left by 1 drops the explicit bit, so infinity is an all-ones exponent with no other
    // mantissa bits set.
    result = (mant << 1) == 0 ? INFINITY : NAN;
  } else if (mant == 0) {
    result = 0.0;
  } else {
    // The mantissa is scaled by 2^(exp-16383-63), so 1.0 gives 2^63 × 2^-63. Converting the 64-bit
    // mantissa to double rounds it to 53 bits.
    result = std::ldexp(static_cast<double>(mant), exp - 16383 - 63);
  }
  return negative ? -result : result;
}

}  // namespace vdb
