#include "engine/file/free_space_manager.h"

#include <algorithm>
#include <functional>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/db_header.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"

namespace vdb {

namespace {

const char* PageTypeName(uint16_t type) {
  static const char* const kNames[] = {"Unknown Page",
                                       "Empty Page",
                                       "EAM Page",
                                       "PFS Page",
                                       "FileSystemDirectory Page",
                                       "ActiveSessionList Page",
                                       "TableList Page",
                                       "TableLocks Page",
                                       "TableMetaData Page",
                                       "TableMostUpdated Page",
                                       "TableRecord Page",
                                       "TableBlob Page",
                                       "TableIndex Page"};
  return type <= format::kLastPageType ? kNames[type] : nullptr;
}

std::string PageTypeText(uint16_t type) {
  const char* name = PageTypeName(type);
  return name != nullptr ? name : FormatText("Unknown Page Type: (%d)", type);
}

// Runs the header-lock section of GetPage and FreePage: the changed header values are written
// back however the section ends, and the lock is released after that.
template <typename Body>
auto UnderHeaderLock(TVDBDiskPageManager& owner, int lockError, Body body,
                     const std::function<void()>& writeBack) {
  TVDBHeaderLock lock(owner, lockError);
  struct Finally {
    const std::function<void()>& writeBack;
    ~Finally() {
      try {
        writeBack();
      } catch (...) {
        // The original error, if any, is the one worth reporting.
      }
    }
  } finally{writeBack};
  return body();
}

}  // namespace

TVDBDatabaseFreeSpaceManager::TVDBDatabaseFreeSpaceManager(TVDBDiskPageManager& owner,
                                                           int32_t pageDataSize,
                                                           uint16_t pageCountInExtent)
    : FOwner(owner),
      FPageDataSize(pageDataSize),
      FPageCountInExtent(pageCountInExtent),
      FPFSPage_PagesAddressed(pageDataSize * 8),
      FEAMPage_ExtentsAddressed(pageDataSize * 4),
      FEAMPage_PagesAddressed(pageDataSize * 4 * pageCountInExtent) {}

bool TVDBDatabaseFreeSpaceManager::ValidGeometry(int32_t pageDataSize, uint16_t pageCountInExtent) {
  return pageDataSize > 0 && pageCountInExtent > 0 &&
         static_cast<int64_t>(pageDataSize) * 4 * pageCountInExtent <= format::kMaxPageCount;
}

bool TVDBDatabaseFreeSpaceManager::IsSystemPage(int64_t PageNo) const {
  if (PageNo < 0) return false;
  if (PageNo % FPFSPage_PagesAddressed == 0 || PageNo % FEAMPage_PagesAddressed == 0) return true;
  const int64_t before = PageNo - 1;
  return before >= 0 && before % FPFSPage_PagesAddressed == 0 &&
         before % FEAMPage_PagesAddressed == 0;
}

void TVDBDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t PageNo) const {
  if (IsSystemPage(PageNo)) {
    throw EVDBException(FormatText("Cannot delete PFS or EAM page. PageNo=%d", PageNo),
                        errors::kCannotDeletePFSPage);
  }
}

int32_t TVDBDatabaseFreeSpaceManager::PFSPageFor(int32_t PageNo) const {
  return PageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
}

int32_t TVDBDatabaseFreeSpaceManager::EAMPagePosition(int32_t index) const {
  const int64_t position = static_cast<int64_t>(index) * FEAMPage_PagesAddressed;
  const bool onPFS = position % FPFSPage_PagesAddressed == 0;
  return static_cast<int32_t>(onPFS ? position + 1 : position);
}

std::vector<int32_t> TVDBDatabaseFreeSpaceManager::MapPagesOf(int32_t PageNo) const {
  const int32_t extent = PageNo / FPageCountInExtent;
  return {PFSPageFor(PageNo), EAMPagePosition(extent / FEAMPage_ExtentsAddressed)};
}

int32_t TVDBDatabaseFreeSpaceManager::GetAddPagesStep() const {
  if (FTotalPageCount == 0) return format::kFirstGrowthStep;
  return std::max(FPageCountInExtent, FTotalPageCount / format::kGrowthDivisor);
}

