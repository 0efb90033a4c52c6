/*
 * Reads a possibly damaged database file for repair, opened exclusively and read-only. The
 * constructor opens the file and then tries the system structure. When the structure or the table
 * list cannot be read, TableNames falls back to ScanForTables, which finds metadata chains by page
 * type and guesses each table's id and name. OpenTable puts the cursor in repair mode.
 * ForEachRecord walks record pages in page-number order, numbering records, logging losses and
 * noting the pages it has accounted for. ReportUnreadablePages, called last, logs the remaining
 * in-use pages that fail to read.
 */
#include "engine/maintenance/recovery_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/file/free_space_manager.h"
#include "engine/table/record_page.h"
#include "engine/table/table_lock.h"
#include "engine/table/table_metadata.h"

namespace vdb {
namespace {

constexpr char kCrLf[] = "\r\n";

// Whether the free-space map calls the page used; a map that cannot be read says yes.
bool PageInUse(TVDBDiskPageManager& pm, int32_t pageNo) {
  try {
    TVDBDatabaseFreeSpaceManager& fsm = pm.FreeSpaceManager();
    // System pages are never treated as in use, so both scans pass over them.
    return !fsm.IsSystemPage(pageNo) && fsm.GetPageUsageFromPFS(pageNo);
  } catch (const EVDBException&) {
    // When in doubt the page is visited, because calling it free would hide what it holds.
    return true;
  }
}

// The table name a table's constraints record, or "".
std::string NameFromConstraints(const TVDBConstraintDefs& constraints) {
  // The first constraint that carries a table name decides.
  for (int i = 0; i < constraints.Count(); ++i)
    if (!constraints[i].TableName.empty()) return constraints[i].TableName;
  return "";
}

}  // namespace

TVDBRecoverySource::TVDBRecoverySource(TVDBFileSystem* fileSystem, const std::string& fileName,
                                       const std::string& password)
    : FPageManager(std::make_unique<TVDBDiskPageManager>(fileSystem)) {
  // Opened exclusively: no competitor holds its locks, so a failing lock call fails at once.
  FPageManager->File().SetReopenDelayMs(0);
  // One lock attempt with no delay, matching the zero reopen delay above.
  FPageManager->SetLockRetry(1, 0);
  TVDBPassword key;
  key.Password = password;
  bool readOnly = true;
  bool repairNeeded = false;
  bool multiUser = false;
  // Opened exclusively: no other connection uses the file while it is repaired.
  FPageManager->OpenDatabase(fileName, key, readOnly, repairNeeded, true, multiUser);
  FStructure = std::make_unique<TVDBDatabaseStructure>(FPageManager.get());
  try {
    FStructure->Open();
    FStructureOpen = true;
    // A stored count of 0 or less keeps the default FMaxConnections.
    if (FStructure->MaxSessionCount() > 0) FMaxConnections = FStructure->MaxSessionCount();
  } catch (const EVDBException&) {
    // With the structure unreadable, TableNames later searches the pages for tables instead.
    FStructureOpen = false;
  }
  FData = std::make_unique<TVDBDiskDatabaseData>(*FPageManager, *FStructure);
}

TVDBRecoverySource::~TVDBRecoverySource() {
  // Data and structure go before the file is closed, the reverse of their creation; an error from
  // closing is swallowed so the destructor never throws.
  FData.reset();
  FStructure.reset();
  try {
    FPageManager->CloseDatabase();
  } catch (...) {
  }
}

TVDBPassword TVDBRecoverySource::Password() const {
  TVDBPassword key = FPageManager->GetPassword();
  // For an encrypted file the key takes the header's algorithm; otherwise the returned key carries
  // no password.
  if (FPageManager->GetEncrypted())
    key.CryptoAlgorithm =
        static_cast<TVDBCryptoAlgorithm>(FPageManager->GetCryptoHeader().CryptoAlgorithm);
  else
    key.Password.clear();
  return key;
}

std::vector<std::string> TVDBRecoverySource::TableNames(std::string& log) {
  std::vector<std::string> names;
  if (FStructureOpen) {
    try {
      names = FStructure->TableList().GetTablesList();
      // A readable table list is used as it stands and no pages are scanned.
      return names;
    } catch (const EVDBException& e) {
      log +=
          "The table list could not be read (" + e.Text() + "); tables were searched for." + kCrLf;
    }
  } else {
    log += std::string("The system files could not be read; tables were searched for.") + kCrLf;
  }
  ScanForTables();
  for (const TFoundTable& found : FScanned) names.push_back(found.Name);
  return names;
}

namespace {

// The pages a scan of the damaged file visits: those the header counts, but none past the end of
// the file (a damaged count of millions would otherwise be walked page by page, each read failing).
int32_t PagesToScan(TVDBDiskPageManager& pm) {
  // Example: a header counting 1,000,000 pages on a file whose data past page 0's address holds
  // 300 whole pages gives 300; a trailing partial page is dropped by the division, and a file
  // shorter than page 0's address gives 0.
  const int64_t inFile = (pm.File().GetSize() - pm.PageAddress(0)) / pm.PageSize();
  return static_cast<int32_t>(
      std::clamp<int64_t>(inFile, 0, static_cast<int64_t>(pm.GetPageCount())));
}

}  // namespace

void TVDBRecoverySource::ScanForTables() {
  FScanned.clear();
  TVDBDiskPageManager& pm = *FPageManager;
  const int32_t pageCount = PagesToScan(pm);
  std::vector<int32_t> metaPages;
  std::set<int32_t> recordOwners;
  // Page 0 is never scanned.
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    if (!PageInUse(pm, pageNo)) continue;
    try {
      // Any page type is accepted; an unreadable page is skipped without a log line here.
      TVDBPageRef page(&pm, pm.GetPage(1, pageNo, false, format::kAnyPageType));
      if (page->PageType() == format::ptTableMetaData) metaPages.push_back(pageNo);
      // The owners of record pages are collected so that a guessed table id can be checked against
      // them.
      if (page->PageType() == format::ptTableRecord) recordOwners.insert(page->ObjectID());
    } catch (const EVDBException&) {
    }
  }
  std::set<int32_t> takenIDs;
  std::set<std::string> takenNames;
  for (const int32_t start : metaPages) {
    TVDBTableMetadata meta;
    try {
      TVDBInternalDBTransactedAccessFile chain(&pm, format::ptTableMetaData);
      chain.OpenFile(start);
      meta = TVDBTableMetadata::Decode(chain.ReadAll(1), "?");
    } catch (const EVDBException&) {
      continue;  // not the first page of a chain, or damaged
    }
    // Metadata without fields gives no field id to derive a table id from.
    if (meta.Fields.Count() == 0) continue;
    int32_t firstField = meta.Fields[0].ObjectID;
    for (int i = 1; i < meta.Fields.Count(); ++i)
      firstField = std::min(firstField, meta.Fields[i].ObjectID);
    // A table takes its id just before its fields take theirs.
    int32_t tableID = firstField - 1;
    // Example: fields with ids 101, 102 and 103 give 100. If no record page belongs to 100, the
    // largest owner below 101 that is not yet taken is used: owners {40, 97} give 97. With no
    // owner below 101, 100 stays.
    if (!recordOwners.count(tableID)) {
      const auto below = recordOwners.lower_bound(firstField);
      if (below != recordOwners.begin() && !takenIDs.count(*std::prev(below)))
        tableID = *std::prev(below);
    }
    // A later chain that resolves to an id already taken is dropped, so the first one in page
    // order wins.
    if (!takenIDs.insert(tableID).second) continue;
    std::string name = NameFromConstraints(meta.Constraints);
    // Names are compared upper-cased; a missing or duplicate name becomes RECOVERED_<id>, e.g.
    // RECOVERED_100.
    if (name.empty() || !takenNames.insert(TVDBTableListFile::UpperName(name)).second) {
      name = "RECOVERED_" + std::to_string(tableID);
      takenNames.insert(TVDBTableListFile::UpperName(name));
    }
    TFoundTable found;
    found.Name = name;
    found.Item.TableName = name;
    found.Item.TableID = tableID;
    found.Item.MetaDataFilePageNo = start;
    FScanned.push_back(found);
  }
}

