/*
 * Builds schema definitions and their names. The field constructor derives the base type and the
 * stored size from the advanced type. FromHostOptions turns ';'-separated host option strings into
 * index columns. The name helpers produce constraint names and compare names with the table list's
 * upper-casing, so they agree with the lists' IndexOf lookups.
 */
#include "engine/table/schema.h"

#include <random>

#include "engine/chain/table_list_file.h"

namespace vdb {

TVDBFieldDef::TVDBFieldDef(std::string name, TVDBAdvancedFieldType type, int32_t size)
    : TVDBMetaObjectDef(std::move(name)),
      BaseFieldType(BaseFieldTypeOf(type)),
      AdvancedFieldType(type),
      FieldSize(IsSizedFieldType(BaseFieldTypeOf(type)) ? size : 0) {
  // A GUID field left at size 0 by the line above takes 38; a nonzero size that was kept stays as
  // given.
  if (type == aftGuid && FieldSize == 0) FieldSize = 38;
  // Only BLOB fields get a nonzero block size; other fields keep the member defaults.
  if (IsBlob()) {
    BLOBCompressionAlgorithm = 0;
    BLOBBlockSize = 102400;
  }
}

namespace {

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::string current;
  // The appended ';' flushes the last name without an extra step after the loop. Empty pieces are
  // dropped, so "A;;B;" gives {"A", "B"} and "" gives no names.
  for (const char c : list + ";") {
    if (c == ';') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return names;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (UpperObjectName(n) == UpperObjectName(name)) return true;
  return false;
}

}  // namespace

TVDBIndexDef TVDBIndexDef::FromHostOptions(const std::string& name, const std::string& fields,
                                           unsigned options, const std::string& descFields,
                                           const std::string& caseInsFields) {
  TVDBIndexDef def;
  def.Name = name;
  def.Primary = (options & ixPrimary) != 0;
  def.Unique = (options & ixUnique) != 0;
  const std::vector<std::string> desc = SplitNames(descFields);
  const std::vector<std::string> caseIns = SplitNames(caseInsFields);
  for (const std::string& field : SplitNames(fields)) {
    TVDBIndexColumn column;
    column.FieldName = field;
    // An empty descFields applies the ixDescending bit to every column; once any name is listed,
    // the bit is ignored. For example, fields "A;B" with descFields "B" give A ascending and B
    // descending.
    column.Descending = desc.empty() ? (options & ixDescending) != 0 : Listed(desc, field);
    column.CaseInsensitive =
        caseIns.empty() ? (options & ixCaseInsensitive) != 0 : Listed(caseIns, field);
    def.Columns.push_back(column);
  }
  return def;
}

std::string UpperObjectName(const std::string& name) { return TVDBTableListFile::UpperName(name); }

std::string IndexConstraintName(const TVDBIndexDef& index) {
  // A primary index takes C_PK even when Unique is also set.
  std::string name = index.Primary ? "C_PK" : "C_Unique";
  for (const TVDBIndexColumn& column : index.Columns) name += "$" + column.FieldName;
  return name;
}

std::string ColumnConstraintBaseName(TVDBConstraintType type, const std::string& tableName,
                                     const std::string& columnName) {
  return std::string("$") + (type == ctNotNull ? "C_NotNull" : "C_Check") + "$" + tableName + "$" +
         columnName;
}

std::string UniqueConstraintName(const TVDBConstraintDefs& constraints, const std::string& base) {
  // It is seeded once per process, so later calls continue the same sequence.
  static std::mt19937 random{std::random_device{}()};
  std::string name = base;
  // It retries until no constraint in the list has the name, with case ignored.
  while (constraints.IndexOf(name) >= 0)
    name = base + std::to_string(std::uniform_int_distribution<int>(0, 65534)(random));
  return name;
}

}  // namespace vdb
