// TVDBTableCopier: runs a copy statement - copies the rows of a table of another database file
// that pass the statement's filter into a new table of the target database.
//
// Steps, each checked before anything is created:
//   1. The statement is complete (CheckCopyStatement); the target session is not inside a
//      transaction; the target table does not exist.
//   2. The source file is opened with the statement's password (30445 when it is wrong) and its
//      table opened; the filter field exists and holds integers.
//   3. The target table is created with the source's field definitions - names, types, sizes,
//      BLOB settings, auto-increment and default settings - and no index or constraint.
//   4. The source rows are read in natural order; each row the filter passes is inserted with
//      every value as stored. The inserts are committed in batches (a number of rows or of
//      bytes, whichever comes first), so the memory a copy holds does not grow with the table;
//      the last batch is committed with the file synced.
// The rows go into a scratch table (CopyScratchName), committed in batches, which takes the
// target's name in one last commit. A failure discards the open batch and deletes the scratch
// table again (as far as the file still takes writes), then raises the original error. A crash
// leaves the target file without the target table or with all its rows, and perhaps a scratch
// table, which the next open of the file through a database component deletes; the source file
// is only read.
//
// BLOB values: copied as stored bytes when the fields' settings agree, with every block header
// and checksum checked (CopyBlobValue); a damaged value fails the copy like any other error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/interface/copy_source.h"
#include "engine/interface/copy_statement.h"
#include "engine/table/database_data.h"

namespace vdb {

// The scratch name of a table being filled by a copy: "COPY_" + name + "_" + a new GUID.
std::string CopyScratchName(const std::string& tableName);
// Whether `name` has that form (a table a crash left half filled).
bool IsCopyScratchName(const std::string& name);

struct TVDBCopyTarget {
  TVDBDiskDatabaseData* Data = nullptr;
  int32_t SessionID = 1;
};

class TVDBTableCopier {
 public:
  TVDBTableCopier(TVDBCopyTarget target, TVDBCopySourceOpener openSource);

  // Rows per committed batch, and stored bytes per batch.
  void SetBatchLimits(int64_t rows, size_t bytes);

  // Runs the statement; returns the number of rows copied.
  int64_t Execute(const TVDBCopyStatement& statement);

 private:
  // Fills the open target table from the source cursor.
  int64_t CopyRows(const TVDBCopyFilter& filter, TVDBTableCursor& source, TVDBTableCursor& target);

  TVDBCopyTarget FTarget;
  TVDBCopySourceOpener FOpenSource;
  int64_t FBatchRows = 100000;
  size_t FBatchBytes = 4u << 20;
};

}  // namespace vdb
