// Comparison of key values in their memory form, one base type at a time: numbers
// numerically, dates as day and millisecond counts, text in an order the engine fixes.
// Used by the record key description. Any thread.
//
// Text order. Index pages outlive the process that wrote them, so text keys never compare
// with the environment's collation (a change of LANG or of the C library would leave trees
// already written out of order). Instead:
//  - wide strings (UTF-16) compare by Unicode code point; 8-bit strings are read as
//    Windows-1252 whatever the system code page, so the same bytes always order the same;
//  - a case-insensitive column compares after Unicode simple case folding (case_folding.h):
//    values that differ only in case are equal keys, and their references order them;
//  - a string ends at its terminator or at the compared width; a prefix sorts first.
// The comparison is unit by unit, so cutting two values after the same number of whole
// characters (or UTF-16 units) never reverses their order; that is what makes short keys safe.
#pragma once

#include <cstdint>

#include "engine/types/field_type.h"

namespace vdb {

// Compares the `width` value bytes of two values of `type` (the marker byte already
// stripped): negative, zero or positive. Strings end at their terminator or at `width`;
// a wide string uses only the whole UTF-16 units within `width`.
int CompareKeyValues(TVDBBaseFieldType type, bool caseInsensitive, const uint8_t* a,
                     const uint8_t* b, int width);

// True when a string value of `type` ends (has its terminator) within its first `bytes`
// bytes, so that a value cut after `bytes` bytes is still the whole value.
bool StringEndsWithin(TVDBBaseFieldType type, const uint8_t* value, int bytes);

// True for the base types whose keys compare as text (8-bit and wide strings).
bool IsTextKeyType(TVDBBaseFieldType type);

}  // namespace vdb
