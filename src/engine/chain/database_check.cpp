#include "engine/chain/database_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/direct_access_file.h"
#include "engine/chain/system_directory.h"
#include "engine/chain/table_list_file.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

namespace {

class TChecker {
 public:
  explicit TChecker(TVDBDiskPageManager& pm) : FPm(pm) {}

  TVDBCheckReport Run() {
    if (!CheckHeader()) return FReport;
    CheckReservedBytes();
    CheckEncryption();
    CheckFreeSpaceMap();
    // Pages first: a page that cannot be read is reported here once, and the system files it
    // belongs to are left unread below rather than failing on it again.
    CheckPages();
    CheckSystemFiles();
    return FReport;
  }

 private:
  void Info(const std::string& line) { FReport.Info.push_back(line); }
  void Note(const std::string& line) { FReport.Notes.push_back(line); }
  void Fault(const std::string& line) { FReport.Faults.push_back(line); }

  bool CheckHeader() {
    FHeader = FPm.GetDBHeader();
    Info(FormatText(
        "Header: version %.2f, page size %d, %d pages per extent, %d pages, last used "
        "page %d, commit counter %d, commit state %d",
        FHeader.Version, FHeader.PageSize, FHeader.PageCountInExtent, FHeader.TotalPageCount,
        FHeader.LastUsedPageNo, FHeader.State, FHeader.WriteChangesState));
    if (FHeader.WriteChangesState != format::kWriteChangesDone) {
      Fault("Header: a commit was interrupted (WriteChangesState is not 2); the file needs repair");
    }
    if (FHeader.Version < format::kMinVersionWithoutRepair) {
      Fault(FormatText("Header: version %.2f is too old; the file needs repair", FHeader.Version));
    }
    const int64_t expected =
        FPm.OffsetToFirstPage() + static_cast<int64_t>(FHeader.TotalPageCount) * FPm.PageSize();
    const int64_t actual = FPm.File().GetSize();
    if (actual < expected) {
      Fault(CutShortText(actual, expected));
      return false;
    }
    // Growth sets the file size before it writes the header; an interrupted growth leaves
    // unused bytes behind the last page, which the next growth or truncation overwrites.
    if (actual > expected) {
      Note(FormatText("Header: %lld bytes behind the last page (an interrupted file growth)",
                      static_cast<long long>(actual - expected)));
    }
    return true;
  }

  // Reserved bytes are written zero; anything else is damage (or a writer we do not know).
  void CheckZero(const char* record, const uint8_t* bytes, int from, int count) {
    for (int i = from; i < from + count; ++i) {
      if (bytes[i] != 0) {
        Fault(FormatText("%s: reserved byte %d is %d, not zero", record, i, bytes[i]));
        return;
      }
    }
  }

  void CheckReservedBytes() {
    uint8_t header[format::kDBHeaderSize];
    FPm.File().ReadBuffer(header, errors::kReadHeader, FPm.OffsetToDBHeader(),
                          format::kDBHeaderSize);
    CheckZero("Header", header, format::kHdrReserved, format::kHdrReservedSize);
    uint8_t crypto[format::kCryptoHeaderSize];
    FPm.File().ReadBuffer(crypto, errors::kReadHeader, FPm.OffsetToCryptoHeader(),
                          format::kCryptoHeaderSize);
    CheckZero("Crypto header", crypto, format::kCryptoMode, 1);
    CheckZero("Crypto header", crypto, format::kCryptoReserved, format::kCryptoReservedSize);
  }

  void CheckEncryption() {
    if (FPm.GetEncrypted()) {
      Info(FormatText("Encryption: %s, password accepted",
                      CipherName(FPm.GetCryptoHeader().CryptoAlgorithm)));
    } else {
      Info("Encryption: none");
    }
  }

  // The header of a page straight from the file; page headers are never encrypted.
  bool NeverWritten(int32_t pageNo) {
    std::vector<uint8_t> bytes(static_cast<size_t>(FPm.PageSize()));
    try {
      FPm.ReadPageRegion(bytes.data(), pageNo, 0, FPm.PageSize());
    } catch (const EVDBException&) {
      return false;
    }
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }

  TVDBDiskPageHeader RawHeader(int32_t pageNo) {
    uint8_t header[format::kPageHeaderSize];
    FPm.ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
    return TVDBDiskPageHeader::Decode(header);
  }

