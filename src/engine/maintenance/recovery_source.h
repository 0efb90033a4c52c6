// TVDBRecoverySource: a damaged database file read for repair. The file is opened only for
// reading and never written: a repair copies what it can read into a new file, and the record
// page indexes it needs are rebuilt in process memory (allocating in a damaged free-space map
// could overwrite live pages).
//
// What is read, and what is given up:
//  - Tables come from the table list. When the list cannot be read, every page of metadata type
//    is tried as the start of a metadata chain; a chain that decodes is a table, named as its
//    constraints record it, else "RECOVERED_" + its table id.
//  - A table whose metadata cannot be read is lost; the log names it.
//  - Records are found by page header (record page type, the table's id, used in the free-space
//    map), whatever the stored record page index says. A record page that cannot be read loses
//    its records: as many "Record #n corrupted and skipped." lines as the stored index gave it,
//    or one line naming the page when the index does not know it.
// Opening raises the file layer's errors (wrong password 30445, a foreign or cut file). Nothing
// here may crash or loop on any input: every walk is bounded by the file's page count.
// One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/io/file_system.h"
#include "engine/table/database_data.h"

namespace vdb {

// The definitions a table is created with in the repaired file: its fields, its indexes (their
// primary and unique flags bring their constraints) and its column constraints.
struct TVDBRecoveredSchema {
  TVDBFieldDefs Fields;
  TVDBIndexDefs Indexes;
  TVDBConstraintDefs ColumnConstraints;
};

class TVDBRecoverySource {
 public:
  // `password` is 8-bit text in the system code page; empty for a file that is not encrypted.
  TVDBRecoverySource(TVDBFileSystem* fileSystem, const std::string& fileName,
                     const std::string& password);
  ~TVDBRecoverySource();
  TVDBRecoverySource(const TVDBRecoverySource&) = delete;
  TVDBRecoverySource& operator=(const TVDBRecoverySource&) = delete;

  TVDBDiskPageManager& PageManager() { return *FPageManager; }
  TVDBDiskDatabaseData& Data() { return *FData; }
  // The settings of the file, for the repaired copy.
  int32_t MaxConnections() const { return FMaxConnections; }
  TVDBPassword Password() const;

  // The tables to copy, in table-list order (or in page order when they were found by scanning).
  // Appends a line to `log` when the table list could not be read.
  std::vector<std::string> TableNames(std::string& log);

  // Opens the table in repair mode; false (with a log line naming the table) when it is lost.
  bool OpenTable(TVDBTableCursor& cursor, std::string& log);
  void CloseTable(TVDBTableCursor& cursor);
  TVDBRecoveredSchema Schema(const TVDBTableCursor& cursor) const;
  // Records the open table holds as far as its pages were found (for progress).
  int64_t FoundRecordCount(const TVDBTableCursor& cursor) const;

  // Calls `visit` for every readable record of the open table in page order, with the record in
  // cursor.RecordBuffer and its id in cursor.CurrentRecordID; `visit` answers whether to go on.
  // Records are numbered from 1 across readable and lost ones. Losses are appended to `log`.
  // Returns false when `visit` stopped the walk.
  bool ForEachRecord(TVDBTableCursor& cursor, const std::function<bool(int64_t recNo)>& visit,
                     std::string& log);

  // Appends a line for every page the free-space map calls used that cannot be read and whose
  // loss no table accounted for (its owner is unknown).
  void ReportUnreadablePages(std::string& log);

 private:
  struct TFoundTable {
    std::string Name;
    TVDBTableListItem Item;
  };
  // Tries every metadata page as the start of a table's metadata chain.
  void ScanForTables();

  std::unique_ptr<TVDBDiskPageManager> FPageManager;
  std::unique_ptr<TVDBDatabaseStructure> FStructure;
  std::unique_ptr<TVDBDiskDatabaseData> FData;
  bool FStructureOpen = false;
  int32_t FMaxConnections = kDefaultMaxConnections;
  std::vector<TFoundTable> FScanned;
  // Pages whose lost records were logged per record.
  std::set<int32_t> FAccounted;
};

}  // namespace vdb
