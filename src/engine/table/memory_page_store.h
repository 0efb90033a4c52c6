// TVDBMemoryIndexPageStore: tree pages held in process memory, the temporary page store of a
// table. Temporary indexes live here and vanish with the store (the table's last cursor).
// Pages are not transacted: a change is visible at once and survives a rollback, which is why
// a temporary index is rebuilt when the table's state stamp moved. The owning table's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/btree/index_page_store.h"

namespace vdb {

class TVDBMemoryIndexPageStore : public TVDBIndexPageStore {
 public:
  explicit TVDBMemoryIndexPageStore(int pageDataSize) : FPageDataSize(pageDataSize) {}

  int PageDataSize() const override { return FPageDataSize; }
  TVDBIndexPage GetIndexPage(int32_t sessionID, int32_t pageNo) override;
  TVDBIndexPage AddIndexPage(int32_t sessionID) override;
  void RemoveIndexPage(int32_t sessionID, int32_t pageNo) override;
  size_t PageCount() const { return FPages.size(); }

 protected:
  void PutIndexPage(void* /*token*/, bool /*dirty*/) noexcept override {}

 private:
  int FPageDataSize;
  int32_t FNextPageNo = 1;
  std::map<int32_t, std::vector<uint8_t>> FPages;
};

}  // namespace vdb
