#include "engine/maintenance/recovery_blob.h"

#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/interface/blob_value_copy.h"
#include "engine/table/local_blob_stream.h"
#include "engine/table/table_data.h"
#include "engine/table/table_lock.h"

namespace vdb {
namespace {

constexpr size_t kPiece = 65536;

// Reads the whole value; raises when a block does not decompress or check out.
void ReadWhole(TVDBDiskTableData& table, TVDBTableCursor& cursor, int field) {
  TVDBLocalBLOBStream check(table, cursor, field, bomRead);
  std::vector<uint8_t> buffer(kPiece);
  int64_t read = 0;
  for (size_t n; (n = check.Read(buffer.data(), buffer.size())) > 0;)
    read += static_cast<int64_t>(n);
  if (read != check.GetSize())
    throw EVDBException("Stored BLOB value is shorter than its size",
                        errors::kInvalidBlobFieldSize);
}

std::string ErrorText(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const EVDBException*>(&e)) return engine->Text();
  return e.what();
}

}  // namespace

std::string RecoverBlobValue(TVDBTableCursor& in, int field, TVDBTableCursor& out,
                             int targetField) {
  TVDBDiskTableData& source = *in.Table;
  TVDBDiskTableData& target = *out.Table;
  std::string firstError;
  try {
    // Block headers alone do not show a damaged block: every block is decompressed and its CRC
    // checked first, and only a value that reads whole is copied as stored.
    ReadWhole(source, in, field);
    CopyBlobValue(in, field, out, targetField);
    return "";
  } catch (const std::exception& e) {
    firstError = ErrorText(e);
  }
  // The value is damaged: read what its complete blocks hold (the cursor is in repair mode).
  int64_t kept = 0;
  try {
    TVDBLocalBLOBStream reader(source, in, field, bomRead);
    TVDBLocalBLOBStream writer(target, out, targetField, bomWrite);
    std::vector<uint8_t> buffer(kPiece);
    try {
      for (size_t n; (n = reader.Read(buffer.data(), buffer.size())) > 0;) {
        writer.Write(buffer.data(), n);
        kept += static_cast<int64_t>(n);
      }
    } catch (const EVDBException&) {
      // The blocks read so far are kept.
    }
    writer.Close();
  } catch (const std::exception& e) {
    {
      const TVDBTableLockGuard guard(target);
      target.Blobs().ReleaseCaches(out.RecordBuffer.data());
    }
    target.Fields().SetFieldValue(out.RecordBuffer.data(), targetField, TVDBVariant::Null());
    return " was copied with Null value due to error: " + ErrorText(e);
  }
  return " kept the " + std::to_string(kept) +
         " bytes of its readable blocks due to error: " + firstError;
}

}  // namespace vdb
