/*
 * Reads every table of an open database and collects faults, notes and info lines in the report,
 * all under one read session. CheckTables first opens the structure and the table list. CheckTable
 * then opens each table through a cursor and checks the record pages against the record page
 * index, each index and the BLOB storage. It also adds every page it reaches to one shared set.
 * Only when no table added a fault are the pages that the free-space map marks used compared with
 * that set. The session's pending changes are cancelled at the end.
 */
#include "engine/table/table_check.h"

#include <memory>
#include <set>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/blob/blob_check.h"
#include "engine/btree/index_order_check.h"
#include "engine/btree/tree_page.h"
#include "engine/chain/direct_access_file.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

// Session used for reading; it never changes a page.
constexpr int32_t kCheckSessionID = 1;

// Pages some structure of the file reaches.
using TReached = std::set<int32_t>;

// Adds every page of a B+-tree below `root`; a page seen twice ends the walk there.
void WalkTree(TVDBIndexPageStore& store, int32_t root, int keySize, int leafReferenceSize,
              TReached& reached, int depth = 0) {
  // The walk stops at a negative root, at a depth beyond kMaxKeyPathLevels and at a page already
  // in the set. The insert marks the page as visited and also records it as reached.
  if (root < 0 || depth > format::kMaxKeyPathLevels || !reached.insert(root).second) return;
  std::vector<int32_t> children;
  {
    TVDBIndexPage page = store.GetIndexPage(kCheckSessionID, root);
    const TVDBBTreePage view(page.Data(), store.PageDataSize(), keySize, leafReferenceSize);
    // A leaf has no child pages to follow; the leaf itself is already in the set.
    if (view.IsLeaf()) return;
    // The entry count is capped at the page's capacity, so a damaged count cannot read children
    // past the page.
    const int count = std::min(view.EntryCount(), view.Capacity());
    for (int i = 0; i < count; ++i) children.push_back(view.ChildPageNo(i));
  }
  for (const int32_t child : children)
    WalkTree(store, child, keySize, leafReferenceSize, reached, depth + 1);
}

void AddChain(TVDBDiskPageManager& pm, uint16_t type, int32_t first, TReached& reached) {
  // A negative first page means the chain does not exist, so nothing is added.
  if (first < 0) return;
  TVDBInternalDBTransactedAccessFile chain(&pm, type);
  chain.OpenFile(first);
  for (const int32_t page : chain.PageNumbers(kCheckSessionID)) reached.insert(page);
}

void AddDirectFile(TVDBDiskPageManager& pm, uint16_t type, int32_t first, TReached& reached) {
  if (first < 0) return;
  TVDBInternalDBDirectAccessFile file(&pm, type);
  file.OpenFile(first);
  for (const int32_t page : file.PageNumbers()) reached.insert(page);
}

// Every page of one open table: its chains, record pages and trees.
void AddTablePages(TVDBDiskPageManager& pm, TVDBDiskTableData& t, TReached& reached) {
  const TVDBTableListItem& item = t.ListItem();
  AddChain(pm, format::ptTableMetaData, item.MetaDataFilePageNo, reached);
  AddChain(pm, format::ptTableMostUpdated, item.MostUpdatedFilePageNo, reached);
  AddDirectFile(pm, format::ptTableLocks, item.LocksFilePageNo, reached);
  // Record pages come from the record page index; returning true continues the iteration.
  t.Records().PageIndex().ForEachPage(kCheckSessionID, [&](int32_t page, int) {
    reached.insert(page);
    return true;
  });
  TVDBCachedIndexPageStore store(pm, pm.PageDataSize());
  const int pageKey = 4;
  WalkTree(store, t.Records().RecordPageIndexRoot(), pageKey, format::kPageReferenceSize, reached);
  WalkTree(store, t.BlobPageIndexRoot(), pageKey, format::kPageReferenceSize, reached);
  // Temporary indexes live in the temporary page store, not in the file, so they are not walked.
  for (int i = 0; i < t.Indexes().Count(); ++i)
    if (!t.Indexes().Def(i).Temporary)
      WalkTree(store, t.Indexes().Def(i).RootPageNo, t.Indexes().Index(i).KeyRef().ShortKeySize(),
               format::kRecordReferenceSize, reached);
}

