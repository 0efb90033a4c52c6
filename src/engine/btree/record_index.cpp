/*
 * Keeps one B+-tree entry per record: a short key and a full key built from the record's index
 * columns, with the record id as the reference, so equal keys stay in record id order. When a
 * reader is given, the tree can call ReadFullKey to rebuild a full key from a stored record.
 * CanInsertRecord makes the duplicate search and leaves its descent path in FInsertPlace. The next
 * InsertRecord of the same full key reuses that path if the session and the tree's change count
 * still match. Navigation, record numbers and range estimates are answered from tree positions,
 * and RebuildTemporaryIndex refills the tree from a record source, keyed by a table state stamp.
 */
#include "engine/btree/record_index.h"

#include "engine/btree/index_errors.h"

namespace vdb {

TVDBBTreeRecordIndex::TVDBBTreeRecordIndex(TVDBIndexPageStore& store,
                                           const std::vector<TVDBIndexColumnInfo>& columns,
                                           bool checksDuplicates, TVDBRecordReader* reader)
    : FStore(store),
      FKeyRef(columns),
      FTree(store, FKeyRef),
      FChecksDuplicates(checksDuplicates),
      FReader(reader) {
  // Registered only when a reader exists, because ReadFullKey dereferences FReader.
  if (FReader) FTree.SetFullKeyReader(this);
}

int32_t TVDBBTreeRecordIndex::CreateIndex(int32_t sessionID) { return FTree.CreateTree(sessionID); }

void TVDBBTreeRecordIndex::ReadFullKey(int32_t sessionID, const uint8_t* reference,
                                       uint8_t* fullKey) {
  // The reference bytes hold a page item id. The record is read into the shared scratch buffer,
  // which the next call overwrites, and the full key is built from it.
  FReader->ReadRecord(sessionID, TVDBPageItemID::Read(reference), FRecordScratch);
  FKeyRef.BuildFullKey(FRecordScratch.data(), fullKey);
}

TVDBBTreeRecordIndex::TKeys TVDBBTreeRecordIndex::BuildKeys(const uint8_t* record,
                                                            const TVDBPageItemID* recordID) const {
  TKeys keys;
  // The short and full keys are sized by the key layout. Reference stays empty when no record id
  // is given; searches that want no id pass nullptr themselves.
  keys.Short.resize(static_cast<size_t>(FKeyRef.ShortKeySize()));
  keys.Full.resize(static_cast<size_t>(FKeyRef.FullKeySize()));
  FKeyRef.BuildShortKey(record, keys.Short.data());
  FKeyRef.BuildFullKey(record, keys.Full.data());
  if (recordID) {
    keys.Reference.resize(TVDBPageItemID::kSize);
    recordID->Write(keys.Reference.data());
  }
  return keys;
}

void TVDBBTreeRecordIndex::InsertRecord(int32_t sessionID, const uint8_t* record,
                                        const TVDBPageItemID& recordID) {
  const TKeys keys = BuildKeys(record, &recordID);
  const TInsertPlace& place = FInsertPlace;
  // The saved path is used only for the same session, an unchanged tree and an equal full key;
  // otherwise the insert makes its own descent.
  const bool known = place.Valid && place.SessionID == sessionID &&
                     place.TreeChangeCount == FTree.ChangeCount() && place.FullKey == keys.Full;
  // Cleared first because the path serves a single insert, and the insert about to run changes the
  // tree.
  FInsertPlace.Valid = false;
  FTree.InsertLeafEntry(sessionID, keys.Short.data(), keys.Full.data(), keys.Reference.data(),
                        known ? &place.Path : nullptr);
}

void TVDBBTreeRecordIndex::DeleteRecord(int32_t sessionID, const uint8_t* record,
                                        const TVDBPageItemID& recordID) {
  const TKeys keys = BuildKeys(record, &recordID);
  // Matching the reference as well removes this record's own entry, not another record's entry
  // with an equal key.
  if (!FTree.DeleteLeafEntry(sessionID, keys.Short.data(), keys.Full.data(), keys.Reference.data()))
    RaiseEntryNotFound();
}

bool TVDBBTreeRecordIndex::KeyChanged(const uint8_t* oldRecord, const uint8_t* newRecord) const {
  return CompareRecordBuffersByIndex(oldRecord, newRecord) != 0;
}

int TVDBBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b) const {
  // Only the full keys are compared; the short keys are built too but go unused.
  const TKeys ka = BuildKeys(a, nullptr);
  const TKeys kb = BuildKeys(b, nullptr);
  return FKeyRef.CompareFullKeys(ka.Full.data(), kb.Full.data());
}

void TVDBBTreeRecordIndex::UpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                        const uint8_t* newRecord, const TVDBPageItemID& recordID,
                                        bool beforeNewRecordIsStored) {
  // With equal full keys the entry stays where it is, so neither call does anything.
  if (!KeyChanged(oldRecord, newRecord)) return;
  // Before storing, the old record still gives the old key to delete; after storing, the new key
  // is inserted. While the record is written, it has no entry.
  if (beforeNewRecordIsStored)
    DeleteRecord(sessionID, oldRecord, recordID);
  else
    InsertRecord(sessionID, newRecord, recordID);
}

