// The copy statement over BLOB values: small, large and NULL values arrive with identical stored
// bytes and identical plain values; a value whose block header is damaged fails the copy with
// a message naming the record and field, and leaves no table behind. Values copied between
// fields whose settings differ are recompressed and read back equal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "engine/base/exception.h"
#include "engine/interface/blob_value_copy.h"
#include "engine/table/local_blob_stream.h"
#include "interface/copy_blob_fixture.h"
#include "support/error_of.h"

namespace vdb::test {
namespace {

struct TBlobBytes {
  bool Null = true;
  std::string Stored;
  std::string Plain;
  bool operator==(const TBlobBytes&) const = default;
};

std::string ReadStore(TVDBByteStore& store) {
  std::string bytes(static_cast<size_t>(store.GetSize()), '\0');
  store.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// Idx -> the stored bytes and the plain value of the BLOB field.
std::map<int64_t, TBlobBytes> BlobsOf(TVDBDiskDatabaseData& data, const std::string& table) {
  TVDBTableCursor c;
  c.TableName = table;
  TVDBDiskTableData& t = data.OpenTable(c);
  std::map<int64_t, TBlobBytes> values;
  while (t.GetRecordBuffer(c, grmNext) == grrOK) {
    TBlobBytes& v = values[t.Fields().GetFieldValue(c.RecordBuffer.data(), 1).AsInt64()];
    TVDBDiskBlobManager& blobs = t.Blobs();
    const TVDBPageItemID id = blobs.BlobID(c.RecordBuffer.data(), kDataField);
    v.Null = ClassifyBlobId(id) == TVDBBlobIdKind::None;
    if (v.Null) continue;
    TVDBBLOBDescriptor d;
    v.Stored = ReadStore(*blobs.OpenStored(c.SessionID, id, kDataField, &d));
    TVDBLocalBLOBStream s(t, c, kDataField, bomRead);
    v.Plain.resize(static_cast<size_t>(s.GetSize()));
    v.Plain.resize(s.Read(v.Plain.data(), v.Plain.size()));
  }
  data.CloseTable(c);
  return values;
}

std::string CopySql() {
  return "SELECT * INTO Copied FROM " + QuotedCopyText(kCopySourceName) + ".Sections PASSWORD " +
         QuotedCopyText(kCopyPassword);
}

std::map<int64_t, TBlobBytes> SourceBlobs(TFaultFileSystem& fs) {
  TTestDatabase db(&fs, kCopySourceName);
  db.Open(TVDBPassword{kCopyPassword, craRijndael_128}, true);
  TVDBDiskDatabaseData data(*db.Pm, *db.Structure);
  return BlobsOf(data, "Sections");
}

TEST(TableCopyBlobs, ValuesArriveWithIdenticalStoredBytes) {
  TFaultFileSystem fs;
  CreateBlobSource(fs);
  const std::map<int64_t, TBlobBytes> expected = SourceBlobs(fs);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kBlobRows));
  for (const auto& [idx, v] : expected) {
    EXPECT_EQ(v.Null, idx % 3 == 0);
    if (!v.Null) {
      EXPECT_EQ(v.Plain, BlobValue(static_cast<int>(idx)));
    }
  }
  TCopyTarget target(fs);
  target.Create();
  TVDBQuery query = target.Query();
  query.SetBatchLimits(5, 1u << 20);  // values in several batches
  query.SetSQL(CopySql());
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), kBlobRows);
  target.Open();
  EXPECT_EQ(BlobsOf(*target.Data, "Copied"), expected);
}

TEST(TableCopyBlobs, DamagedBlockHeaderFailsAndLeavesNoTable) {
  TFaultFileSystem fs;
  CreateBlobSource(fs, 14);  // a large value, in the third batch of five
  TCopyTarget target(fs);
  target.Create();
  TVDBQuery query = target.Query();
  query.SetBatchLimits(5, 1u << 20);
  query.SetSQL(CopySql());
  const std::string message = ErrorOf([&] { query.ExecSQL(); });
  EXPECT_NE(message.find("Table 'Sections', record ("), std::string::npos) << message;
  EXPECT_NE(message.find("field 'Data'"), std::string::npos) << message;
  target.Open();
  EXPECT_TRUE(target.Data->TableNames().empty());
}

TEST(TableCopyBlobs, DifferentSettingsRecompressTheValue) {
  struct TCase {
    uint8_t Algorithm;
    int Mode;
    int32_t BlockSize;
    bool AsStored;
  };
  const std::vector<TCase> cases = {
      {acaBZIP, 7, 65536, true},  // the source's own settings
      {acaZLIB, 6, 65536, false}, {acaBZIP, 7, 4096, false},
      {acaBZIP, 9, 65536, false}, {acaNone, 0, 65536, false},
  };
  TFaultFileSystem fs;
  CreateBlobSource(fs);
  const std::map<int64_t, TBlobBytes> source = SourceBlobs(fs);
  for (const TCase& k : cases) {
    SCOPED_TRACE(testing::Message() << int{k.Algorithm} << "/" << k.Mode << "/" << k.BlockSize);
    TTestDatabase sdb(&fs, kCopySourceName);
    sdb.Open(TVDBPassword{kCopyPassword, craRijndael_128}, true);
    TVDBDiskDatabaseData sdata(*sdb.Pm, *sdb.Structure);
    TCopyTarget target(fs);
    target.Create();
    TVDBFieldDefs fields = CopySourceFields();
    fields[kDataField].BLOBCompressionAlgorithm = k.Algorithm;
    fields[kDataField].BLOBCompressionMode = k.Mode;
    fields[kDataField].BLOBBlockSize = k.BlockSize;
    TVDBTableCursor out;
    out.TableName = "Copied";
    target.Data->CreateTable(out, fields, TVDBIndexDefs());
    TVDBDiskTableData& t = target.Data->OpenTable(out);
    TVDBTableCursor in;
    in.TableName = "Sections";
    TVDBDiskTableData& s = sdata.OpenTable(in);
    while (s.GetRecordBuffer(in, grmNext) == grrOK) {
      t.InitRecordForInsert(out);
      t.Fields().SetFieldValue(out.RecordBuffer.data(), 1,
                               s.Fields().GetFieldValue(in.RecordBuffer.data(), 1));
      const bool nonNull = ClassifyBlobId(s.Blobs().BlobID(in.RecordBuffer.data(), kDataField)) !=
                           TVDBBlobIdKind::None;
      EXPECT_EQ(CopyBlobValue(in, kDataField, out, kDataField), nonNull && k.AsStored);
      t.InsertRecord(out);
    }
    sdata.CloseTable(in);
    target.Data->CloseTable(out);
    const std::map<int64_t, TBlobBytes> copied = BlobsOf(*target.Data, "Copied");
    ASSERT_EQ(copied.size(), source.size());
    for (const auto& [idx, v] : source) {
      SCOPED_TRACE(idx);
      EXPECT_EQ(copied.at(idx).Null, v.Null);
      EXPECT_EQ(copied.at(idx).Plain, v.Plain);
      // Recompressed values of one block can come out byte for byte the same (another block
      // size alone changes nothing below it); values of several blocks cannot.
      if (k.AsStored) {
        EXPECT_EQ(copied.at(idx).Stored, v.Stored);
      } else if (v.Plain.size() > 65536) {
        EXPECT_NE(copied.at(idx).Stored, v.Stored);
      }
    }
  }
}

}  // namespace
}  // namespace vdb::test
