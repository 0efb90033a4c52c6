/*
 * Lets the B+-tree use the page cache as its page store. Get and Add ask the manager for
 * index-type pages under the caller's session, and Wrap checks each page before handing it out as
 * a TVDBIndexPage. When that handle releases its use, the page comes back through PutIndexPage.
 */
#include "engine/btree/cached_page_store.h"

#include "engine/base/exception.h"
#include "engine/btree/index_errors.h"

namespace vdb {

TVDBIndexPage TVDBCachedIndexPageStore::Wrap(TVDBPage* page) {
  // A page of the wrong size is returned to the cache before the throw, so the failed call keeps
  // no use of it. Its number and size are read first because the page must not be touched after
  // PutPage.
  if (page->PageDataSize() != FPageDataSize) {
    const int32_t pageNo = page->PageNo();
    const int dataSize = page->PageDataSize();
    FManager.PutPage(page);
    throw EVDBException(
        FormatText("Internal index error. Page %d: data area of %d bytes, expected %d", pageNo,
                   dataSize, FPageDataSize),
        index_error::kInternal);
  }
  return TVDBIndexPage(this, page, page->Data(), page->PageNo());
}

TVDBIndexPage TVDBCachedIndexPageStore::GetIndexPage(int32_t sessionID, int32_t pageNo) {
  return Wrap(FManager.GetPage(sessionID, pageNo, FSynchronizeAllowed, format::ptTableIndex));
}

TVDBIndexPage TVDBCachedIndexPageStore::AddIndexPage(int32_t sessionID) {
  return Wrap(FManager.AddPage(sessionID, format::ptTableIndex));
}

void TVDBCachedIndexPageStore::RemoveIndexPage(int32_t sessionID, int32_t pageNo) {
  FManager.RemovePage(sessionID, pageNo);
}

void TVDBCachedIndexPageStore::PutIndexPage(void* token, bool dirty) noexcept {
  auto* page = static_cast<TVDBPage*>(token);
  // The dirty mark has to be set before the use is released, while the page is still held.
  if (dirty) page->SetDirty();
  try {
    FManager.PutPage(page);
  } catch (...) {
    // Releasing a use cannot fail for a page obtained from this cache; nothing to undo.
  }
}

}  // namespace vdb
