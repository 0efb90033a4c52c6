// Record operations and navigation of TVDBDiskTableData.
#include <memory>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"
#include "engine/table/table_data.h"

namespace vdb {

namespace {

// Used where the cursor's record cannot be read or changed.
[[noreturn]] void RaiseRecordNotFound() {
  throw EVDBException("Record not found", errors::kRecordNotFound);
}

}  // namespace

// Inside a transaction nothing is applied here, and the session's changes stay pending.
void TVDBDiskTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
  if (!inTransaction) PageManager().ApplyChanges(sessionID);
}

// In a transaction the database rolls the whole transaction back. Outside one, the page manager
// drops the session's changes and the open tables are reloaded, so cached state matches what is
// stored.
void TVDBDiskTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
  if (inTransaction)
    FDatabase.Rollback(sessionID);
  else {
    PageManager().CancelChanges(sessionID);
    FDatabase.ReloadOpenTables(sessionID);
  }
}

// A batch update leaves its changes pending. Otherwise a post outside a transaction is applied at
// once.
void TVDBDiskTableData::FinishPost(TVDBTableCursor& cursor) {
  if (!cursor.BatchUpdate)
    ApplyChanges(cursor.SessionID, PageManager().InTransaction(cursor.SessionID));
}

// Must be called from inside a catch handler: it ends with a bare throw that rethrows the
// exception being handled.
void TVDBDiskTableData::FailPost(TVDBTableCursor& cursor, const std::exception& error) {
  const int32_t s = cursor.SessionID;
  const bool inTransaction = PageManager().InTransaction(s);
  try {
    CancelChanges(s, inTransaction);
  } catch (const std::exception&) {
    // The cache forgot the changes even when reloading the counters failed; the next operation
    // reads them again and reports what is wrong.
  }
  // Discarded changes may have reached the temporary indexes, so they are marked stale.
  if (FIndexes) FIndexes->MarkTemporaryIndexesStale();
  // -1 forces the search path to be rebuilt on the next relative step.
  cursor.PathTableState = -1;
  // Discarding took more than the failing record when a transaction or an uncommitted batch
  // held other changes: the message says what was lost.
  if (inTransaction || cursor.BatchUpdate) {
    // Engine errors keep their text and native error. Other exceptions give what() and 0.
    const auto* engineError = dynamic_cast<const EVDBException*>(&error);
    throw EVDBException(
        FormatText(inTransaction ? "%s (native error %d). The transaction was rolled back"
                                 : "%s (native error %d). Every change of the batch update "
                                   "since its last commit was discarded",
                   engineError ? engineError->Text().c_str() : error.what(),
                   engineError ? engineError->NativeError() : 0),
        inTransaction ? errors::kTransactionRolledBack : errors::kBatchUpdateDiscarded);
  }
  throw;
}

// Each temporary index is rebuilt from a natural-order scan tagged with the current table state.
// The callback hands over one record per call and returns false at the end.
void TVDBDiskTableData::RefreshTemporaryIndexes(int32_t sessionID) {
  if (!FIndexes->HasTemporaryIndexes()) return;
  for (int i = 0; i < FIndexes->Count(); ++i) {
    if (!FIndexes->Def(i).Temporary) continue;
    TVDBNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    FIndexes->Index(i).RebuildTemporaryIndex(
        sessionID, FRecords->TableState(), [&](TVDBPageItemID* id, std::vector<uint8_t>* record) {
          record->assign(static_cast<size_t>(FFields->RecordBufferSize()), 0);
          info.RecordBuffer = record->data();
          if (FRecords->GetRecordBuffer(sessionID, info) != grrOK) return false;
          // Later calls continue from the RecordID the previous step left in info.
          info.FirstPosition = false;
          *id = info.RecordID;
          return true;
        });
  }
}

