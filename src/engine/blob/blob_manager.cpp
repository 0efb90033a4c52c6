/*
 * Manages one table's BLOB fields. Each field in a record buffer holds a page-item id followed by
 * a 32-bit cache handle. Ids are classified as none, small (an entry on a shared BLOB page), large
 * (a page list) or ambiguous, and Resolve and OpenStored turn them into a byte store with its
 * block descriptor. Pending or read values live in caches keyed by that handle, which NewCache,
 * ClearBlobInRecordBuffer and ReleaseCaches create and drop. CopyBlobFromRecordBufferToStream
 * prefers a cache over the stored value, so an edited record reads its pending value.
 */
#include "engine/blob/blob_manager.h"

#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/blob/blob_page_store.h"
#include "engine/blob/large_blob.h"
#include "engine/blob/small_blob_page.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"
#include "engine/types/record_image.h"

namespace vdb {

TVDBBlobIdKind ClassifyBlobId(const TVDBPageItemID& id) {
  // Page 0 and the no-page marker both mean the field has no stored value.
  if (id.PageNo == 0 || id.PageNo == format::kBlobIdNoPageNo) return TVDBBlobIdKind::None;
  if (id.PageItemNo == format::kBlobIdLargeItemNo) return TVDBBlobIdKind::Large;
  if (id.PageItemNo == format::kBlobIdAmbiguousItemNo) return TVDBBlobIdKind::Ambiguous;
  return TVDBBlobIdKind::Small;
}

// Prefixes the table, the record ("new record" when recordID is null) and the field to the error
// text, and keeps its native number.
void RaiseBlobValueError(const std::string& tableName, const TVDBPageItemID* recordID,
                         const std::string& fieldName, const EVDBException& error) {
  const std::string record =
      recordID ? FormatText("record (%d, %u)", recordID->PageNo, recordID->PageItemNo)
               : std::string("new record");
  throw EVDBException(FormatText("Table '%s', %s, field '%s': %s", tableName.c_str(),
                                 record.c_str(), fieldName.c_str(), error.Text().c_str()),
                      error.NativeError());
}

TVDBDiskBlobManager::TVDBDiskBlobManager(TVDBDiskPageManager& pageManager, int32_t tableID,
                                         std::string tableName,
                                         std::vector<TVDBBlobFieldInfo> fields)
    : FPages(pageManager, tableID, std::move(tableName)),
      FFields(std::move(fields)),
      FStore(pageManager, pageManager.PageDataSize()),
      FIndex(FStore, pageManager.PageDataSize()) {}

TVDBDiskBlobManager::~TVDBDiskBlobManager() = default;

void TVDBDiskBlobManager::SetTableName(const std::string& name) { FPages.SetTableName(name); }

void TVDBDiskBlobManager::RenameField(int fieldNo, const std::string& name) {
  for (TVDBBlobFieldInfo& f : FFields)
    if (f.FieldNo == fieldNo) f.Name = name;
}

const TVDBBlobFieldInfo* TVDBDiskBlobManager::Field(int fieldNo) const {
  for (const TVDBBlobFieldInfo& f : FFields)
    if (f.FieldNo == fieldNo) return &f;
  return nullptr;
}

namespace {

// Every field lookup below goes through here, so a field number that is not a BLOB field raises
// kInvalidBlobFieldID before any offset is used.
const TVDBBlobFieldInfo& CheckedField(const TVDBDiskBlobManager& m, int fieldNo) {
  const TVDBBlobFieldInfo* f = m.Field(fieldNo);
  if (!f)
    throw EVDBException(
        FormatText("Table '%s': field #%d is not a BLOB field",
                   const_cast<TVDBDiskBlobManager&>(m).Pages().TableName().c_str(), fieldNo),
        errors::kInvalidBlobFieldID);
  return *f;
}

}  // namespace

int32_t TVDBDiskBlobManager::CreateBlobPageIndex(int32_t sessionID) {
  FRoot = FIndex.CreateIndex(sessionID);
  return FRoot;
}

void TVDBDiskBlobManager::LoadMetadata(int32_t rootPageNo) {
  FRoot = rootPageNo;
  // A negative root opens no index, but FRoot still keeps that value.
  if (rootPageNo >= 0) FIndex.OpenIndex(rootPageNo);
}

TVDBPageItemID TVDBDiskBlobManager::BlobID(const uint8_t* record, int fieldNo) const {
  const TVDBBlobFieldInfo& f = CheckedField(*this, fieldNo);
  // A null field reads as the no-page id, which ClassifyBlobId reports as None.
  if (IsFieldNull(record, fieldNo)) return {format::kBlobIdNoPageNo, format::kBlobIdNoItemNo};
  return TVDBPageItemID::Read(record + f.MemoryOffset);
}

void TVDBDiskBlobManager::SetBlobID(uint8_t* record, int fieldNo, const TVDBPageItemID& id) const {
  const TVDBBlobFieldInfo& f = CheckedField(*this, fieldNo);
  id.Write(record + f.MemoryOffset);
  // The null flag follows the id: writing an id that classifies as None makes the field null.
  SetFieldNull(record, fieldNo, ClassifyBlobId(id) == TVDBBlobIdKind::None);
}

void TVDBDiskBlobManager::SetHandle(uint8_t* record, int fieldNo, uint32_t handle) const {
  // The handle sits right after the id, at MemoryOffset plus TVDBPageItemID::kSize.
  PutU32(record + CheckedField(*this, fieldNo).MemoryOffset + TVDBPageItemID::kSize, handle);
}

TVDBDiskBLOBCache* TVDBDiskBlobManager::Cache(const uint8_t* record, int fieldNo) {
  const uint32_t handle =
      GetU32(record + CheckedField(*this, fieldNo).MemoryOffset + TVDBPageItemID::kSize);
  // Handle 0 means no cache; a handle that is not in FCaches also gives null.
  if (handle == 0) return nullptr;
  auto it = FCaches.find(handle);
  return it == FCaches.end() ? nullptr : it->second.get();
}

TVDBDiskBLOBCache& TVDBDiskBlobManager::NewCache(uint8_t* record, int fieldNo) {
  // Any old cache of this field is dropped first, so a field has at most one cache.
  ClearBlobInRecordBuffer(record, fieldNo, false);
  while (FNextHandle == 0 || FCaches.count(FNextHandle)) ++FNextHandle;
  auto cache = std::make_unique<TVDBDiskBLOBCache>();
  cache->Handle = FNextHandle++;
  // The reference stays valid after the move, because the map owns the same heap object through
  // the unique_ptr.
  TVDBDiskBLOBCache& result = *cache;
  FCaches.emplace(result.Handle, std::move(cache));
  SetHandle(record, fieldNo, result.Handle);
  return result;
}

TVDBBLOBDescriptor TVDBDiskBlobManager::FieldDescriptor(int fieldNo) const {
  const TVDBBlobFieldInfo& f = CheckedField(*this, fieldNo);
  TVDBBLOBDescriptor d;
  d.BlockSize = f.BlockSize;
  d.CompressionAlgorithm = f.CompressionAlgorithm;
  d.CompressionMode = f.CompressionMode;
  return d;
}

void TVDBDiskBlobManager::Resolve(int32_t sessionID, const TVDBPageItemID& id,
                                  const std::function<void(bool large)>& use) {
  const TVDBBlobIdKind kind = ClassifyBlobId(id);
  if (kind != TVDBBlobIdKind::Ambiguous) {
    use(kind == TVDBBlobIdKind::Large);
    return;
  }
  // Item number 255: large when the first page's header fits one, else small; when reading
  // that way fails, the other way is tried.
  bool large = false;
  {
    TVDBPageRef page = FPages.Get(sessionID, id.PageNo);
    // The first page's header decides which reading is tried first.
    large = LargeBlobHeaderFits(TVDBLargeBlobHeader::Decode(page->Data()), FPages.PageDataSize());
  }
  try {
    use(large);
  } catch (const EVDBException& first) {
    try {
      use(!large);
    } catch (const EVDBException&) {
      throw first;
    }
  }
}

std::unique_ptr<TVDBByteStore> TVDBDiskBlobManager::OpenStored(int32_t sessionID,
                                                               const TVDBPageItemID& id,
                                                               int fieldNo,
                                                               TVDBBLOBDescriptor* descriptor) {
  *descriptor = FieldDescriptor(fieldNo);
  std::unique_ptr<TVDBByteStore> result;
  // No stored value gives an empty memory store, with the descriptor left at the field's defaults.
  if (ClassifyBlobId(id) == TVDBBlobIdKind::None) return std::make_unique<TVDBMemoryByteStore>();
  Resolve(sessionID, id, [&](bool large) {
    if (large) {
      // Large values stay on their data pages; the store reads DataSize bytes across them.
      TVDBLargeBlobLayout layout = ReadLargeBlobLayout(FPages, sessionID, id.PageNo, false);
      descriptor->NumBlocks = layout.Header.NumBlocks;
      descriptor->UncompressedSize = layout.Header.UncompressedSize;
      result = std::make_unique<TVDBBlobPageStore>(FPages, sessionID, std::move(layout.DataPages),
                                                   layout.Header.DataSize);
      return;
    }
    TVDBPageRef page = FPages.Get(sessionID, id.PageNo);
    TVDBSmallBlobPage view(page->Data(), page->PageDataSize());
    TVDBBlobEntryHeader h;
    const uint8_t* bytes = nullptr;
    bool found = false;
    try {
      found = view.ReadBlob(id.PageItemNo, &h, &bytes);
    } catch (const EVDBException& e) {
      // A malformed page becomes a damage error for this page number.
      FPages.RaiseDamaged(id.PageNo, e.Text());
    }
    if (!found) throw EVDBException("Cannot find blob field", errors::kBlobNotFound);
    descriptor->NumBlocks = h.NumBlocks;
    descriptor->UncompressedSize = h.UncompressedSize;
    // Small values are copied out of the page, so the store does not depend on the page reference
    // held here.
    result = std::make_unique<TVDBMemoryByteStore>(std::vector<uint8_t>(bytes, bytes + h.DataSize));
  });
  return result;
}

TVDBDiskBLOBCache& TVDBDiskBlobManager::ReadBlob(int32_t sessionID, uint8_t* record, int fieldNo) {
  if (TVDBDiskBLOBCache* cache = Cache(record, fieldNo)) return *cache;
  // A fresh read fills a temporary stream bounded by kBlobMemoryLimit and is then kept as this
  // field's cache, so later reads skip the pages.
  auto stream = std::make_unique<TVDBTemporaryStream>(&FPages, sessionID, format::kBlobMemoryLimit);
  TVDBBLOBDescriptor d;
  CopyBlobFromRecordBufferToStream(sessionID, record, *stream, d, fieldNo);
  TVDBDiskBLOBCache& cache = NewCache(record, fieldNo);
  cache.NumBlocks = d.NumBlocks;
  cache.UncompressedSize = d.UncompressedSize;
  cache.BlobData = std::move(stream);
  return cache;
}

void TVDBDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* record,
                                                           TVDBByteStore& stream,
                                                           TVDBBLOBDescriptor& descriptor,
                                                           int fieldNo) {
  TVDBByteStore* source = nullptr;
  std::unique_ptr<TVDBByteStore> stored;
  TVDBMemoryByteStore empty;
  // Three sources, checked in order: a cleared field gives an empty value, a cache with data gives
  // the pending or earlier read value, and anything else is read through the stored id.
  if (TVDBDiskBLOBCache* cache = Cache(record, fieldNo);
      cache && cache->Modified && !cache->BlobData) {
    descriptor = FieldDescriptor(fieldNo);  // a cleared field: an empty pending value
    source = &empty;
  } else if (cache && cache->BlobData) {
    descriptor = FieldDescriptor(fieldNo);
    descriptor.NumBlocks = cache->NumBlocks;
    descriptor.UncompressedSize = cache->UncompressedSize;
    source = cache->BlobData.get();
  } else {
    stored = OpenStored(sessionID, BlobID(record, fieldNo), fieldNo, &descriptor);
    source = stored.get();
  }
  if (descriptor.UncompressedSize < 0 || descriptor.NumBlocks < 0)
    throw EVDBException("Invalid blob field size", errors::kInvalidBlobFieldSize);
  // The value is appended after what the stream already holds, and StartPosition records where it
  // begins.
  descriptor.StartPosition = stream.GetSize();
  // Copied in pieces: a large value is never whole in memory.
  std::vector<uint8_t> buffer(65536);
  int64_t at = 0;
  const int64_t size = source->GetSize();
  // E.g. with a 100-byte stream and a 70000-byte value, 65536 bytes go to offset 100 and then 4464
  // to 65636. A read of 0 bytes ends the copy early.
  while (at < size) {
    const size_t n = source->ReadAt(at, buffer.data(), buffer.size());
    if (n == 0) break;
    stream.WriteAt(descriptor.StartPosition + at, buffer.data(), n);
    at += static_cast<int64_t>(n);
  }
}