// Pages the free-space map marks used that no structure reaches: left by interrupted work or by
// chains that shrank; compaction gives them back.
void NoteUnreachedPages(TVDBDiskPageManager& pm, TVDBDatabaseStructure& structure,
                        TReached& reached, TVDBCheckReport& report) {
  TVDBSystemDirectory& directory = structure.Directory();
  // The system directory, the table list and the active session list belong to no table but are in
  // use. They join the set before the comparison, so they are not noted as unreached.
  AddChain(pm, format::ptFileSystemDirectory, TVDBSystemDirectory::kSystemDirectoryPageNo, reached);
  AddChain(pm, format::ptTableList, directory.GetFileFirstPageNo(dbftTablesList), reached);
  AddDirectFile(pm, format::ptActiveSessionList,
                directory.GetFileFirstPageNo(dbftActiveSessionsList), reached);
  TVDBDatabaseFreeSpaceManager& map = pm.FreeSpaceManager();
  std::vector<int32_t> unreached;
  const int32_t pageCount = pm.GetPageCount();
  // System pages are skipped. A page is unreached only when the free-space map marks it used and
  // no walk reached it.
  for (int32_t page = 0; page < pageCount; ++page)
    if (!map.IsSystemPage(page) && map.GetPageUsageFromPFS(page) && !reached.count(page))
      unreached.push_back(page);
  if (unreached.empty()) return;
  std::string list;
  // At most the first 10 page numbers are listed; for example, 12 unreached pages give ten numbers
  // followed by ", ...".
  for (size_t i = 0; i < unreached.size() && i < 10; ++i)
    list += (i ? ", " : "") + std::to_string(unreached[i]);
  if (unreached.size() > 10) list += ", ...";
  report.Notes.push_back(
      FormatText("%zu pages are in use but no structure reaches them (%s); "
                 "compacting the file gives them back",
                 unreached.size(), list.c_str()));
}

void CheckIndexes(TVDBDiskTableData& t, TVDBCheckReport& report) {
  const std::string& name = t.TableName();
  for (int i = 0; i < t.Indexes().Count(); ++i) {
    const TVDBIndexDef& def = t.Indexes().Def(i);
    TVDBBTreeRecordIndex& index = t.Indexes().Index(i);
    const std::string prefix = FormatText("Table '%s', index '%s'", name.c_str(), def.Name.c_str());
    std::string error;
    TVDBBTreeStats stats;
    // A tree that fails its integrity check is not examined further, because the later checks walk
    // it.
    if (!index.Tree().CheckIntegrity(kCheckSessionID, &error, &stats)) {
      report.Faults.push_back(prefix + ": " + error);
      continue;
    }
    // Text keys must stand in the engine's fixed order; an index written under another order
    // (an environment's collation) misses lookups and misplaces inserts until it is rebuilt.
    if (KeyHasTextParts(index.Tree().KeyRef())) {
      const TVDBIndexOrderReport order = CheckIndexOrder(index.Tree(), kCheckSessionID);
      if (!order.InOrder()) {
        report.Faults.push_back(prefix + ": " + order.Fault + "; rebuild the index");
        continue;
      }
    }
    // Each record should have exactly one entry, so the entry count must equal the record count.
    if (stats.EntryCount != t.RecordCount())
      report.Faults.push_back(FormatText("%s: %lld entries for %lld records", prefix.c_str(),
                                         static_cast<long long>(stats.EntryCount),
                                         static_cast<long long>(t.RecordCount())));
    // Every record has its entry; unique indexes hold no equal keys.
    TVDBNavigationInfo info;
    std::vector<uint8_t> record(static_cast<size_t>(t.Fields().RecordBufferSize()));
    info.RecordBuffer = record.data();
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    int missing = 0;
    // This is a natural-order scan. FirstPosition starts at the first record and is cleared after
    // the first read, so each later call steps forward.
    while (t.Records().GetRecordBuffer(kCheckSessionID, info) == grrOK) {
      info.FirstPosition = false;
      TVDBKeyPath path;
      // The entry is looked up by the key built from this record and its id. Only the first five
      // missing entries are reported, but the scan still runs over every record.
      if (!index.GetIndexPosition(kCheckSessionID, record.data(), info.RecordID, path) &&
          ++missing <= 5)
        report.Faults.push_back(FormatText("%s: no entry for record (%d, %d)", prefix.c_str(),
                                           info.RecordID.PageNo, info.RecordID.PageItemNo));
    }
    // In key order, equal keys sit next to each other, so comparing each record with the one
    // before it finds a duplicate. Only the first duplicate is reported.
    if (def.Unique || def.Primary) {
      TVDBKeyPath path;
      std::vector<uint8_t> prior;
      std::vector<uint8_t> current;
      TVDBPageItemID id;
      for (bool on =
               index.GetRecordBuffer(kCheckSessionID, TVDBIndexStep::First, path, &id, &current);
           on;
           on = index.GetRecordBuffer(kCheckSessionID, TVDBIndexStep::Next, path, &id, &current)) {
        // prior is empty only for the first record.
        if (!prior.empty() &&
            index.CompareRecordBuffersByIndex(prior.data(), current.data()) == 0) {
          report.Faults.push_back(FormatText("%s: duplicate key at record (%d, %d)", prefix.c_str(),
                                             id.PageNo, id.PageItemNo));
          break;
        }
        prior = current;
      }
    }
  }
}

