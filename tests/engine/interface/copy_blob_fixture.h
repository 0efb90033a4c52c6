// The copy source with BLOB values (small, large and NULL), optionally one of them stored with
// a damaged block header, for the tests of copies over BLOB values.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/compress/compressed_blob_stream.h"
#include "engine/table/local_blob_stream.h"
#include "interface/copy_fixture.h"

namespace vdb::test {

inline constexpr int kDataField = 8;  // "Data" in CopySourceFields()
inline constexpr int kBlobRows = 24;

// Row i: NULL (i % 3 == 0), a small value (i % 3 == 1), or a large one of several blocks.
inline std::string BlobValue(int row) {
  if (row % 3 == 1) return "small value " + std::to_string(row);
  std::string text;
  for (int line = 0; text.size() < 150000u + static_cast<size_t>(row) * 1000; ++line)
    text += "row " + std::to_string(row) + " line " + std::to_string(line * 31 % 977) + "\n";
  return text;
}

inline void WriteBlob(TVDBDiskTableData& t, TVDBTableCursor& c, int field,
                      const std::string& value) {
  TVDBLocalBLOBStream s(t, c, field, bomWrite);
  s.Write(value.data(), value.size());
  s.Close();
}

// The copy source with BLOB values. With `damagedRow` >= 0 that row's value is stored with a
// block header whose compressed size points past the value's end.
inline void CreateBlobSource(TFaultFileSystem& fs, int damagedRow = -1) {
  TTestDatabase db(&fs, kCopySourceName);
  db.Create(TVDBPassword{kCopyPassword, craRijndael_128});
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  TVDBTableCursor c;
  c.TableName = "Sections";
  data.CreateTable(c, CopySourceFields(), TVDBIndexDefs());
  TVDBDiskTableData& t = data.OpenTable(c);
  c.BatchUpdate = true;
  for (int row = 0; row < kBlobRows; ++row) {
    t.InitRecordForInsert(c);
    t.Fields().SetFieldValue(c.RecordBuffer.data(), 1, TVDBVariant::Integer(bftSignedInt32, row));
    if (row % 3 != 0) WriteBlob(t, c, kDataField, BlobValue(row));
    if (row == damagedRow) {
      TVDBDiskBlobManager& blobs = t.Blobs();
      auto temp = std::make_unique<TVDBTemporaryStream>(&blobs.Pages(), c.SessionID,
                                                        format::kBlobMemoryLimit);
      TVDBBLOBDescriptor d = blobs.FieldDescriptor(kDataField);
      blobs.CopyBlobFromRecordBufferToStream(c.SessionID, c.RecordBuffer.data(), *temp, d,
                                             kDataField);
      uint8_t header[format::kBlobBlockHeaderSize];
      temp->ReadAt(d.StartPosition, header, sizeof header);
      TVDBCompressedStreamBlockHeader h = TVDBCompressedStreamBlockHeader::Decode(header);
      h.CompressedSize = 0x7fff0000;
      h.Encode(header);
      temp->WriteAt(d.StartPosition, header, sizeof header);
      blobs.CopyBlobFromStreamToRecordBuffer(c.RecordBuffer.data(), kDataField, std::move(temp), d);
    }
    t.InsertRecord(c);
  }
  t.ApplyChanges(1, false);
  data.CloseTable(c);
  db.Pm->FlushDatabase();
}

}  // namespace vdb::test
