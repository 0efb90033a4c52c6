/*
 * Converts between the host-side field and index lists and the engine's table definition.
 * BuildTableDefinition checks each field, copies its settings into a TVDBFieldDef, turns Required
 * into a not-null constraint and a min/max pair into a check constraint, then builds each index
 * through BuildIndexDef against the field names added so far. AdvFieldDefsOf and AdvIndexDefsOf go
 * the other way: they fold not-null and check constraints back into field entries and rebuild
 * column lists as semicolon-joined strings. Name lookups compare UpperObjectName forms.
 */
#include "engine/interface/adv_defs.h"

#include <algorithm>
#include <cctype>

#include "engine/compress/compression.h"
#include "engine/format.h"
#include "engine/interface/interface_errors.h"

namespace vdb {

// A size of zero or below means none was given, so 0 yields format::kDefaultBlobBlockSize
// (102400).
int32_t TVDBAdvFieldDef::EffectiveBLOBBlockSize() const {
  return BLOBBlockSize > 0 ? BLOBBlockSize : format::kDefaultBlobBlockSize;
}

TVDBAdvFieldDef& TVDBAdvFieldDefs::Add(const std::string& name, TVDBAdvancedFieldType dataType,
                                       int32_t size, bool required,
                                       uint8_t blobCompressionAlgorithm,
                                       uint8_t blobCompressionMode) {
  TVDBAdvFieldDef& def = AddFieldDef();
  def.Name = name;
  def.DataType = dataType;
  def.Size = size;
  def.Required = required;
  def.BLOBCompressionAlgorithm = blobCompressionAlgorithm;
  def.BLOBCompressionMode = blobCompressionMode;
  return def;
}

TVDBAdvFieldDef& TVDBAdvFieldDefs::AddFieldDef() {
  FItems.emplace_back();
  return FItems.back();
}

// Returns the first entry whose name matches in UpperObjectName form, or nullptr when none does.
TVDBAdvFieldDef* TVDBAdvFieldDefs::Find(const std::string& name) {
  const std::string upper = UpperObjectName(name);
  for (TVDBAdvFieldDef& def : FItems)
    if (UpperObjectName(def.Name) == upper) return &def;
  return nullptr;
}

// Removes every matching entry, not only the first; a name with no match leaves the list
// unchanged.
void TVDBAdvFieldDefs::DeleteFieldDef(const std::string& name) {
  const std::string upper = UpperObjectName(name);
  FItems.erase(
      std::remove_if(FItems.begin(), FItems.end(),
                     [&](const TVDBAdvFieldDef& d) { return UpperObjectName(d.Name) == upper; }),
      FItems.end());
}

TVDBAdvIndexDef& TVDBAdvIndexDefs::Add(const std::string& name, const std::string& fields,
                                       unsigned options, const std::string& descFields,
                                       const std::string& caseInsFields) {
  // Aggregate initialization follows the member order of TVDBAdvIndexDef, so reordering those
  // members changes which argument lands in which field.
  FItems.push_back({name, fields, "", caseInsFields, descFields, false, options});
  return FItems.back();
}

// Splits on ';' or ',' and trims spaces and tabs from each entry. Blank entries are dropped, so "
// a ,,b; " gives {"a", "b"} and an empty list gives no items.
std::vector<std::string> SplitDefList(const std::string& list) {
  std::vector<std::string> items;
  std::string current;
  const auto flush = [&] {
    const auto first = current.find_first_not_of(" \t");
    if (first != std::string::npos) {
      const auto last = current.find_last_not_of(" \t");
      items.push_back(current.substr(first, last - first + 1));
    }
    current.clear();
  };
  for (const char c : list) {
    if (c == ';' || c == ',')
      flush();
    else
      current.push_back(c);
  }
  flush();
  return items;
}

namespace {

// Types whose definition is rejected unless Size is positive.
bool NeedsSize(TVDBAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

// Only unsigned digit strings count; "" and "-1" are not numbers.
bool IsNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Field names of a list whose entries may be 1-based field numbers.
std::vector<std::string> ResolveFields(const std::string& list,
                                       const std::vector<std::string>& fieldNames) {
  std::vector<std::string> names;
  for (const std::string& entry : SplitDefList(list)) {
    std::string name = entry;
    // A numeric entry is a 1-based field position, so "2" with fields {ID, Name} resolves to
    // "Name". Zero or a position past the last field throws kIndexFieldNotFound.
    if (IsNumber(entry)) {
      const long n = std::stol(entry);
      if (n < 1 || n > static_cast<long>(fieldNames.size()))
        throw MakeException(errors::kIndexFieldNotFound, "Cannot find index field '%s'", {entry});
      name = fieldNames[static_cast<size_t>(n - 1)];
    } else {
      const std::string upper = UpperObjectName(entry);
      const auto it = std::find_if(fieldNames.begin(), fieldNames.end(), [&](const std::string& f) {
        return UpperObjectName(f) == upper;
      });
      if (it == fieldNames.end())
        throw MakeException(errors::kIndexFieldNotFound, "Cannot find index field '%s'", {entry});
      // Stores the field's own spelling, not the entry's, so "name" resolves to "Name".
      name = *it;
    }
    names.push_back(name);
  }
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  // No separator goes before the first name, so {"A", "B"} becomes "A;B" and an empty vector
  // becomes "".
  for (const std::string& n : names) out += (out.empty() ? "" : ";") + n;
  return out;
}

}  // namespace

TVDBIndexDef BuildIndexDef(const TVDBAdvIndexDef& def, const std::vector<std::string>& fieldNames) {
  const std::vector<std::string> columns = ResolveFields(def.Fields, fieldNames);
  // The key column list must name at least one field; the descending and case-insensitive lists
  // may be empty.
  if (columns.empty())
    throw MakeException(errors::kIndexFieldNotFound, "Cannot find index field '%s'", {def.Fields});
  TVDBIndexDef index = TVDBIndexDef::FromHostOptions(
      def.Name, Join(columns), def.Options, Join(ResolveFields(def.DescFields, fieldNames)),
      Join(ResolveFields(def.CaseInsFields, fieldNames)));
  index.Temporary = def.Temporary;
  // Sizes are matched to columns by position. A non-numeric entry keeps that column's current
  // MaxIndexedSize, and entries past the last column are ignored.
  const std::vector<std::string> sizes = SplitDefList(def.MaxIndexedSizes);
  for (size_t i = 0; i < sizes.size() && i < index.Columns.size(); ++i)
    if (IsNumber(sizes[i])) index.Columns[i].MaxIndexedSize = std::stoi(sizes[i]);
  return index;
}

TVDBTableDefinition BuildTableDefinition(const std::string& tableName,
                                         const TVDBAdvFieldDefs& fields,
                                         const TVDBAdvIndexDefs& indexes) {
  TVDBTableDefinition out;
  // Filled as each field is accepted, so the index loop below resolves against every field of the
  // table.
  std::vector<std::string> names;
  for (int i = 0; i < fields.Count(); ++i) {
    const TVDBAdvFieldDef& f = fields[i];
    if (f.Name.empty())
      throw MakeException(errors::kMissingFieldName, "Missing field name. FieldNo=%d, table '%s'",
                          {static_cast<long long>(i + 1), tableName});
    // A sized type with Size <= 0 is refused before any definition is built.
    if (NeedsSize(f.DataType) && f.Size <= 0)
      throw MakeException(
          errors::kInvalidFieldSize, "Cannot create table '%s' with field: %s %s(%d)",
          {tableName, f.Name, AdvancedFieldTypeName(f.DataType), static_cast<long long>(f.Size)});
    TVDBFieldDef def(f.Name, f.DataType, f.Size);
    // Compression settings are checked and copied only for BLOB fields; for other types they are
    // ignored.
    if (def.IsBlob()) {
      CheckBlobCompressionSettings(f.BLOBCompressionAlgorithm, f.BLOBCompressionMode, f.Name,
                                   tableName);
      def.BLOBCompressionAlgorithm = f.BLOBCompressionAlgorithm;
      def.BLOBCompressionMode = f.BLOBCompressionMode;
      def.BLOBBlockSize = f.EffectiveBLOBBlockSize();
    }
    def.AutoincIncrement = f.AutoincIncrement;
    def.AutoincInitialValue = f.AutoincInitialValue;
    def.AutoincMinValue = f.AutoincMinValue;
    def.AutoincMaxValue = f.AutoincMaxValue;
    def.AutoincCycled = f.AutoincCycled;
    def.DefaultValue = f.DefaultValue;
    out.Fields.Add(def);
    names.push_back(f.Name);
    // Required becomes a separate not-null constraint rather than a flag on the field.
    if (f.Required) {
      TVDBConstraintDefNotNull c;
      c.ColumnName = f.Name;
      out.Constraints.Add(c);
    }
    // A check constraint is added when either bound is set; the other bound is copied as it is,
    // possibly NULL.
    if (!f.MinValue.IsNull() || !f.MaxValue.IsNull()) {
      TVDBConstraintDefCheck c;
      c.ColumnName = f.Name;
      c.MinValue = f.MinValue;
      c.MaxValue = f.MaxValue;
      out.Constraints.Add(c);
    }
  }
  for (int i = 0; i < indexes.Count(); ++i) {
    // An empty index name is refused before its columns are resolved.
    if (indexes[i].Name.empty())
      throw MakeException(errors::kInvalidIndexName, "Invalid index name '%s'", {indexes[i].Name});
    out.Indexes.Add(BuildIndexDef(indexes[i], names));
  }
  return out;
}

TVDBAdvFieldDefs AdvFieldDefsOf(const TVDBFieldDefs& fields,
                                const TVDBConstraintDefs& constraints) {
  TVDBAdvFieldDefs out;
  for (int i = 0; i < fields.Count(); ++i) {
    const TVDBFieldDef& f = fields[i];
    // Required starts false and is set only from a not-null constraint found below.
    TVDBAdvFieldDef& d = out.Add(f.Name, f.AdvancedFieldType, f.FieldSize, false,
                                 f.BLOBCompressionAlgorithm, f.BLOBCompressionMode);
    d.BLOBBlockSize = f.BLOBBlockSize;
    d.AutoincIncrement = f.AutoincIncrement;
    d.AutoincInitialValue = f.AutoincInitialValue;
    d.AutoincMinValue = f.AutoincMinValue;
    d.AutoincMaxValue = f.AutoincMaxValue;
    d.AutoincCycled = f.AutoincCycled;
    d.DefaultValue = f.DefaultValue;
    d.ObjectID = f.ObjectID;
  }
  for (int i = 0; i < constraints.Count(); ++i) {
    // Only column constraints carry field settings; other kinds, and constraints on a column not
    // in the field list, are skipped.
    const auto* column = dynamic_cast<const TVDBColumnConstraintDef*>(&constraints[i]);
    if (!column) continue;
    TVDBAdvFieldDef* d = out.Find(column->ColumnName);
    if (!d) continue;
    if (column->ConstraintType() == ctNotNull) d->Required = true;
    // A check constraint copies both bounds back, so MinValue and MaxValue round-trip through
    // BuildTableDefinition.
    if (const auto* check = dynamic_cast<const TVDBConstraintDefCheck*>(column)) {
      d->MinValue = check->MinValue;
      d->MaxValue = check->MaxValue;
    }
  }
  return out;
}

TVDBAdvIndexDefs AdvIndexDefsOf(const TVDBIndexDefs& indexes) {
  TVDBAdvIndexDefs out;
  for (int i = 0; i < indexes.Count(); ++i) {
    const TVDBIndexDef& x = indexes[i];
    std::vector<std::string> fields, desc, caseIns, sizes;
    for (const TVDBIndexColumn& c : x.Columns) {
      fields.push_back(c.FieldName);
      if (c.Descending) desc.push_back(c.FieldName);
      if (c.CaseInsensitive) caseIns.push_back(c.FieldName);
      // A size is recorded for every column, in order, so BuildIndexDef can match sizes to columns
      // by position.
      sizes.push_back(std::to_string(c.MaxIndexedSize));
    }
    // Options carry only the primary and unique flags; descending and case-insensitive columns
    // travel in their own lists.
    TVDBAdvIndexDef& d =
        out.Add(x.Name, Join(fields),
                (x.Primary ? unsigned{ixPrimary} : 0u) | (x.Unique ? unsigned{ixUnique} : 0u),
                Join(desc), Join(caseIns));
    d.MaxIndexedSizes = Join(sizes);
    d.Temporary = x.Temporary;
  }
  return out;
}

}  // namespace vdb
