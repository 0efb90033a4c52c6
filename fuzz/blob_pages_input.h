// The notebook the BLOB pages fuzzer starts from, and how an input lands in it: a table "T"
// whose BLOB field holds two small values on a shared page and a large value of several pages
// with its page list. An input is the new data areas of the table's BLOB pages, in page order,
// page data size bytes each (a short input leaves the rest of the pages as they were); the
// pages are rewritten through the page cache so that they read back as sound pages. Header
// only; shared by the harness and its seeds program.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/table/database_data.h"
#include "engine/table/local_blob_stream.h"
#include "support/fault_file_system.h"
#include "support/test_database.h"

namespace qp::fuzz {

inline const char kBlobNotebook[] = "/fuzz/blobs.vik";

struct TBlobNotebook {
  explicit TBlobNotebook(vdb::test::TFaultFileSystem& fs) : Db(&fs, kBlobNotebook) {}
  ~TBlobNotebook() { Data.reset(); }
  void Open() {
    Data.reset();
    Db.Open();
    Data = std::make_unique<vdb::TVDBDiskDatabaseData>(*Db.Pm, *Db.Structure);
  }
  vdb::test::TTestDatabase Db;
  std::unique_ptr<vdb::TVDBDiskDatabaseData> Data;
};

struct TBlobFixture {
  std::vector<uint8_t> File;
  std::vector<int32_t> BlobPages;  // page numbers of type 11, ascending
  int PageDataSize = 0;
};

inline TBlobFixture MakeBlobFixture() {
  using namespace vdb;
  test::TFaultFileSystem fs;
  TBlobFixture fixture;
  {
    TBlobNotebook nb(fs);
    nb.Db.Create({}, 1, 512);
    nb.Data = std::make_unique<TVDBDiskDatabaseData>(*nb.Db.Pm, *nb.Db.Structure);
    TVDBFieldDefs fields;
    fields.Add(TVDBFieldDef("N", aftInteger));
    TVDBFieldDef blob("B", aftBlob);
    blob.BLOBCompressionAlgorithm = acaZLIB;
    blob.BLOBCompressionMode = 6;
    blob.BLOBBlockSize = 256;
    fields.Add(blob);
    TVDBTableCursor c;
    c.TableName = "T";
    nb.Data->CreateTable(c, fields);
    TVDBDiskTableData& t = nb.Data->OpenTable(c);
    std::mt19937 rng(7);
    const size_t sizes[] = {150, 90, 2500};
    for (int n = 0; n < 3; ++n) {
      std::vector<uint8_t> value(sizes[n]);
      for (size_t i = 0; i < value.size(); ++i)
        value[i] = n == 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("note "[i % 5]);
      t.InitRecordForInsert(c);
      t.Fields().SetFieldValue(c.RecordBuffer.data(), 0, TVDBVariant::Integer(bftSignedInt32, n));
      TVDBLocalBLOBStream s(t, c, 1, bomWrite);
      s.Write(value.data(), value.size());
      s.Close();
      t.InsertRecord(c);
    }
    nb.Data->CloseTable(c);
    fixture.PageDataSize = nb.Db.Pm->PageDataSize();
    for (int32_t p = 1; p < nb.Db.Pm->GetPageCount(); ++p) {
      if (nb.Db.Pm->IsFreeSpacePage(p)) continue;
      TVDBPageRef page(nb.Db.Pm.get(), nb.Db.Pm->GetPage(1, p));
      if (page->PageType() == format::ptTableBlob) fixture.BlobPages.push_back(p);
    }
  }
  fixture.File = fs.Contents(kBlobNotebook);
  return fixture;
}

// The data areas of the fixture's BLOB pages, back to back: the input that changes nothing.
inline std::vector<uint8_t> BlobPagesOf(const TBlobFixture& fixture) {
  using namespace vdb;
  test::TFaultFileSystem fs;
  fs.SetContents(kBlobNotebook, fixture.File);
  TBlobNotebook nb(fs);
  nb.Open();
  std::vector<uint8_t> bytes;
  for (const int32_t p : fixture.BlobPages) {
    TVDBPageRef page(nb.Db.Pm.get(), nb.Db.Pm->GetPage(1, p));
    bytes.insert(bytes.end(), page->Data(), page->Data() + page->PageDataSize());
  }
  return bytes;
}

}  // namespace qp::fuzz
