// TVDBTableRebuild: one table of a rebuild - the table created in the new file with the
// source's definitions (indexes and constraints included) and filled with every record the
// source yields, in natural order, as part of the new file's batched commits.
//
// Errors: with IgnoreErrors off the first error raises. With it on each becomes a log line
// and the copy goes on: a table that cannot be created or opened is named and left out; a
// record that cannot be read ends that table's records ("Record #n corrupted and skipped.");
// a BLOB value that cannot be copied becomes NULL; a record that cannot be stored is left out.
// Progress runs from the table's lower bound (reported first) towards its upper bound, at
// most 30 records apart; a callback that answers false stops the copy ("Terminated by User.").
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
  // Stores the current source record in the target; false (logged) when it was left out.
  void CopyRecord(TVDBRebuildTable& in, TVDBTableCursor& out, int64_t recordNo);
  // Commits the batch when it is full.
  void CountRecord();
  // Logs `line` when errors are ignored, else raises the current exception again.
  void LogOrRaise(const std::string& line);

  TVDBDiskDatabaseData& FTarget;
  int32_t FSessionID;
  const TVDBRebuildOptions& FOptions;
  TVDBRebuildLog& FLog;
  std::string FTableName;
  int64_t FBatch = 0;
};

// The text of the exception being handled.
std::string CurrentErrorText();

}  // namespace vdb
