/*
 * Holds one bit per record slot for pages 0 through lastPageNo, with FMaxRecordsOnPage slots on
 * each page, and is tagged with the table state it was built at. RecordIDs decodes a bit as page
 * bit / FMaxRecordsOnPage and item bit % FMaxRecordsOnPage.
 */
#include "engine/table/record_bitmap.h"

#include <bit>

namespace vdb {

// Example: lastPageNo 2 with 10 slots per page gives 30 bits in one 64-bit word. A lastPageNo of
// -1, or a slot count of zero or less, gives no bits.
TVDBRecordBitmap::TVDBRecordBitmap(int32_t lastPageNo, int maxRecordsOnPage, int32_t tableState)
    : FMaxRecordsOnPage(maxRecordsOnPage > 0 ? maxRecordsOnPage : 0),
      FBitCount(lastPageNo < 0 ? 0 : (static_cast<int64_t>(lastPageNo) + 1) * FMaxRecordsOnPage),
      FTableState(tableState),
      FWords(static_cast<size_t>((FBitCount + 63) / 64), 0) {}

bool TVDBRecordBitmap::Covers(const TVDBPageItemID& id) const {
  return id.PageNo >= 0 && id.PageItemNo < FMaxRecordsOnPage &&
         BitNumber(id, FMaxRecordsOnPage) < FBitCount;
}

bool TVDBRecordBitmap::Set(const TVDBPageItemID& id, bool value) {
  // An id outside the bitmap returns false; the bitmap never grows.
  if (!Covers(id)) return false;
  const int64_t bit = BitNumber(id, FMaxRecordsOnPage);
  const uint64_t mask = uint64_t{1} << (bit % 64);
  if (value)
    FWords[static_cast<size_t>(bit / 64)] |= mask;
  else
    FWords[static_cast<size_t>(bit / 64)] &= ~mask;
  return true;
}

bool TVDBRecordBitmap::Contains(const TVDBPageItemID& id) const {
  if (!Covers(id)) return false;
  const int64_t bit = BitNumber(id, FMaxRecordsOnPage);
  return (FWords[static_cast<size_t>(bit / 64)] >> (bit % 64)) & 1;
}

int64_t TVDBRecordBitmap::Count() const {
  int64_t n = 0;
  for (const uint64_t w : FWords) n += std::popcount(w);
  return n;
}

std::vector<TVDBPageItemID> TVDBRecordBitmap::RecordIDs() const {
  std::vector<TVDBPageItemID> ids;
  for (size_t w = 0; w < FWords.size(); ++w) {
    // word &= word - 1 clears the lowest set bit, so ids come out in ascending bit order.
    for (uint64_t word = FWords[w]; word != 0; word &= word - 1) {
      const int64_t bit = static_cast<int64_t>(w) * 64 + std::countr_zero(word);
      ids.push_back({static_cast<int32_t>(bit / FMaxRecordsOnPage),
                     static_cast<uint16_t>(bit % FMaxRecordsOnPage)});
    }
  }
  return ids;
}

}  // namespace vdb
