// TVDBDiskBlobManager: the BLOB values of one open table - storing, reading and deleting them
// on BLOB pages, the BLOB page index of its shared pages, and the value caches of record
// buffers. A record buffer's BLOB field holds the 6-byte BLOB id and, in the 4 bytes after it,
// the handle of the field's cache (0: none). Runs under the owning table's lock.
//
// Invariants:
//  1. Every shared BLOB page of the table is listed in the BLOB page index with the bytes its
//     entries take (22 + DataSize each); a page with no entry is freed and unlisted. Pages of
//     large values are not listed.
//  2. A stored value is referred to by exactly one record: an insert of a record that names a
//     stored value without a changed cache stores a copy.
//  3. A value is deleted only after its location checks out: an entry with its item number on
//     a BLOB page of the table, or a large value whose page list checks out whole. Nothing is
//     freed otherwise.
//  4. Caches live in FCaches until released; a modified cache stays until its record's post
//     has been committed, so a failed post loses no pending value held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/exception.h"
#include "engine/blob/blob_pages.h"
#include "engine/blob/temporary_stream.h"
#include "engine/btree/cached_page_store.h"
#include "engine/btree/page_index.h"
#include "engine/compress/blob_block.h"
#include "engine/types/page_item_id.h"

namespace vdb {

// What the manager needs to know of a BLOB field.
struct TVDBBlobFieldInfo {
  int FieldNo = 0;
  int MemoryOffset = 0;
  std::string Name;
  uint8_t CompressionAlgorithm = 0;
  int CompressionMode = 0;
  int32_t BlockSize = 0;
};

struct TVDBDiskBLOBCache {
  uint32_t Handle = 0;
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;
  std::unique_ptr<TVDBTemporaryStream> BlobData;
};

enum class TVDBBlobIdKind : uint8_t { None, Small, Large, Ambiguous };
TVDBBlobIdKind ClassifyBlobId(const TVDBPageItemID& id);

// Raises `error` again with "Table '%s', record (%d, %d), field '%s': " (or "new record" when
// `recordID` is null) before its text, with the same native error number.
[[noreturn]] void RaiseBlobValueError(const std::string& tableName, const TVDBPageItemID* recordID,
                                      const std::string& fieldName, const EVDBException& error);

class TVDBDiskBlobManager {
 public:
  TVDBDiskBlobManager(TVDBDiskPageManager& pageManager, int32_t tableID, std::string tableName,
                      std::vector<TVDBBlobFieldInfo> fields);
  // Frees the caches still held (CheckCachesReleased reports them; a destructor cannot).
  ~TVDBDiskBlobManager();
  TVDBDiskBlobManager(const TVDBDiskBlobManager&) = delete;
  TVDBDiskBlobManager& operator=(const TVDBDiskBlobManager&) = delete;

  void SetTableName(const std::string& name);
  // Names in messages follow a renamed field (not a BLOB field: nothing to do).
  void RenameField(int fieldNo, const std::string& name);
  bool HasBlobFields() const { return !FFields.empty(); }
  const TVDBBlobFieldInfo* Field(int fieldNo) const;
  const std::vector<TVDBBlobFieldInfo>& Fields() const { return FFields; }
  TVDBBlobPages& Pages() { return FPages; }
  TVDBBTreeBlobPageIndex& PageIndex() { return FIndex; }

  // The BLOB page index root: created with the table, kept in its metadata.
  int32_t CreateBlobPageIndex(int32_t sessionID);
  void LoadMetadata(int32_t rootPageNo);
  int32_t SaveMetadata() const { return FRoot; }

  // The id and the cache of a field in a memory record.
  TVDBPageItemID BlobID(const uint8_t* record, int fieldNo) const;
  // Writes the id; the field is NULL exactly when the id names no value.
  void SetBlobID(uint8_t* record, int fieldNo, const TVDBPageItemID& id) const;
  TVDBDiskBLOBCache* Cache(const uint8_t* record, int fieldNo);

