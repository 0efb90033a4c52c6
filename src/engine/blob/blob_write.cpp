// Storing and deleting values of TVDBDiskBlobManager.
#include <cstring>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/blob/blob_manager.h"
#include "engine/blob/blob_page_store.h"
#include "engine/blob/large_blob.h"
#include "engine/blob/small_blob_page.h"
#include "engine/format.h"

namespace vdb {

// Runs per field when a record is posted. An update keeps the old id if the value is untouched,
// and otherwise deletes the old value before storing the new one. An insert stores a changed
// value, or a copy of a value named from another record, and leaves a NULL field alone.
void TVDBDiskBlobManager::WriteBlob(int32_t sessionID, uint8_t* record, int fieldNo,
                                    const uint8_t* oldRecord) {
  TVDBDiskBLOBCache* cache = Cache(record, fieldNo);
  const bool changed = cache && cache->Modified;
  if (oldRecord) {
    const TVDBPageItemID oldID = BlobID(oldRecord, fieldNo);
    if (!changed) {
      // Unchanged: the record keeps the value it has on its page.
      SetBlobID(record, fieldNo, oldID);
      return;
    }
    // An old id is resolved and deleted only when it names a value; a NULL old field has nothing
    // to free.
    if (ClassifyBlobId(oldID) != TVDBBlobIdKind::None) DeleteStored(sessionID, oldID);
  } else if (!changed) {
    if (ClassifyBlobId(BlobID(record, fieldNo)) == TVDBBlobIdKind::None) return;  // stays NULL
    // The new record names a stored value of another record: it gets a copy of its own.
    cache = &ReadBlob(sessionID, record, fieldNo);
    // Marking the freshly read cache as modified makes StoreValue write it as this record's own
    // value, so two records never share one.
    cache->Modified = true;
  }
  // StoreValue returns the none id for an empty value, which leaves the field NULL.
  SetBlobID(record, fieldNo, StoreValue(sessionID, *cache));
}

void TVDBDiskBlobManager::WriteBlobs(int32_t sessionID, uint8_t* record, const uint8_t* oldRecord,
                                     const TVDBPageItemID* recordID) {
  // Fields are written in FFields order. The first failure stops the loop, leaving earlier fields
  // already stored, and the error is raised again naming the table, record and field.
  for (const TVDBBlobFieldInfo& f : FFields) {
    try {
      WriteBlob(sessionID, record, f.FieldNo, oldRecord);
    } catch (const EVDBException& e) {
      RaiseBlobValueError(FPages.TableName(), recordID, f.Name, e);
    }
  }
}

TVDBPageItemID TVDBDiskBlobManager::StoreValue(int32_t sessionID, TVDBDiskBLOBCache& cache) {
  const TVDBPageItemID none{format::kBlobIdNoPageNo, format::kBlobIdNoItemNo};
  // A value of plain size 0 stores nothing.
  if (cache.UncompressedSize <= 0) return none;
  // A null BlobData with a non-zero size is a cache whose session pages were discarded; raising
  // here keeps the record from storing an empty or stale value.
  if (!cache.BlobData)
    throw EVDBException(
        "The pending value was discarded with the session's changes; write it "
        "again",
        errors::kBlobValueDiscarded);
  TVDBTemporaryStream& data = *cache.BlobData;
  const int64_t size = data.GetSize();
  // A value is small when it plus the per-entry overhead is strictly less than one page's data
  // area. For example, with a data area of 1000 and an overhead of 30, a 969-byte value is small
  // and a 970-byte value is large.
  if (size + format::kBlobSmallValueOverhead < FPages.PageDataSize()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && data.ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
      throw EVDBException("Invalid blob field size", errors::kInvalidBlobFieldSize);
    return StoreSmall(sessionID, cache, bytes);
  }
  // The large value header keeps NumBlocks as an int32.
  if (cache.NumBlocks > INT32_MAX)
    throw EVDBException("Invalid blob field size", errors::kInvalidBlobFieldSize);
  // Bytes already in pages of the session are laid out as a large value's data: only the
  // page list and the header are added. The cache keeps no pages afterwards, so it is never
  // stored twice.
  if (data.InPages()) {
    std::unique_ptr<TVDBBlobPageStore> store = data.TakePageStore();
    cache.BlobData.reset();
    return {store->Finish(static_cast<int32_t>(cache.NumBlocks), cache.UncompressedSize),
            format::kBlobIdLargeItemNo};
  }
  // Bytes held in memory are copied into new session pages with one WriteAt and then finished the
  // same way.
  TVDBBlobPageStore store(FPages, sessionID);
  const std::vector<uint8_t>& bytes = data.MemoryBytes();
  store.WriteAt(0, bytes.data(), bytes.size());
  return {store.Finish(static_cast<int32_t>(cache.NumBlocks), cache.UncompressedSize),
          format::kBlobIdLargeItemNo};
}

TVDBPageItemID TVDBDiskBlobManager::StoreSmall(int32_t sessionID, const TVDBDiskBLOBCache& cache,
                                               const std::vector<uint8_t>& bytes) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  int32_t pageNo = -1;
  TVDBPageRef page;
  // Uses a listed page with room for `size` bytes when the index finds one; otherwise a new page
  // is taken.
  if (FIndex.FindPageForNewBlob(sessionID, size, &pageNo)) {
    page = FPages.Get(sessionID, pageNo);
  } else {
    page = FPages.Add(sessionID);
    pageNo = page->PageNo();
  }
  page->SetDirty();
  TVDBSmallBlobPage view(page->Data(), page->PageDataSize());
  TVDBBlobEntryHeader h;
  h.NumBlocks = static_cast<int32_t>(cache.NumBlocks);
  h.DataSize = size;
  h.UncompressedSize = cache.UncompressedSize;
  uint16_t itemNo = 0;
  try {
    // The page view gets the space the index records for this page, and a damage error it raises
    // is raised again naming this page.
    itemNo = view.AddBlob(h, bytes.data(), FIndex.GetBlobPageAllocatedSpace(sessionID, pageNo));
  } catch (const EVDBException& e) {
    if (e.NativeError() == errors::kDamagedBlobStorage) FPages.RaiseDamaged(pageNo, e.Text());
    throw;
  }
  page.Release();
  // The index adds this entry's bytes to the page's total.
  FIndex.AddBlob(sessionID, size, pageNo);
  return {pageNo, itemNo};
}

