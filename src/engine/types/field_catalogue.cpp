/*
 * Maps between advanced, base and host field types and type names, using one static table that
 * every lookup scans in row order. Because the first match wins, the order of rows decides reverse
 * lookups. The three type-of lookups throw for a type with no row, while the host and name lookups
 * return aftUnknown instead. Names and messages come from the same rows.
 */
#include "engine/types/field_catalogue.h"

#include <cctype>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

const std::vector<TVDBFieldTypeInfo>& FieldTypeCatalogue() {
  // Built once on the first call. Row order settles shared targets: ftSmallint maps back to
  // aftShortint, ftWord to aftByte, ftFloat to aftSingle, ftAutoInc to aftAutoInc, and bftChar to
  // aftChar rather than aftGuid.
  static const std::vector<TVDBFieldTypeInfo> rows = {
      {aftChar, bftChar, {"CHAR", "FIXEDCHAR"}, ftFixedChar},
      {aftString, bftVarchar, {"STRING", "VARCHAR", "VARCHAR2"}, ftString},
      {aftWideChar, bftWideChar, {"WIDECHAR", "FIXEDWIDECHAR"}, ftWideString},
      {aftWideString, bftWideVarchar, {"WIDESTRING", "WIDEVARCHAR"}, ftWideString},
      {aftShortint, bftSignedInt8, {"SHORTINT", "SIGNEDINT8"}, ftSmallint},
      {aftSmallint, bftSignedInt16, {"SMALLINT", "SIGNEDINT16"}, ftSmallint},
      {aftInteger, bftSignedInt32, {"INTEGER", "SIGNEDINT32"}, ftInteger},
      {aftLargeint, bftSignedInt64, {"LARGEINT", "INT64", "SIGNEDINT64"}, ftLargeint},
      {aftByte, bftUnsignedInt8, {"BYTE", "UNSIGNEDINT8"}, ftWord},
      {aftWord, bftUnsignedInt16, {"WORD", "UNSIGNEDINT16"}, ftWord},
      {aftCardinal, bftUnsignedInt32, {"CARDINAL", "UNSIGNEDINT32"}, ftLargeint},
      {aftAutoInc, bftSignedInt32, {"AUTOINC"}, ftAutoInc},
      {aftAutoIncShortint, bftSignedInt8, {"AUTOINCSHORTINT"}, ftAutoInc},
      {aftAutoIncSmallint, bftSignedInt16, {"AUTOINCSMALLINT"}, ftAutoInc},
      {aftAutoIncInteger, bftSignedInt32, {"AUTOINCINTEGER"}, ftAutoInc},
      {aftAutoIncLargeint, bftSignedInt64, {"AUTOINCLARGEINT"}, ftLargeint},
      {aftAutoIncByte, bftUnsignedInt8, {"AUTOINCBYTE"}, ftAutoInc},
      {aftAutoIncWord, bftUnsignedInt16, {"AUTOINCWORD"}, ftAutoInc},
      {aftAutoIncCardinal, bftUnsignedInt32, {"AUTOINCCARDINAL"}, ftAutoInc},
      {aftSingle, bftSingle, {"SINGLE"}, ftFloat},
      {aftDouble, bftDouble, {"FLOAT", "DOUBLE"}, ftFloat},
      {aftExtended, bftExtended, {"EXTENDED"}, ftFloat},
      {aftBoolean, bftLogical, {"LOGICAL", "BOOLEAN", "BOOL", "BIT"}, ftBoolean},
      {aftCurrency, bftCurrency, {"CURRENCY", "MONEY"}, ftCurrency},
      {aftDate, bftDate, {"DATE"}, ftDate},
      {aftTime, bftTime, {"TIME"}, ftTime},
      {aftDateTime, bftDateTime, {"DATETIME"}, ftDateTime},
      {aftTimeStamp, bftDateTime, {"TIMESTAMP"}, ftTimeStamp},
      {aftBytes, bftBytes, {"BYTES"}, ftBytes},
      {aftVarBytes, bftVarBytes, {"VARBYTES"}, ftVarBytes},
      {aftBlob, bftBlob, {"BLOB"}, ftBlob},
      {aftGraphic, bftBlob, {"GRAPHIC"}, ftGraphic},
      {aftMemo, bftClob, {"MEMO", "CLOB"}, ftMemo},
      {aftFormattedMemo, bftClob, {"FORMATTEDMEMO"}, ftFmtMemo},
      {aftWideMemo, bftWideClob, {"WIDEMEMO", "WIDECLOB"}, ftWideMemo},
      {aftGuid, bftChar, {"GUID"}, ftGuid},
  };
  return rows;
}

