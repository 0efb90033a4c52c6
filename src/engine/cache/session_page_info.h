// TVDBSessionPageInfo: what the page cache keeps for one session - the pages it changed and has
// not committed (its dirty list), the page numbers it allocated and removed since its last
// commit or rollback, and whether it is inside a transaction. Called under the cache's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/cache/sorted_page_list.h"

namespace vdb {

struct TVDBSessionPageInfo {
  explicit TVDBSessionPageInfo(int32_t sessionID) : SessionID(sessionID) {}
  TVDBSessionPageInfo(const TVDBSessionPageInfo&) = delete;
  TVDBSessionPageInfo& operator=(const TVDBSessionPageInfo&) = delete;

  bool HasChanges() const {
    return !DirtyPages.Empty() || !AddedPageNumbers.empty() || !RemovedPageNumbers.empty() ||
           !SpilledChangedPages.empty();
  }

  int32_t SessionID;
  TVDBSortedPageList DirtyPages;
  std::vector<int32_t> AddedPageNumbers;
  std::vector<int32_t> RemovedPageNumbers;
  // Pages allocated in the session that were written to the file ahead of the commit and
  // dropped from memory; they are read back from the file when needed.
  std::vector<int32_t> SpilledPageNumbers;
  // Pages that existed at the last commit and that the session wrote to the file ahead of its
  // commit (their committed bytes are in the commit journal): the file holds the session's
  // version, which only this session may see. A page stays here once read back.
  std::set<int32_t> SpilledChangedPages;
  // The dirty-list size at which spilling is tried next (it is not retried at every page when
  // little or nothing can be spilled).
  size_t NextSpillAt = 0;
  bool InTransaction = false;
};

}  // namespace vdb