// info lives in a shared_ptr so the scan position survives between calls of the returned function.
// The function also captures this, so it must not outlive the table.
TVDBDiskBlobManager::TRecordSource TVDBDiskTableData::NaturalOrderRecords(int32_t sessionID) {
  auto info = std::make_shared<TVDBNavigationInfo>();
  info->GetRecordMode = grmNext;
  info->FirstPosition = true;
  return [this, sessionID, info](std::vector<uint8_t>& record, TVDBPageItemID& id) {
    record.assign(static_cast<size_t>(FFields->RecordBufferSize()), 0);
    info->RecordBuffer = record.data();
    if (FRecords->GetRecordBuffer(sessionID, *info) != grrOK) return false;
    info->FirstPosition = false;
    id = info->RecordID;
    return true;
  };
}

namespace {

// A post or delete outside a transaction commits at once. In multi-user mode it holds ltRW on
// the table from reloading the counters through that commit: the edit locks alone (ltSIRW is
// compatible with itself and with readers) would let two processes rewrite shared pages from
// their own copies, the later commit undoing the earlier, and let readers see a commit land in
// the middle of a read.
class TAutoCommitLock {
 public:
  TAutoCommitLock(TVDBDiskTableData& table, TVDBTableCursor& cursor, bool inTransaction)
      : FTable(table), FCursor(cursor) {
    // No lock is taken in a transaction, in a batch update, or when locks are inactive.
    if (inTransaction || cursor.BatchUpdate || !table.LocksActive()) return;
    if (!table.LockTable(cursor, ltRW, kCommitWait))
      throw EVDBException(
          FormatText("Cannot change table '%s'. Table is locked", table.TableName().c_str()),
          errors::kTableLocked);
    FHeld = true;
  }
  ~TAutoCommitLock() {
    if (!FHeld) return;
    // The destructor must not throw during unwinding, so unlock failures are swallowed here.
    try {
      FTable.UnlockTable(FCursor, ltRW);
    } catch (const EVDBException&) {
      // Released with the connection at the latest.
    }
  }
  TAutoCommitLock(const TAutoCommitLock&) = delete;
  TAutoCommitLock& operator=(const TAutoCommitLock&) = delete;

 private:
  TVDBDiskTableData& FTable;
  TVDBTableCursor& FCursor;
  bool FHeld = false;
};

}  // namespace

// The buffer is zeroed, then initialised, then filled with defaults, so defaults win over the
// initial values.
void TVDBDiskTableData::InitRecordForInsert(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  cursor.RecordBuffer.assign(static_cast<size_t>(FFields->RecordBufferSize()), 0);
  FFields->InitRecordBuffer(cursor.RecordBuffer.data());
  FFields->ApplyDefaultValuesToRecordBuffer(cursor.RecordBuffer.data());
}

// The caller holds FLock. Returns the stored image of the current record, which constraint checks,
// index updates and blob writes compare against. It raises record-not-found when the cursor is at
// BOF or EOF or the record is gone.
std::vector<uint8_t> TVDBDiskTableData::PrepareChange(TVDBTableCursor& cursor) {
  CheckOpen();
  const int32_t s = cursor.SessionID;
  if (PageManager().MultiUser()) LoadMostUpdated(s);
  RefreshTemporaryIndexes(s);
  std::vector<uint8_t> old(static_cast<size_t>(FFields->RecordBufferSize()));
  if (cursor.AtBOF || cursor.AtEOF || !FRecords->GetRecord(s, cursor.CurrentRecordID, old.data()))
    RaiseRecordNotFound();
  return old;
}

