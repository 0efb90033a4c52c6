// TVDBTemporaryFileIndexPageStore: tree pages of temporary indexes kept in a temporary file,
// the store a cursor with temporary files on uses so that a large temporary index does not
// have to stay in memory. Pages are not transacted, like those of the memory store.
//
// Invariants:
//   1. The file never has a name anyone can open: it is created unnamed (O_TMPFILE) in the
//      temporary folder, or, where the file system cannot, created 0600 and unlinked before
//      the constructor returns. Nothing is left behind when the store is destroyed or the
//      process dies.
//   2. At most `cachePages` pages are held in memory besides those in use; the least recently
//      used unused page goes to the file (written only when changed) to make room.
//   3. Page n lives at offset (n - 1) * PageDataSize; freed numbers are handed out again.
//   4. Pages are stored in the clear: a database with encryption never uses this store (its
//      temporary indexes stay in memory).
// The owning table's thread.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/btree/index_page_store.h"

namespace vdb {

class TVDBTemporaryFileIndexPageStore : public TVDBIndexPageStore {
 public:
  static constexpr int kDefaultCachePages = 64;

  // Creates the file in `folder`; raises kTemporaryFileFailed naming the folder and the
  // system's reason when it cannot.
  TVDBTemporaryFileIndexPageStore(int pageDataSize, const std::string& folder,
                                  int cachePages = kDefaultCachePages);
  ~TVDBTemporaryFileIndexPageStore() override;
  TVDBTemporaryFileIndexPageStore(const TVDBTemporaryFileIndexPageStore&) = delete;
  TVDBTemporaryFileIndexPageStore& operator=(const TVDBTemporaryFileIndexPageStore&) = delete;

  int PageDataSize() const override { return FPageDataSize; }
  TVDBIndexPage GetIndexPage(int32_t sessionID, int32_t pageNo) override;
  TVDBIndexPage AddIndexPage(int32_t sessionID) override;
  void RemoveIndexPage(int32_t sessionID, int32_t pageNo) override;

  // Pages allocated and not removed.
  size_t PageCount() const { return static_cast<size_t>(FNextPageNo - 1) - FFreePages.size(); }
  // Page writes made to the file so far.
  int64_t PagesWritten() const { return FPagesWritten; }
  // The open descriptor (for tests that look at the file itself).
  int Descriptor() const { return FFd; }

  // Default folder for temporary files: $TMPDIR when set, else /tmp.
  static std::string DefaultFolder();

 protected:
  void PutIndexPage(void* token, bool dirty) noexcept override;

 private:
  struct TSlot {
    int32_t PageNo = 0;
    int Uses = 0;
    bool Dirty = false;
    std::vector<uint8_t> Data;
    std::list<TSlot*>::iterator InUnused;  // valid while Uses == 0
  };

  TSlot& Load(int32_t pageNo, bool fresh);
  void MakeRoom();
  void WriteSlot(TSlot& slot);
  [[noreturn]] void Raise(const char* what, int32_t pageNo, int error) const;

  int FPageDataSize;
  int FCachePages;
  std::string FFolder;
  int FFd = -1;
  int32_t FNextPageNo = 1;
  std::vector<int32_t> FFreePages;
  // By page number: allocated and not removed; written to the file at least once.
  std::vector<bool> FAllocated;
  std::vector<bool> FOnFile;
  std::unordered_map<int32_t, TSlot> FSlots;
  // Unused cached pages, least recently used first.
  std::list<TSlot*> FUnused;
  int64_t FPagesWritten = 0;
};

}  // namespace vdb
