// Record-set bitmaps: 64-bit bit numbers, natural order, bounds and the state stamp.
#include <gtest/gtest.h>

#include "engine/table/record_bitmap.h"

namespace vdb {
namespace {

TEST(RecordBitmap, SetsRecordsByPageAndSlot) {
  // Bit numbers of large files pass 2^32 without wrapping.
  EXPECT_EQ(TVDBRecordBitmap::BitNumber({30000000, 182}, 183), int64_t{30000000} * 183 + 182);
  TVDBRecordBitmap bitmap(40, 183, 7);
  EXPECT_EQ(bitmap.BitCount(), 41 * 183);
  EXPECT_TRUE(bitmap.Set({40, 182}));
  EXPECT_TRUE(bitmap.Set({5, 0}));
  EXPECT_TRUE(bitmap.Set({4, 182}));
  EXPECT_FALSE(bitmap.Set({5, 183}));  // no such slot
  EXPECT_FALSE(bitmap.Set({41, 0}));   // past the last page
  EXPECT_FALSE(bitmap.Contains({5, 1}));
  EXPECT_TRUE(bitmap.Contains({4, 182}));
  EXPECT_EQ(bitmap.Count(), 3);
  EXPECT_EQ(bitmap.RecordIDs(), (std::vector<TVDBPageItemID>{{4, 182}, {5, 0}, {40, 182}}));
  bitmap.Set({5, 0}, false);
  EXPECT_EQ(bitmap.Count(), 2);
  EXPECT_TRUE(bitmap.IsCurrent(7));
  EXPECT_FALSE(bitmap.IsCurrent(8));
}

}  // namespace
}  // namespace vdb