bool TVDBDiskTableData::InsertRecord(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  const int32_t s = cursor.SessionID;
  // Taken before LoadMostUpdated, so no other process can commit between this reload and this
  // commit.
  TAutoCommitLock commitLock(*this, cursor, PageManager().InTransaction(s));
  if (PageManager().MultiUser()) LoadMostUpdated(s);
  RefreshTemporaryIndexes(s);
  uint8_t* record = cursor.RecordBuffer.data();
  // Auto-increment assignment may advance the counters, and the snapshot undoes that if the checks
  // fail.
  const TVDBTableCounters saved = FFields->Counters();
  try {
    FFields->ApplyAutoincsToRecordBuffer(s, record);
    FConstraints->CheckInsert(s, record);
  } catch (...) {
    FFields->Counters() = saved;  // nothing stored, nothing handed out
    throw;
  }
  // The BLOB ids and cache handles as they were: a failed post leaves the pending values.
  const std::vector<uint8_t> before = cursor.RecordBuffer;
  try {
    TVDBPageItemID id;
    // Blobs are written first so the record carries their ids. AddRecord yields the id the indexes
    // need, and the counters are saved before FinishPost commits.
    FBlobs->WriteBlobs(s, record, nullptr, nullptr);
    FRecords->AddRecord(s, record, &id);
    FIndexes->InsertRecord(s, record, id);
    SaveMostUpdated(s);
    FinishPost(cursor);
    // Set only after the post succeeded.
    cursor.CurrentRecordID = id;
  } catch (const std::exception& e) {
    cursor.RecordBuffer = before;
    // FailPost always throws, so the lines below run only on success.
    FailPost(cursor, e);
  }
  FBlobs->ReleaseCaches(record);
  FIndexes->SetTemporaryIndexesBuiltAt(FRecords->TableState());
  // Both flags are cleared so the cursor sits on the new record.
  cursor.AtBOF = cursor.AtEOF = false;
  cursor.PathTableState = -1;
  return true;
}

// CheckOpen runs inside PrepareChange. The id is taken before PrepareChange reads the old image.
bool TVDBDiskTableData::UpdateRecord(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  const int32_t s = cursor.SessionID;
  TAutoCommitLock commitLock(*this, cursor, PageManager().InTransaction(s));
  const TVDBPageItemID id = cursor.CurrentRecordID;
  const std::vector<uint8_t> old = PrepareChange(cursor);
  uint8_t* record = cursor.RecordBuffer.data();
  const TVDBTableCounters saved = FFields->Counters();
  try {
    // Auto-increment fields given a non-null value pass it to UpdateLastAutoinc before the
    // constraint check, and the snapshot restores the counters if either step throws.
    for (int i = 0; i < FFields->FieldCount(); ++i)
      if (FFields->Fields()[i].IsAutoInc() && !FFields->IsNull(record, i))
        FFields->UpdateLastAutoinc(i, FFields->GetFieldValue(record, i).AsInt64());
    FConstraints->CheckUpdate(s, old.data(), record);
  } catch (...) {
    FFields->Counters() = saved;
    throw;
  }
  const std::vector<uint8_t> before = cursor.RecordBuffer;
  try {
    // The indexes are updated twice, with true before the blob and record writes and false after
    // them.
    FIndexes->UpdateRecord(s, old.data(), record, id, true);
    FBlobs->WriteBlobs(s, record, old.data(), &id);
    if (!FRecords->UpdateRecord(s, record, id)) RaiseRecordNotFound();
    FIndexes->UpdateRecord(s, old.data(), record, id, false);
    SaveMostUpdated(s);
    FinishPost(cursor);
  } catch (const std::exception& e) {
    cursor.RecordBuffer = before;
    FailPost(cursor, e);
  }
  FBlobs->ReleaseCaches(record);
  FIndexes->SetTemporaryIndexesBuiltAt(FRecords->TableState());
  cursor.PathTableState = -1;
  return true;
}

bool TVDBDiskTableData::DeleteRecord(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  const int32_t s = cursor.SessionID;
  TAutoCommitLock commitLock(*this, cursor, PageManager().InTransaction(s));
  const TVDBPageItemID id = cursor.CurrentRecordID;
  const std::vector<uint8_t> old = PrepareChange(cursor);
  try {
    // DeleteBlobs gets a copy, so old stays intact for the index deletion and the repositioning
    // below.
    std::vector<uint8_t> stored = old;
    FBlobs->DeleteBlobs(s, stored.data(), &id);
    FIndexes->DeleteRecord(s, old.data(), id);
    if (!FRecords->DeleteRecord(s, id)) RaiseRecordNotFound();
    SaveMostUpdated(s);
    FinishPost(cursor);
  } catch (const std::exception& e) {
    FailPost(cursor, e);
  }
  FIndexes->SetTemporaryIndexesBuiltAt(FRecords->TableState());
  // Caches are released on the cursor buffer before it is overwritten with the old image.
  FBlobs->ReleaseCaches(cursor.RecordBuffer.data());
  // The cursor moves to the record that followed, or at the end to the one before.
  cursor.RecordBuffer = old;
  cursor.PathTableState = -1;
  if (GetRecordBuffer(cursor, grmNext) == grrOK) return true;
  // A failed next step left AtEOF set, which would turn the prior step into a jump to the last
  // record.
  cursor.AtEOF = false;
  cursor.RecordBuffer = old;
  cursor.CurrentRecordID = id;
  cursor.PathTableState = -1;
  // Neither neighbour exists, so the table is now empty: both flags are set and the buffer is
  // blanked.
  if (GetRecordBuffer(cursor, grmPrior) != grrOK) {
    cursor.AtBOF = cursor.AtEOF = true;
    FFields->InitRecordBuffer(cursor.RecordBuffer.data());
  }
  return true;
}