void TVDBDatabaseFreeSpaceManager::ReloadHeader() {
  // Map pages are read afresh by every operation: another process may have changed them.
  FPFSBufferPageNo = -1;
  FEAMBufferPageNo = -1;
  FOwner.ReadDBHeader();
  FTotalPageCount = FLoadedTotalPageCount = FOwner.HeaderCopy().TotalPageCount;
  FLastUsedPageNo = FLoadedLastUsedPageNo = FOwner.HeaderCopy().LastUsedPageNo;
}

void TVDBDatabaseFreeSpaceManager::WriteHeaderIfChanged() {
  if (FTotalPageCount == FLoadedTotalPageCount && FLastUsedPageNo == FLoadedLastUsedPageNo) return;
  TVDBDBHeader& header = FOwner.HeaderCopy();
  header.TotalPageCount = FTotalPageCount;
  header.LastUsedPageNo = FLastUsedPageNo;
  FOwner.WriteDBHeader();
  FLoadedTotalPageCount = FTotalPageCount;
  FLoadedLastUsedPageNo = FLastUsedPageNo;
}

void TVDBDatabaseFreeSpaceManager::ReadMapPage(int32_t PageNo, uint16_t expectedType,
                                               std::vector<uint8_t>& page) {
  page.resize(static_cast<size_t>(FOwner.PageSize()));
  FOwner.ReadPageRegion(page.data(), PageNo, 0, FOwner.PageSize());
  const uint16_t found = TVDBDiskPageHeader::Decode(page.data()).PageType;
  if (found != expectedType) {
    throw EVDBException(FormatText("Wrong page type. Found '%s', but expecting: '%s'",
                                   PageTypeText(found).c_str(), PageTypeText(expectedType).c_str()),
                        errors::kWrongPageType);
  }
}

std::vector<uint8_t>& TVDBDatabaseFreeSpaceManager::LoadMapPage(int32_t PageNo, uint16_t type,
                                                                std::vector<uint8_t>& buffer,
                                                                int32_t& bufferPageNo) {
  if (PageNo != bufferPageNo) {
    bufferPageNo = -1;
    ReadMapPage(PageNo, type, buffer);
    bufferPageNo = PageNo;
  }
  return buffer;
}

std::vector<uint8_t>& TVDBDatabaseFreeSpaceManager::LoadPFS(int32_t PageNo) {
  return LoadMapPage(PageNo, format::ptPFS, FPFSBuffer, FPFSBufferPageNo);
}

std::vector<uint8_t>& TVDBDatabaseFreeSpaceManager::LoadEAM(int32_t PageNo) {
  return LoadMapPage(PageNo, format::ptEAM, FEAMBuffer, FEAMBufferPageNo);
}

void TVDBDatabaseFreeSpaceManager::WriteMapPage(int32_t PageNo, const std::vector<uint8_t>& page) {
  try {
    FOwner.WritePageRegion(page.data(), PageNo, 0, FOwner.PageSize());
  } catch (...) {
    FPFSBufferPageNo = -1;  // the buffers may no longer match the disk
    FEAMBufferPageNo = -1;
    throw;
  }
}

void TVDBDatabaseFreeSpaceManager::MarkPage(int32_t PageNo, bool used, bool strict) {
  if (PageNo < 0 || PageNo >= FTotalPageCount) {
    throw EVDBException(
        FormatText("Page: %d cannot be addressed. TotalPageCount=%d", PageNo, FTotalPageCount),
        errors::kPageNotAddressable);
  }
  const int32_t pfsPageNo = PFSPageFor(PageNo);
  std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
  const int32_t bit = PageNo - pfsPageNo;
  uint8_t& byte = pfs[static_cast<size_t>(format::kPageHeaderSize + bit / 8)];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  if (!strict && ((byte & mask) != 0) == used) {
    UpdateExtent(PageNo / FPageCountInExtent);
    return;
  }
  if (used && (byte & mask) != 0) {
    throw EVDBException(FormatText("Page: %d already used", PageNo), errors::kPageAlreadyUsed);
  }
  if (!used && (byte & mask) == 0) {
    throw EVDBException(FormatText("Page: %d already free", PageNo), errors::kPageAlreadyFree);
  }
  byte = static_cast<uint8_t>(used ? byte | mask : byte & ~mask);
  WriteMapPage(pfsPageNo, pfs);
  UpdateExtent(PageNo / FPageCountInExtent);
}

