// Where tree pages come from: the B+-tree asks a TVDBIndexPageStore for the data area of its
// pages (page type 12) under a session and gives each one back through a TVDBIndexPage handle.
// The engine's store sits on the page cache; tests may use one held in memory. Called from the
// thread that owns the table (the tree has no locks of its own).
#pragma once

#include <cstdint>
#include <utility>

namespace vdb {

class TVDBIndexPageStore;

// One use of a tree page. Releasing it (destructor or Release) gives the page back to its
// store, marked changed when MarkDirty was called. Move-only.
class TVDBIndexPage {
 public:
  TVDBIndexPage() = default;
  TVDBIndexPage(TVDBIndexPageStore* store, void* token, uint8_t* data, int32_t pageNo)
      : FStore(store), FToken(token), FData(data), FPageNo(pageNo) {}
  TVDBIndexPage(const TVDBIndexPage&) = delete;
  TVDBIndexPage& operator=(const TVDBIndexPage&) = delete;
  TVDBIndexPage(TVDBIndexPage&& other) noexcept { *this = std::move(other); }
  TVDBIndexPage& operator=(TVDBIndexPage&& other) noexcept {
    if (this != &other) {
      Release();
      std::swap(FStore, other.FStore);
      std::swap(FToken, other.FToken);
      std::swap(FData, other.FData);
      std::swap(FPageNo, other.FPageNo);
      std::swap(FDirty, other.FDirty);
    }
    return *this;
  }
  ~TVDBIndexPage() { Release(); }

  bool IsValid() const { return FStore != nullptr; }
  int32_t PageNo() const { return FPageNo; }
  // The page's data area (the bytes after the page header).
  uint8_t* Data() const { return FData; }
  void MarkDirty() { FDirty = true; }
  inline void Release() noexcept;

 private:
  TVDBIndexPageStore* FStore = nullptr;
  void* FToken = nullptr;
  uint8_t* FData = nullptr;
  int32_t FPageNo = -1;
  bool FDirty = false;
};

class TVDBIndexPageStore {
 public:
  virtual ~TVDBIndexPageStore() = default;

  // Size of a page's data area in bytes.
  virtual int PageDataSize() const = 0;
  // Reads a tree page for the session; raises when it is not a tree page.
  virtual TVDBIndexPage GetIndexPage(int32_t sessionID, int32_t pageNo) = 0;
  // Allocates a new tree page for the session; its data area is uninitialised.
  virtual TVDBIndexPage AddIndexPage(int32_t sessionID) = 0;
  // Frees the page when the session commits. REQUIRES: no use of the page is held.
  virtual void RemoveIndexPage(int32_t sessionID, int32_t pageNo) = 0;

 protected:
  friend class TVDBIndexPage;
  // Gives back one use of a page; `dirty` when its data area was changed.
  virtual void PutIndexPage(void* token, bool dirty) noexcept = 0;
};

inline void TVDBIndexPage::Release() noexcept {
  if (FStore) FStore->PutIndexPage(FToken, FDirty);
  FStore = nullptr;
  FToken = nullptr;
  FData = nullptr;
  FPageNo = -1;
  FDirty = false;
}

}  // namespace vdb
