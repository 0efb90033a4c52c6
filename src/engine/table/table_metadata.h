// The stored forms of a table's schema (metadata chain content) and of its change counters
// (change-counter chain content); layouts in engine/format.h. Decoding checks every count,
// length and type against the content and raises a clear error naming the table instead of
// reading past the end. Any thread; plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/schema.h"

namespace vdb {

struct TVDBTableMetadata {
  TVDBFieldDefs Fields;
  TVDBIndexDefs Indexes;  // persistent ones are written; temporary ones are skipped
  TVDBConstraintDefs Constraints;
  int32_t RecordPageIndexRoot = -1;
  int32_t BlobPageIndexRoot = -1;

  std::vector<uint8_t> Encode() const;
  // Raises "Table '<name>' metadata is damaged: ..." (kDamagedTableMetadata).
  static TVDBTableMetadata Decode(const std::vector<uint8_t>& content,
                                  const std::string& tableName);
};

struct TVDBTableCounters {
  std::vector<int64_t> LastAutoinc;  // one per field, 0 for fields that are not auto-increment
  int32_t TableState = 0;
  int32_t RecordCount = 0;

  // 4 + 8 per field + 8 bytes.
  size_t EncodedSize() const { return 4 + 8 * LastAutoinc.size() + 8; }
  void EncodeTo(uint8_t* out) const;
  std::vector<uint8_t> Encode() const;
  // Raises "Invalid table header data" (20164) when the content is not exactly one value per
  // field and the two counters.
  static TVDBTableCounters Decode(const std::vector<uint8_t>& content, int fieldCount,
                                  const std::string& tableName);
};

// Largest record image a table may have, in memory: far beyond any real table, and small
// enough that record sizes and offsets never overflow an int.
inline constexpr int64_t kMaxRecordSize = 64 * 1024 * 1024;

// The memory record size of `fields` (null bitmap and every field), computed without overflow.
int64_t MemoryRecordSize(const TVDBFieldDefs& fields);

// Computes the widths and offsets of every field (null bitmap first) and returns the memory and
// disk record sizes.
void LayOutFields(TVDBFieldDefs& fields, int* memoryRecordSize, int* diskRecordSize);

}  // namespace vdb
