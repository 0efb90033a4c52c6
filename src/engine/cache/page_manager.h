// TVDBPageManager: the page cache that every page reader and writer goes through. This first
// form holds only the four page-level operations that a concrete page store (the disk page
// manager) supplies to the cache. Calls are made with the database's in-process lock held.
#pragma once

#include <cstdint>

#include "engine/cache/page.h"

namespace vdb {

class TVDBPageManager {
 public:
  TVDBPageManager() = default;
  TVDBPageManager(const TVDBPageManager&) = delete;
  TVDBPageManager& operator=(const TVDBPageManager&) = delete;
  virtual ~TVDBPageManager() = default;

 protected:
  // Allocates a page number on disk at once and gives `aPage` that number and a freshly
  // initialised page buffer.
  virtual void InternalAddPage(TVDBPage& aPage) = 0;
  // Marks the page as freed on disk and returns it to the free-space map.
  virtual void InternalRemovePage(int32_t PageNo) = 0;
  // Reads the page `aPage.PageNo()` into `aPage` (decrypting it); false when the read failed.
  virtual bool InternalReadPage(TVDBPage& aPage) = 0;
  // Writes `aPage` to its place in the file (encrypting the disk copy only).
  virtual void InternalWritePage(TVDBPage& aPage) = 0;
};

}  // namespace vdb
