// The catalogue of field types: each advanced type (what a table declares) with the base type
// it is stored as, the type names accepted in text, and the host dataset field type it is
// shown as. Searched in row order; the first matching row answers in either direction, so base
// bftClob maps back to aftMemo and bftSignedInt32 to aftInteger. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types/field_type.h"

namespace vdb {

enum TVDBAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};
inline constexpr int kLastAdvancedFieldType = aftGuid;

// The dataset field types a table is exposed with.
enum TVDBHostFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftOraBlob,
  ftOraClob,
  ftGuid,
  ftTimeStamp,
  ftWideMemo,
};

struct TVDBFieldTypeInfo {
  TVDBAdvancedFieldType Advanced;
  TVDBBaseFieldType Base;
  std::vector<const char*> Names;
  TVDBHostFieldType Host;
};

// The rows in catalogue order.
const std::vector<TVDBFieldTypeInfo>& FieldTypeCatalogue();

// Raise "Unsupported data type '%s'" (30007 / 30008) for a type without a row.
TVDBBaseFieldType BaseFieldTypeOf(TVDBAdvancedFieldType type);
TVDBAdvancedFieldType AdvancedFieldTypeOf(TVDBBaseFieldType type);
TVDBHostFieldType HostFieldTypeOf(TVDBAdvancedFieldType type);
// The advanced type of a host field type (ftBCD maps to aftDouble, the OLE, typed binary and
// Oracle types to aftBlob); aftUnknown when none.
TVDBAdvancedFieldType AdvancedFieldTypeOfHost(TVDBHostFieldType type);
// A type name as written in text, any case; aftUnknown when none.
TVDBAdvancedFieldType AdvancedFieldTypeByName(const std::string& name);
// The first type name of the row ("STRING" for aftString); "UNKNOWN" for aftUnknown.
std::string AdvancedFieldTypeName(TVDBAdvancedFieldType type);
// A readable name of a base type for messages ("bftVarchar").
std::string BaseFieldTypeName(int type);
bool IsAutoIncFieldType(TVDBAdvancedFieldType type);

}  // namespace vdb
