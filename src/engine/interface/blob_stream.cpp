/*
 * Forwards every stream call to the table layer's TVDBLocalBLOBStream through Open. Open raises
 * kBlobStreamMode once Close or Detach has moved that inner stream out. Close and Detach both take
 * the inner stream before closing it, so the inner stream is closed at most once. Close also
 * unregisters this stream from its table. Detach is the table's own path and leaves the table's
 * bookkeeping to the table.
 */
#include "engine/interface/blob_stream.h"

#include "engine/base/native_errors.h"
#include "engine/format.h"
#include "engine/interface/table.h"

namespace vdb {

TVDBBlobStream::TVDBBlobStream(TVDBTable& table, std::unique_ptr<TVDBLocalBLOBStream> stream,
                               TVDBBLOBOpenMode mode, std::string fieldName)
    : FTable(&table), FStream(std::move(stream)), FMode(mode), FFieldName(std::move(fieldName)) {}

TVDBBlobStream::~TVDBBlobStream() {
  // The inner stream's Close may raise, and an exception must not leave a destructor, so it is
  // swallowed here.
  try {
    Close();
  } catch (...) {
    // The written value is lost; Close reports it to callers that close explicitly.
  }
}

TVDBLocalBLOBStream& TVDBBlobStream::Open() const {
  if (!FStream)
    throw EVDBException(FormatText("Field '%s': the BLOB stream is closed or its record has "
                                   "changed",
                                   FFieldName.c_str()),
                        errors::kBlobStreamMode);
  return *FStream;
}

size_t TVDBBlobStream::Read(void* buffer, size_t count) { return Open().Read(buffer, count); }

size_t TVDBBlobStream::Write(const void* buffer, size_t count) {
  return Open().Write(buffer, count);
}

int64_t TVDBBlobStream::Seek(int64_t offset, TVDBSeekOrigin origin) {
  return Open().Seek(offset, origin);
}

void TVDBBlobStream::SetSize(int64_t newSize) { Open().SetSize(newSize); }
int64_t TVDBBlobStream::GetSize() const { return Open().GetSize(); }
int64_t TVDBBlobStream::GetPosition() const { return Open().GetPosition(); }
int64_t TVDBBlobStream::GetCompressedSize() const { return Open().GetCompressedSize(); }
double TVDBBlobStream::GetCompressionRate() const { return Open().GetCompressionRate(); }

void TVDBBlobStream::Close() {
  // FTable is cleared first, so a second Close, or a Close after Detach, returns here without
  // calling the table again.
  if (!FTable) return;
  TVDBTable* table = FTable;
  FTable = nullptr;
  table->ForgetStream(this);
  // The inner stream is moved out before it is closed, so if its Close raises, every later call
  // still goes through Open and raises kBlobStreamMode.
  std::unique_ptr<TVDBLocalBLOBStream> stream = std::move(FStream);
  if (stream) stream->Close();
}

void TVDBBlobStream::Detach() {
  FTable = nullptr;
  std::unique_ptr<TVDBLocalBLOBStream> stream = std::move(FStream);
  if (!stream) return;
  try {
    // A written value still goes to the record buffer, whose caches the table then releases.
    stream->Close();
  } catch (const EVDBException&) {
    // The value is being discarded with its record.
  }
}

}  // namespace vdb
