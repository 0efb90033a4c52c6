// TVDBTable::RestructureTable: the table gets the definitions of its restructure lists and keeps
// its records.
//
//   1. The closed table is renamed aside to "OLD_" + name + "_" + a new GUID.
//   2. A table of the former name is created from the lists; on failure the log gets "Error
//      restructuring table. Cannot create table due to error: %s" and the table is renamed back.
//   3. The records are copied from the renamed table (progress 0..99): a field takes the value
//      of the stored field whose object id its list entry carries, else of the field of its
//      name; other fields stay NULL. The copy is committed in batches and synced at the end.
//   4. The renamed table is deleted. A failed copy deletes the new table and renames the old
//      one back instead.
//
// Each step is a commit of its own, so a crash can stop the file between them; then the file
// holds "OLD_<name>_{GUID}" beside <name> (or alone). The open of the file puts such a table back
// (restructure_recovery.cpp): the half-built table goes and the former one returns with every
// record. Only the delete of step 4, one commit, makes the new definitions final.
#include <set>

#include "engine/base/native_errors.h"
#include "engine/base/object_guid.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/maintenance/copy_records.h"
#include "engine/maintenance/restructure_names.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

// For each field of the old table, the field of the new one that takes its values.
TVDBFieldMap RestructureFieldMap(const TVDBBaseFieldManager& oldFields,
                                 const TVDBBaseFieldManager& newFields,
                                 const TVDBAdvFieldDefs& defs) {
  TVDBFieldMap map(static_cast<size_t>(oldFields.FieldCount()), -1);
  std::set<int> taken;
  for (int i = 0; i < oldFields.FieldCount(); ++i) {
    const int32_t id = oldFields.Fields()[i].ObjectID;
    for (int k = 0; id >= 0 && k < defs.Count(); ++k) {
      if (defs[k].ObjectID != id) continue;
      const int j = newFields.FieldNo(defs[k].Name);
      if (j >= 0 && taken.insert(j).second) map[i] = j;
      break;
    }
  }
  for (int i = 0; i < oldFields.FieldCount(); ++i) {
    if (map[i] >= 0) continue;
    const int j = newFields.FieldNo(oldFields.Fields()[i].Name);
    if (j >= 0 && taken.insert(j).second) map[i] = j;
  }
  return map;
}

// Deletes the new table (when asked) and renames the old one back. A failure here leaves the
// renamed table, which the next open of the file puts back.
void PutBack(TVDBDiskDatabaseData& data, const std::string& name, const std::string& oldName,
             int32_t session, bool deleteNew) {
  try {
    if (deleteNew) data.DeleteTable(name, session);
    data.RenameTable(oldName, name, session);
  } catch (const std::exception&) {
  }
}

std::string LogLine(const char* format, const std::string& error) {
  return FormatText(format, error.c_str()) + "\r\n";
}

}  // namespace

bool TVDBTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}

bool TVDBTable::RestructureTable(std::string& log) {
  CheckInactive();
  if (FTableName.empty()) RaiseDatabaseError(host_messages::kTableNameMissing);
  TVDBDatabase& db = ResolveDatabase();
  if (db.InTransaction())
    throw MakeException(errors::kRestructureInTransaction,
                        "Cannot perform '%s' operation on a database in transaction",
                        {std::string("RestructureTable")});
  if (!db.TableExists(FTableName))
    throw MakeException(errors::kTableNotFound, "Table '%s' not found", {FTableName});
  const TVDBAdvFieldDefs fields = RestructureFieldDefs();
  const TVDBAdvIndexDefs indexes = RestructureIndexDefs();
  FRestructureDefsLoaded = false;

  const std::string name = FTableName;
  const std::string oldName = RestructureAsideName(name, NewGuidText());
  const int32_t session = db.SessionID();
  TVDBDiskDatabaseData& data = db.Data();
  std::lock_guard guard(db.OpenFile().Lock());
  // Refused (name too long, table in use): nothing has changed.
  data.RenameTable(name, oldName, session);

  try {
    const TVDBTableDefinition def = BuildTableDefinition(name, fields, indexes);
    TVDBTableCursor created;
    created.SessionID = session;
    created.TableName = name;
    data.CreateTable(created, def.Fields, def.Indexes, def.Constraints);
  } catch (const std::exception& e) {
    log += LogLine("Error restructuring table. Cannot create table due to error: %s", ErrorText(e));
    PutBack(data, name, oldName, session, false);
    return false;
  }

  std::string copyError;
  try {
    TVDBTableCursor from;
    from.SessionID = session;
    from.TableName = oldName;
    from.Exclusive = true;
    TVDBTableCursor to;
    to.SessionID = session;
    to.TableName = name;
    to.Exclusive = true;
    TVDBDiskTableData& oldTable = data.OpenTable(from);
    try {
      TVDBDiskTableData& newTable = data.OpenTable(to);
      try {
        const TVDBFieldMap map = RestructureFieldMap(oldTable.Fields(), newTable.Fields(), fields);
        TVDBCopyHandlers handlers;
        handlers.Progress = [&](int64_t recordNo, int64_t count) {
          return ReportProgress(OnRestructureProgress, ScaledProgress(0, 99, recordNo, count));
        };
        if (CopyRecords(data, from, to, map, handlers).Stopped)
          copyError = "Terminated by User.";
        else
          ReportProgress(OnRestructureProgress, 99);
      } catch (...) {
        data.CloseTable(to);
        throw;
      }
      data.CloseTable(to);
    } catch (...) {
      data.CloseTable(from);
      throw;
    }
    data.CloseTable(from);
  } catch (const std::exception& e) {
    copyError = ErrorText(e);
  }
  if (!copyError.empty()) {
    log += LogLine("Error restructuring table. Cannot copy records due to error: %s", copyError);
    PutBack(data, name, oldName, session, true);
    return false;
  }

  try {
    data.DeleteTable(oldName, session);
  } catch (const std::exception& e) {
    log += LogLine("Error restructuring table. Cannot delete table due to error: %s", ErrorText(e));
    return false;
  }
  return true;
}

}  // namespace vdb