// ---- Navigation
// ----------------------------------------------------------------------------------

TVDBBTreeRecordIndex* TVDBDiskTableData::CurrentIndex(TVDBTableCursor& cursor) {
  // A negative id means natural order, with no index.
  if (cursor.CurrentIndexID < 0) return nullptr;
  const int i = FIndexes->IndexOfID(cursor.CurrentIndexID);
  if (i < 0)
    throw EVDBException(
        FormatText("Index #%d of table '%s' not found", cursor.CurrentIndexID, FTableName.c_str()),
        errors::kIndexNotFound);
  // Temporary indexes are brought up to date before they are navigated.
  RefreshTemporaryIndexes(cursor.SessionID);
  return &FIndexes->Index(i);
}

// The index is stored by ObjectID, and CurrentIndex looks it up again on each use. An empty name
// selects natural order.
void TVDBDiskTableData::SetCurrentIndex(TVDBTableCursor& cursor, const std::string& indexName) {
  std::lock_guard guard(FLock);
  CheckOpen();
  if (indexName.empty()) {
    cursor.CurrentIndexID = -1;
  } else {
    const int i = FIndexes->Defs().IndexOf(indexName);
    if (i < 0)
      throw EVDBException(
          FormatText("Index '%s' of table '%s' not found", indexName.c_str(), FTableName.c_str()),
          errors::kIndexNotFound);
    cursor.CurrentIndexID = FIndexes->Def(i).ObjectID;
  }
  cursor.PathTableState = -1;
}

bool TVDBDiskTableData::SyncSearchPath(TVDBTableCursor& cursor, TVDBBTreeRecordIndex& index) {
  // The path is reused only when it was built at the current table state and is not empty. A
  // reused path counts as on the record.
  if (cursor.PathTableState == FRecords->TableState() && cursor.SearchPath.Count > 0) return true;
  // From the current record's key and id; when the record is gone the path stops just before
  // the entry that follows it, which is where next and prior steps start from.
  const bool on = index.GetIndexPosition(cursor.SessionID, cursor.RecordBuffer.data(),
                                         cursor.CurrentRecordID, cursor.SearchPath);
  cursor.PathTableState = FRecords->TableState();
  return on;
}

TVDBGetRecordResult TVDBDiskTableData::Land(TVDBTableCursor& cursor, bool found, bool forward,
                                            const TVDBPageItemID& id) {
  if (!found) {
    // Running off the end sets EOF for forward steps and BOF for backward ones.
    cursor.AtEOF = forward;
    cursor.AtBOF = !forward;
    return forward ? grrEOF : grrBOF;
  }
  // The index named a record the record manager cannot read, so index and data disagree.
  if (!FRecords->GetRecord(cursor.SessionID, id, cursor.RecordBuffer.data()))
    throw EVDBException(
        FormatText("Table '%s': an index names record (%d, %d), which does not exist",
                   FTableName.c_str(), id.PageNo, id.PageItemNo),
        errors::kRecordNotFoundOnPage);
  cursor.CurrentRecordID = id;
  cursor.AtBOF = cursor.AtEOF = false;
  return grrOK;
}

