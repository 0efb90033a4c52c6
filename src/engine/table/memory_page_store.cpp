/*
 * Keeps each temporary index page as a zero-filled byte vector keyed by page number. Numbers start
 * at 1 and FNextPageNo only grows, so a removed number is never handed out again.
 */
#include "engine/table/memory_page_store.h"

#include "engine/base/exception.h"
#include "engine/btree/index_errors.h"

namespace vdb {

TVDBIndexPage TVDBMemoryIndexPageStore::GetIndexPage(int32_t /*sessionID*/, int32_t pageNo) {
  auto it = FPages.find(pageNo);
  if (it == FPages.end())
    throw EVDBException(
        FormatText("Internal index error. Temporary index page %d not found", pageNo),
        index_error::kInternal);
  // Pages get a null token, which PutIndexPage ignores.
  return TVDBIndexPage(this, nullptr, it->second.data(), pageNo);
}

TVDBIndexPage TVDBMemoryIndexPageStore::AddIndexPage(int32_t sessionID) {
  const int32_t pageNo = FNextPageNo++;
  FPages[pageNo].assign(static_cast<size_t>(FPageDataSize), 0);
  return GetIndexPage(sessionID, pageNo);
}

void TVDBMemoryIndexPageStore::RemoveIndexPage(int32_t /*sessionID*/, int32_t pageNo) {
  FPages.erase(pageNo);
}

}  // namespace vdb