namespace {

const TVDBFieldTypeInfo* RowOfAdvanced(TVDBAdvancedFieldType type) {
  for (const TVDBFieldTypeInfo& row : FieldTypeCatalogue())
    if (row.Advanced == type) return &row;
  return nullptr;
}

}  // namespace

TVDBBaseFieldType BaseFieldTypeOf(TVDBAdvancedFieldType type) {
  // aftUnknown has no row, so it throws here, as does any code above kLastAdvancedFieldType.
  if (const TVDBFieldTypeInfo* row = RowOfAdvanced(type)) return row->Base;
  throw EVDBException(FormatText("Unsupported data type '%s'", AdvancedFieldTypeName(type).c_str()),
                      errors::kUnsupportedAdvancedType);
}

TVDBAdvancedFieldType AdvancedFieldTypeOf(TVDBBaseFieldType type) {
  for (const TVDBFieldTypeInfo& row : FieldTypeCatalogue())
    if (row.Base == type) return row.Advanced;
  // bftUnknown and bftBFile have no row, so both throw.
  throw EVDBException(FormatText("Unsupported data type '%s'", BaseFieldTypeName(type).c_str()),
                      errors::kUnsupportedBaseType);
}

TVDBHostFieldType HostFieldTypeOf(TVDBAdvancedFieldType type) {
  if (const TVDBFieldTypeInfo* row = RowOfAdvanced(type)) return row->Host;
  throw EVDBException(FormatText("Unsupported data type '%s'", AdvancedFieldTypeName(type).c_str()),
                      errors::kUnsupportedAdvancedType);
}

TVDBAdvancedFieldType AdvancedFieldTypeOfHost(TVDBHostFieldType type) {
  switch (type) {
    // These host types have no row of their own, so they are mapped before the scan.
    case ftBCD:
      return aftDouble;
    case ftParadoxOle:
    case ftTypedBinary:
    case ftDBaseOle:
    case ftOraBlob:
    case ftOraClob:
      return aftBlob;
    default:
      break;
  }
  for (const TVDBFieldTypeInfo& row : FieldTypeCatalogue())
    if (row.Host == type) return row.Advanced;
  // ftUnknown, the only host type left without a row, ends here.
  return aftUnknown;
}

TVDBAdvancedFieldType AdvancedFieldTypeByName(const std::string& name) {
  std::string upper = name;
  // The cast to unsigned char keeps toupper defined for bytes above 127. For example, "varchar2"
  // becomes "VARCHAR2" and matches aftString.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const TVDBFieldTypeInfo& row : FieldTypeCatalogue())
    for (const char* n : row.Names)
      if (upper == n) return row.Advanced;
  return aftUnknown;
}

std::string AdvancedFieldTypeName(TVDBAdvancedFieldType type) {
  // Every row has at least one name, so front() is safe; aftMemo yields "MEMO", and an unlisted
  // code such as 40 yields "#40".
  if (const TVDBFieldTypeInfo* row = RowOfAdvanced(type)) return row->Names.front();
  return type == aftUnknown ? "UNKNOWN" : FormatText("#%d", static_cast<int>(type));
}

std::string BaseFieldTypeName(int type) {
  // Each entry's index equals its enum value, from bftUnknown at 0 to bftBFile at 25.
  static const char* const names[] = {
      "bftUnknown",       "bftChar",          "bftWideChar",    "bftVarchar",     "bftWideVarchar",
      "bftSignedInt8",    "bftSignedInt16",   "bftSignedInt32", "bftSignedInt64", "bftUnsignedInt8",
      "bftUnsignedInt16", "bftUnsignedInt32", "bftSingle",      "bftDouble",      "bftExtended",
      "bftDate",          "bftTime",          "bftDateTime",    "bftBlob",        "bftClob",
      "bftWideClob",      "bftLogical",       "bftCurrency",    "bftBytes",       "bftVarBytes",
      "bftBFile"};
  if (type >= 0 && type <= bftBFile) return names[type];
  return FormatText("#%d", type);
}

bool IsAutoIncFieldType(TVDBAdvancedFieldType type) {
  // Depends on the eight auto-increment codes, 12 to 19, being consecutive in the enum.
  return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

}  // namespace vdb