  void CheckFreeSpaceMap() {
    TVDBDatabaseFreeSpaceManager& fsm = FPm.FreeSpaceManager();
    const int32_t total = FHeader.TotalPageCount;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      if (!fsm.IsSystemPage(pageNo)) continue;
      const bool pfs = pageNo == fsm.PFSPageFor(pageNo);
      const uint16_t type = RawHeader(pageNo).PageType;
      const uint16_t wanted = pfs ? format::ptPFS : format::ptEAM;
      if (type != wanted) {
        Fault(
            FormatText("Free-space map: page %d has type %d instead of %d", pageNo, type, wanted));
        FMapBroken = true;
      }
    }
    if (FMapBroken) return;
    int32_t lastUsed = -1;
    int32_t used = 0;
    try {
      for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
        const bool inUse = fsm.GetPageUsageFromPFS(pageNo);
        FUsed.push_back(inUse);
        if (!inUse) continue;
        ++used;
        if (!fsm.IsSystemPage(pageNo)) lastUsed = pageNo;
      }
      CheckExtents();
    } catch (const EVDBException& e) {
      Fault(std::string("Free-space map: ") + e.Text());
      FMapBroken = true;
      return;
    }
    Info(FormatText("Free-space map: %d of %d pages in use", used, total));
    // An allocation interrupted between its map and header writes leaves the two apart; page
    // allocation copes with that, and compaction reclaims the page.
    if (lastUsed != FHeader.LastUsedPageNo) {
      Note(
          FormatText("Free-space map: the last page in use is %d, the header says %d (an "
                     "interrupted page allocation; compaction reclaims the page)",
                     lastUsed, FHeader.LastUsedPageNo));
    }
  }

  void CheckExtents() {
    TVDBDatabaseFreeSpaceManager& fsm = FPm.FreeSpaceManager();
    const int32_t extentPages = FHeader.PageCountInExtent;
    const int32_t extentsPerEam = FPm.PageDataSize() * 4;
    const int32_t total = FHeader.TotalPageCount;
    for (int32_t first = 0; first < total; first += extentPages) {
      const int32_t extent = first / extentPages;
      bool full = true;
      for (int32_t pageNo = first; pageNo < first + extentPages; ++pageNo) {
        if (pageNo >= total || !FUsed[static_cast<size_t>(pageNo)]) full = false;
      }
      const int32_t eamPage = fsm.EAMPagePosition(extent / extentsPerEam);
      if (eamPage >= total) continue;
      const int32_t slot = extent % extentsPerEam;
      uint8_t byte = 0;
      FPm.ReadPageRegion(&byte, eamPage, format::kPageHeaderSize + slot / 4, 1);
      const int pair = (byte >> (2 * (slot % 4))) & 3;
      const bool flaggedFull = (pair & format::kEAMFullBit) != 0;
      // Allocation writes the page bits before the extent flags; an interrupted one leaves
      // them apart, which only makes the next search look at one extent in vain.
      if (flaggedFull != full) {
        Note(FormatText("Free-space map: extent %d (pages %d-%d) is marked %s but %s", extent,
                        first, first + extentPages - 1, flaggedFull ? "full" : "not full",
                        full ? "every page is in use" : "has free pages"));
      }
    }
  }

  bool IsUsed(int32_t pageNo) const {
    return pageNo >= 0 && static_cast<size_t>(pageNo) < FUsed.size() &&
           FUsed[static_cast<size_t>(pageNo)];
  }

  // Map pages and the pages of direct chains (connection slots, table locks) are written
  // plain, outside the cache; in a database without a password no page is encrypted.
  bool NeverEncrypted(int32_t pageNo, uint16_t type) {
    return !FPm.GetEncrypted() || FPm.FreeSpaceManager().IsSystemPage(pageNo) ||
           type == format::ptActiveSessionList || type == format::ptTableLocks;
  }

  // Every page in use: a page that is never encrypted carries no checksum and no cipher; any
  // other page is read through the cache, which decrypts it and checks its checksum.
  void CheckPages() {
    if (FMapBroken) {
      Info("Pages: not read one by one, the free-space map cannot tell which are in use");
      return;
    }
    const int32_t total = FHeader.TotalPageCount;
    int unreadable = 0;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      if (!IsUsed(pageNo)) continue;
      const bool systemPage = FPm.FreeSpaceManager().IsSystemPage(pageNo);
      const TVDBDiskPageHeader header = RawHeader(pageNo);
      if (NeverEncrypted(pageNo, header.PageType)) {
        if (header.CRC32 != 0 || header.Cipherype != 0) {
          Fault(
              FormatText("Page %d: a checksum or cipher byte is set, but the page is never "
                         "encrypted",
                         pageNo));
        }
        if (FPm.GetEncrypted() || systemPage) continue;
      }
      if (systemPage) continue;
      try {
        TVDBPageRef page(&FPm, FPm.GetPage(kSchemaSessionID, pageNo));
      } catch (const EVDBException& e) {
        FDamaged.insert(pageNo);
        ++unreadable;
        // A page allocated by work that never committed (the map marks a page used at once, its
        // bytes come with the commit) is all zeros: lost room, not lost data. A structure that
        // reaches it reports it in its own check.
        if (NeverWritten(pageNo)) {
          Note(
              FormatText("Page %d is in use but was never written (work that did not commit "
                         "allocated it); compacting the file gives it back",
                         pageNo));
        } else {
          Fault(FormatText("Page %d: %s", pageNo, e.Text().c_str()));
        }
      }
    }
    if (unreadable == 0) Info("Pages: every page in use can be read");
  }

  // Every page of a system file (inside the file: WalkChain saw to that) must be in use and in
  // one file only.
  void CheckOwnedPages(const std::string& owner, const std::vector<int32_t>& pages) {
    for (const int32_t pageNo : pages) {
      if (!FMapBroken && !IsUsed(pageNo)) {
        Fault(FormatText("%s: page %d is marked free", owner.c_str(), pageNo));
      }
      const auto [it, added] = FOwners.emplace(pageNo, owner);
      if (!added) {
        Fault(FormatText("%s: page %d also belongs to %s", owner.c_str(), pageNo,
                         it->second.c_str()));
      }
    }
  }

  // Follows a chain through the page headers: its pages, or empty after reporting a loop, a
  // page outside the file or a page of another type.
  std::vector<int32_t> WalkChain(const std::string& owner, int32_t startPageNo, uint16_t type) {
    std::vector<int32_t> pages;
    std::unordered_set<int32_t> seen;
    if (startPageNo == -1) {
      Fault(FormatText("%s: the chain has no first page", owner.c_str()));
      return {};
    }
    for (int32_t pageNo = startPageNo; pageNo != -1;) {
      if (pageNo < 0 || pageNo >= FHeader.TotalPageCount) {
        Fault(FormatText("%s: page %d lies outside the file", owner.c_str(), pageNo));
        return {};
      }
      if (!seen.insert(pageNo).second) {
        Fault(FormatText("%s: the chain loops back to page %d", owner.c_str(), pageNo));
        return {};
      }
      const TVDBDiskPageHeader header = RawHeader(pageNo);
      if (header.PageType != type) {
        Fault(FormatText("%s: page %d has type %d instead of %d", owner.c_str(), pageNo,
                         header.PageType, type));
        return {};
      }
      pages.push_back(pageNo);
      pageNo = header.NextPageNo;
    }
    return pages;
  }

  // A chain holds exactly the pages its stored size needs; shrinking cuts the rest off.
  void CheckChainLength(const std::string& owner, size_t pages, int32_t storedSize) {
    const int32_t needed = ChainPageCount(storedSize, FPm.PageDataSize());
    if (storedSize < 0 || static_cast<int32_t>(pages) != needed) {
      Fault(FormatText("%s: the chain has %d pages, but its %d bytes need %d", owner.c_str(),
                       static_cast<int>(pages), storedSize, needed));
    }
  }

  // True (with an Info line) when a page of the chain was reported unreadable above.
  bool LeftUnread(const std::string& owner, const std::vector<int32_t>& pages) {
    for (const int32_t pageNo : pages) {
      if (FDamaged.count(pageNo) != 0) {
        Info(FormatText("%s: not read, its page %d is damaged", owner.c_str(), pageNo));
        return true;
      }
    }
    return false;
  }

  // A chain read through the cache (system directory, table list, table metadata and change
  // counters): its pages and its length. False when it cannot be read.
  bool CheckTransactedChain(const std::string& owner, int32_t startPageNo, uint16_t type) {
    const std::vector<int32_t> pages = WalkChain(owner, startPageNo, type);
    if (pages.empty()) return false;
    CheckOwnedPages(owner, pages);
    if (LeftUnread(owner, pages)) return false;
    try {
      TVDBInternalDBTransactedAccessFile chain(&FPm, type);
      chain.OpenFile(startPageNo);
      CheckChainLength(owner, pages.size(), chain.GetFileSize(kSchemaSessionID).StoredSize);
    } catch (const EVDBException& e) {
      Fault(owner + ": " + e.Text());
      return false;
    }
    return true;
  }

  // A chain read straight from the file (connection slots, table locks). False when it
  // cannot be followed.
  bool CheckDirectChain(const std::string& owner, int32_t startPageNo, uint16_t type,
                        int32_t* size) {
    const std::vector<int32_t> pages = WalkChain(owner, startPageNo, type);
    if (pages.empty()) return false;
    CheckOwnedPages(owner, pages);
    uint8_t chainHeader[kChainHeaderSize];
    FPm.ReadPageRegion(chainHeader, startPageNo, format::kPageHeaderSize, kChainHeaderSize);
    const int32_t stored = TVDBChainHeader::Decode(chainHeader).StoredSize;
    CheckChainLength(owner, pages.size(), stored);
    if (size != nullptr) *size = stored;
    return true;
  }

  void CheckSystemFiles() {
    const int32_t directoryPage = TVDBSystemDirectory::kSystemDirectoryPageNo;
    if (!CheckTransactedChain("System directory", directoryPage, format::ptFileSystemDirectory))
      return;
    TVDBSystemDirectory directory(&FPm);
    try {
      directory.LoadDirectory();
    } catch (const EVDBException& e) {
      Fault(std::string("System directory: ") + e.Text());
      return;
    }
    std::string entries;
    for (const TVDBSystemDirectoryListItem& item : directory.Items()) {
      entries += FormatText("%s type %d at page %d", entries.empty() ? "" : ",", item.FileID,
                            item.FirstPageNo);
    }
    Info(FormatText("System directory: page %d, %d entries:%s", directoryPage,
                    static_cast<int>(directory.Items().size()), entries.c_str()));

    const int32_t slotsPage = directory.GetFileFirstPageNo(dbftActiveSessionsList);
    if (slotsPage < 0) {
      Fault("System directory: it names no connection slots file");
    } else {
      int32_t slots = 0;
      if (CheckDirectChain("Connection slots", slotsPage, format::ptActiveSessionList, &slots)) {
        Info(FormatText("Connection slots: %d, starting at page %d", slots, slotsPage));
        if (slots < 1) Fault("Connection slots: the file holds no slot");
      }
    }

    const int32_t tablesPage = directory.GetFileFirstPageNo(dbftTablesList);
    if (tablesPage < 0) {
      Fault("System directory: it names no table list");
    } else if (CheckTransactedChain("Table list", tablesPage, format::ptTableList)) {
      CheckTables(tablesPage);
    }
  }

  void CheckTables(int32_t tablesPage) {
    TVDBTableListFile tables(&FPm);
    try {
      tables.OpenFile(tablesPage);
      tables.Load();
    } catch (const EVDBException& e) {
      Fault(std::string("Table list: ") + e.Text());
      return;
    }
    Info(FormatText("Table list: %d tables", static_cast<int>(tables.Items().size())));
    std::set<std::string> names;
    for (const TVDBTableListItem& item : tables.Items()) {
      const char* name = item.TableName.c_str();
      Info(
          FormatText("  table '%s': id %d, metadata page %d, change counters page %d, locks "
                     "page %d",
                     name, item.TableID, item.MetaDataFilePageNo, item.MostUpdatedFilePageNo,
                     item.LocksFilePageNo));
      if (!names.insert(TVDBTableListFile::UpperName(item.TableName)).second) {
        Fault(FormatText("Table list: the name '%s' appears twice", name));
      }
      CheckTransactedChain(FormatText("Table '%s' metadata", name), item.MetaDataFilePageNo,
                           format::ptTableMetaData);
      CheckTransactedChain(FormatText("Table '%s' change counters", name),
                           item.MostUpdatedFilePageNo, format::ptTableMostUpdated);
      CheckDirectChain(FormatText("Table '%s' locks", name), item.LocksFilePageNo,
                       format::ptTableLocks, nullptr);
    }
  }

  TVDBDiskPageManager& FPm;
  TVDBCheckReport FReport;
  TVDBDBHeader FHeader;
  std::vector<bool> FUsed;
  bool FMapBroken = false;
  std::map<int32_t, std::string> FOwners;
  std::set<int32_t> FDamaged;
};

}  // namespace

TVDBCheckReport CheckDatabaseStructure(TVDBDiskPageManager& PageManager) {
  return TChecker(PageManager).Run();
}

}  // namespace vdb
