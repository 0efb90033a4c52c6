// Stored forms of dates, times and 80-bit extended numbers.
//
// A host date-time is a double: whole days since 1899-12-30 plus the fraction of the day. The
// stored TVDBDateTime splits it: Date is the whole days plus 693594 (so 0001-01-01 is day 1),
// Time the day fraction in milliseconds, rounded. bftDate stores Date alone, bftTime Time alone,
// bftDateTime Date then Time (signed 32-bit each, little-endian). Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

inline constexpr int32_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
inline constexpr int32_t kMSecsPerDay = 86400000;

struct TVDBDateTime {
  int32_t Date = 0;
  int32_t Time = 0;

  static constexpr int kSize = 8;
  static TVDBDateTime Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

// False for NaN, infinities and days whose stored Date would not fit 32 bits; such a value has
// no stored form, and DateTimeToStored must not be given one.
bool IsStorableDateTime(double hostDateTime);
TVDBDateTime DateTimeToStored(double hostDateTime);
double StoredToDateTime(const TVDBDateTime& stored);
// Now, in the local time zone, as a host date-time.
double CurrentDateTime();
// "YYYY-MM-DDTHH:MM:SS.mmm" (ISO 8601, no zone); the date or time part alone for the pure
// date and time types.
std::string DateToIso(int32_t storedDate);
std::string TimeToIso(int32_t storedTime);
std::string DateTimeToIso(const TVDBDateTime& stored);

// x87 80-bit extended precision, little-endian: 64-bit significand with an explicit leading
// bit, then sign and 15-bit exponent.
void DoubleToExtended(double value, uint8_t* out10);
double ExtendedToDouble(const uint8_t* in10);

}  // namespace vdb
