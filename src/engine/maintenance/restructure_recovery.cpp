// Putting back restructures a crash interrupted, when a database file is opened.
//
// A restructure renames the table to "OLD_<name>_{GUID}" and deletes that table only once the
// new one holds every record (restructure_table.cpp). An aside table therefore always holds
// the complete former table: the open deletes whatever stands under <name> (a half-filled new
// table) and renames the aside table back. Each of the two steps is one commit and the pair can
// be repeated, so a crash during the putting back is put right by the next open.
//
// Scratch tables of table copies a crash interrupted (table_copier.h) are deleted too: they are
// never the only copy of anything.
//
// Only a connection that writes and is the file's only one does this: another connection of
// this process or another process may be running the restructure.
#include <set>

#include "engine/base/object_guid.h"
#include "engine/interface/database.h"
#include "engine/interface/table_copier.h"
#include "engine/maintenance/restructure_names.h"
#include "engine/table/database_data.h"
#include "engine/table/schema.h"

namespace vdb {

namespace {

const char kAsidePrefix[] = "OLD_";
// "_" and the GUID in braces.
constexpr size_t kAsideSuffixLength = 1 + 38;

}  // namespace

std::string RestructureAsideName(const std::string& tableName, const std::string& guid) {
  return kAsidePrefix + tableName + "_" + guid;
}

std::string RestructuredTableOf(const std::string& name) {
  const size_t prefix = sizeof(kAsidePrefix) - 1;
  if (name.size() <= prefix + kAsideSuffixLength) return "";
  if (name.compare(0, prefix, kAsidePrefix) != 0) return "";
  const size_t suffixAt = name.size() - kAsideSuffixLength;
  if (name[suffixAt] != '_' || !IsGuidText(name.substr(suffixAt + 1))) return "";
  return name.substr(prefix, suffixAt - prefix);
}

void TVDBDatabase::RecoverInterruptedTableOperations() {
  if (FFile->ReadOnly() || !FFile->SoleConnection()) return;
  std::lock_guard guard(FFile->Lock());
  TVDBDiskDatabaseData& data = FFile->Data();
  FFile->Structure().TableList().Load();
  const std::vector<std::string> names = data.TableNames();
  std::set<std::string> present;
  for (const std::string& n : names) present.insert(UpperObjectName(n));
  std::set<std::string> done;
  for (const std::string& scratch : names)
    if (IsCopyScratchName(scratch)) data.DeleteTable(scratch, FSessionID);
  for (const std::string& aside : names) {
    const std::string table = RestructuredTableOf(aside);
    if (table.empty() || !done.insert(UpperObjectName(table)).second) continue;
    if (present.count(UpperObjectName(table))) data.DeleteTable(table, FSessionID);
    data.RenameTable(aside, table, FSessionID);
  }
}

}  // namespace vdb