bool TVDBBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* record) {
  // Without the duplicate check no path is kept, so a following InsertRecord makes its own
  // descent.
  if (!FChecksDuplicates) return true;
  // Cleared first, so a false answer or an exception leaves no path from an older check.
  FInsertPlace.Valid = false;
  const TKeys keys = BuildKeys(record, nullptr);
  TVDBKeyPath position;
  // No reference is passed, so any record with an equal key counts as a duplicate. The search also
  // fills the path to where the key belongs.
  if (FTree.FindEntry(sessionID, {keys.Short.data(), keys.Full.data(), nullptr, -1}, position,
                      &FInsertPlace.Path))
    return false;
  FInsertPlace.SessionID = sessionID;
  FInsertPlace.TreeChangeCount = FTree.ChangeCount();
  FInsertPlace.FullKey = keys.Full;
  FInsertPlace.Valid = true;
  return true;
}

bool TVDBBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                           const uint8_t* newRecord) {
  // An unchanged key would only find the record's own entry, so only a changed key is checked.
  if (!FChecksDuplicates || !KeyChanged(oldRecord, newRecord)) return true;
  return CanInsertRecord(sessionID, newRecord);
}

bool TVDBBTreeRecordIndex::FindRecord(int32_t sessionID, TVDBSearchCondition condition,
                                      const uint8_t* record, int partCount, TVDBKeyPath& position) {
  const TKeys keys = BuildKeys(record, nullptr);
  // For example, a partCount of 1 on a three-column index passes only the short key, with 1 as the
  // part count. A negative count, or one of 3 or more, also passes the full key.
  const bool whole = partCount < 0 || partCount >= FKeyRef.PartCount();
  return FTree.FindByCondition(
      sessionID, condition,
      {keys.Short.data(), whole ? keys.Full.data() : nullptr, nullptr, whole ? -1 : partCount},
      position);
}

TVDBPageItemID TVDBBTreeRecordIndex::RecordIDAt(int32_t sessionID, const TVDBKeyPath& position) {
  uint8_t reference[TVDBPageItemID::kSize];
  // Only the reference is read; the key buffer is null.
  FTree.ReadEntry(sessionID, position, nullptr, reference);
  return TVDBPageItemID::Read(reference);
}

int64_t TVDBBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, const uint8_t* record,
                                                 const TVDBPageItemID& recordID) {
  const TKeys keys = BuildKeys(record, &recordID);
  TVDBKeyPath position;
  // The key and the record id together pin down the one entry of this record.
  if (!FTree.FindEntry(sessionID, {keys.Short.data(), keys.Full.data(), keys.Reference.data(), -1},
                       position))
    return 0;
  return FTree.GetRecNo(sessionID, position);
}

TVDBPageItemID TVDBBTreeRecordIndex::GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) {
  TVDBKeyPath position;
  FTree.SetRecNo(sessionID, recNo, position);
  return RecordIDAt(sessionID, position);
}

int TVDBBTreeRecordIndex::GetMaxEntriesPerPage() const {
  // Integer division of the page data area by the size of one node entry (short key plus node
  // reference). For instance, 4096 bytes and 32-byte entries give 128.
  return FStore.PageDataSize() / (FKeyRef.ShortKeySize() + format::kTreeNodeReferenceSize);
}

bool TVDBBTreeRecordIndex::GetIndexPosition(int32_t sessionID, const uint8_t* record,
                                            const TVDBPageItemID& recordID, TVDBKeyPath& position) {
  const TKeys keys = BuildKeys(record, &recordID);
  return FTree.FindEntry(
      sessionID, {keys.Short.data(), keys.Full.data(), keys.Reference.data(), -1}, position);
}

bool TVDBBTreeRecordIndex::GetRecordBuffer(int32_t sessionID, TVDBIndexStep step,
                                           TVDBKeyPath& position, TVDBPageItemID* recordID,
                                           std::vector<uint8_t>* record) {
  bool on = false;
  switch (step) {
    case TVDBIndexStep::First:
      on = FTree.GetFirstPosition(sessionID, position);
      break;
    case TVDBIndexStep::Last:
      on = FTree.GetLastPosition(sessionID, position);
      break;
    case TVDBIndexStep::Next:
      on = FTree.GetNextPosition(sessionID, position);
      break;
    case TVDBIndexStep::Prior:
      on = FTree.GetPriorPosition(sessionID, position);
      break;
    case TVDBIndexStep::Current:
      // Current does not move; it only tells whether the position already sits on an entry.
      on = position.IsOnKey();
      break;
  }
  if (!on) return false;
  const TVDBPageItemID id = RecordIDAt(sessionID, position);
  if (recordID) *recordID = id;
  // The record is read through FReader only when a buffer is asked for.
  if (record) FReader->ReadRecord(sessionID, id, *record);
  return true;
}

