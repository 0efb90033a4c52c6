// TVDBTableRebuild: one table of a rebuild - the table created in the new file with the
// source's definitions (indexes and constraints included) and filled with every record the
// source yields, in natural order, as part of the new file's batched commits.
//
// Errors: with IgnoreErrors off the first error raises. With it on each becomes a log line
// and the copy goes on: a table that cannot be created or opened is named and left out; a
// record that cannot be read ends that table's records ("Record #n corrupted and skipped.");
// a BLOB value that cannot be copied becomes NULL; a record that cannot be stored is left out.
// A refusal that ended the target's transaction (and so dropped its batch) is a failure of the
// new file, not of the record: it raises whatever IgnoreErrors says.
// Progress runs from the table's lower bound (reported first) towards its upper bound, at
// most 30 records apart; a callback that answers false stops the copy ("Terminated by User.").
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/maintenance/rebuild.h"
#include "engine/table/database_data.h"

namespace vdb {

class TVDBTableRebuild {
 public:
  TVDBTableRebuild(TVDBDiskDatabaseData& target, int32_t sessionID,
                   const TVDBRebuildOptions& options, TVDBRebuildLog& log);

  // Copies table `name` of `source`; returns false when the user cancelled.
  bool Copy(TVDBRebuildSource& source, const std::string& name, int minProgress, int maxProgress,
            const std::function<bool(double)>& progress);

 private:
  // Creates the target table like `in`; false (logged) when it could not be created.
  bool CreateTarget(TVDBRebuildTable& in, const std::string& name, TVDBTableCursor& out);
  // Copies the records; false when the user cancelled.
  bool CopyRecords(TVDBRebuildTable& in, TVDBTableCursor& out, int minProgress, int maxProgress,
                   const std::function<bool(double)>& progress);
  // Stores the current source record in the target as part of the batch.
  void CopyRecord(TVDBRebuildTable& in, TVDBTableCursor& out, int64_t recordNo);
  // Stores the current source record; false (logged) when the target refused it.
  bool StoreRecord(TVDBRebuildTable& in, TVDBTableCursor& out, int64_t recordNo);
  // Commits the batch when it is full.
  void CountRecord();
  void StartBatch();
  // Logs `line` when errors are ignored, else raises the current exception again.
  void LogOrRaise(const std::string& line);

  TVDBDiskDatabaseData& FTarget;
  int32_t FSessionID;
  const TVDBRebuildOptions& FOptions;
  TVDBRebuildLog& FLog;
  std::string FTableName;
  // Records stored in the uncommitted batch.
  int64_t FBatchRecords = 0;
  // The last refusal, raised again when it rolled back its batch.
  std::exception_ptr FRefusal;
};

// The text of the exception being handled, without the native number an engine error appends.
std::string CurrentErrorText();

}  // namespace vdb
