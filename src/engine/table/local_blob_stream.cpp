/*
 * Serves one BLOB field of a cursor's current record as a stream. The constructor picks the byte
 * source by mode: FTemp for writing modes, the record's BLOB cache, an empty memory store, or
 * FStored opened from the stored value. FStream is the compressed block stream over that source.
 * Each call goes through Guarded, which holds the table lock and reports block-layer errors with
 * table, record and field named. Close passes a writing stream's temporary bytes to the record
 * buffer.
 */
#include "engine/table/local_blob_stream.h"

#include "engine/base/native_errors.h"
#include "engine/format.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {

// Holds the table lock for the whole call and passes any EVDBException to RaiseBlobValueError with
// the table name, record id and field name; other exception types go through unchanged.
template <typename F>
auto TVDBLocalBLOBStream::Guarded(F f) -> decltype(f()) {
  TVDBTableLockGuard guard(FTable);
  try {
    return f();
  } catch (const EVDBException& e) {
    RaiseBlobValueError(FTable.TableName(), &FRecordID, FFieldName, e);
  }
}

TVDBLocalBLOBStream::TVDBLocalBLOBStream(TVDBDiskTableData& table, TVDBTableCursor& cursor,
                                         int fieldNo, TVDBBLOBOpenMode mode)
    : FTable(table), FCursor(cursor), FFieldNo(fieldNo), FMode(mode) {
  TVDBTableLockGuard guard(FTable);
  TVDBDiskBlobManager& blobs = FTable.Blobs();
  const TVDBBlobFieldInfo* field = blobs.Field(fieldNo);
  if (!field)
    throw EVDBException(FormatText("Table '%s': field #%d is not a BLOB field",
                                   FTable.TableName().c_str(), fieldNo),
                        errors::kInvalidBlobFieldID);
  FFieldName = field->Name;
  // Kept so that errors raised later through Guarded name this record.
  FRecordID = cursor.CurrentRecordID;
  const int32_t s = cursor.SessionID;
  uint8_t* record = cursor.RecordBuffer.data();
  // A cursor in repair mode reads what checks out of a damaged stored value: its complete
  // blocks.
  const bool repair = cursor.RepairMode;
  Guarded([&] {
    TVDBBLOBDescriptor d = blobs.FieldDescriptor(fieldNo);
    if (mode == bomWrite) {
      FTemp = std::make_unique<TVDBTemporaryStream>(&blobs.Pages(), s, format::kBlobMemoryLimit);
      FStream.Create(FTemp.get(), false, true, d);
    } else if (mode == bomReadWrite) {
      FTemp = std::make_unique<TVDBTemporaryStream>(&blobs.Pages(), s, format::kBlobMemoryLimit);
      blobs.CopyBlobFromRecordBufferToStream(s, record, *FTemp, d, fieldNo);
      // The copied value is opened with the cursor's repair flag, as the stored value is below.
      FStream.Create(FTemp.get(), repair, false, d);
    } else if (TVDBDiskBLOBCache* cache = blobs.Cache(record, fieldNo);
               cache && (cache->BlobData || cache->Modified)) {
      // The pending value, read where it lies (a cleared field reads empty).
      if (cache->BlobData) {
        // The field's descriptor describes the stored value, so the pending value's own block
        // count and size replace them.
        d.NumBlocks = cache->NumBlocks;
        d.UncompressedSize = cache->UncompressedSize;
        FStream.Create(cache->BlobData.get(), false, false, d);
      } else {
        // The cache was modified but holds no data, meaning the field was cleared, so it reads
        // from an empty memory store.
        FStored = std::make_unique<TVDBMemoryByteStore>();
        FStream.Create(FStored.get(), false, true, d);
      }
    } else {
      FStored = blobs.OpenStored(s, blobs.BlobID(record, fieldNo), fieldNo, &d);
      // Negative sizes read from a stored value are refused before the stream is built on them.
      if (d.UncompressedSize < 0 || d.NumBlocks < 0)
        throw EVDBException("Invalid blob field size", errors::kInvalidBlobFieldSize);
      FStream.Create(FStored.get(), repair, false, d);
    }
  });
}

TVDBLocalBLOBStream::~TVDBLocalBLOBStream() {
  try {
    Close();
  } catch (...) {
    // The pending value is lost; Close reports it to callers that close explicitly.
  }
}

void TVDBLocalBLOBStream::CheckWritable() const {
  // A closed stream refuses writes in every mode, so nothing written after Close can reach a value
  // that was already handed over.
  if (FMode == bomRead || FClosed)
    throw EVDBException(
        FormatText("Table '%s', field '%s': the BLOB stream is %s", FTable.TableName().c_str(),
                   FFieldName.c_str(), FClosed ? "closed" : "open for reading only"),
        errors::kBlobStreamMode);
}

size_t TVDBLocalBLOBStream::Read(void* buffer, size_t count) {
  return Guarded([&] { return FStream.Read(buffer, count); });
}

size_t TVDBLocalBLOBStream::Write(const void* buffer, size_t count) {
  CheckWritable();
  return Guarded([&] { return FStream.Write(buffer, count); });
}

int64_t TVDBLocalBLOBStream::Seek(int64_t offset, TVDBSeekOrigin origin) {
  return Guarded([&] { return FStream.Seek(offset, origin); });
}

void TVDBLocalBLOBStream::SetSize(int64_t newSize) {
  CheckWritable();
  Guarded([&] { FStream.SetSize(newSize); });
}

void TVDBLocalBLOBStream::Close() {
  if (FClosed) return;
  // Set before the copy, so a copy that raises is not tried again by a second Close or by the
  // destructor.
  FClosed = true;
  if (FMode == bomRead) return;
  TVDBTableLockGuard guard(FTable);
  TVDBBLOBDescriptor d = FStream.GetDescriptor();
  // Ownership of FTemp passes to the BLOB manager here; a read stream returned earlier and never
  // has one.
  FTable.Blobs().CopyBlobFromStreamToRecordBuffer(FCursor.RecordBuffer.data(), FFieldNo,
                                                  std::move(FTemp), d);
}

}  // namespace vdb