bool TVDBDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t PageNo) {
  if (PageNo < 0) return false;
  FPFSBufferPageNo = -1;
  const int32_t pfsPageNo = PFSPageFor(PageNo);
  const std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
  const int32_t bit = PageNo - pfsPageNo;
  return (pfs[static_cast<size_t>(format::kPageHeaderSize + bit / 8)] >> (bit % 8)) & 1;
}

// Recomputes the EAM pair of an extent from the PFS bits of its pages: 3 when every page is in
// use, 1 otherwise. Pages beyond the end of the file count as free.
void TVDBDatabaseFreeSpaceManager::UpdateExtent(int32_t extent) {
  const int32_t first = extent * FPageCountInExtent;
  bool full = true;
  for (int32_t p = first; p < first + FPageCountInExtent && full; ++p) {
    if (p >= FTotalPageCount) {
      full = false;
      break;
    }
    const int32_t pfsPageNo = PFSPageFor(p);
    const std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
    const int32_t bit = p - pfsPageNo;
    full = (pfs[static_cast<size_t>(format::kPageHeaderSize + bit / 8)] >> (bit % 8)) & 1;
  }
  const int32_t eamPageNo = EAMPagePosition(extent / FEAMPage_ExtentsAddressed);
  std::vector<uint8_t>& eam = LoadEAM(eamPageNo);
  const int32_t slot = extent % FEAMPage_ExtentsAddressed;
  uint8_t& byte = eam[static_cast<size_t>(format::kPageHeaderSize + slot / 4)];
  const int shift = 2 * (slot % 4);
  const uint8_t value = full ? format::kEAMExtentFull : format::kEAMExtentHasFree;
  const auto updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (value << shift));
  if (updated == byte) return;
  byte = updated;
  WriteMapPage(eamPageNo, eam);
}

// The first free page of a PFS page that lies inside the file, or -1.
int32_t TVDBDatabaseFreeSpaceManager::FirstFreeInPFS(int32_t pfsPageNo) {
  if (pfsPageNo >= FTotalPageCount) return -1;
  const std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
  for (int32_t b = 0; b < FPageDataSize; ++b) {
    const uint8_t byte = pfs[static_cast<size_t>(format::kPageHeaderSize + b)];
    if (byte == 0xFF) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1) continue;
      const int32_t page = pfsPageNo + b * 8 + bit;
      if (page >= FTotalPageCount) return -1;
      // A free-space page always carries its own bit; one that does not is skipped rather
      // than handed out.
      if (IsSystemPage(page)) continue;
      return page;
    }
  }
  return -1;
}

// Looks for a free page through EAM page `index`: the first extent not marked full leads to the
// PFS page(s) covering it, whose first free page inside the file is the answer.
int32_t TVDBDatabaseFreeSpaceManager::SearchEAM(int32_t index) {
  const int32_t eamPageNo = EAMPagePosition(index);
  if (eamPageNo >= FTotalPageCount) return -1;
  const std::vector<uint8_t>& eam = LoadEAM(eamPageNo);
  for (int32_t b = 0; b < FPageDataSize; ++b) {
    const uint8_t byte = eam[static_cast<size_t>(format::kPageHeaderSize + b)];
    if (byte == 0xFF) continue;
    for (int pair = 0; pair < 4; ++pair) {
      if (((byte >> (2 * pair)) & format::kEAMFullBit) != 0) continue;
      const int64_t extent = static_cast<int64_t>(index) * FEAMPage_ExtentsAddressed + b * 4 + pair;
      const int64_t first = extent * FPageCountInExtent;
      if (first >= FTotalPageCount) return -1;
      const int32_t firstPFS = PFSPageFor(static_cast<int32_t>(first));
      int32_t found = FirstFreeInPFS(firstPFS);
      if (found >= 0) return found;
      const int64_t last = first + FPageCountInExtent - 1;
      const int32_t lastPFS = last < FTotalPageCount ? PFSPageFor(static_cast<int32_t>(last)) : -1;
      if (lastPFS > firstPFS) found = FirstFreeInPFS(lastPFS);
      return found;
    }
  }
  return -1;
}

