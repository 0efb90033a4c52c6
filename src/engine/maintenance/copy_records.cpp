/*
 * Implements the batched copy loop declared beside it, plus two helpers for callers: an error's
 * log text and a progress value scaled into a range. CopyRecords reads the source with grmNext,
 * fills a fresh target record through TransferRecord and inserts it. It commits unsynced after
 * every batchRows inserts and once, synced, at the end. Any exception that escapes rolls back the
 * open transaction before it is raised again.
 */
#include "engine/maintenance/copy_records.h"

#include <cmath>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/table/table_data.h"

namespace vdb {

std::string ErrorText(const std::exception& error) {
  // Engine errors supply their own Text(); any other exception falls back to what().
  if (const auto* engine = dynamic_cast<const EVDBException*>(&error)) return engine->Text();
  return error.what();
}

int ScaledProgress(int minProgress, int maxProgress, int64_t recordNo, int64_t recordCount) {
  // An empty or uncounted table returns the start of the range, avoiding a division by zero.
  if (recordCount <= 0) return minProgress;
  // Using recordNo - 1 puts the first record at minProgress. With a range of 10..90, record 31 of
  // 60 gives 30 * 80 / 60 = 40, so 50 is returned.
  const double share = static_cast<double>(recordNo - 1) * (maxProgress - minProgress) /
                       static_cast<double>(recordCount);
  return minProgress + static_cast<int>(std::lround(share));
}

TVDBCopyResult CopyRecords(TVDBDiskDatabaseData& targetData, TVDBTableCursor& source,
                           TVDBTableCursor& target, const TVDBFieldMap& map,
                           const TVDBCopyHandlers& handlers, int64_t batchRows) {
  TVDBDiskTableData& in = *source.Table;
  TVDBDiskTableData& out = *target.Table;
  const int32_t session = target.SessionID;
  const int64_t count = in.RecordCount();
  // A cursor that cannot step past a damaged record must not loop for ever: no more read
  // failures than there are records.
  const int64_t maxReadErrors = count + 1;
  int64_t readErrors = 0;
  TVDBCopyResult result;
  int64_t recordNo = 0;
  int64_t batch = 0;
  targetData.StartTransaction(session);
  try {
    source.AtBOF = true;
    source.AtEOF = false;
    for (;;) {
      ++recordNo;
      // With a step of 30 this fires before attempts 1, 31, 61 and so on. The check runs before
      // the read, so failed reads count too.
      if (handlers.Progress && (recordNo - 1) % kCopyProgressStep == 0 &&
          !handlers.Progress(recordNo, count)) {
        result.Stopped = true;
        break;
      }
      TVDBGetRecordResult got;
      try {
        got = in.GetRecordBuffer(source, grmNext);
      } catch (const std::exception& e) {
        // The bound counts every read failure, so a cursor stuck on one damaged record still ends
        // with an exception.
        if (!handlers.ReadError || ++readErrors > maxReadErrors) throw;
        handlers.ReadError(recordNo, e);
        continue;
      }
      // Any result other than grrOK ends the loop. Stopping also reaches the final synced commit,
      // so the records copied so far are kept.
      if (got != grrOK) break;
      out.InitRecordForInsert(target);
      TransferRecord(source, target, map, [&](int field, const std::exception& e) {
        if (!handlers.FieldError) throw;
        handlers.FieldError(recordNo, field, e);
      });
      bool stored = false;
      try {
        stored = out.InsertRecord(target);
        // A refused insert becomes an exception so that PostError sees it like any other insert
        // failure.
        if (!stored) throw EVDBException("The record was not stored", errors::kInvalidFieldValue);
      } catch (const std::exception& e) {
        if (!stored) DropPendingValues(target);
        if (!handlers.PostError) throw;
        handlers.PostError(recordNo, e);
        continue;
      }
      ++result.Copied;
      if (++batch >= batchRows) {
        // Unsynced: the last commit syncs, and the callers' undo covers a crash before it.
        targetData.Commit(session, false);
        targetData.StartTransaction(session);
        batch = 0;
      }
    }
    targetData.Commit(session, true);
  } catch (...) {
    try {
      // A commit or StartTransaction that failed may leave no transaction open. A failure of the
      // rollback itself is swallowed so that the original error is the one raised.
      if (targetData.PageManager().InTransaction(session)) targetData.Rollback(session);
    } catch (...) {
    }
    throw;
  }
  return result;
}

}  // namespace vdb