bool TVDBBTreeRecordIndex::GetClosestRecordBuffer(int32_t sessionID, const uint8_t* record,
                                                  const TVDBPageItemID& recordID,
                                                  TVDBKeyPath& position, TVDBPageItemID* found) {
  if (!GetIndexPosition(sessionID, record, recordID, position)) {
    // A position before a key means the miss lies in front of an entry, and that entry becomes the
    // answer. Any other miss lies past the last entry, so the last entry is taken, and an empty
    // tree answers false.
    if (position.PositionType == kppBeforeKey) {
      position.PositionType = kppOnKey;
    } else if (!FTree.GetLastPosition(sessionID, position)) {
      return false;
    }
  }
  if (found) *found = RecordIDAt(sessionID, position);
  return true;
}

int TVDBBTreeRecordIndex::CompareRecordPositionsInIndex(const uint8_t* recordA,
                                                        const TVDBPageItemID& idA,
                                                        const uint8_t* recordB,
                                                        const TVDBPageItemID& idB) const {
  const int r = CompareRecordBuffersByIndex(recordA, recordB);
  // Key order comes first, scaled to -1 or 1; equal keys fall back to record id order, the same
  // tie order the entries have.
  if (r != 0) return r < 0 ? -1 : 1;
  return idA < idB ? -1 : (idB < idA ? 1 : 0);
}

int64_t TVDBBTreeRecordIndex::GetApproxRangeRecordCount(int32_t sessionID, const TVDBKeyPath& from,
                                                        const TVDBKeyPath& to,
                                                        int64_t recordCount) {
  // A start at the end, or an end at the start, covers nothing.
  if (recordCount <= 0 || from.PositionType == kppEOF || to.PositionType == kppBOF) return 0;
  TVDBKeyPath a = from;
  TVDBKeyPath b = to;
  if (a.PositionType == kppBOF && !FTree.GetFirstPosition(sessionID, a)) return 0;
  if (b.PositionType == kppEOF && !FTree.GetLastPosition(sessionID, b)) return 0;
  // A path with no levels has no entry to count from.
  if (a.Count == 0 || b.Count == 0) return 0;
  // A position between entries counts from the entry after it (start) or before it (end).
  const int startAdjust = a.PositionType == kppAfterKey ? 1 : 0;
  const int endAdjust = b.PositionType == kppBeforeKey ? -1 : 0;
  int64_t count;
  // On one leaf, from entry 2 after the key to entry 7 before the key gives (7 - 1) - (2 + 1) + 1
  // = 4, which is entries 3 to 6.
  if (a.Leaf().PageNo == b.Leaf().PageNo) {
    count =
        static_cast<int64_t>(b.Leaf().EntryNo + endAdjust) - (a.Leaf().EntryNo + startAdjust) + 1;
  } else {
    // Both paths run from the same root; weigh each level's entry number by the entries a
    // subtree of that level holds.
    const int64_t fanOut = GetMaxEntriesPerPage() > 1 ? GetMaxEntriesPerPage() / 2 : 1;
    const int depth = a.Count < b.Count ? a.Count : b.Count;
    int64_t posA = 0;
    int64_t posB = 0;
    // Each level's entry number acts as a digit in base fanOut, with the root's digit the most
    // significant. With a fan-out of 50, the entry numbers 0,3 and 1,10 give 3 and 60, so 58
    // entries. Only the levels that both paths have are used.
    for (int level = 0; level < depth; ++level) {
      posA = posA * fanOut + a.Levels[static_cast<size_t>(level)].EntryNo;
      posB = posB * fanOut + b.Levels[static_cast<size_t>(level)].EntryNo;
    }
    count = (posB + endAdjust) - (posA + startAdjust) + 1;
  }
  // The estimate can overshoot in either direction, so it is clamped to 0 and to recordCount.
  if (count < 0) return 0;
  return count > recordCount ? recordCount : count;
}

bool TVDBBTreeRecordIndex::RebuildTemporaryIndex(int32_t sessionID, int32_t tableState,
                                                 const TRecordSource& nextRecord) {
  // Nothing is done while the stamp matches and the tree exists; a missing root always forces a
  // build.
  if (tableState == FBuiltAtTableState && FTree.RootPageNo() >= 0) return false;
  // A missing tree is created; an existing one is emptied down to its root.
  if (FTree.RootPageNo() < 0)
    FTree.CreateTree(sessionID);
  else
    FTree.FreeAllPages(sessionID, true);
  TVDBPageItemID id;
  std::vector<uint8_t> record;
  while (nextRecord(&id, &record)) InsertRecord(sessionID, record.data(), id);
  // The stamp is stored only after every record is in. If the refill throws, the old stamp stays,
  // and the next call with this state rebuilds.
  FBuiltAtTableState = tableState;
  return true;
}

}  // namespace vdb
