// Fuzzes the BLOB storage of a table over damaged BLOB pages (blob_pages_input.h): every value
// is read, the table is checked, every record is deleted with its value and the table checked
// again. Shared pages, large-value headers, page lists and the blocks inside all come from the
// input.
//
// Faults: a sanitizer report, a crash, an exception other than EVDBException, a time-out or
// running out of memory (a hostile size must never size a buffer).
#include <cstdint>
#include <cstring>
#include <vector>

#include "blob_pages_input.h"
#include "engine/base/exception.h"
#include "engine/table/table_check.h"

namespace {

void ReadAll(vdb::TVDBDiskTableData& t, vdb::TVDBTableCursor& c) {
  c.AtBOF = true;
  c.AtEOF = false;
  while (t.GetRecordBuffer(c, vdb::grmNext) == vdb::grrOK) {
    try {
      vdb::TVDBLocalBLOBStream s(t, c, 1, vdb::bomRead);
      uint8_t buffer[4096];
      while (s.Read(buffer, sizeof buffer) > 0) {
      }
    } catch (const vdb::EVDBException&) {
    }
  }
}

void Check(vdb::TVDBDiskPageManager& pm) {
  try {
    vdb::TVDBCheckReport report = vdb::CheckDatabaseStructure(pm);
    vdb::CheckTables(pm, report);
  } catch (const vdb::EVDBException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qp::fuzz::TBlobFixture fixture = qp::fuzz::MakeBlobFixture();
  vdb::test::TFaultFileSystem fs;
  fs.SetContents(qp::fuzz::kBlobNotebook, fixture.File);
  qp::fuzz::TBlobNotebook nb(fs);
  try {
    nb.Open();
    size_t at = 0;
    for (const int32_t p : fixture.BlobPages) {
      if (at >= size) break;
      vdb::TVDBPageRef page(nb.Db.Pm.get(), nb.Db.Pm->GetPage(1, p));
      page->SetDirty();
      const size_t n = std::min(size - at, static_cast<size_t>(fixture.PageDataSize));
      std::memcpy(page->Data(), data + at, n);
      at += n;
    }
    nb.Db.Pm->ApplyChanges(1);
  } catch (const vdb::EVDBException&) {
    return 0;
  }
  vdb::TVDBTableCursor c;
  c.TableName = "T";
  try {
    vdb::TVDBDiskTableData& t = nb.Data->OpenTable(c);
    ReadAll(t, c);
    Check(*nb.Db.Pm);
    // Every record deleted once; one whose value does not check out stays.
    std::vector<vdb::TVDBPageItemID> ids;
    c.AtBOF = true;
    c.AtEOF = false;
    while (t.GetRecordBuffer(c, vdb::grmNext) == vdb::grrOK) ids.push_back(c.CurrentRecordID);
    for (const vdb::TVDBPageItemID& id : ids) {
      c.CurrentRecordID = id;
      c.AtBOF = c.AtEOF = false;
      try {
        if (t.GetRecordBuffer(c, vdb::grmCurrent) == vdb::grrOK) t.DeleteRecord(c);
      } catch (const vdb::EVDBException&) {
      }
    }
    ReadAll(t, c);
    nb.Data->CloseTable(c);
  } catch (const vdb::EVDBException&) {
  }
  Check(*nb.Db.Pm);
  return 0;
}