bool TVDBRecoverySource::OpenTable(TVDBTableCursor& cursor, std::string& log) {
  cursor.RepairMode = true;
  cursor.Exclusive = true;
  try {
    // A table listed by the scan gets its list item from the scan. A table found through a
    // readable list matches nothing here, because FScanned was filled only by a scan.
    for (const TFoundTable& found : FScanned)
      if (found.Name == cursor.TableName)
        FData->Table(cursor.TableName).SetRecoveredListItem(found.Item);
    FData->OpenTable(cursor);
    return true;
  } catch (const EVDBException& e) {
    log += "Table \"" + cursor.TableName + "\" is lost: " + e.Text() + kCrLf;
    return false;
  }
}

void TVDBRecoverySource::CloseTable(TVDBTableCursor& cursor) {
  try {
    // Errors on closing are ignored.
    FData->CloseTable(cursor);
  } catch (const EVDBException&) {
  }
}

TVDBRecoveredSchema TVDBRecoverySource::Schema(const TVDBTableCursor& cursor) const {
  TVDBDiskTableData& table = *cursor.Table;
  TVDBRecoveredSchema schema;
  schema.Fields = table.Fields().Fields();
  // Object ids and index root pages are set to -1 so the target assigns its own.
  for (int i = 0; i < schema.Fields.Count(); ++i) schema.Fields[i].ObjectID = -1;
  schema.Indexes = table.RepairIndexDefs();
  for (int i = 0; i < schema.Indexes.Count(); ++i) {
    schema.Indexes[i].ObjectID = -1;
    schema.Indexes[i].RootPageNo = -1;
  }
  const TVDBConstraintDefs& constraints = table.Constraints().Defs();
  for (int i = 0; i < constraints.Count(); ++i) {
    const TVDBConstraintType type = constraints[i].ConstraintType();
    // Only NOT NULL and CHECK constraints are carried over, each without its name.
    if (type != ctNotNull && type != ctCheck) continue;  // index constraints come with the index
    std::unique_ptr<TVDBConstraintDef> c = constraints[i].Clone();
    c->ObjectID = -1;
    c->Name.clear();
    schema.ColumnConstraints.Add(std::move(c));
  }
  return schema;
}