void TVDBDatabaseFreeSpaceManager::CreateMapPage(int32_t PageNo, uint16_t type) {
  std::vector<uint8_t>& page = FScratchBuffer;
  page.resize(static_cast<size_t>(FOwner.PageSize()));
  if (PageNo == FPFSBufferPageNo) FPFSBufferPageNo = -1;
  if (PageNo == FEAMBufferPageNo) FEAMBufferPageNo = -1;
  InitializePageBuffer(page.data(), FOwner.PageSize());
  TVDBDiskPageHeader header;
  header.PageType = type;
  header.Encode(page.data());
  // A PFS page marks itself in use; an EAM page marks its first extent as not full.
  page[format::kPageHeaderSize] = 1;
  WriteMapPage(PageNo, page);
}

// Pages from `from` to the end of the file were past its end until this growth and so are free,
// whatever their bits say: a growth that a crash stopped after its map writes but before its
// header write leaves bits set beyond the end the header names. They are cleared (free-space
// pages keep theirs), so that the growth can mark its page and later ones hand them out.
void TVDBDatabaseFreeSpaceManager::ClearBitsPastEnd(int32_t from) {
  for (int32_t pfsPageNo = PFSPageFor(from); pfsPageNo < FTotalPageCount;
       pfsPageNo += FPFSPage_PagesAddressed) {
    std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
    const int32_t first = std::max(from, pfsPageNo);
    const int32_t end = std::min(FTotalPageCount, pfsPageNo + FPFSPage_PagesAddressed);
    std::vector<int32_t> extents;
    for (int32_t p = first; p < end; ++p) {
      const int32_t bit = p - pfsPageNo;
      uint8_t& byte = pfs[static_cast<size_t>(format::kPageHeaderSize + bit / 8)];
      const auto mask = static_cast<uint8_t>(1u << (bit % 8));
      if ((byte & mask) == 0 || IsSystemPage(p)) continue;
      byte = static_cast<uint8_t>(byte & ~mask);
      const int32_t extent = p / FPageCountInExtent;
      if (extents.empty() || extents.back() != extent) extents.push_back(extent);
    }
    if (extents.empty()) continue;
    WriteMapPage(pfsPageNo, pfs);
    for (const int32_t extent : extents) UpdateExtent(extent);
  }
}

// Grows the file so that the page after LastUsedPageNo (skipping free-space pages) exists,
// creates the free-space pages the growth brought in, and returns that page marked in use.
int32_t TVDBDatabaseFreeSpaceManager::Grow() {
  // 64-bit arithmetic, so that a page count near the limit is refused rather than wrapped.
  int64_t pageNo = static_cast<int64_t>(FLastUsedPageNo) + 1;
  // A page past LastUsedPageNo may already be marked in use: an allocation was interrupted
  // between writing the map and writing the header. That page stays allocated (compaction
  // reclaims it) and is skipped here.
  while (IsSystemPage(pageNo) ||
         (pageNo < FTotalPageCount && GetPageUsageFromPFS(static_cast<int32_t>(pageNo)))) {
    ++pageNo;
  }
  int64_t step = GetAddPagesStep();
  if (!(pageNo < FTotalPageCount + step)) step = pageNo - FTotalPageCount + 1;
  while (IsSystemPage(FTotalPageCount + step - 1)) ++step;
  if (FTotalPageCount + step > format::kMaxPageCount) {
    throw EVDBException(FormatText("Database file cannot grow. TotalPageCount=%d", FTotalPageCount),
                        errors::kDatabaseFull);
  }
  FLastUsedPageNo = static_cast<int32_t>(pageNo);

  const int32_t oldTotal = FTotalPageCount;
  try {
    FOwner.HeaderCopy().TotalPageCount = FTotalPageCount;
    FOwner.ExtendFile(static_cast<int32_t>(step));
    FTotalPageCount = FOwner.HeaderCopy().TotalPageCount;

    std::vector<int32_t> newPFS;
    std::vector<int32_t> newEAM;
    for (int32_t p = (oldTotal + FPFSPage_PagesAddressed - 1) / FPFSPage_PagesAddressed *
                     FPFSPage_PagesAddressed;
         p < FTotalPageCount; p += FPFSPage_PagesAddressed) {
      CreateMapPage(p, format::ptPFS);
      newPFS.push_back(p);
    }
    for (int32_t k = std::max(0, oldTotal / FEAMPage_PagesAddressed - 1);; ++k) {
      const int32_t p = EAMPagePosition(k);
      if (p >= FTotalPageCount) break;
      if (p < oldTotal) continue;
      CreateMapPage(p, format::ptEAM);
      newEAM.push_back(p);
    }
    ClearBitsPastEnd(oldTotal);
    // An earlier growth interrupted after these writes may have set the bits already.
    for (const int32_t p : newEAM) MarkPage(p, true, false);
    for (const int32_t p : newPFS) UpdateExtent(p / FPageCountInExtent);
    // New map pages reach the disk before any header that counts them: a header counting
    // pages the disk lacks would bring them back as zeros, and a zero map page breaks every
    // later allocation.
    if (!newPFS.empty() || !newEAM.empty()) FOwner.File().FlushFileBuffers();

    MarkPage(FLastUsedPageNo, true);
  } catch (...) {
    // No header counts the new pages: the file keeps unused bytes behind its last page.
    FTotalPageCount = FLoadedTotalPageCount;
    FLastUsedPageNo = FLoadedLastUsedPageNo;
    FOwner.HeaderCopy().TotalPageCount = FTotalPageCount;
    FOwner.HeaderCopy().LastUsedPageNo = FLastUsedPageNo;
    throw;
  }
  return FLastUsedPageNo;
}

