// The definition lists a table is created from: TVDBAdvFieldDefs (fields with their engine
// settings) and TVDBAdvIndexDefs (indexes given as ';'-separated lists of field names or
// 1-based field numbers; a ',' counts as ';'), and their translation into the table layer's
// definitions with the creation checks (missing names, sizes, BLOB settings). Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/table/schema.h"
#include "engine/types/field_catalogue.h"
#include "engine/types/variant.h"

namespace vdb {

struct TVDBAdvFieldDef {
  std::string Name;
  TVDBAdvancedFieldType DataType = aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  // 0 or less: 102400.
  int32_t BLOBBlockSize = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  TVDBVariant DefaultValue;
  TVDBVariant MinValue;
  TVDBVariant MaxValue;
  // The stored field's object id when read back from a table (RestructureFieldDefs), so that a
  // field renamed in the list keeps its values; -1 for a new field.
  int32_t ObjectID = -1;

  int32_t EffectiveBLOBBlockSize() const;
};

class TVDBAdvFieldDefs {
 public:
  TVDBAdvFieldDef& Add(const std::string& name, TVDBAdvancedFieldType dataType, int32_t size = 0,
                       bool required = false, uint8_t blobCompressionAlgorithm = 0,
                       uint8_t blobCompressionMode = 0);
  TVDBAdvFieldDef& AddFieldDef();
  // Case ignored; nullptr when absent.
  TVDBAdvFieldDef* Find(const std::string& name);
  void DeleteFieldDef(const std::string& name);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TVDBAdvFieldDef& operator[](int i) { return FItems[static_cast<size_t>(i)]; }
  const TVDBAdvFieldDef& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }

 private:
  std::vector<TVDBAdvFieldDef> FItems;
};

struct TVDBAdvIndexDef {
  std::string Name;
  std::string Fields;
  // Bytes of each text column kept in the key, one number per column.
  std::string MaxIndexedSizes;
  std::string CaseInsFields;
  std::string DescFields;
  bool Temporary = false;
  // TVDBIndexOption bits (primary, unique, descending, case-insensitive).
  unsigned Options = 0;
};

class TVDBAdvIndexDefs {
 public:
  TVDBAdvIndexDef& Add(const std::string& name, const std::string& fields, unsigned options = 0,
                       const std::string& descFields = "", const std::string& caseInsFields = "");
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TVDBAdvIndexDef& operator[](int i) { return FItems[static_cast<size_t>(i)]; }
  const TVDBAdvIndexDef& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }

 private:
  std::vector<TVDBAdvIndexDef> FItems;
};

// A list "a;b,c" split at ';' and ',' with blanks around each entry removed.
std::vector<std::string> SplitDefList(const std::string& list);

struct TVDBTableDefinition {
  TVDBFieldDefs Fields;
  TVDBIndexDefs Indexes;
  TVDBConstraintDefs Constraints;
};

// The table layer's definitions of a new table. Raises "Missing field name. FieldNo=%d, table
// '%s'" (30499), "Cannot create table '%s' with field: %s %s(%d)" (30453) for a text or bytes
// field without a size, the BLOB settings errors (20257 and others), and "Cannot find index
// field '%s'" (20047) for an index naming no field. Required fields become NOT NULL
// constraints, MinValue/MaxValue check constraints; primary and unique indexes carry their
// constraints through the table layer.
TVDBTableDefinition BuildTableDefinition(const std::string& tableName,
                                         const TVDBAdvFieldDefs& fields,
                                         const TVDBAdvIndexDefs& indexes);
// One index definition of the table layer from host-style arguments; `fieldNames` resolves
// field numbers. Raises 20047 for an empty or unknown field.
TVDBIndexDef BuildIndexDef(const TVDBAdvIndexDef& def, const std::vector<std::string>& fieldNames);

// Field definitions read back as the definition list (for RestructureFieldDefs).
TVDBAdvFieldDefs AdvFieldDefsOf(const TVDBFieldDefs& fields, const TVDBConstraintDefs& constraints);
TVDBAdvIndexDefs AdvIndexDefsOf(const TVDBIndexDefs& indexes);

}  // namespace vdb
