// Comparison of key values in their memory form, one base type at a time: strings with the
// user's locale collation (optionally ignoring case), numbers numerically, dates as day and
// millisecond counts. Used by the record key description. Any thread.
#pragma once

#include <cstdint>

#include "engine/btree/field_type.h"

namespace vdb {

// Compares the `width` value bytes of two values of `type` (the marker byte already
// stripped): negative, zero or positive. Strings end at their terminator or at `width`.
int CompareKeyValues(TVDBBaseFieldType type, bool caseInsensitive, const uint8_t* a,
                     const uint8_t* b, int width);

// True when a string value of `type` ends (has its terminator) within its first `bytes`
// bytes, so that a value cut after `bytes` bytes is still the whole value.
bool StringEndsWithin(TVDBBaseFieldType type, const uint8_t* value, int bytes);

}  // namespace vdb