int64_t TVDBRecoverySource::FoundRecordCount(const TVDBTableCursor& cursor) const {
  // 0 when the cursor has no table open.
  return cursor.Table ? cursor.Table->Records().RecordCount() : 0;
}

bool TVDBRecoverySource::ForEachRecord(TVDBTableCursor& cursor,
                                       const std::function<bool(int64_t)>& visit,
                                       std::string& log) {
  TVDBDiskTableData& table = *cursor.Table;
  TVDBDiskRecordManager& records = table.Records();
  const int32_t session = cursor.SessionID;
  // Pages found by their headers, and pages the stored index lists that were not found.
  std::map<int32_t, int> found;
  records.PageIndex().ForEachPage(session, [&](int32_t pageNo, int count) {
    found[pageNo] = count;
    return true;
  });
  std::map<int32_t, int> pages = found;
  for (const auto& [pageNo, count] : records.StoredPageListing())
    if (!found.count(pageNo)) pages[pageNo] = -count - 1;  // lost: -(count + 1)
  const int maxSlots = records.MaxRecordsOnPage();
  // Each lost record gets a log line and advances recNo, so the numbers stay in step with the
  // records that are read.
  const auto skip = [&](int64_t& recNo, int count) {
    for (int i = 0; i < count; ++i)
      log += "Record #" + std::to_string(++recNo) + " corrupted and skipped." + kCrLf;
  };
  int64_t recNo = 0;
  for (const auto& [pageNo, count] : pages) {
    if (count < 0) {
      // Lost pages are marked as accounted for, so ReportUnreadablePages does not report them a
      // second time.
      FAccounted.insert(pageNo);
      skip(recNo, -count - 1);
      continue;
    }
    int seen = 0;
    // Slots are tried until `count` records have been seen or the slots run out; an empty slot
    // (got false) does not count.
    for (int slot = 0; slot < maxSlots && seen < count; ++slot) {
      const TVDBPageItemID id{pageNo, static_cast<uint16_t>(slot)};
      bool got = false;
      try {
        const TVDBTableLockGuard guard(table);
        got = records.GetRecord(session, id, cursor.RecordBuffer.data());
      } catch (const EVDBException& e) {
        log += "Table \"" + table.TableName() + "\", record page " + std::to_string(pageNo) + ": " +
               e.Text() + kCrLf;
        FAccounted.insert(pageNo);
        // The records still expected on this page are logged as skipped: with count 5 and seen 2,
        // three numbers follow.
        skip(recNo, count - seen);
        break;
      }
      if (!got) continue;
      ++seen;
      cursor.CurrentRecordID = id;
      // A visit that answers false stops the walk, and the function answers false.
      if (!visit(++recNo)) return false;
    }
  }
  return true;
}

void TVDBRecoverySource::ReportUnreadablePages(std::string& log) {
  TVDBDiskPageManager& pm = *FPageManager;
  const int32_t pageCount = PagesToScan(pm);
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    // Accounted pages and pages not in use are passed over, and a page that reads produces no
    // line.
    if (FAccounted.count(pageNo) || !PageInUse(pm, pageNo)) continue;
    try {
      TVDBPageRef page(&pm, pm.GetPage(1, pageNo, false, format::kAnyPageType));
    } catch (const EVDBException& e) {
      // Pages of direct-access files (lock bytes, connection slots) are stored unencrypted and
      // hold nothing a repair copies; their plain header names their type.
      uint8_t header[format::kPageHeaderSize] = {};
      try {
        pm.ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
      } catch (const EVDBException&) {
      }
      const uint16_t type = GetU16(header + format::kPgPageType);
      // Lock and session-list pages are not reported, even when the page manager cannot read them.
      if (type == format::ptTableLocks || type == format::ptActiveSessionList) continue;
      log += "Page " + std::to_string(pageNo) + " could not be read: " + e.Text() + kCrLf;
    }
  }
}

}  // namespace vdb
