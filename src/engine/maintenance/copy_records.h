// The record loop shared by table copies and restructures: every record of a source cursor, in
// natural order, inserted into a target table through a field map, committed in batches in the
// target's session and synced at the end. What happens to a value, a record that cannot be
// stored and a record that cannot be read is the caller's choice through handlers that may log
// and go on or raise; progress is offered at most kCopyProgressStep records apart and may stop
// the loop.
//
// Both cursors must be open, the target session outside a transaction, and the callers hold the
// locks of both files. On an error the open batch is rolled back and the error raised; batches
// committed before stay (the callers undo them by deleting the target table).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/maintenance/record_transfer.h"
#include "engine/table/database_data.h"

namespace vdb {

inline constexpr int64_t kCopyProgressStep = 30;

struct TVDBCopyHandlers {
  // Called before records 1, 1 + step, 1 + 2 step, ...; false stops the copy.
  std::function<bool(int64_t recordNo, int64_t recordCount)> Progress;
  // A value that could not be copied (the target field is left NULL).
  std::function<void(int64_t recordNo, int sourceField, const std::exception& error)> FieldError;
  // A record the target refused (it is dropped).
  std::function<void(int64_t recordNo, const std::exception& error)> PostError;
  // A source record that could not be read (it is skipped).
  std::function<void(int64_t recordNo, const std::exception& error)> ReadError;
};

struct TVDBCopyResult {
  int64_t Copied = 0;
  bool Stopped = false;
};

// Without a handler an error of that kind is raised.
TVDBCopyResult CopyRecords(TVDBDiskDatabaseData& targetData, TVDBTableCursor& source,
                           TVDBTableCursor& target, const TVDBFieldMap& map,
                           const TVDBCopyHandlers& handlers, int64_t batchRows = 1000);

// The text of an error for a log line or message: without the native number an engine error
// appends to what().
std::string ErrorText(const std::exception& error);

// MinProgress + (recordNo - 1) * (MaxProgress - MinProgress) / recordCount, rounded.
int ScaledProgress(int minProgress, int maxProgress, int64_t recordNo, int64_t recordCount);

}  // namespace vdb
