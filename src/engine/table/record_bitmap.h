// TVDBRecordBitmap: a set of records of one table held in memory as a bit array over record
// positions - the result of a filter or a range. Bit number = PageNo * MaxRecordsOnPage +
// PageItemNo (64-bit, so that large files cannot overflow it); the array covers (last record
// page number + 1) * MaxRecordsOnPage bits. It remembers the table's state stamp at which it was
// built: when the table's stamp differs, the set is out of date and must be built again. The
// owner's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/types/page_item_id.h"

namespace vdb {

class TVDBRecordBitmap {
 public:
  // An empty set for pages 0 .. lastPageNo of a table with `maxRecordsOnPage` slots per page.
  TVDBRecordBitmap(int32_t lastPageNo, int maxRecordsOnPage, int32_t tableState);

  static int64_t BitNumber(const TVDBPageItemID& id, int maxRecordsOnPage) {
    return static_cast<int64_t>(id.PageNo) * maxRecordsOnPage + id.PageItemNo;
  }
  // False (nothing set) for a record id outside the covered pages or slots.
  bool Set(const TVDBPageItemID& id, bool value = true);
  bool Contains(const TVDBPageItemID& id) const;
  int64_t Count() const;
  int64_t BitCount() const { return FBitCount; }
  // The record ids in the set, in natural order.
  std::vector<TVDBPageItemID> RecordIDs() const;

  int32_t TableState() const { return FTableState; }
  bool IsCurrent(int32_t tableState) const { return tableState == FTableState; }

 private:
  bool Covers(const TVDBPageItemID& id) const;

  int FMaxRecordsOnPage;
  int64_t FBitCount;
  int32_t FTableState;
  std::vector<uint64_t> FWords;
};

}  // namespace vdb
