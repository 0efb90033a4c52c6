// TVDBCachedIndexPageStore: tree pages taken from the page cache. Pages are read with
// GetPage (type 12 checked), allocated with AddPage and freed with RemovePage under the
// caller's session; a changed page is marked dirty before it is released, so it reaches the
// file at the session's commit like any other page. Called with the database's in-process
// lock held, like the cache itself.
#pragma once

#include "engine/btree/index_page_store.h"
#include "engine/cache/page_manager.h"

namespace vdb {

class TVDBCachedIndexPageStore : public TVDBIndexPageStore {
 public:
  // `pageDataSize` is the data area size of the cache's pages.
  TVDBCachedIndexPageStore(TVDBPageManager& manager, int pageDataSize)
      : FManager(manager), FPageDataSize(pageDataSize) {}

  int PageDataSize() const override { return FPageDataSize; }
  TVDBIndexPage GetIndexPage(int32_t sessionID, int32_t pageNo) override;
  TVDBIndexPage AddIndexPage(int32_t sessionID) override;
  void RemoveIndexPage(int32_t sessionID, int32_t pageNo) override;
  // Whether reads may bring cached pages up to date with other processes' commits.
  void SetSynchronizeAllowed(bool allowed) { FSynchronizeAllowed = allowed; }

 protected:
  void PutIndexPage(void* token, bool dirty) noexcept override;

 private:
  TVDBIndexPage Wrap(TVDBPage* page);

  TVDBPageManager& FManager;
  int FPageDataSize;
  bool FSynchronizeAllowed = false;
};

}  // namespace vdb
