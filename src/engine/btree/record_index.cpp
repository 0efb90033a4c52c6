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
  if (FReader) FTree.SetFullKeyReader(this);
}

int32_t TVDBBTreeRecordIndex::CreateIndex(int32_t sessionID) { return FTree.CreateTree(sessionID); }

void TVDBBTreeRecordIndex::ReadFullKey(int32_t sessionID, const uint8_t* reference,
                                       uint8_t* fullKey) {
  FReader->ReadRecord(sessionID, TVDBPageItemID::Read(reference), FRecordScratch);
  FKeyRef.BuildFullKey(FRecordScratch.data(), fullKey);
}

TVDBBTreeRecordIndex::TKeys TVDBBTreeRecordIndex::BuildKeys(const uint8_t* record,
                                                            const TVDBPageItemID* recordID) const {
  TKeys keys;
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
  FTree.InsertLeafEntry(sessionID, keys.Short.data(), keys.Full.data(), keys.Reference.data());
}

void TVDBBTreeRecordIndex::DeleteRecord(int32_t sessionID, const uint8_t* record,
                                        const TVDBPageItemID& recordID) {
  const TKeys keys = BuildKeys(record, &recordID);
  if (!FTree.DeleteLeafEntry(sessionID, keys.Short.data(), keys.Full.data(), keys.Reference.data()))
    RaiseEntryNotFound();
}

bool TVDBBTreeRecordIndex::KeyChanged(const uint8_t* oldRecord, const uint8_t* newRecord) const {
  return CompareRecordBuffersByIndex(oldRecord, newRecord) != 0;
}

int TVDBBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b) const {
  const TKeys ka = BuildKeys(a, nullptr);
  const TKeys kb = BuildKeys(b, nullptr);
  return FKeyRef.CompareFullKeys(ka.Full.data(), kb.Full.data());
}

void TVDBBTreeRecordIndex::UpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                        const uint8_t* newRecord, const TVDBPageItemID& recordID,
                                        bool beforeNewRecordIsStored) {
  if (!KeyChanged(oldRecord, newRecord)) return;
  if (beforeNewRecordIsStored)
    DeleteRecord(sessionID, oldRecord, recordID);
  else
    InsertRecord(sessionID, newRecord, recordID);
}

bool TVDBBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* record) {
  if (!FChecksDuplicates) return true;
  const TKeys keys = BuildKeys(record, nullptr);
  TVDBKeyPath position;
  return !FTree.FindEntry(sessionID, {keys.Short.data(), keys.Full.data(), nullptr, -1}, position);
}

bool TVDBBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord,
                                           const uint8_t* newRecord) {
  if (!FChecksDuplicates || !KeyChanged(oldRecord, newRecord)) return true;
  return CanInsertRecord(sessionID, newRecord);
}

bool TVDBBTreeRecordIndex::FindRecord(int32_t sessionID, TVDBSearchCondition condition,
                                      const uint8_t* record, int partCount, TVDBKeyPath& position) {
  const TKeys keys = BuildKeys(record, nullptr);
  const bool whole = partCount < 0 || partCount >= FKeyRef.PartCount();
  return FTree.FindByCondition(
      sessionID, condition,
      {keys.Short.data(), whole ? keys.Full.data() : nullptr, nullptr, whole ? -1 : partCount},
      position);
}

TVDBPageItemID TVDBBTreeRecordIndex::RecordIDAt(int32_t sessionID, const TVDBKeyPath& position) {
  uint8_t reference[TVDBPageItemID::kSize];
  FTree.ReadEntry(sessionID, position, nullptr, reference);
  return TVDBPageItemID::Read(reference);
}

int64_t TVDBBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, const uint8_t* record,
                                                 const TVDBPageItemID& recordID) {
  const TKeys keys = BuildKeys(record, &recordID);
  TVDBKeyPath position;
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
  return FStore.PageDataSize() / (FKeyRef.ShortKeySize() + format::kTreeNodeReferenceSize);
}

}  // namespace vdb