int32_t TVDBDatabaseFreeSpaceManager::GetPage(int32_t /*DesiredStartPageNo*/) {
  return UnderHeaderLock(
      FOwner, errors::kDatabaseLockedGetPage,
      [&] {
        ReloadHeader();
        int32_t result = -1;
        if (FLastUsedPageNo != -1) {
          // The EAM page covering the end of the file first, then all of them in order.
          const int32_t endIndex = (FTotalPageCount - 1) / FEAMPage_PagesAddressed;
          result = SearchEAM(endIndex);
          for (int32_t k = 0; result < 0 && EAMPagePosition(k) < FTotalPageCount; ++k) {
            if (k != endIndex) result = SearchEAM(k);
          }
        }
        if (result >= 0) {
          MarkPage(result, true);
        } else {
          result = Grow();
        }
        if (result > FLastUsedPageNo) FLastUsedPageNo = result;
        return result;
      },
      [this] { WriteHeaderIfChanged(); });
}

// The highest page in use that is not a free-space page, or -1.
int32_t TVDBDatabaseFreeSpaceManager::FindLastUsedPage() {
  if (FTotalPageCount <= 0) return -1;
  for (int32_t pfsPageNo = PFSPageFor(FTotalPageCount - 1); pfsPageNo >= 0;
       pfsPageNo -= FPFSPage_PagesAddressed) {
    const std::vector<uint8_t>& pfs = LoadPFS(pfsPageNo);
    for (int32_t b = FPageDataSize - 1; b >= 0; --b) {
      const uint8_t byte = pfs[static_cast<size_t>(format::kPageHeaderSize + b)];
      if (byte == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (((byte >> bit) & 1) == 0) continue;
        const int32_t page = pfsPageNo + b * 8 + bit;
        if (page < FTotalPageCount && !IsSystemPage(page)) return page;
      }
    }
  }
  return -1;
}

void TVDBDatabaseFreeSpaceManager::FreePage(int32_t PageNo) {
  UnderHeaderLock(
      FOwner, errors::kDatabaseLockedFreePage,
      [&] {
        ReloadHeader();
        CheckPageNoForSystemPages(PageNo);
        MarkPage(PageNo, false);
        FLastUsedPageNo = FindLastUsedPage();
        // Shrink only by whole growth steps, so that freeing and allocating at the end of the
        // file do not resize it every time.
        const int32_t step = GetDelPagesStep();
        const int32_t freeAtEnd = FTotalPageCount - FLastUsedPageNo - 1;
        if (freeAtEnd >= step) {
          FOwner.HeaderCopy().LastUsedPageNo = FLastUsedPageNo;
          FOwner.TruncateFile(freeAtEnd / step * step);
          FTotalPageCount = FLoadedTotalPageCount = FOwner.HeaderCopy().TotalPageCount;
          FLoadedLastUsedPageNo = FLastUsedPageNo;
        }
        return 0;
      },
      [this] { WriteHeaderIfChanged(); });
}

}  // namespace vdb
