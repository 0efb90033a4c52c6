// Writes stored table metadata and change counters into the folder given as the only argument,
// as a starting corpus for the table metadata fuzzer: tables with fields of every kind, default
// values (constants and expressions), indexes and each kind of constraint, encoded the way the
// engine stores them.
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/table/schema.h"
#include "engine/table/table_metadata.h"

namespace {

using namespace vdb;

// Binary mode writes the bytes unchanged. fclose runs before ok is tested, so the file is closed
// even after a short write, and an error reported only at close still makes the result false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Takes the field by value and returns the changed copy, so a definition can be built and given
// its default inside a single Add call.
TVDBFieldDef WithDefault(TVDBFieldDef f, TVDBVariant value) {
  f.DefaultValue = std::move(value);
  return f;
}

// Every kind of field, some with defaults.
TVDBTableMetadata EveryKind() {
  TVDBTableMetadata m;
  m.Fields.Add(TVDBFieldDef("Id", aftAutoInc));
  m.Fields.Add(WithDefault(TVDBFieldDef("Title", aftString, 40),
                           TVDBVariant::Ansi("'untitled'", bftVarchar)));
  m.Fields.Add(TVDBFieldDef("Wide", aftWideString, 20));
  m.Fields.Add(TVDBFieldDef("Code", aftChar, 4));
  m.Fields.Add(
      WithDefault(TVDBFieldDef("Count", aftInteger), TVDBVariant::Integer(bftSignedInt32, 7)));
  m.Fields.Add(TVDBFieldDef("Small", aftSmallint));
  m.Fields.Add(TVDBFieldDef("Big", aftLargeint));
  m.Fields.Add(TVDBFieldDef("Byte", aftByte));
  m.Fields.Add(WithDefault(TVDBFieldDef("Ratio", aftDouble), TVDBVariant::Float(bftDouble, 0.5)));
  m.Fields.Add(TVDBFieldDef("Wider", aftExtended));
  m.Fields.Add(TVDBFieldDef("Money", aftCurrency));
  m.Fields.Add(
      WithDefault(TVDBFieldDef("Done", aftBoolean), TVDBVariant::Ansi("FALSE", bftVarchar)));
  m.Fields.Add(WithDefault(TVDBFieldDef("Due", aftDate), TVDBVariant::Float(bftDouble, 45000.0)));
  m.Fields.Add(TVDBFieldDef("At", aftTime));
  m.Fields.Add(WithDefault(TVDBFieldDef("Created", aftDateTime),
                           TVDBVariant::Ansi("CURRENT_TIMESTAMP", bftVarchar)));
  m.Fields.Add(TVDBFieldDef("Raw", aftBytes, 8));
  m.Fields.Add(TVDBFieldDef("Body", aftMemo));
  m.Fields.Add(TVDBFieldDef("Picture", aftBlob));
  m.Fields.Add(TVDBFieldDef("WideBody", aftWideMemo));
  // Each index gets a root page number of its own; together with the record and blob index roots
  // set below, the table uses pages 3 to 7, none repeated.
  TVDBIndexDef byTitle("ByTitle", {{"Title", false, true, 20}});
  byTitle.RootPageNo = 5;
  m.Indexes.Add(byTitle);
  // The two extra arguments set the primary index apart from ByTitle and ByDueAt, which leave them
  // at their defaults.
  TVDBIndexDef primary("PK", {{"Id", false, false, 20}}, true, true);
  primary.RootPageNo = 6;
  m.Indexes.Add(primary);
  TVDBIndexDef pair("ByDueAt", {{"Due", true, false, 20}, {"At", false, false, 20}});
  pair.RootPageNo = 7;
  m.Indexes.Add(pair);
  m.RecordPageIndexRoot = 3;
  m.BlobPageIndexRoot = 4;
  return m;
}

// A constraint of table "T" in schema "Main" on `column` (a field or an index).
template <typename C>
C& AddConstraint(TVDBTableMetadata& m, const std::string& name, const std::string& column) {
  // The constraint names schema "Main" and table "T", and both tables built here are encoded
  // without a name of their own, so the seed carries whatever those names say as given.
  auto c = std::make_unique<C>();
  c->Name = name;
  c->SchemaName = "Main";
  c->TableName = "T";
  // if constexpr picks the member at compile time: a column constraint names a field, and any
  // other kind names an index, so the branch that does not apply never has to compile for C.
  if constexpr (std::is_base_of_v<TVDBColumnConstraintDef, C>)
    c->ColumnName = column;
  else
    c->IndexName = column;
  // The reference is taken before ownership moves into the list; moving the unique_ptr does not
  // move the object, so the caller can keep filling it in through the returned reference.
  C& added = *c;
  m.Constraints.Add(std::unique_ptr<TVDBConstraintDef>(std::move(c)));
  return added;
}

// A small table with one constraint of each kind.
TVDBTableMetadata Constrained() {
  // N and S are the only fields, and each constraint below refers to one of them, either directly
  // or through an index name.
  TVDBTableMetadata m;
  m.Fields.Add(TVDBFieldDef("N", aftInteger));
  m.Fields.Add(TVDBFieldDef("S", aftString, 12));
  TVDBIndexDef byN("ByN", {{"N", false, false, 20}}, true, true);
  byN.RootPageNo = 5;
  m.Indexes.Add(byN);
  AddConstraint<TVDBConstraintDefNotNull>(m, "$C_NotNull$T$S", "S");
  auto& check = AddConstraint<TVDBConstraintDefCheck>(m, "$C_Check$T$N", "N");
  // The check constraint is the one kind given a range: 0 to 100, both stored as 32-bit signed
  // integers.
  check.MinValue = TVDBVariant::Integer(bftSignedInt32, 0);
  check.MaxValue = TVDBVariant::Integer(bftSignedInt32, 100);
  // Primary and unique constraints also list their columns, which are added through the reference
  // that AddConstraint returns.
  AddConstraint<TVDBConstraintDefPrimary>(m, "C_PK$N", "ByN").Columns.push_back({3, "N"});
  AddConstraint<TVDBConstraintDefUnique>(m, "C_Unique$S", "ByS").Columns.push_back({4, "S"});
  m.RecordPageIndexRoot = 3;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // The folder must be the only argument. A wrong count exits with 2, and a failed write exits
  // with 1.
  if (argc != 2) return 2;
  const std::string folder = std::string(argv[1]) + "/";
  TVDBTableCounters counters;
  // Counters get non-zero values so the encoded seed holds more than zeros.
  counters.LastAutoinc = {41, 0, 0};
  counters.TableState = 9;
  counters.RecordCount = 41;
  // && stops at the first write that fails, so no later file is written after an error.
  const bool ok = WriteFile(folder + "every_kind", EveryKind().Encode()) &&
                  WriteFile(folder + "constrained", Constrained().Encode()) &&
                  WriteFile(folder + "counters", counters.Encode());
  return ok ? 0 : 1;
}
