/*
 * Copies one stored BLOB value between two cursors' tables while holding both tables' locks. The
 * value is built in a temporary stream in the target's pages, and that stream is then handed to
 * the target record buffer. The source value is opened and its block headers walked first. Then
 * either the stored bytes are copied in fixed pieces (when BlobSettingsAgree), or the value is
 * decompressed and compressed again with the target field's descriptor. Any EVDBException along
 * the way goes to RaiseBlobValueError with the source table name, current record id and field
 * name.
 */
#include "engine/interface/blob_value_copy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/native_errors.h"
#include "engine/blob/blob_manager.h"
#include "engine/compress/compressed_blob_stream.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {

namespace {

// Size of one copy piece and of the buffer. For 150000 stored bytes, the as-stored loop reads
// 65536, 65536 and then 18928 bytes.
constexpr size_t kCopyPiece = 65536;

}  // namespace

bool BlobSettingsAgree(const TVDBBLOBDescriptor& a, const TVDBBLOBDescriptor& b) {
  return a.CompressionAlgorithm == b.CompressionAlgorithm &&
         a.CompressionMode == b.CompressionMode && a.BlockSize == b.BlockSize;
}

bool CopyBlobValue(TVDBTableCursor& source, int sourceField, TVDBTableCursor& target,
                   int targetField) {
  TVDBDiskTableData& in = *source.Table;
  TVDBDiskTableData& out = *target.Table;
  TVDBTableLockGuard lockIn(in);
  TVDBTableLockGuard lockOut(out);
  TVDBDiskBlobManager& inBlobs = in.Blobs();
  TVDBDiskBlobManager& outBlobs = out.Blobs();
  const uint8_t* record = source.RecordBuffer.data();
  const TVDBPageItemID id = inBlobs.BlobID(record, sourceField);
  // A NULL source value writes nothing and returns false, so the target field keeps whatever it
  // held.
  if (ClassifyBlobId(id) == TVDBBlobIdKind::None) return false;

  std::unique_ptr<TVDBByteStore> stored;
  TVDBBLOBDescriptor from;
  TVDBCompressedBLOBStream reader;
  try {
    stored = inBlobs.OpenStored(source.SessionID, id, sourceField, &from);
    // Negative sizes or block counts in the stored descriptor are refused before the reader relies
    // on them.
    if (from.UncompressedSize < 0 || from.NumBlocks < 0)
      throw EVDBException("Invalid blob field size", errors::kInvalidBlobFieldSize);
    // Walks every block header of the value against the stored bytes and the block size.
    reader.Create(stored.get(), false, false, from);
  } catch (const EVDBException& e) {
    RaiseBlobValueError(in.TableName(), &source.CurrentRecordID, inBlobs.Field(sourceField)->Name,
                        e);
  }

  // The target field's own settings decide how the copy is stored; they are compared with the
  // source's settings just below.
  const TVDBBLOBDescriptor wanted = outBlobs.FieldDescriptor(targetField);
  auto temp = std::make_unique<TVDBTemporaryStream>(&outBlobs.Pages(), target.SessionID,
                                                    format::kBlobMemoryLimit);
  std::vector<uint8_t> buffer(kCopyPiece);
  TVDBBLOBDescriptor written = wanted;
  const bool asStored = BlobSettingsAgree(from, wanted);
  try {
    if (asStored) {
      // The stored bytes are copied as they are, without decompressing: their pages' checksums
      // were checked as they were read and every block header was walked above, so a damaged
      // value is refused without paying for a decompression of every block.
      const int64_t size = reader.GetCompressedSize();
      int64_t at = 0;
      while (at < size) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - at, kCopyPiece));
        // Stored bytes are read from the value's StartPosition in the source store but written
        // from offset 0 of the temporary stream.
        const size_t n = stored->ReadAt(from.StartPosition + at, buffer.data(), want);
        // A short read means the store ends before the blocks the headers describe, so the copy
        // stops instead of writing a truncated value.
        if (n != want)
          throw EVDBException("Stored BLOB value ends before its blocks do",
                              errors::kInvalidBlobFieldSize);
        temp->WriteAt(at, buffer.data(), n);
        at += static_cast<int64_t>(n);
      }
      // The descriptor keeps the target's settings, which equal the source's on this path, and
      // takes the source's counts. It starts at 0 because the temporary stream holds the bytes
      // from its beginning.
      written.NumBlocks = from.NumBlocks;
      written.UncompressedSize = from.UncompressedSize;
      written.StartPosition = 0;
    } else {
      TVDBCompressedBLOBStream writer;
      writer.Create(temp.get(), false, true, wanted);
      for (;;) {
        // Each Read returns plain bytes decompressed from the source blocks; a result of 0 ends
        // the value.
        const size_t n = reader.Read(buffer.data(), buffer.size());
        if (n == 0) break;
        writer.Write(buffer.data(), n);
      }
      // Decompression that yields fewer plain bytes than the source descriptor promised is refused
      // rather than stored short.
      if (writer.GetSize() != from.UncompressedSize)
        throw EVDBException("Stored BLOB value is shorter than its size",
                            errors::kInvalidBlobFieldSize);
      written = writer.GetDescriptor();
    }
  } catch (const EVDBException& e) {
    RaiseBlobValueError(in.TableName(), &source.CurrentRecordID, inBlobs.Field(sourceField)->Name,
                        e);
  }
  // Ownership of the temporary stream passes to the target record buffer together with the
  // descriptor that matches its bytes.
  outBlobs.CopyBlobFromStreamToRecordBuffer(target.RecordBuffer.data(), targetField,
                                            std::move(temp), written);
  return asStored;
}

}  // namespace vdb
