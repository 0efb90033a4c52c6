// TVDBPageItemID, the record id: a record page number and the slot on that page. Stored as
// 6 bytes (signed 32-bit PageNo, unsigned 16-bit PageItemNo, little-endian). Header only.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/base/byte_order.h"

namespace vdb {

struct TVDBPageItemID {
  int32_t PageNo = -1;
  uint16_t PageItemNo = 0;

  static constexpr int kSize = 6;

  static TVDBPageItemID Read(const uint8_t* p) { return {GetI32(p), GetU16(p + 4)}; }
  void Write(uint8_t* p) const {
    PutI32(p, PageNo);
    PutU16(p + 4, PageItemNo);
  }

  // Record ids order by PageNo (signed), then PageItemNo (unsigned).
  friend auto operator<=>(const TVDBPageItemID&, const TVDBPageItemID&) = default;
};

}  // namespace vdb