// First and Last hold FLock and call this method, which locks FLock again, so FLock must be
// re-entrant. The ltS lock is released on both the result path and the exception path.
TVDBGetRecordResult TVDBDiskTableData::GetRecordBuffer(TVDBTableCursor& cursor,
                                                       TVDBGetRecordMode mode) {
  std::lock_guard guard(FLock);
  CheckOpen();
  if (!LocksActive()) return ReadRecordBuffer(cursor, mode);
  // A read holds ltS: a commit of another connection (ltRW) never lands in the middle of it.
  if (!LockTable(cursor, ltS, kRecordReadWait))
    throw EVDBException(FormatText("Cannot read table '%s'. Table is locked", FTableName.c_str()),
                        errors::kTableLocked);
  try {
    const TVDBGetRecordResult result = ReadRecordBuffer(cursor, mode);
    UnlockTable(cursor, ltS);
    return result;
  } catch (...) {
    UnlockTable(cursor, ltS);
    throw;
  }
}

// Holds ltS across many reads. While it is held, ReadRecordBuffer skips reloading. Returns false
// when the lock cannot be taken in time, and true at once if a scan is already running.
bool TVDBDiskTableData::BeginReadScan(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  if (!LocksActive() || cursor.ReadScan) return true;
  if (!LockTable(cursor, ltS, kRecordReadWait)) return false;
  try {
    if (PageManager().MultiUser()) LoadMostUpdated(cursor.SessionID);
  } catch (...) {
    UnlockTable(cursor, ltS);
    throw;
  }
  cursor.ReadScan = true;
  return true;
}

void TVDBDiskTableData::EndReadScan(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  if (!cursor.ReadScan) return;
  cursor.ReadScan = false;
  // The flag is cleared before unlocking, so a failing unlock does not leave the cursor marked as
  // scanning.
  UnlockTable(cursor, ltS);
}

TVDBGetRecordResult TVDBDiskTableData::ReadRecordBuffer(TVDBTableCursor& cursor,
                                                        TVDBGetRecordMode mode) {
  const int32_t s = cursor.SessionID;
  if (PageManager().MultiUser() && !cursor.ReadScan) LoadMostUpdated(s);
  // When both flags are set, as for an empty position, no early return happens and the table is
  // asked again.
  if (mode == grmNext && cursor.AtEOF && !cursor.AtBOF) return grrEOF;
  if (mode == grmPrior && cursor.AtBOF && !cursor.AtEOF) return grrBOF;
  if (mode == grmCurrent && (cursor.AtBOF || cursor.AtEOF)) return grrError;
  TVDBBTreeRecordIndex* index = CurrentIndex(cursor);
  if (!index) {
    TVDBNavigationInfo info;
    info.GetRecordMode = mode;
    info.RecordID = cursor.CurrentRecordID;
    info.RecordBuffer = cursor.RecordBuffer.data();
    info.FirstPosition = mode == grmNext && cursor.AtBOF;
    info.LastPosition = mode == grmPrior && cursor.AtEOF;
    const TVDBGetRecordResult r = FRecords->GetRecordBuffer(s, info);
    if (r == grrOK) {
      cursor.CurrentRecordID = info.RecordID;
      cursor.AtBOF = cursor.AtEOF = false;
    } else if (r == grrEOF || r == grrBOF) {
      cursor.AtEOF = r == grrEOF;
      cursor.AtBOF = r == grrBOF;
    }
    return r;
  }
  TVDBIndexStep step = TVDBIndexStep::Current;
  // At BOF a next step becomes First, and at EOF a prior step becomes Last. For example, Next from
  // BOF starts at the lowest key.
  if (mode == grmNext)
    step = cursor.AtBOF ? TVDBIndexStep::First : TVDBIndexStep::Next;
  else if (mode == grmPrior)
    step = cursor.AtEOF ? TVDBIndexStep::Last : TVDBIndexStep::Prior;
  if (step == TVDBIndexStep::Next || step == TVDBIndexStep::Prior ||
      step == TVDBIndexStep::Current) {
    // Relative steps need the path to sit at the current record. Current fails when the record is
    // no longer on it.
    const bool on = SyncSearchPath(cursor, *index);
    if (step == TVDBIndexStep::Current && !on) return grrError;
  }
  TVDBPageItemID id;
  const bool found = index->GetRecordBuffer(s, step, cursor.SearchPath, &id, nullptr);
  cursor.PathTableState = FRecords->TableState();
  if (step == TVDBIndexStep::Current && !found) return grrError;
  // Current counts as forward here.
  return Land(cursor, found, mode != grmPrior, id);
}

