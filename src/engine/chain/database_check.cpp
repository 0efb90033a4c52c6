#include "engine/chain/database_check.h"

#include <map>
#include <set>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

namespace {

class TChecker {
 public:
  explicit TChecker(TVDBDiskPageManager& pm) : FPm(pm) {}

  TVDBCheckReport Run() {
    if (!CheckHeader()) return FReport;
    CheckEncryption();
    CheckFreeSpaceMap();
    CheckSystemFiles();
    CheckPagesReadable();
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
      Fault(FormatText("Header: %d pages need a file of %lld bytes, but the file has %lld bytes",
                       FHeader.TotalPageCount, static_cast<long long>(expected),
                       static_cast<long long>(actual)));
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

  void CheckEncryption() {
    if (FPm.GetEncrypted()) {
      Info(FormatText("Encryption: %s, password accepted",
                      CipherName(FPm.GetCryptoHeader().CryptoAlgorithm)));
    } else {
      Info("Encryption: none");
    }
  }

  // Reads the page type of a page straight from the file.
  uint16_t RawPageType(int32_t pageNo) {
    uint8_t header[format::kPageHeaderSize];
    FPm.ReadPageRegion(header, pageNo, 0, format::kPageHeaderSize);
    return GetU16(header + format::kPgPageType);
  }

  void CheckFreeSpaceMap() {
    TVDBDatabaseFreeSpaceManager& fsm = FPm.FreeSpaceManager();
    const int32_t total = FHeader.TotalPageCount;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      if (!fsm.IsSystemPage(pageNo)) continue;
      const bool pfs = pageNo == fsm.PFSPageFor(pageNo);
      const uint16_t type = RawPageType(pageNo);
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
    const int32_t dataSize = FPm.PageDataSize();
    const int32_t extentsPerEam = dataSize * 4;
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

  // Every page of a system file must be inside the file, in use, and in one file only.
  void CheckOwnedPages(const std::string& owner, const std::vector<int32_t>& pages) {
    for (const int32_t pageNo : pages) {
      if (pageNo < 0 || pageNo >= FHeader.TotalPageCount) {
        Fault(FormatText("%s: page %d lies outside the file", owner.c_str(), pageNo));
      } else if (!FMapBroken && !IsUsed(pageNo)) {
        Fault(FormatText("%s: page %d is marked free", owner.c_str(), pageNo));
      }
      const auto [it, added] = FOwners.emplace(pageNo, owner);
      if (!added) {
        Fault(FormatText("%s: page %d also belongs to %s", owner.c_str(), pageNo,
                         it->second.c_str()));
      }
    }
  }

  void CheckSystemFiles() {
    TVDBDatabaseStructure structure(&FPm);
    try {
      structure.Open();
    } catch (const EVDBException& e) {
      Fault(std::string("System files: ") + e.Text());
      return;
    }
    TVDBSystemDirectory& directory = structure.Directory();
    std::string entries;
    for (const TVDBSystemDirectoryListItem& item : directory.Items()) {
      entries += FormatText("%s type %d at page %d", entries.empty() ? "" : ",", item.FileID,
                            item.FirstPageNo);
    }
    Info(FormatText("System directory: page %d, %d entries:%s",
                    TVDBSystemDirectory::kSystemDirectoryPageNo,
                    static_cast<int>(directory.Items().size()), entries.c_str()));
    try {
      TVDBInternalDBTransactedAccessFile chain(&FPm, format::ptFileSystemDirectory);
      chain.OpenFile(TVDBSystemDirectory::kSystemDirectoryPageNo);
      CheckOwnedPages("System directory", chain.PageNumbers(kSchemaSessionID));
    } catch (const EVDBException& e) {
      Fault(std::string("System directory: ") + e.Text());
    }

    TVDBInternalDBDirectAccessFile& slots = structure.ConnectionSlots();
    Info(FormatText("Connection slots: %d, starting at page %d", slots.GetSize(),
                    slots.StartPageNo()));
    if (slots.GetSize() < 1) Fault("Connection slots: the file holds no slot");
    CheckOwnedPages("Connection slots", slots.PageNumbers());
    FDirectPages.insert(slots.PageNumbers().begin(), slots.PageNumbers().end());

    TVDBTableListFile& tables = structure.TableList();
    Info(FormatText("Table list: %d tables", static_cast<int>(tables.Items().size())));
    try {
      TVDBInternalDBTransactedAccessFile chain(&FPm, format::ptTableList);
      chain.OpenFile(directory.GetFileFirstPageNo(dbftTablesList));
      CheckOwnedPages("Table list", chain.PageNumbers(kSchemaSessionID));
    } catch (const EVDBException& e) {
      Fault(std::string("Table list: ") + e.Text());
    }
    std::set<std::string> names;
    for (const TVDBTableListItem& item : tables.Items()) {
      Info(
          FormatText("  table '%s': id %d, metadata page %d, change counters page %d, locks "
                     "page %d",
                     item.TableName.c_str(), item.TableID, item.MetaDataFilePageNo,
                     item.MostUpdatedFilePageNo, item.LocksFilePageNo));
      if (!names.insert(TVDBTableListFile::UpperName(item.TableName)).second) {
        Fault(FormatText("Table list: the name '%s' appears twice", item.TableName.c_str()));
      }
      try {
        TVDBInternalDBDirectAccessFile locks(&FPm, format::ptTableLocks);
        locks.OpenFile(item.LocksFilePageNo);
        FDirectPages.insert(locks.PageNumbers().begin(), locks.PageNumbers().end());
      } catch (const EVDBException& e) {
        Fault(FormatText("Table list: the locks file of table '%s': %s", item.TableName.c_str(),
                         e.Text().c_str()));
      }
      for (const int32_t pageNo :
           {item.MetaDataFilePageNo, item.MostUpdatedFilePageNo, item.LocksFilePageNo}) {
        if (pageNo < 0 || pageNo >= FHeader.TotalPageCount || (!FMapBroken && !IsUsed(pageNo))) {
          Fault(FormatText("Table list: table '%s' names page %d, which is not in use",
                           item.TableName.c_str(), pageNo));
        }
      }
    }
  }

  // Reads every page in use through the cache, which decrypts it and checks its checksum.
  // Pages of direct chains are stored plain and never pass through the cache.
  void CheckPagesReadable() {
    if (FMapBroken) return;
    TVDBDatabaseFreeSpaceManager& fsm = FPm.FreeSpaceManager();
    int unreadable = 0;
    for (int32_t pageNo = 0; pageNo < FHeader.TotalPageCount; ++pageNo) {
      if (!IsUsed(pageNo) || fsm.IsSystemPage(pageNo) || FDirectPages.count(pageNo) != 0) {
        continue;
      }
      try {
        TVDBPageRef page(&FPm, FPm.GetPage(kSchemaSessionID, pageNo));
      } catch (const EVDBException& e) {
        Fault(FormatText("Page %d: %s", pageNo, e.Text().c_str()));
        ++unreadable;
      }
    }
    if (unreadable == 0) Info("Pages: every page in use can be read");
  }

  TVDBDiskPageManager& FPm;
  TVDBCheckReport FReport;
  TVDBDBHeader FHeader;
  std::vector<bool> FUsed;
  bool FMapBroken = false;
  std::map<int32_t, std::string> FOwners;
  std::set<int32_t> FDirectPages;
};

}  // namespace

const char* CipherName(int algorithm) {
  static const char* const names[] = {"aes128",   "aes256",     "des",        "3des",
                                      "blowfish", "twofish128", "twofish256", "square"};
  return algorithm >= 0 && algorithm < 8 ? names[algorithm] : "none";
}

TVDBCheckReport CheckDatabaseStructure(TVDBDiskPageManager& PageManager) {
  return TChecker(PageManager).Run();
}

}  // namespace vdb
