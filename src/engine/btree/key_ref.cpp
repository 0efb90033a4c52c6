/*
 * Describes the layout of B+-tree keys and compares them. A page key ref has one signed 32-bit
 * part with no marker byte. A record key ref works out, at construction, the offset of each
 * column's part in both the short and the full buffer; BuildKey then fills those parts from a
 * record, and the Compare methods walk them in column order. Each record part starts with a null
 * marker byte, nulls sort before any value, and Descending flips that part's sign. A short-key tie
 * on cut text parts sets truncatedTie, so the caller falls back to the full keys.
 */
#include "engine/btree/key_ref.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/btree/index_errors.h"
#include "engine/btree/key_compare.h"
#include "engine/types/page_item_id.h"
#include "engine/format.h"

namespace vdb {

// ---- Page keys --------------------------------------------------------------------------

TVDBPageKeyRef::TVDBPageKeyRef() {
  TVDBKeyPart part;
  // Short and full sizes are equal, so a page key is never cut and its short and full forms are
  // the same bytes.
  part.ShortSize = 4;
  part.FullSize = 4;
  part.DataType = bftSignedInt32;
  FParts.push_back(part);
  FShortKeySize = 4;
  FFullKeySize = 4;
  FReferenceSize = format::kPageReferenceSize;
}

int TVDBPageKeyRef::CompareShortKeys(const uint8_t* a, const uint8_t* b, int partCount,
                                     bool* truncatedTie) const {
  if (truncatedTie) *truncatedTie = false;
  // A partCount of 0 compares no parts, so every pair of keys ties; any other count compares the
  // single part.
  if (partCount == 0) return 0;
  const int32_t x = GetI32(a);
  const int32_t y = GetI32(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int TVDBPageKeyRef::CompareFullKeys(const uint8_t* a, const uint8_t* b) const {
  return CompareShortKeys(a, b, -1, nullptr);
}

int TVDBPageKeyRef::CompareReferences(const uint8_t* a, const uint8_t* b) const {
  const uint16_t x = GetU16(a);
  // References are compared as unsigned 16-bit values, so a reference of 0x8000 sorts above
  // 0x7FFF.
  const uint16_t y = GetU16(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- Record keys ------------------------------------------------------------------------

TVDBRecordKeyRef::TVDBRecordKeyRef(const std::vector<TVDBIndexColumnInfo>& columns) {
  FReferenceSize = format::kRecordReferenceSize;
  for (const TVDBIndexColumnInfo& column : columns) {
    // Both checks raise before the part is added, so a failed construction never leaves a partial
    // layout in use.
    if (IsBlobFieldType(column.DataType)) RaiseCannotIndexBlob(column.FieldName);
    const int width = MemoryFieldWidth(column.DataType, column.FieldSize);
    if (width <= 0) RaiseUnknownDataType(column.FieldName);
    // Only string values are ever cut; other types index their whole value.
    int maxIndexed = column.MaxIndexedSize;
    // A zero or negative MaxIndexedSize also falls back to the default.
    if (!IsTextKeyType(column.DataType) || maxIndexed <= 0)
      maxIndexed = format::kDefaultMaxIndexedSize;

    TVDBKeyPart part;
    // Offsets are running totals, so the parts lie back to back in column order in both buffers.
    part.OffsetInShortKeyBuffer = FShortKeySize;
    part.OffsetInFullKeyBuffer = FFullKeySize;
    part.OffsetInRecordBuffer = column.OffsetInRecordBuffer;
    part.FieldNo = column.FieldNo;
    part.FullSize = format::kKeyPartMarkerSize + width;
    if (maxIndexed < width) {
      part.AddedSize = format::kTruncatedPartAddedSize;
      // For example, a text field of width 40 with maxIndexed 20 gets ShortSize 1 + 20 + 2 = 23
      // and FullSize 41, with the one marker byte that BuildKey writes at out[0].
      part.ShortSize = format::kKeyPartMarkerSize + maxIndexed + part.AddedSize;
    } else {
      part.ShortSize = part.FullSize;
    }
    part.DataType = column.DataType;
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
    FShortKeySize += part.ShortSize;
    FFullKeySize += part.FullSize;
    FParts.push_back(part);
  }
}

void TVDBRecordKeyRef::BuildShortKey(const uint8_t* recordBuffer, uint8_t* key) const {
  BuildKey(recordBuffer, key, false);
}

void TVDBRecordKeyRef::BuildFullKey(const uint8_t* recordBuffer, uint8_t* key) const {
  BuildKey(recordBuffer, key, true);
}

void TVDBRecordKeyRef::BuildKey(const uint8_t* recordBuffer, uint8_t* key, bool full) const {
  for (const TVDBKeyPart& part : FParts) {
    uint8_t* out = key + (full ? part.OffsetInFullKeyBuffer : part.OffsetInShortKeyBuffer);
    const int size = full ? part.FullSize : part.ShortSize;
    // Zeroing the whole part first leaves a null part's value bytes and a cut part's AddedSize
    // tail at zero.
    std::memset(out, 0, static_cast<size_t>(size));
    // This reads the field's bit in the record's leading null bitmap; for example, field 10 is bit
    // 2 of byte 1.
    const bool isNull = (recordBuffer[part.FieldNo / 8] >> (part.FieldNo % 8)) & 1;
    if (isNull) {
      out[0] = format::kKeyPartNull;
      continue;
    }
    out[0] = format::kKeyPartNotNull;
    const int valueBytes =
        full || !part.IsTruncated() ? part.FullSize - 1 : part.ShortSize - 1 - part.AddedSize;
    std::memcpy(out + 1, recordBuffer + part.OffsetInRecordBuffer, static_cast<size_t>(valueBytes));
  }
}

int TVDBRecordKeyRef::CompareShortKeys(const uint8_t* a, const uint8_t* b, int partCount,
                                       bool* truncatedTie) const {
  if (truncatedTie) *truncatedTie = false;
  // A count above PartCount is clamped, so it never reads past the last part.
  const int count = partCount < 0 ? PartCount() : std::min(partCount, PartCount());
  for (int i = 0; i < count; ++i) {
    const TVDBKeyPart& part = FParts[static_cast<size_t>(i)];
    const uint8_t* pa = a + part.OffsetInShortKeyBuffer;
    const uint8_t* pb = b + part.OffsetInShortKeyBuffer;
    const bool nullA = pa[0] == format::kKeyPartNull;
    const bool nullB = pb[0] == format::kKeyPartNull;
    int r = 0;
    if (nullA || nullB) {
      // Two nulls are equal, and a null sorts below any value, before Descending is applied.
      r = nullA == nullB ? 0 : (nullA ? -1 : 1);
    } else {
      // A cut value compares over its kept bytes only: with an odd count the last byte is half
      // a UTF-16 unit, which must not decide (the full keys would order by the whole unit).
      const int kept = part.ShortSize - 1 - part.AddedSize;
      r = CompareKeyValues(part.DataType, part.CaseInsensitive, pa + 1, pb + 1,
                           part.IsTruncated() ? kept : part.ShortSize - 1);
      if (r == 0 && part.IsTruncated()) {
        // Values that both end inside the kept bytes are whole; only longer ones need the
        // records read.
        if (!StringEndsWithin(part.DataType, pa + 1, kept) ||
            !StringEndsWithin(part.DataType, pb + 1, kept)) {
          if (truncatedTie) *truncatedTie = true;
          return 0;
        }
      }
    }
    // Descending flips only a non-zero part result; the loop moves to the next part on equality.
    if (r != 0) return part.Descending ? -r : r;
  }
  return 0;
}

int TVDBRecordKeyRef::CompareFullKeys(const uint8_t* a, const uint8_t* b) const {
  for (const TVDBKeyPart& part : FParts) {
    const uint8_t* pa = a + part.OffsetInFullKeyBuffer;
    const uint8_t* pb = b + part.OffsetInFullKeyBuffer;
    const bool nullA = pa[0] == format::kKeyPartNull;
    const bool nullB = pb[0] == format::kKeyPartNull;
    int r = 0;
    if (nullA || nullB)
      r = nullA == nullB ? 0 : (nullA ? -1 : 1);
    else
      r = CompareKeyValues(part.DataType, part.CaseInsensitive, pa + 1, pb + 1, part.FullSize - 1);
    if (r != 0) return part.Descending ? -r : r;
  }
  return 0;
}

int TVDBRecordKeyRef::CompareReferences(const uint8_t* a, const uint8_t* b) const {
  // Both references are read as page item ids and ordered by that type's operator<.
  const TVDBPageItemID x = TVDBPageItemID::Read(a);
  const TVDBPageItemID y = TVDBPageItemID::Read(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace vdb
