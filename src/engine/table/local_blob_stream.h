// TVDBLocalBLOBStream: the stream a cursor gives out for one BLOB field of its current record.
// bomRead reads the record's pending value when it has one, else the stored value: a small one
// from its entry, a large one page by page through the page cache (only the blocks asked for
// are read and decompressed). bomWrite starts empty; bomReadWrite copies the value block by
// block into a new pending value and appends to it. A writing stream hands its stored bytes to
// the record's BLOB cache on Close; nothing reaches the pages until the record is posted. A
// cursor in repair mode opens stored values in the block format's repair mode (a cut value keeps
// its complete blocks).
// Every call takes the table's lock. The stream must be closed before its cursor's record
// changes.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/blob/blob_manager.h"
#include "engine/compress/compressed_blob_stream.h"
#include "engine/table/table_cursor.h"

namespace vdb {

class TVDBDiskTableData;

enum TVDBBLOBOpenMode : uint8_t { bomRead = 0, bomWrite = 1, bomReadWrite = 2 };

class TVDBLocalBLOBStream {
 public:
  // Raises when the field is not a BLOB field, for a block size of 0 (20149), and for a
  // stored value that cannot be opened (the error names table, record and field).
  TVDBLocalBLOBStream(TVDBDiskTableData& table, TVDBTableCursor& cursor, int fieldNo,
                      TVDBBLOBOpenMode mode);
  // Closes a writing stream; errors are lost there, so callers call Close.
  ~TVDBLocalBLOBStream();
  TVDBLocalBLOBStream(const TVDBLocalBLOBStream&) = delete;
  TVDBLocalBLOBStream& operator=(const TVDBLocalBLOBStream&) = delete;

  size_t Read(void* buffer, size_t count);
  // Raises kBlobStreamMode on a stream opened for reading.
  size_t Write(const void* buffer, size_t count);
  int64_t Seek(int64_t offset, TVDBSeekOrigin origin);
  void SetSize(int64_t newSize);
  int64_t GetSize() const { return FStream.GetSize(); }
  int64_t GetPosition() const { return FStream.GetPosition(); }
  double GetCompressionRate() const { return FStream.GetCompressionRate(); }
  int64_t GetCompressedSize() const { return FStream.GetCompressedSize(); }
  // A writing stream's value becomes the record's pending value. Idempotent.
  void Close();

 private:
  template <typename F>
  auto Guarded(F f) -> decltype(f());
  void CheckWritable() const;

  TVDBDiskTableData& FTable;
  TVDBTableCursor& FCursor;
  int FFieldNo;
  TVDBBLOBOpenMode FMode;
  std::string FFieldName;
  TVDBPageItemID FRecordID;
  std::unique_ptr<TVDBByteStore> FStored;
  std::unique_ptr<TVDBTemporaryStream> FTemp;
  TVDBCompressedBLOBStream FStream;
  bool FClosed = false;
};

}  // namespace vdb
