// TVDBBTreeRecordIndex: one index of a table. Its keys are built from the index columns of
// each record, its leaf references are record ids; equal keys are ordered by record id. The
// table keeps the index in step with its records (insert, update, delete) and navigates rows
// in index order through it. Runs under the owning table's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/key_ref.h"
#include "engine/types/page_item_id.h"

namespace vdb {

// Reads a stored record in its memory form; used to settle ties between cut-off string keys.
class TVDBRecordReader {
 public:
  virtual ~TVDBRecordReader() = default;
  virtual void ReadRecord(int32_t sessionID, const TVDBPageItemID& recordID,
                          std::vector<uint8_t>& recordBuffer) = 0;
};

// Steps of navigation in index order.
enum class TVDBIndexStep : uint8_t { First, Last, Next, Prior, Current };

class TVDBBTreeRecordIndex : private TVDBFullKeyReader {
 public:
  // `checksDuplicates` for primary and unique indexes. `reader` may be null when no column is
  // cut to MaxIndexedSize.
  TVDBBTreeRecordIndex(TVDBIndexPageStore& store, const std::vector<TVDBIndexColumnInfo>& columns,
                       bool checksDuplicates, TVDBRecordReader* reader);
  TVDBBTreeRecordIndex(const TVDBBTreeRecordIndex&) = delete;
  TVDBBTreeRecordIndex& operator=(const TVDBBTreeRecordIndex&) = delete;

  // A new empty index; returns its root page number.
  int32_t CreateIndex(int32_t sessionID);
  void OpenIndex(int32_t rootPageNo) { FTree.OpenTree(rootPageNo); }
  int32_t RootPageNo() const { return FTree.RootPageNo(); }
  // Frees every page including the root.
  void DropIndex(int32_t sessionID) { FTree.FreeAllPages(sessionID, false); }
  // Frees every page but the root, which becomes an empty leaf again.
  void EmptyIndex(int32_t sessionID) { FTree.FreeAllPages(sessionID, true); }

  void InsertRecord(int32_t sessionID, const uint8_t* record, const TVDBPageItemID& recordID);
  // Raises "Index error: cannot delete entry. Entry not found" (20250) when the record's key
  // is not in the index.
  void DeleteRecord(int32_t sessionID, const uint8_t* record, const TVDBPageItemID& recordID);
  // Called twice around storing a changed record: before (removes the old key) and after
  // (inserts the new one); does nothing when the full keys are equal.
  void UpdateRecord(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord,
                    const TVDBPageItemID& recordID, bool beforeNewRecordIsStored);
  // False when the index checks duplicates and already holds an equal key. When it answers
  // true, the search path is kept for an InsertRecord of the same key that follows before
  // the tree changes, which then needs no second descent.
  bool CanInsertRecord(int32_t sessionID, const uint8_t* record);
  bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord);
  bool KeyChanged(const uint8_t* oldRecord, const uint8_t* newRecord) const;
  // Compares two records by this index's full keys.
  int CompareRecordBuffersByIndex(const uint8_t* a, const uint8_t* b) const;

  // Positions on the first entry whose leading `partCount` columns (all when negative) meet
  // the condition against `record`.
  bool FindRecord(int32_t sessionID, TVDBSearchCondition condition, const uint8_t* record,
                  int partCount, TVDBKeyPath& position);
  TVDBPageItemID RecordIDAt(int32_t sessionID, const TVDBKeyPath& position);

  // 1-based number of the record in index order; 0 when it is not in the index.
  int64_t GetRecNoByRecordID(int32_t sessionID, const uint8_t* record,
                             const TVDBPageItemID& recordID);
  // Raises "Cannot retrieve record from empty index" (20074) and "Cannot set RecNo greater
  // than RecordCount" (20075).
  TVDBPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo);
  // Entries per page used to turn index positions into approximate record numbers.
  int GetMaxEntriesPerPage() const;

  // Positions on the entry of this record (its key and record id); false when absent.
  bool GetIndexPosition(int32_t sessionID, const uint8_t* record, const TVDBPageItemID& recordID,
                        TVDBKeyPath& position);
  // Navigation in index order: moves the position one step (First/Last ignore it, Current stays)
  // and answers the record id of the entry reached, reading the record into `record` when it
  // is given. False at either end (the position is then BOF or EOF) and for Current when the
  // position is not on an entry.
  bool GetRecordBuffer(int32_t sessionID, TVDBIndexStep step, TVDBKeyPath& position,
                       TVDBPageItemID* recordID, std::vector<uint8_t>* record);
  // Positions on the entry with this key and record id, else on the next entry, else on the
  // prior one; false only when the index is empty.
  bool GetClosestRecordBuffer(int32_t sessionID, const uint8_t* record,
                              const TVDBPageItemID& recordID, TVDBKeyPath& position,
                              TVDBPageItemID* found);
  // Orders two records as this index does: by key, then by record id.
  int CompareRecordPositionsInIndex(const uint8_t* recordA, const TVDBPageItemID& idA,
                                    const uint8_t* recordB, const TVDBPageItemID& idB) const;
  // About how many entries lie from `from` to `to` (both included): exact when both are on
  // the same leaf, 0 for an empty range, never more than `recordCount`. A BOF or EOF position
  // stands for the start or the end of the index.
  int64_t GetApproxRangeRecordCount(int32_t sessionID, const TVDBKeyPath& from,
                                    const TVDBKeyPath& to, int64_t recordCount);
  // Rebuilds a temporary index from the table's records when the table's state stamp differs
  // from the one it was built at; `nextRecord` hands out every record (false after the last).
  // Returns whether it rebuilt.
  using TRecordSource = std::function<bool(TVDBPageItemID*, std::vector<uint8_t>*)>;
  bool RebuildTemporaryIndex(int32_t sessionID, int32_t tableState,
                             const TRecordSource& nextRecord);
  int32_t BuiltAtTableState() const { return FBuiltAtTableState; }
  void SetBuiltAtTableState(int32_t state) { FBuiltAtTableState = state; }

  TVDBBTree& Tree() { return FTree; }
  const TVDBRecordKeyRef& KeyRef() const { return FKeyRef; }

 private:
  void ReadFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) override;
  struct TKeys {
    std::vector<uint8_t> Short, Full, Reference;
  };
  TKeys BuildKeys(const uint8_t* record, const TVDBPageItemID* recordID) const;

  TVDBIndexPageStore& FStore;
  TVDBRecordKeyRef FKeyRef;
  TVDBBTree FTree;
  bool FChecksDuplicates;
  TVDBRecordReader* FReader;
  std::vector<uint8_t> FRecordScratch;
  // The descent of the last CanInsertRecord that answered true: its session, full key and the
  // tree's change count then.
  struct TInsertPlace {
    bool Valid = false;
    int32_t SessionID = 0;
    uint64_t TreeChangeCount = 0;
    std::vector<uint8_t> FullKey;
    TVDBKeyPath Path;
  } FInsertPlace;
  int32_t FBuiltAtTableState = -1;
};

}  // namespace vdb
