/*
 * Prepares a table's constraint definitions, builds the primary-key or unique constraint an index
 * carries, and checks records against every constraint on insert and update. The checks walk FDefs
 * in stored order and the first constraint that fails raises, so later ones are not checked for
 * that record. Column constraints (NOT NULL and value ranges) read the field through the field
 * manager by name. Index constraints look up their index by id and ask it whether the new key may
 * go in. A constraint whose field or index can no longer be found is skipped rather than raised.
 */
#include "engine/table/constraint_manager.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/table/field_manager.h"
#include "engine/table/index_manager.h"

namespace vdb {

void TVDBBaseConstraintManager::Prepare(TVDBConstraintDef& def, int32_t tableID,
                                        const std::string& tableName) const {
  // A foreign key raises before the definition is touched, so it keeps its old ids and names.
  if (def.ConstraintType() == ctFK)
    throw EVDBException("Not implemented yet", errors::kNotImplemented);
  def.TableID = tableID;
  def.TableName = tableName;
  if (auto* col = dynamic_cast<TVDBColumnConstraintDef*>(&def)) {
    // An unknown column raises here; a found one gets its field's object id, and the field's own
    // spelling of the name replaces the one given.
    const int fieldNo = FFields.FieldNo(col->ColumnName);
    if (fieldNo < 0)
      throw EVDBException(FormatText("Constraint '%s' names no field '%s'", def.Name.c_str(),
                                     col->ColumnName.c_str()),
                          errors::kInvalidFieldValue);
    col->ColumnID = FFields.Fields()[fieldNo].ObjectID;
    col->ColumnName = FFields.Fields()[fieldNo].Name;
  }
}

std::unique_ptr<TVDBConstraintDef> TVDBBaseConstraintManager::ForIndex(
    const TVDBIndexDef& index, int32_t objectID, int32_t tableID,
    const std::string& tableName) const {
  // Any index that is not Primary gets a unique constraint, whatever its other flags say.
  std::unique_ptr<TVDBIndexConstraintDef> c;
  if (index.Primary)
    c = std::make_unique<TVDBConstraintDefPrimary>();
  else
    c = std::make_unique<TVDBConstraintDefUnique>();
  c->Name = IndexConstraintName(index);
  c->ObjectID = objectID;
  c->TableID = tableID;
  c->TableName = tableName;
  c->IndexID = index.ObjectID;
  c->IndexName = index.Name;
  for (const TVDBIndexColumn& column : index.Columns) {
    const int fieldNo = FFields.FieldNo(column.FieldName);
    // A column the field manager cannot resolve gets id -1 but keeps its name, so the constraint
    // is still built.
    c->Columns.push_back({fieldNo < 0 ? -1 : FFields.Fields()[fieldNo].ObjectID, column.FieldName});
  }
  return c;
}

int TVDBBaseConstraintManager::IndexOfIndexConstraint(int32_t indexID) const {
  // The first constraint bound to the index wins; -1 when no index constraint names it.
  for (int i = 0; i < FDefs.Count(); ++i)
    if (const auto* c = dynamic_cast<const TVDBIndexConstraintDef*>(&FDefs[i]))
      if (c->IndexID == indexID) return i;
  return -1;
}

void TVDBBaseConstraintManager::CheckColumn(const TVDBColumnConstraintDef& c, const uint8_t* record,
                                            bool update) const {
  const int fieldNo = FFields.FieldNo(c.ColumnName);
  // A constraint naming a field the table no longer has is passed over without error.
  if (fieldNo < 0) return;
  const TVDBVariant value = FFields.GetFieldValue(record, fieldNo);
  if (c.ConstraintType() == ctNotNull) {
    // GetFieldValue returns Null for every BLOB field, so the BLOB exclusion keeps NOT NULL from
    // failing on BLOB columns that do hold data.
    if (value.IsNull() && !FFields.Fields()[fieldNo].IsBlob())
      throw EVDBException(FormatText("Constraint '%s' violated. Value in field '%s' cannot be null",
                                     c.Name.c_str(), c.ColumnName.c_str()),
                          update ? errors::kConstraintNotNullUpdate : errors::kConstraintNotNull);
    return;
  }
  // Every column constraint that is not NOT NULL is taken to be a check constraint with bounds.
  const auto& check = static_cast<const TVDBConstraintDefCheck&>(c);
  if (value.IsNull()) return;
  // A Null bound leaves that side open, and both bounds are inclusive: with MinValue 1 and
  // MaxValue 10, 0 and 11 raise while 1 and 10 pass; a Null value passes either way.
  if (!check.MinValue.IsNull() && TVDBVariant::Compare(value, check.MinValue) < 0)
    throw EVDBException(
        FormatText("Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                   c.Name.c_str(), c.ColumnName.c_str(), check.MinValue.ToText().c_str()),
        errors::kConstraintLower);
  if (!check.MaxValue.IsNull() && TVDBVariant::Compare(value, check.MaxValue) > 0)
    throw EVDBException(
        FormatText("Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                   c.Name.c_str(), c.ColumnName.c_str(), check.MaxValue.ToText().c_str()),
        errors::kConstraintGreater);
}

void TVDBBaseConstraintManager::CheckIndex(int32_t sessionID, const TVDBIndexConstraintDef& c,
                                           const uint8_t* oldRecord, const uint8_t* record) {
  const int i = FIndexes.IndexOfID(c.IndexID);
  // An index missing from the index manager disables this check rather than raising.
  if (i < 0) return;
  TVDBBTreeRecordIndex& index = FIndexes.Index(i);
  // With an old record the index judges replacing the old key by the new one; without one it
  // judges a fresh insert.
  const bool ok = oldRecord ? index.CanUpdateRecord(sessionID, oldRecord, record)
                            : index.CanInsertRecord(sessionID, record);
  if (ok) return;
  if (c.ConstraintType() == ctPK)
    throw EVDBException(
        FormatText("Primary Key constraint '%s' violated. Duplicate found.", c.Name.c_str()),
        errors::kPrimaryKeyViolated);
  throw EVDBException(
      FormatText("Constraint unique '%s' violated. Duplicate found.", c.Name.c_str()),
      errors::kUniqueViolated);
}

void TVDBBaseConstraintManager::CheckInsert(int32_t sessionID, const uint8_t* record) {
  // Same walk as CheckUpdate, except that there is no old record and NOT NULL failures carry the
  // insert error code.
  for (int i = 0; i < FDefs.Count(); ++i) {
    const TVDBConstraintDef& c = FDefs[i];
    if (const auto* col = dynamic_cast<const TVDBColumnConstraintDef*>(&c))
      CheckColumn(*col, record, false);
    else if (const auto* idx = dynamic_cast<const TVDBIndexConstraintDef*>(&c))
      CheckIndex(sessionID, *idx, nullptr, record);
  }
}

void TVDBBaseConstraintManager::CheckUpdate(int32_t sessionID, const uint8_t* oldRecord,
                                            const uint8_t* newRecord) {
  for (int i = 0; i < FDefs.Count(); ++i) {
    const TVDBConstraintDef& c = FDefs[i];
    if (const auto* col = dynamic_cast<const TVDBColumnConstraintDef*>(&c))
      CheckColumn(*col, newRecord, true);
    else if (const auto* idx = dynamic_cast<const TVDBIndexConstraintDef*>(&c))
      CheckIndex(sessionID, *idx, oldRecord, newRecord);
  }
}

void TVDBBaseConstraintManager::RenameField(const std::string& oldName,
                                            const std::string& newName) {
  // Names are matched case-insensitively through UpperObjectName, and newName is stored exactly as
  // given.
  const std::string upper = UpperObjectName(oldName);
  for (int i = 0; i < FDefs.Count(); ++i) {
    if (auto* col = dynamic_cast<TVDBColumnConstraintDef*>(&FDefs[i])) {
      if (UpperObjectName(col->ColumnName) == upper) col->ColumnName = newName;
    } else if (auto* idx = dynamic_cast<TVDBIndexConstraintDef*>(&FDefs[i])) {
      for (TVDBConstraintColumn& c : idx->Columns)
        if (UpperObjectName(c.Name) == upper) c.Name = newName;
    }
  }
}

void TVDBBaseConstraintManager::RenameTable(const std::string& newName) {
  // Each constraint, of any kind, carries its own copy of the table name, so all of them are
  // rewritten.
  for (int i = 0; i < FDefs.Count(); ++i) FDefs[i].TableName = newName;
}

}  // namespace vdb
