// TVDBBaseConstraintManager: a table's constraints and their checks on insert and update.
// NOT NULL and value-range constraints look at one field; primary-key and unique constraints
// search their index for the new key (on update only when the key changed). A check that fails
// raises with the constraint's message before anything is stored. Runs under the owning
// table's lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/table/schema.h"

namespace vdb {

class TVDBBaseFieldManager;
class TVDBBaseIndexManager;

class TVDBBaseConstraintManager {
 public:
  TVDBBaseConstraintManager(TVDBBaseFieldManager& fields, TVDBBaseIndexManager& indexes)
      : FFields(fields), FIndexes(indexes) {}

  TVDBConstraintDefs& Defs() { return FDefs; }
  const TVDBConstraintDefs& Defs() const { return FDefs; }

  // Checks a definition given at table creation and fills in its table and column ids;
  // raises "Not implemented yet" (30040) for a foreign key.
  void Prepare(TVDBConstraintDef& def, int32_t tableID, const std::string& tableName) const;
  // The constraint an index with Primary or Unique set carries.
  std::unique_ptr<TVDBConstraintDef> ForIndex(const TVDBIndexDef& index, int32_t objectID,
                                              int32_t tableID, const std::string& tableName) const;
  // Position of the constraint of an index, -1 when none.
  int IndexOfIndexConstraint(int32_t indexID) const;

  void CheckInsert(int32_t sessionID, const uint8_t* record);
  void CheckUpdate(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord);
  void RenameField(const std::string& oldName, const std::string& newName);
  void RenameTable(const std::string& newName);

 private:
  void CheckColumn(const TVDBColumnConstraintDef& c, const uint8_t* record, bool update) const;
  void CheckIndex(int32_t sessionID, const TVDBIndexConstraintDef& c, const uint8_t* oldRecord,
                  const uint8_t* record);

  TVDBBaseFieldManager& FFields;
  TVDBBaseIndexManager& FIndexes;
  TVDBConstraintDefs FDefs;
};

}  // namespace vdb