void TVDBDiskBlobManager::DeleteSmall(int32_t sessionID, const TVDBPageItemID& id) {
  TVDBPageRef page = FPages.Get(sessionID, id.PageNo);
  TVDBSmallBlobPage view(page->Data(), page->PageDataSize());
  int64_t size = 0;
  bool found = false;
  int left = 0;
  try {
    // The page is marked dirty only when the item exists, and any error from the page view is
    // reported as damage to this page.
    if (view.FindEntry(id.PageItemNo) >= 0) {
      page->SetDirty();
      found = view.DeleteBlob(id.PageItemNo, &size);
    }
    left = view.GetBlobCount();
  } catch (const EVDBException& e) {
    FPages.RaiseDamaged(id.PageNo, e.Text());
  }
  // A missing item raises before the index or the page changes, so an id that does not check out
  // frees nothing.
  if (!found) throw EVDBException("Cannot find blob field", errors::kBlobNotFound);
  page.Release();
  FIndex.DeleteBlob(sessionID, size, id.PageNo);
  // Once the last entry is gone, the index space for the page is set to 0 if it still shows any,
  // and the page is freed, so no empty shared page stays listed.
  if (left == 0) {
    if (FIndex.GetBlobPageAllocatedSpace(sessionID, id.PageNo) != 0)
      FIndex.SetPageNumber(sessionID, id.PageNo, 0);
    FPages.Remove(sessionID, id.PageNo);
  }
}

void TVDBDiskBlobManager::DeleteStored(int32_t sessionID, const TVDBPageItemID& id) {
  Resolve(sessionID, id, [&](bool large) {
    if (!large) {
      DeleteSmall(sessionID, id);
      return;
    }
    // Nothing is freed unless the whole page list checks out.
    FreeLargeBlob(FPages, sessionID, ReadLargeBlobLayout(FPages, sessionID, id.PageNo, true));
  });
}

void TVDBDiskBlobManager::DeleteBlob(int32_t sessionID, uint8_t* record, int fieldNo) {
  const TVDBPageItemID id = BlobID(record, fieldNo);
  // The id is reset to none even when it named nothing; if the delete raises, the record keeps its
  // id.
  if (ClassifyBlobId(id) != TVDBBlobIdKind::None) DeleteStored(sessionID, id);
  SetBlobID(record, fieldNo, {format::kBlobIdNoPageNo, format::kBlobIdNoItemNo});
}

void TVDBDiskBlobManager::DeleteBlobs(int32_t sessionID, uint8_t* record,
                                      const TVDBPageItemID* recordID) {
  for (const TVDBBlobFieldInfo& f : FFields) {
    try {
      DeleteBlob(sessionID, record, f.FieldNo);
    } catch (const EVDBException& e) {
      RaiseBlobValueError(FPages.TableName(), recordID, f.Name, e);
    }
  }
}

// Each call of nextRecord refills the same buffer and id, and a record's values are deleted before
// the next record is fetched.
void TVDBDiskBlobManager::DeleteAll(int32_t sessionID, const TRecordSource& nextRecord) {
  std::vector<uint8_t> record;
  TVDBPageItemID id;
  while (nextRecord(record, id)) DeleteBlobs(sessionID, record.data(), &id);
}

void TVDBDiskBlobManager::Empty(int32_t sessionID, const TRecordSource& nextRecord) {
  // FRoot below 0 means there is no BLOB page index, either because it was never created or
  // because it was already dropped, so there is nothing to delete.
  if (FRoot < 0) return;
  DeleteAll(sessionID, nextRecord);
  FIndex.EmptyIndex(sessionID);
}

void TVDBDiskBlobManager::Delete(int32_t sessionID, const TRecordSource& nextRecord) {
  if (FRoot < 0) return;
  DeleteAll(sessionID, nextRecord);
  FIndex.DropIndex(sessionID);
  // With FRoot at -1, any later Empty or Delete returns at once.
  FRoot = -1;
}

}  // namespace vdb