void TVDBDiskBlobManager::CopyBlobFromStreamToRecordBuffer(
    uint8_t* record, int fieldNo, std::unique_ptr<TVDBTemporaryStream> stream,
    const TVDBBLOBDescriptor& descriptor) {
  TVDBDiskBLOBCache* cache = Cache(record, fieldNo);
  // The record's existing cache is reused if there is one. Its data and sizes are replaced, and
  // Modified makes later copies take it before the stored value.
  if (!cache) cache = &NewCache(record, fieldNo);
  cache->NumBlocks = descriptor.NumBlocks;
  cache->UncompressedSize = descriptor.UncompressedSize;
  cache->BlobData = std::move(stream);
  cache->Modified = true;
}

void TVDBDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* record, int fieldNo, bool forceClear) {
  if (TVDBDiskBLOBCache* cache = Cache(record, fieldNo)) FCaches.erase(cache->Handle);
  SetHandle(record, fieldNo, 0);
  // forceClear leaves a Modified cache with no data, which CopyBlobFromRecordBufferToStream reads
  // as an empty value.
  if (forceClear) {
    TVDBDiskBLOBCache& empty = NewCache(record, fieldNo);
    empty.Modified = true;
  }
}

void TVDBDiskBlobManager::ReleaseCaches(uint8_t* record) {
  // Drops every BLOB field's cache and zeroes its handle.
  for (const TVDBBlobFieldInfo& f : FFields) ClearBlobInRecordBuffer(record, f.FieldNo, false);
}

void TVDBDiskBlobManager::DropPendingPages(int32_t sessionID) {
  for (auto& [handle, cache] : FCaches) {
    // Only this session's caches whose data lies in pages are abandoned; data held only in memory
    // stays.
    if (!cache->BlobData || cache->BlobData->SessionID() != sessionID) continue;
    if (!cache->BlobData->InPages()) continue;
    cache->BlobData->Abandon();
    // The cache entry itself stays. If it is Modified, later copies read it as an empty value; if
    // not, they read the stored value.
    cache->BlobData.reset();
  }
}

void TVDBDiskBlobManager::CheckCachesReleased() const {
  // Any remaining cache is an error, so every record's caches must be released first.
  if (!FCaches.empty())
    throw EVDBException("Blob cache not released", errors::kBlobCacheNotReleased);
}

}  // namespace vdb