void TVDBDiskTableData::First(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  // AtBOF turns the grmNext step into a move to the first record. The result is not checked.
  cursor.AtBOF = true;
  cursor.AtEOF = false;
  GetRecordBuffer(cursor, grmNext);
}

void TVDBDiskTableData::Last(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  cursor.AtEOF = true;
  cursor.AtBOF = false;
  GetRecordBuffer(cursor, grmPrior);
}

int64_t TVDBDiskTableData::GetRecNo(TVDBTableCursor& cursor) {
  std::lock_guard guard(FLock);
  CheckOpen();
  // 0 means the cursor is on no record.
  if (cursor.AtBOF || cursor.AtEOF) return 0;
  if (TVDBBTreeRecordIndex* index = CurrentIndex(cursor))
    return index->GetRecNoByRecordID(cursor.SessionID, cursor.RecordBuffer.data(),
                                     cursor.CurrentRecordID);
  return FRecords->GetRecNo(cursor.SessionID, cursor.CurrentRecordID);
}

bool TVDBDiskTableData::SetRecNo(TVDBTableCursor& cursor, int64_t recNo) {
  std::lock_guard guard(FLock);
  CheckOpen();
  // Record numbers are 1-based and bounded by RecordCount.
  if (recNo < 1 || recNo > FRecords->RecordCount()) return false;
  TVDBPageItemID id;
  if (TVDBBTreeRecordIndex* index = CurrentIndex(cursor))
    id = index->GetRecordIDByRecNo(cursor.SessionID, recNo);
  else
    id = FRecords->SetRecNo(cursor.SessionID, recNo);
  cursor.PathTableState = -1;
  return Land(cursor, true, true, id) == grrOK;
}

bool TVDBDiskTableData::FindKey(TVDBTableCursor& cursor, TVDBSearchCondition condition,
                                const uint8_t* key, int partCount) {
  std::lock_guard guard(FLock);
  CheckOpen();
  TVDBBTreeRecordIndex* index = CurrentIndex(cursor);
  if (!index)
    throw EVDBException(
        FormatText("Table '%s': searching needs a current index", FTableName.c_str()),
        errors::kIndexNotFound);
  if (!index->FindRecord(cursor.SessionID, condition, key, partCount, cursor.SearchPath))
    return false;
  const TVDBPageItemID id = index->RecordIDAt(cursor.SessionID, cursor.SearchPath);
  // The path FindRecord built is tagged with the current state, so the next relative step reuses
  // it.
  cursor.PathTableState = FRecords->TableState();
  return Land(cursor, true, true, id) == grrOK;
}

bool TVDBDiskTableData::FindClosest(TVDBTableCursor& cursor, const uint8_t* key,
                                    const TVDBPageItemID& id) {
  std::lock_guard guard(FLock);
  CheckOpen();
  TVDBBTreeRecordIndex* index = CurrentIndex(cursor);
  if (!index)
    throw EVDBException(
        FormatText("Table '%s': searching needs a current index", FTableName.c_str()),
        errors::kIndexNotFound);
  TVDBPageItemID found;
  if (!index->GetClosestRecordBuffer(cursor.SessionID, key, id, cursor.SearchPath, &found))
    return false;
  // The path is tagged as current, as in FindKey.
  cursor.PathTableState = FRecords->TableState();
  return Land(cursor, true, true, found) == grrOK;
}

int TVDBDiskTableData::CompareRecordPositions(TVDBTableCursor& cursor, const uint8_t* a,
                                              const TVDBPageItemID& idA, const uint8_t* b,
                                              const TVDBPageItemID& idB) {
  std::lock_guard guard(FLock);
  CheckOpen();
  // Positions follow the current index's order, or record-id order in natural order.
  if (TVDBBTreeRecordIndex* index = CurrentIndex(cursor))
    return index->CompareRecordPositionsInIndex(a, idA, b, idB);
  return TVDBDiskRecordManager::CompareRecordID(idA, idB);
}

}  // namespace vdb
