// TVDBBlobStream: the stream TVDBTable::CreateBlobStream gives out for one BLOB field of the
// current record, over the table layer's TVDBLocalBLOBStream. The table keeps track of the
// streams it gave out: before a post it closes the writing ones, so their values are part of
// the posted record; before the record changes (a move, Cancel, Delete, Close) it detaches
// every stream. A detached or closed stream raises kBlobStreamMode on every further call
// instead of touching a record it no longer belongs to. Main thread, like its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/table/local_blob_stream.h"

namespace vdb {

class TVDBTable;

class TVDBBlobStream {
 public:
  // Closes the stream; a writing stream's value becomes the record's pending value. Errors
  // are lost here, so callers that write call Close.
  ~TVDBBlobStream();
  TVDBBlobStream(const TVDBBlobStream&) = delete;
  TVDBBlobStream& operator=(const TVDBBlobStream&) = delete;

  size_t Read(void* buffer, size_t count);
  size_t Write(const void* buffer, size_t count);
  int64_t Seek(int64_t offset, TVDBSeekOrigin origin);
  void SetSize(int64_t newSize);
  int64_t GetSize() const;
  int64_t GetPosition() const;
  // Stored (compressed) bytes of the value, block headers included.
  int64_t GetCompressedSize() const;
  double GetCompressionRate() const;
  TVDBBLOBOpenMode Mode() const { return FMode; }
  // Hands a written value to the record (it is stored when the record is posted). Idempotent.
  void Close();

 private:
  friend class TVDBTable;
  TVDBBlobStream(TVDBTable& table, std::unique_ptr<TVDBLocalBLOBStream> stream,
                 TVDBBLOBOpenMode mode, std::string fieldName);
  TVDBLocalBLOBStream& Open() const;
  // Called by the table before the record changes: the stream is closed and no longer
  // belongs to a record; the table discards what a writing stream handed over.
  void Detach();

  TVDBTable* FTable;
  std::unique_ptr<TVDBLocalBLOBStream> FStream;
  TVDBBLOBOpenMode FMode;
  std::string FFieldName;
};

}  // namespace vdb