void CheckTable(TVDBDiskDatabaseData& data, const std::string& name, TVDBCheckReport& report,
                TReached* reached) {
  // The table is opened through a cursor of the check session, like any user's cursor, and closed
  // at the end.
  TVDBTableCursor cursor;
  cursor.SessionID = kCheckSessionID;
  cursor.TableName = name;
  TVDBDiskTableData* t = nullptr;
  try {
    // A table that cannot be opened is reported and skipped; the other tables are still checked.
    t = &data.OpenTable(cursor);
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("Table '%s' cannot be opened: %s", name.c_str(), e.what()));
    return;
  }
  try {
    int64_t listed = 0;
    int pages = 0;
    std::vector<std::pair<int32_t, int>> entries;
    // The (page, count) pairs are collected first, so each record page is checked outside the
    // ForEachPage traversal.
    t->Records().PageIndex().ForEachPage(kCheckSessionID, [&](int32_t page, int count) {
      entries.emplace_back(page, count);
      return true;
    });
    for (const auto& [page, count] : entries) {
      listed += count;
      ++pages;
      const std::string fault = t->Records().CheckRecordPage(kCheckSessionID, page, count);
      if (!fault.empty()) report.Faults.push_back(fault);
    }
    std::string error;
    if (!t->Records().PageIndex().Tree().CheckIntegrity(kCheckSessionID, &error))
      report.Faults.push_back(
          FormatText("Table '%s', record page index: %s", name.c_str(), error.c_str()));
    // The per-page counts from the record page index are summed and compared with the record count
    // loaded from the counters chain.
    if (listed != t->RecordCount())
      report.Faults.push_back(
          FormatText("Table '%s': Invalid table RecordPageIndex or MostUpdated. "
                     "RecordPageIndex.RecordCount=%d, "
                     "MostUpdated.RecordCount=%d",
                     name.c_str(), static_cast<int>(listed), static_cast<int>(t->RecordCount())));
    CheckIndexes(*t, report);
    if (t->Blobs().HasBlobFields()) {
      TVDBBlobCheckResult blobs;
      TReached blobPages;
      // BLOB pages go into their own set and join the shared set only when one is given.
      CheckBlobStorage(t->Blobs(), kCheckSessionID, t->NaturalOrderRecords(kCheckSessionID), blobs,
                       blobPages);
      report.Faults.insert(report.Faults.end(), blobs.Faults.begin(), blobs.Faults.end());
      report.Notes.insert(report.Notes.end(), blobs.Notes.begin(), blobs.Notes.end());
      report.Info.push_back(FormatText("Table '%s': %lld BLOB values, %lld plain bytes",
                                       name.c_str(), static_cast<long long>(blobs.Values),
                                       static_cast<long long>(blobs.PlainBytes)));
      if (reached) reached->insert(blobPages.begin(), blobPages.end());
    }
    // Pages are added only after all the checks pass. A table whose checks threw adds none, and
    // its fault also suppresses the unreached-page note.
    if (reached) AddTablePages(data.PageManager(), *t, *reached);
    report.Info.push_back(FormatText("Table '%s': %d fields, %d indexes, %lld records on %d pages",
                                     name.c_str(), t->Fields().FieldCount(), t->Indexes().Count(),
                                     static_cast<long long>(t->RecordCount()), pages));
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("Table '%s': %s", name.c_str(), e.what()));
  }
  // This runs after both a clean pass and a caught exception, so the cursor is not left open.
  data.CloseTable(cursor);
}

}  // namespace

void CheckTables(TVDBDiskPageManager& pageManager, TVDBCheckReport& report) {
  // A damaged system directory or table list is reported once, by the structure check; the
  // tables are then skipped.
  for (const std::string& line : report.Info) {
    // This looks for an info line from the structure check that starts with "Table list: " or
    // "System directory: " and says it was not read.
    if ((line.rfind("Table list: ", 0) == 0 || line.rfind("System directory: ", 0) == 0) &&
        line.find("not read, its page") != std::string::npos) {
      report.Info.push_back("Tables: not checked, the table list cannot be read");
      return;
    }
  }
  TVDBDatabaseStructure structure(&pageManager);
  try {
    structure.Open();
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("The table list cannot be read: %s", e.what()));
    return;
  }
  TVDBDiskDatabaseData data(pageManager, structure);
  std::vector<std::string> names;
  try {
    names = data.TableNames();
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("The table list cannot be read: %s", e.what()));
    return;
  }
  // Unreached pages are looked for only when every table could be walked.
  TReached reached;
  // The fault count before the loop shows whether any table added a fault. After a fault, pages of
  // a table that could not be walked would wrongly look unreached.
  const size_t faultsBefore = report.Faults.size();
  for (const std::string& name : names) CheckTable(data, name, report, &reached);
  if (report.Faults.size() == faultsBefore) {
    try {
      NoteUnreachedPages(pageManager, structure, reached, report);
    } catch (const EVDBException& e) {
      report.Faults.push_back(FormatText("The pages of the file cannot be walked: %s", e.what()));
    }
  }
  // Nothing read under the check session is written back.
  pageManager.CancelChanges(kCheckSessionID);
}

}  // namespace vdb
