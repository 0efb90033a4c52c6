// TVDBDatabaseFreeSpaceManager: the free-space map of a database file. PFS pages hold one bit
// per page (1 = in use), EAM pages two bits per extent (3 = full, 1 = has a free page); both
// are read and written directly on disk, never cached and never encrypted.
//
// Invariants, between calls and on disk:
//  1. Every PFS and EAM page inside the file exists, carries its page type and has its own
//     bit set; no other code ever gets, frees or writes a free-space page.
//  2. The EAM pair of an extent is 3 exactly when the PFS bits of all its pages are set.
//  3. LastUsedPageNo is the highest page in use that is not a free-space page (-1: none), and
//     TotalPageCount - 1 - LastUsedPageNo < one growth step after a page was freed.
// Every change runs under the header lock, starting from the header values on disk, and
// writes the changed header values back when it ends - but a growth that failed writes no
// header, and new map pages are durable before a header that counts them is written. Called with
// the database's in-process lock held.
#pragma once

#include <cstdint>
#include <vector>

namespace vdb {

class TVDBDiskPageManager;

class TVDBDatabaseFreeSpaceManager {
 public:
  // `owner` supplies raw page I/O, the header and the header lock; it outlives this object.
  // REQUIRES: ValidGeometry(pageDataSize, pageCountInExtent).
  TVDBDatabaseFreeSpaceManager(TVDBDiskPageManager& owner, int32_t pageDataSize,
                               uint16_t pageCountInExtent);
  // Whether the map of such pages can address pages with 32-bit page numbers.
  static bool ValidGeometry(int32_t pageDataSize, uint16_t pageCountInExtent);
  TVDBDatabaseFreeSpaceManager(const TVDBDatabaseFreeSpaceManager&) = delete;
  TVDBDatabaseFreeSpaceManager& operator=(const TVDBDatabaseFreeSpaceManager&) = delete;

  // Returns a page that is now marked in use, growing the file when no page is free.
  // `DesiredStartPageNo` is always -1 (no preference).
  int32_t GetPage(int32_t DesiredStartPageNo = -1);
  // Marks the page free and shrinks the file when whole growth steps lie free at its end.
  void FreePage(int32_t PageNo);
  // Whether the page is marked in use.
  bool GetPageUsageFromPFS(int32_t PageNo);
  // Raises "Cannot delete PFS or EAM page" for a free-space page.
  void CheckPageNoForSystemPages(int32_t PageNo) const;
  bool IsSystemPage(int64_t PageNo) const;
  int32_t GetAddPagesStep() const;
  int32_t GetDelPagesStep() const { return GetAddPagesStep(); }

  int32_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
  int32_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
  // Position of the PFS page covering `PageNo`, and of EAM page number `index`.
  int32_t PFSPageFor(int32_t PageNo) const;
  int32_t EAMPagePosition(int32_t index) const;
  // The map pages that record the state of `PageNo`: its PFS page and its extent's EAM page.
  // The one place that names map page positions for others (the commit journal).
  std::vector<int32_t> MapPagesOf(int32_t PageNo) const;

 private:
  void ReloadHeader();
  void WriteHeaderIfChanged();
  // Reads or writes a whole free-space page; a read checks the page type.
  void ReadMapPage(int32_t PageNo, uint16_t expectedType, std::vector<uint8_t>& page);
  void WriteMapPage(int32_t PageNo, const std::vector<uint8_t>& page);
  // The map page `PageNo` in `buffer`, read unless `bufferPageNo` says the buffer already
  // holds it in this operation.
  std::vector<uint8_t>& LoadMapPage(int32_t PageNo, uint16_t type, std::vector<uint8_t>& buffer,
                                    int32_t& bufferPageNo);
  // The PFS page `PageNo`, read unless the buffer already holds it in this operation.
  std::vector<uint8_t>& LoadPFS(int32_t PageNo);
  // The same for EAM page `PageNo`.
  std::vector<uint8_t>& LoadEAM(int32_t PageNo);
  // Sets or clears the PFS bit of a page. `strict` refuses a bit that is already so; map
  // pages marked again by a repeated growth are not strict.
  void MarkPage(int32_t PageNo, bool used, bool strict = true);
  void UpdateExtent(int32_t extent);
  int32_t SearchEAM(int32_t index);
  int32_t FirstFreeInPFS(int32_t pfsPageNo);
  int32_t Grow();
  void ClearBitsPastEnd(int32_t from);
  void CreateMapPage(int32_t PageNo, uint16_t type);
  int32_t FindLastUsedPage();

  TVDBDiskPageManager& FOwner;
  int32_t FPageDataSize;
  int32_t FPageCountInExtent;
  int32_t FTotalPageCount = 0;
  int32_t FLastUsedPageNo = -1;
  int32_t FLoadedTotalPageCount = 0;
  int32_t FLoadedLastUsedPageNo = -1;
  int32_t FPFSPage_PagesAddressed;
  int32_t FEAMPage_ExtentsAddressed;
  int32_t FEAMPage_PagesAddressed;
  // Page buffers reused by every operation; FPFSBufferPageNo and FEAMBufferPageNo name the
  // map pages FPFSBuffer and FEAMBuffer hold during the current operation (-1: none).
  std::vector<uint8_t> FPFSBuffer;
  std::vector<uint8_t> FEAMBuffer;
  std::vector<uint8_t> FScratchBuffer;
  int32_t FPFSBufferPageNo = -1;
  int32_t FEAMBufferPageNo = -1;
};

}  // namespace vdb