  // The field's cache, filled from the stored value when it has none yet (a large value is
  // copied page by page; past 1 MiB it continues in new pages of the session).
  TVDBDiskBLOBCache& ReadBlob(int32_t sessionID, uint8_t* record, int fieldNo);
  // Stores the field's pending value when its cache is modified. `oldRecord` is the stored
  // image of the record for an update (its value is deleted first), null for an insert.
  void WriteBlob(int32_t sessionID, uint8_t* record, int fieldNo, const uint8_t* oldRecord);
  // Every field; an error names the table, the record (`recordID`, null for a new one) and the
  // field before its own text.
  void WriteBlobs(int32_t sessionID, uint8_t* record, const uint8_t* oldRecord,
                  const TVDBPageItemID* recordID);
  // Deletes the field's stored value; the id becomes (-1, -1) and the field NULL.
  void DeleteBlob(int32_t sessionID, uint8_t* record, int fieldNo);
  void DeleteBlobs(int32_t sessionID, uint8_t* record, const TVDBPageItemID* recordID);
  // Deletes the values of every record `nextRecord` gives (it fills the buffer and returns
  // false after the last), then empties (Empty) or drops (Delete) the BLOB page index.
  using TRecordSource = std::function<bool(std::vector<uint8_t>&, TVDBPageItemID&)>;
  void Empty(int32_t sessionID, const TRecordSource& nextRecord);
  void Delete(int32_t sessionID, const TRecordSource& nextRecord);

  // The stored bytes of the field's value (cache or pages) appended to `stream`, and the
  // descriptor that reads them there.
  void CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* record, TVDBByteStore& stream,
                                        TVDBBLOBDescriptor& descriptor, int fieldNo);
  // Makes `stream` (stored bytes per `descriptor`) the field's pending value: the cache is
  // created when needed and marked modified.
  void CopyBlobFromStreamToRecordBuffer(uint8_t* record, int fieldNo,
                                        std::unique_ptr<TVDBTemporaryStream> stream,
                                        const TVDBBLOBDescriptor& descriptor);
  // Releases the field's cache; with `forceClear` the field becomes an empty pending value
  // (its stored value is deleted when the record is posted).
  void ClearBlobInRecordBuffer(uint8_t* record, int fieldNo, bool forceClear);
  // After a committed post: every cache of the record released.
  void ReleaseCaches(uint8_t* record);
  // After the session's changes were discarded: pending values held in the session's pages
  // are gone with them; their caches forget the pages (never freeing them again) and posting
  // them raises kBlobValueDiscarded instead of storing something else.
  void DropPendingPages(int32_t sessionID);
  // Raises "Blob cache not released" (20150) while caches are live.
  void CheckCachesReleased() const;
  size_t CacheCount() const { return FCaches.size(); }

  // The field's settings as a descriptor (no blocks yet).
  TVDBBLOBDescriptor FieldDescriptor(int fieldNo) const;
  // A read-only byte store over the stored value `id` and its descriptor; small values are
  // copied (they are smaller than a page), large ones are read page by page on demand.
  std::unique_ptr<TVDBByteStore> OpenStored(int32_t sessionID, const TVDBPageItemID& id,
                                            int fieldNo, TVDBBLOBDescriptor* descriptor);
  // Calls `use` with every value location of the id in turn, following the rule for item
  // number 255 (the likelier reading first, the other when it fails).
  void Resolve(int32_t sessionID, const TVDBPageItemID& id,
               const std::function<void(bool large)>& use);

 private:
  TVDBDiskBLOBCache& NewCache(uint8_t* record, int fieldNo);
  void SetHandle(uint8_t* record, int fieldNo, uint32_t handle) const;
  void DeleteStored(int32_t sessionID, const TVDBPageItemID& id);
  void DeleteSmall(int32_t sessionID, const TVDBPageItemID& id);
  TVDBPageItemID StoreValue(int32_t sessionID, TVDBDiskBLOBCache& cache);
  TVDBPageItemID StoreSmall(int32_t sessionID, const TVDBDiskBLOBCache& cache,
                            const std::vector<uint8_t>& bytes);
  void DeleteAll(int32_t sessionID, const TRecordSource& nextRecord);

  TVDBBlobPages FPages;
  std::vector<TVDBBlobFieldInfo> FFields;
  TVDBCachedIndexPageStore FStore;
  TVDBBTreeBlobPageIndex FIndex;
  int32_t FRoot = -1;
  std::map<uint32_t, std::unique_ptr<TVDBDiskBLOBCache>> FCaches;
  uint32_t FNextHandle = 1;
};

}  // namespace vdb
