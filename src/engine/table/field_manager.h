// TVDBBaseFieldManager: a table's field definitions and everything done with them - the record
// image layout, conversion between memory and disk images, reading and writing field values,
// default values applied to a fresh record, and auto-increment values with their stored last
// values (the change counters). Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/table/schema.h"
#include "engine/table/table_metadata.h"

namespace vdb {

// Default values: a NULL variant is no default; a variant of a non-text type is a constant; a
// text variant is an expression evaluated on each insert: a number, a quoted string ('it''s'),
// TRUE, FALSE, NULL, CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP or NOW. Raises "Unsupported
// default value ..." (kUnsupportedDefault) for anything else.
void CheckDefaultValue(const TVDBFieldDef& field);
TVDBVariant EvaluateDefaultValue(const TVDBFieldDef& field);

class TVDBBaseFieldManager {
 public:
  // Raises "Error creating table - no fields were specified" (20142) for an empty list,
  // "Duplicate field name %s" (10424), "Unknown DataType: '%s'" (30050) and "Unsupported data
  // type" (30008) for fields that cannot be stored.
  TVDBBaseFieldManager(const TVDBFieldDefs& fields, std::string tableName);

  const TVDBFieldDefs& Fields() const { return FFields; }
  TVDBFieldDefs& Fields() { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  int RecordBufferSize() const { return FMemorySize; }
  int DiskRecordBufferSize() const { return FDiskSize; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& name) { FTableName = name; }

  void MemRecordBufferToDiskRecordBuffer(const uint8_t* memory, uint8_t* disk) const;
  void DiskRecordBufferToMemRecordBuffer(const uint8_t* disk, uint8_t* memory) const;

  // Every field NULL, every byte zero.
  void InitRecordBuffer(uint8_t* record) const;
  // Every non-BLOB field with a default gets it (evaluated now) and is marked not NULL.
  void ApplyDefaultValuesToRecordBuffer(uint8_t* record) const;

  // Field values. A text value that is empty is stored as NULL. Raises kInvalidFieldValue when
  // the value does not fit the field.
  TVDBVariant GetFieldValue(const uint8_t* record, int fieldNo) const;
  void SetFieldValue(uint8_t* record, int fieldNo, const TVDBVariant& value) const;
  bool IsNull(const uint8_t* record, int fieldNo) const;
  int FieldNo(const std::string& name) const { return FFields.IndexOf(name); }
  // Whole records: equal when every field is NULL in both or has equal bytes.
  int CompareRecordBuffers(const uint8_t* a, const uint8_t* b) const;
  bool BlobFieldsPresent() const;

  // Auto-increment. The counters hold the last value handed out per field.
  // NULL auto-increment fields get the next value; a given value raises the last value when it
  // is greater. Values stay inside the field type's range and AutoincMaxValue: past it the
  // value restarts at the minimum when the field cycles, else "Autoinc max value exceeded for
  // field '%s'" (20160).
  void ApplyAutoincsToRecordBuffer(int32_t sessionID, uint8_t* record);
  int64_t GetNextAutoinc(int32_t sessionID, int fieldNo);
  // The last value this session was handed; in single-user mode the stored last value when the
  // session has none. Raises "Field #%d not found" (30402) and, in multi-user mode without a
  // value, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first" (30012).
  int64_t GetLastAutoinc(int32_t sessionID, int fieldNo, bool multiUser) const;
  void UpdateLastAutoinc(int fieldNo, int64_t value);

  // Change counters shared with the record manager.
  TVDBTableCounters& Counters() { return FCounters; }
  // Counters of a new table: every auto-increment field at its initial value.
  void ResetCounters();

  // Renames a field definition (callers rename index columns and constraints).
  void RenameField(int fieldNo, const std::string& newName);

 private:
  void CheckFieldNo(int fieldNo, int nativeError) const;
  void Layout();

  TVDBFieldDefs FFields;
  std::string FTableName;
  int FMemorySize = 0;
  int FDiskSize = 0;
  TVDBTableCounters FCounters;
  std::map<int32_t, std::map<int, int64_t>> FSessionLastAutoinc;
};

}  // namespace vdb
