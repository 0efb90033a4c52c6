/*
 * Checks one table's BLOB storage without writing, in three passes. First, pages listed in the
 * BLOB page index are read and their entries recorded. Second, each record's BLOB ids are resolved
 * against those entries or against large-value layouts, and every value is read through its block
 * format. Third, entries left unmarked become a note. The shared map links the passes: records
 * mark entries as named. Faults are collected as text rather than thrown, so one bad page or value
 * does not end the check.
 */
#include "engine/blob/blob_check.h"

#include <map>

#include "engine/base/exception.h"
#include "engine/blob/large_blob.h"
#include "engine/blob/small_blob_page.h"
#include "engine/compress/compressed_blob_stream.h"

namespace vdb {

int64_t VerifyBlobValue(TVDBByteStore& stored, const TVDBBLOBDescriptor& descriptor) {
  TVDBCompressedBLOBStream stream;
  stream.Create(&stored, false, false, descriptor);
  std::vector<uint8_t> buffer(65536);
  int64_t total = 0;
  // The loop stops when Read gives 0 bytes, and the sum is the plain size, e.g. 65536 then 34464
  // for a 100000-byte value.
  while (const size_t n = stream.Read(buffer.data(), buffer.size()))
    total += static_cast<int64_t>(n);
  return total;
}

namespace {

struct TSharedPage {
  std::map<uint16_t, bool> Entries;  // item number -> named by a record
};

}  // namespace

void CheckBlobStorage(TVDBDiskBlobManager& blobs, int32_t sessionID,
                      const TVDBDiskBlobManager::TRecordSource& records,
                      TVDBBlobCheckResult& result, std::set<int32_t>& reached) {
  TVDBBlobPages& pages = blobs.Pages();
  const std::string& table = pages.TableName();
  std::map<int32_t, TSharedPage> shared;
  std::string error;
  if (!blobs.PageIndex().Tree().CheckIntegrity(sessionID, &error)) {
    result.Faults.push_back(
        FormatText("Table '%s', BLOB page index: %s", table.c_str(), error.c_str()));
    // A damaged index tree ends the check here, since its page list feeds both later passes.
    return;
  }
  // Pages are gathered first and read only after the tree walk has finished.
  std::vector<std::pair<int32_t, int>> listed;
  blobs.PageIndex().ForEachPage(sessionID, [&](int32_t page, int amount) {
    listed.emplace_back(page, amount);
    return true;
  });
  for (const auto& [pageNo, amount] : listed) {
    try {
      TVDBPageRef page = pages.Get(sessionID, pageNo);
      TVDBSmallBlobPage view(page->Data(), page->PageDataSize());
      TSharedPage& s = shared[pageNo];
      int64_t allocated = 0;
      try {
        allocated = view.AllocatedSpace();
        view.ForEachEntry([&](const TVDBBlobEntryHeader& h, int) {
          // emplace fails for an item number already seen on this page, which marks the page
          // damaged.
          if (!s.Entries.emplace(h.ItemNo, false).second)
            throw EVDBException(FormatText("item number %u is used twice", h.ItemNo), 0);
        });
      } catch (const EVDBException& e) {
        pages.RaiseDamaged(pageNo, e.Text());
      }
      reached.insert(pageNo);
      // A listed page must hold at least one value, and its allocated space must equal the index
      // amount; e.g. an amount of 300 against 280 allocated bytes is a fault.
      if (view.GetBlobCount() == 0 || allocated != amount)
        result.Faults.push_back(FormatText(
            "Table '%s', BLOB page %d: %d values taking %lld bytes, the BLOB page index lists %d",
            table.c_str(), pageNo, view.GetBlobCount(), static_cast<long long>(allocated), amount));
    } catch (const EVDBException& e) {
      result.Faults.push_back(e.Text());
    }
  }

  // First pages of large values seen so far: two records naming one first page means one value is
  // shared.
  std::set<int32_t> largeFirstPages;
  std::vector<uint8_t> record;
  TVDBPageItemID recordID;
  while (records(record, recordID)) {
    for (const TVDBBlobFieldInfo& f : blobs.Fields()) {
      const TVDBPageItemID id = blobs.BlobID(record.data(), f.FieldNo);
      if (ClassifyBlobId(id) == TVDBBlobIdKind::None) continue;
      const std::string where = FormatText("Table '%s', record (%d, %u), field '%s'", table.c_str(),
                                           recordID.PageNo, recordID.PageItemNo, f.Name.c_str());
      try {
        blobs.Resolve(sessionID, id, [&](bool large) {
          if (large) {
            const TVDBLargeBlobLayout layout =
                ReadLargeBlobLayout(pages, sessionID, id.PageNo, true);
            for (const int32_t p : layout.DataPages)
              if (shared.count(p))
                pages.RaiseDamaged(p, "a page of a large value is listed as a shared page");
            if (!largeFirstPages.insert(id.PageNo).second)
              throw EVDBException("another record names the same large value", 0);
            // reached already holds the shared pages and earlier values' pages, so any overlap
            // means a page has two owners.
            for (const int32_t p : layout.DataPages)
              if (!reached.insert(p).second)
                pages.RaiseDamaged(p, "the page belongs to another value too");
            for (const int32_t p : layout.ListOnlyPages)
              if (!reached.insert(p).second)
                pages.RaiseDamaged(p, "the page belongs to another value too");
          } else {
            auto it = shared.find(id.PageNo);
            if (it == shared.end())
              pages.RaiseDamaged(id.PageNo, "the page is not in the BLOB page index");
            auto entry = it->second.Entries.find(id.PageItemNo);
            if (entry == it->second.Entries.end()) throw EVDBException("Cannot find blob field", 0);
            if (entry->second) throw EVDBException("another record names the same value", 0);
            // Marks the entry as named; entries still unmarked are counted as orphans at the end.
            entry->second = true;
          }
        });
        TVDBBLOBDescriptor d;
        std::unique_ptr<TVDBByteStore> stored = blobs.OpenStored(sessionID, id, f.FieldNo, &d);
        // Each value is read in full, so bad blocks, sizes or checksums show up as faults of this
        // record and field.
        result.PlainBytes += VerifyBlobValue(*stored, d);
        ++result.Values;
      } catch (const EVDBException& e) {
        result.Faults.push_back(where + ": " + e.Text());
      }
    }
  }
  // Orphans are only a note: space that no record names.
  int64_t orphans = 0;
  for (const auto& [pageNo, s] : shared)
    for (const auto& [item, named] : s.Entries) orphans += named ? 0 : 1;
  if (orphans > 0)
    result.Notes.push_back(
        FormatText("Table '%s': %lld values on shared BLOB pages are named by "
                   "no record",
                   table.c_str(), static_cast<long long>(orphans)));
}

}  // namespace vdb
