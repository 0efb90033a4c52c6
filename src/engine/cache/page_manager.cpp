/*
 * Implements the page cache that sits between the page store's Internal* operations and its
 * callers. GetPage looks a page up in this order: the session's dirty list, then the session's
 * spilled changed pages (read back from the file), then the shared LRU list, and otherwise reads
 * it from the file. PutPage releases one use; on the last release it moves a dirty shared page
 * into its session's dirty list and spills that list once it grows too large. ApplyChanges checks
 * the session, then runs WriteSessionPages inside CommitSession, and DiscardFailedCommit or
 * CancelChanges clears the session's lists. Every locking method takes the recursive FLock, so
 * nested calls such as Commit→ApplyChanges→CheckSessionPagesReleased re-enter it.
 */
#include "engine/cache/page_manager.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace {

// Memory per cached page assumed by the capacity rule.
constexpr uint64_t kMemoryPerCachedPage = 65536;
// Never fewer cached pages than this, however little memory is free.
constexpr size_t kMinCacheCapacity = 16;

}  // namespace

// Free physical memory divided by 65536, clamped to 16..1000. For example, 4 GiB free gives 65536,
// which is clamped to 1000; 512 KiB free gives 8, which is raised to 16.
size_t TVDBPageManager::MeasureCacheCapacity() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when the value is unavailable; the cache then assumes the maximum rather
  // than the minimum.
  if (pages <= 0 || pageSize <= 0) return kMaxCacheCapacity;
  // The product is taken in 64 bits so that a large memory size does not overflow long.
  const uint64_t available = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  const uint64_t capacity = available / kMemoryPerCachedPage;
  return static_cast<size_t>(std::clamp<uint64_t>(capacity, kMinCacheCapacity, kMaxCacheCapacity));
}

// The capacity is measured once, here; only SetCacheCapacity changes it later. FRandom supplies
// the initial state of pages made by AddPage.
TVDBPageManager::TVDBPageManager()
    : FCacheCapacity(MeasureCacheCapacity()), FRandom(std::random_device{}()) {}

TVDBPageManager::~TVDBPageManager() = default;

// Only -1 is refused, so the schema session (-2) and any other value pass.
void TVDBPageManager::CheckSessionID(int32_t SessionID) {
  if (SessionID == kInvalidSessionID) {
    throw EVDBException("Invalid Session ID", errors::kErrInvalidSessionID);
  }
}

// Creates the session entry on first use. The pointer cached in FLastSession stays valid because
// map nodes and their unique_ptr targets do not move until ResetCache, which nulls it first.
TVDBSessionPageInfo& TVDBPageManager::Session(int32_t SessionID) {
  if (FLastSession != nullptr && FLastSession->SessionID == SessionID) return *FLastSession;
  auto& slot = FSessions[SessionID];
  if (!slot) slot = std::make_unique<TVDBSessionPageInfo>(SessionID);
  FLastSession = slot.get();
  return *slot;
}

// Unlike Session, never creates an entry. It is const yet updates the mutable FLastSession cache.
TVDBSessionPageInfo* TVDBPageManager::FindSession(int32_t SessionID) const {
  if (FLastSession != nullptr && FLastSession->SessionID == SessionID) return FLastSession;
  const auto it = FSessions.find(SessionID);
  if (it == FSessions.end()) return nullptr;
  FLastSession = it->second.get();
  return FLastSession;
}

TVDBPage* TVDBPageManager::GetPage(int32_t SessionID, int32_t PageNo, bool /*SynchronizeAllowed*/,
                                   uint16_t PageType) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  if (PageNo < 0) {
    throw EVDBException(FormatText("Invalid page number: %d", PageNo),
                        errors::kErrInvalidPageNumber);
  }
  CheckReadable();
  TVDBSessionPageInfo& session = Session(SessionID);
  // The session's own uncommitted version takes precedence over any shared copy.
  TVDBPage* page = session.DirtyPages.Find(PageNo);
  const auto readError = [&] {
    return EVDBException(FormatText("Error reading database file page. Page No: %d, type %d",
                                    PageNo, static_cast<int>(PageType)),
                         errors::kErrReadingPage);
  };
  // The file holds this session's written-ahead version, so it is read back and put into the dirty
  // list again. That way the commit rewrites it and other sessions never get it from the shared
  // list.
  if (page == nullptr && !session.SpilledChangedPages.empty() &&
      session.SpilledChangedPages.count(PageNo) != 0) {
    // The session's own version, written ahead of its commit, comes back as a dirty page.
    auto fresh = std::make_unique<TVDBPage>(PageNo);
    // On a failed read the unique_ptr frees the new page, and nothing is inserted.
    if (!InternalReadPage(*fresh)) throw readError();
    fresh->FIsDirty = true;
    fresh->FParentList = &session.DirtyPages;
    page = session.DirtyPages.Insert(std::move(fresh));
  }
  if (page == nullptr) {
    page = FSharedPages.Find(PageNo);
    if (page != nullptr) {
      // Other processes may have committed the page since it was cached; a page checked in
      // the session's current lock period of its table cannot have changed since.
      if (MultiUser() && !FTablePages.IsPageCurrent(SessionID, *page)) {
        SynchronizePage(*page, SessionID);
        if (page->Reloaded()) page->ClearTableStates();
        FTablePages.StampPage(SessionID, *page);
      }
    } else {
      // The page is cached nowhere, so it is read from the file into the shared list.
      auto fresh = std::make_unique<TVDBPage>(PageNo);
      // The file holds another session's uncommitted version of a page it spilled; the
      // committed bytes are in the commit journal.
      const bool read = SpilledByOtherSession(SessionID, PageNo) ? InternalReadOriginalPage(*fresh)
                                                                 : InternalReadPage(*fresh);
      if (!read) throw readError();
      fresh->FParentList = &FSharedPages;
      page = FSharedPages.Insert(std::move(fresh));
      // A page just read is current, so it is stamped and the next GetPage skips SynchronizePage.
      if (MultiUser()) FTablePages.StampPage(SessionID, *page);
    }
  }
  // The check is skipped when the store ignores CRC errors or the caller passed kAnyPageType.
  if (!IgnoreCRCErrors() && PageType != format::kAnyPageType && page->PageType() != PageType) {
    const int found = page->PageType();
    // An unused shared copy with the wrong type is evicted so it does not stay cached. Dirty or
    // in-use copies are kept.
    if (page->UseCount() == 0 && page->FParentList == &FSharedPages) {
      FSharedPages.Delete(PageNo);
    }
    throw EVDBException(
        FormatText("Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                   static_cast<int>(PageType), found),
        errors::kErrInvalidPageType);
  }
  // Invariant 4: a page in use can be claimed again only by the session already using it.
  if (page->FUseCount > 0 && page->FSessionID != SessionID) {
    throw EVDBException("Page is used by other session", errors::kErrPageUsedByOtherSession);
  }
  page->FSessionID = SessionID;
  ++page->FUseCount;
  // The page just claimed is in use, so trimming never evicts it.
  TrimSharedPages();
  return page;
}

void TVDBPageManager::PutPage(TVDBPage* aPage) {
  std::lock_guard guard(FLock);
  // Releasing a null pointer or a page with no uses is refused.
  if (aPage == nullptr || aPage->FUseCount <= 0) {
    throw EVDBException("Page is not in use", errors::kErrPageNotInUse);
  }
  // Other uses remain, so nothing moves yet.
  if (--aPage->FUseCount > 0) return;
  aPage->FReloaded = false;
  const int32_t sessionID = aPage->FSessionID;
  if (aPage->FParentList == &FSharedPages) {
    const int32_t pageNo = aPage->PageNo();
    // DropSharedCopy marked this copy stale while it was in use; it is deleted now that nobody
    // holds it.
    if (aPage->FStale) {
      FSharedPages.Delete(pageNo);
    } else if (aPage->FIsDirty) {
      std::unique_ptr<TVDBPage> owned = FSharedPages.Delete(pageNo);
      TVDBSessionPageInfo& session = Session(owned->FSessionID);
      // A dirty copy of this page the session already holds is older than this one.
      if (session.DirtyPages.Find(pageNo) != nullptr) session.DirtyPages.Delete(pageNo);
      owned->FParentList = &session.DirtyPages;
      session.DirtyPages.Insert(std::move(owned));
    } else {
      FSharedPages.Touch(aPage);
    }
  }
  // The threshold is max(capacity, NextSpillAt). If 5 pages cannot be spilled at capacity 16, the
  // next attempt waits for 21 dirty pages instead of running on every release.
  if (TVDBSessionPageInfo* session = FindSession(sessionID);
      session != nullptr &&
      session->DirtyPages.Count() > std::max(FCacheCapacity, session->NextSpillAt)) {
    SpillPages(*session);
    session->NextSpillAt = session->DirtyPages.Count() + FCacheCapacity;
  }
  TrimSharedPages();
}

// The list can stay above capacity when every remaining page is in use.
void TVDBPageManager::TrimSharedPages() {
  while (FSharedPages.Count() > FCacheCapacity) {
    TVDBPage* page = FSharedPages.LeastRecent();
    while (page != nullptr && page->InUse()) page = TVDBSortedPageList::MoreRecent(page);
    if (page == nullptr) return;
    FSharedPages.Delete(page->PageNo());
  }
}

bool TVDBPageManager::SpilledByOtherSession(int32_t SessionID, int32_t PageNo) const {
  for (const auto& [id, other] : FSessions) {
    if (id != SessionID && other->SpilledChangedPages.count(PageNo) != 0) return true;
  }
  return false;
}

// Only the session's removed and dirty pages are compared. The first page another session spilled
// raises, naming that session.
void TVDBPageManager::CheckNoSpillConflict(const TVDBSessionPageInfo& session) const {
  for (const auto& entry : FSessions) {
    // Named copies: a lambda may not capture structured bindings in C++20 as clang reads it.
    const int32_t id = entry.first;
    const auto& other = entry.second;
    if (id == session.SessionID || other->SpilledChangedPages.empty()) continue;
    const auto conflict = [&](int32_t pageNo) {
      if (other->SpilledChangedPages.count(pageNo) == 0) return;
      throw EVDBException(
          FormatText("Page is used by other session: page %d holds the uncommitted changes of "
                     "session %d",
                     pageNo, id),
          errors::kErrPageUsedByOtherSession);
    };
    for (const int32_t pageNo : session.RemovedPageNumbers) conflict(pageNo);
    for (size_t i = 0; i < session.DirtyPages.Count(); ++i) {
      conflict(session.DirtyPages.At(i)->PageNo());
    }
  }
}

void TVDBPageManager::SpillPages(TVDBSessionPageInfo& session) {
  // Copies are sorted so that membership can be tested by binary search.
  std::vector<int32_t> added = session.AddedPageNumbers;
  std::vector<int32_t> removed = session.RemovedPageNumbers;
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  // One session at a time writes changed pages ahead (invariant 3b), and none that another
  // session changed too: that session's commit would be refused.
  bool othersSpill = false;
  for (const auto& [id, other] : FSessions) {
    othersSpill = othersSpill || (id != session.SessionID && !other->SpilledChangedPages.empty());
  }
  const auto dirtyElsewhere = [&](int32_t pageNo) {
    for (const auto& [id, other] : FSessions) {
      if (id != session.SessionID && other->DirtyPages.Find(pageNo) != nullptr) return true;
    }
    return false;
  };
  std::vector<int32_t> fresh;
  std::vector<int32_t> changed;
  for (size_t i = 0; i < session.DirtyPages.Count(); ++i) {
    const TVDBPage* page = session.DirtyPages.At(i);
    const int32_t pageNo = page->PageNo();
    // Pages in use stay. Removed pages stay too, because the commit frees them rather than writing
    // them.
    if (page->InUse() || std::binary_search(removed.begin(), removed.end(), pageNo)) continue;
    // Pages allocated since the last commit need no journal; their old bytes are free space.
    if (std::binary_search(added.begin(), added.end(), pageNo)) {
      fresh.push_back(pageNo);
    } else if (!othersSpill && !dirtyElsewhere(pageNo)) {
      changed.push_back(pageNo);
    }
  }
  if (!changed.empty()) {
    bool saved = false;
    try {
      // False means the store cannot spill for this session now. An exception is swallowed, so
      // either way nothing is marked and the pages stay in memory.
      saved = InternalSaveOriginals(session.SessionID, changed);
    } catch (const EVDBException&) {
      // Nothing was written ahead; the pages stay in memory and the commit reports the fault.
    }
    if (saved) {
      // Marked first: whatever a failed write leaves in the file, other sessions read the
      // committed bytes from the journal, and a rollback restores them.
      session.SpilledChangedPages.insert(changed.begin(), changed.end());
      fresh.insert(fresh.end(), changed.begin(), changed.end());
    }
  }
  // Added pages and successfully journalled changed pages are written one by one. The first
  // failure stops the loop, leaving later pages dirty.
  for (const int32_t pageNo : fresh) {
    try {
      InternalWritePage(*session.DirtyPages.Find(pageNo));
    } catch (const EVDBException&) {
      return;  // the rest stays in memory; the commit reports the fault if it persists
    }
    // The page leaves memory only after its write succeeded.
    session.DirtyPages.Delete(pageNo);
    // Changed pages are tracked in SpilledChangedPages, so SpilledPageNumbers lists only added
    // pages.
    if (session.SpilledChangedPages.count(pageNo) == 0) {
      session.SpilledPageNumbers.push_back(pageNo);
    }
  }
}

// A copy in use cannot be freed under its user. PutPage deletes it on the last release.
void TVDBPageManager::DropSharedCopy(int32_t PageNo) {
  TVDBPage* copy = FSharedPages.Find(PageNo);
  if (copy == nullptr) return;
  if (copy->InUse()) {
    copy->FStale = true;
  } else {
    FSharedPages.Delete(PageNo);
  }
}

// If InternalAddPage raises, no page number has been recorded.
TVDBPage* TVDBPageManager::AddPage(int32_t SessionID, uint16_t PageType) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  auto page = std::make_unique<TVDBPage>();
  InternalAddPage(*page);
  const int32_t pageNo = page->PageNo();
  if (pageNo == -1) throw EVDBException("Invalid page number", errors::kErrInvalidPageNumber);
  TVDBSessionPageInfo& session = Session(SessionID);
  // The number is recorded first so that a rollback gives it back whatever happens next.
  session.AddedPageNumbers.push_back(pageNo);
  page->SetPageType(PageType);
  // The initial state is a random value below kPageStateRandomLimit.
  page->SetState(static_cast<int32_t>(FRandom() % format::kPageStateRandomLimit));
  page->FIsDirty = true;
  // The caller holds one use and must release it with PutPage.
  page->FUseCount = 1;
  page->FSessionID = SessionID;
  // A page number may be reused after a free, so stale copies under that number are dropped from
  // both lists.
  DropSharedCopy(pageNo);
  if (session.DirtyPages.Find(pageNo) != nullptr) session.DirtyPages.Delete(pageNo);
  page->FParentList = &session.DirtyPages;
  return session.DirtyPages.Insert(std::move(page));
}

// Only records the number, and may record duplicates; CommitPages and CommitPageNumbers remove
// them. The page is not checked to exist.
void TVDBPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  if (PageNo < 0) {
    throw EVDBException(FormatText("Invalid page number: %d", PageNo),
                        errors::kErrInvalidPageNumber);
  }
  Session(SessionID).RemovedPageNumbers.push_back(PageNo);
}

// Scans shared pages held by this session, then the session's dirty pages, and stops at the first
// page in use.
void TVDBPageManager::CheckSessionPagesReleased(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  bool inUse = false;
  for (size_t i = 0; i < FSharedPages.Count() && !inUse; ++i) {
    const TVDBPage* page = FSharedPages.At(i);
    inUse = page->InUse() && page->FSessionID == SessionID;
  }
  if (const TVDBSessionPageInfo* session = FindSession(SessionID)) {
    for (size_t i = 0; i < session->DirtyPages.Count() && !inUse; ++i) {
      inUse = session->DirtyPages.At(i)->InUse();
    }
  }
  if (inUse) {
    throw EVDBException("Some session pages not released", errors::kErrSessionPagesNotReleased);
  }
}

// Example: removed {7,3} and dirty {3,9} give {3,7,9}. Spilled pages are not included.
std::vector<int32_t> TVDBPageManager::CommitPageNumbers(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  std::vector<int32_t> pages;
  if (const TVDBSessionPageInfo* session = FindSession(SessionID)) {
    pages = session->RemovedPageNumbers;
    for (size_t i = 0; i < session->DirtyPages.Count(); ++i) {
      pages.push_back(session->DirtyPages.At(i)->PageNo());
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

// Example: added {5}, removed {5,8}, dirty {2,5,8} and spilled changed {4} give Added {5}, Removed
// {8}, Changed {2,4}.
TVDBPageManager::TCommitPages TVDBPageManager::CommitPages(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  TCommitPages pages;
  const TVDBSessionPageInfo* session = FindSession(SessionID);
  if (session == nullptr) return pages;
  const auto sortUnique = [](std::vector<int32_t>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  };
  pages.Added = session->AddedPageNumbers;
  sortUnique(pages.Added);
  const auto added = [&](int32_t pageNo) {
    return std::binary_search(pages.Added.begin(), pages.Added.end(), pageNo);
  };
  // A page allocated and removed in the same session counts only as Added.
  for (const int32_t pageNo : session->RemovedPageNumbers) {
    if (!added(pageNo)) pages.Removed.push_back(pageNo);
  }
  sortUnique(pages.Removed);
  const auto changed = [&](int32_t pageNo) {
    if (!added(pageNo) && !std::binary_search(pages.Removed.begin(), pages.Removed.end(), pageNo)) {
      pages.Changed.push_back(pageNo);
    }
  };
  for (size_t i = 0; i < session->DirtyPages.Count(); ++i) {
    changed(session->DirtyPages.At(i)->PageNo());
  }
  for (const int32_t pageNo : session->SpilledChangedPages) changed(pageNo);
  sortUnique(pages.Changed);
  return pages;
}

std::vector<int32_t> TVDBPageManager::AddedPageNumbers(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  const TVDBSessionPageInfo* session = FindSession(SessionID);
  return session ? session->AddedPageNumbers : std::vector<int32_t>{};
}

bool TVDBPageManager::HasChanges(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  const TVDBSessionPageInfo* session = FindSession(SessionID);
  return session != nullptr && session->HasChanges();
}

void TVDBPageManager::ApplyChanges(int32_t SessionID) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  TVDBSessionPageInfo* found = FindSession(SessionID);
  // A session with nothing to commit writes nothing and passes neither check.
  if (found == nullptr || !found->HasChanges()) return;
  TVDBSessionPageInfo& session = *found;
  // Both checks raise before anything is written.
  CheckSessionPagesReleased(SessionID);
  CheckNoSpillConflict(session);
  std::vector<int32_t> written;
  // Set only once writePages runs. A CommitSession that raises earlier leaves the session's
  // changes intact for a retry or rollback.
  bool started = false;
  try {
    CommitSession(SessionID, [&] {
      started = true;
      WriteSessionPages(session, written);
    });
  } catch (...) {
    if (started) DiscardFailedCommit(session, written);
    throw;
  }
}

// The base class has no journal; it just runs the writes.
void TVDBPageManager::CommitSession(int32_t /*SessionID*/,
                                    const std::function<void()>& writePages) {
  writePages();
}

void TVDBPageManager::WriteSessionPages(TVDBSessionPageInfo& session,
                                        std::vector<int32_t>& written) {
  // Removed pages are freed first and dropped from both lists, so the dirty-page loop below never
  // writes them.
  for (const int32_t pageNo : session.RemovedPageNumbers) {
    InternalRemovePage(pageNo);
    written.push_back(pageNo);
    if (session.DirtyPages.Find(pageNo) != nullptr) session.DirtyPages.Delete(pageNo);
    DropSharedCopy(pageNo);
  }
  session.RemovedPageNumbers.clear();
  session.AddedPageNumbers.clear();
  // Spilled pages are on the file already; the commit's data sync makes them durable.
  session.SpilledPageNumbers.clear();
  session.NextSpillAt = 0;
  // Changed pages written ahead are on the file too; copies of their committed bytes are stale.
  for (const int32_t pageNo : session.SpilledChangedPages) DropSharedCopy(pageNo);
  session.SpilledChangedPages.clear();

  for (size_t i = 0; i < session.DirtyPages.Count(); ++i) {
    TVDBPage* page = session.DirtyPages.At(i);
    // A clean page in a dirty list breaks invariant 2.
    if (!page->IsDirty()) throw EVDBException("Invalid page", errors::kErrInvalidPage);
    if (page->InUse()) {
      throw EVDBException("Cannot write used page", errors::kErrCannotWriteUsedPage);
    }
    InternalWritePage(*page);
    written.push_back(page->PageNo());
  }
  // Every page is on disk: the clean copies join the shared list while it has room.
  while (!session.DirtyPages.Empty()) {
    // The first entry is taken each time because Delete shrinks the list.
    std::unique_ptr<TVDBPage> page = session.DirtyPages.Delete(session.DirtyPages.At(0)->PageNo());
    page->FIsDirty = false;
    DropSharedCopy(page->PageNo());
    if (FSharedPages.Count() < FCacheCapacity && FSharedPages.Find(page->PageNo()) == nullptr) {
      page->FParentList = &FSharedPages;
      FSharedPages.Insert(std::move(page));
    }
  }
}

void TVDBPageManager::DiscardFailedCommit(TVDBSessionPageInfo& session,
                                          const std::vector<int32_t>& written) {
  // Shared copies of written or spilled pages may hold bytes the commit journal undoes, so they
  // are dropped.
  session.DirtyPages.Clear();
  session.AddedPageNumbers.clear();
  session.RemovedPageNumbers.clear();
  for (const int32_t pageNo : written) DropSharedCopy(pageNo);
  for (const int32_t pageNo : session.SpilledPageNumbers) DropSharedCopy(pageNo);
  session.SpilledPageNumbers.clear();
  for (const int32_t pageNo : session.SpilledChangedPages) DropSharedCopy(pageNo);
  session.SpilledChangedPages.clear();
  session.NextSpillAt = 0;
}

void TVDBPageManager::CancelChanges(int32_t SessionID) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  TVDBSessionPageInfo* found = FindSession(SessionID);
  if (found == nullptr) return;
  TVDBSessionPageInfo& session = *found;
  // Everything is checked before anything is discarded. The error for a clean page in a dirty list
  // names an index page.
  for (size_t i = 0; i < session.DirtyPages.Count(); ++i) {
    const TVDBPage* page = session.DirtyPages.At(i);
    if (!page->IsDirty()) throw EVDBException("Invalid index page", errors::kErrInvalidIndexPage);
    if (page->InUse()) {
      throw EVDBException("Cannot remove used page", errors::kErrCannotRemoveUsedPage);
    }
  }
  // A dirty shared page this session still holds would keep its change after the discard, so the
  // rollback is refused.
  for (size_t i = 0; i < FSharedPages.Count(); ++i) {
    const TVDBPage* page = FSharedPages.At(i);
    if (page->IsDirty() && page->InUse() && page->FSessionID == SessionID) {
      throw EVDBException("Cannot remove used page", errors::kErrCannotRemoveUsedPage);
    }
  }
  // Changed pages written ahead get their committed bytes back first (the page store ends the
  // session's open journal); a failure there leaves the journal for the next open.
  std::exception_ptr failure;
  // The failure is captured so that the cache state below is still cleared before it is rethrown.
  try {
    InternalRestoreOriginals(SessionID);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const int32_t pageNo : session.SpilledChangedPages) DropSharedCopy(pageNo);
  session.SpilledChangedPages.clear();
  session.DirtyPages.Clear();
  std::vector<int32_t> added;
  // The swap takes the list out and leaves the session's list empty.
  added.swap(session.AddedPageNumbers);
  session.RemovedPageNumbers.clear();
  session.SpilledPageNumbers.clear();
  session.NextSpillAt = 0;
  // Copies of spilled pages read back from the file must not outlive the pages.
  for (const int32_t pageNo : added) DropSharedCopy(pageNo);
  // Added pages are not freed when restoring the originals failed.
  if (failure) std::rethrow_exception(failure);
  for (const int32_t pageNo : added) InternalRemovePage(pageNo);
}

void TVDBPageManager::StartTransaction(int32_t SessionID) {
  std::lock_guard guard(FLock);
  CheckSessionID(SessionID);
  TVDBSessionPageInfo& session = Session(SessionID);
  // Transactions do not nest.
  if (session.InTransaction) {
    throw EVDBException("Database is already within a transaction",
                        errors::kErrAlreadyInTransaction);
  }
  session.InTransaction = true;
}

void TVDBPageManager::Commit(int32_t SessionID, bool DoFlushBuffers) {
  std::lock_guard guard(FLock);
  if (!InTransaction(SessionID)) {
    throw EVDBException("Database is not within a transaction. Cannot perform operation",
                        errors::kErrNotInTransaction);
  }
  // DurableCommit reads false only while ApplyChanges runs here. It is reset to true on both the
  // normal and the failing path.
  FDurableCommit = DoFlushBuffers;
  try {
    ApplyChanges(SessionID);
  } catch (...) {
    FDurableCommit = true;
    throw;
  }
  FDurableCommit = true;
  if (DoFlushBuffers) FlushBuffers();
  // The session stays in its transaction when the commit raises, so it can still roll back.
  Session(SessionID).InTransaction = false;
}

void TVDBPageManager::Rollback(int32_t SessionID) {
  std::lock_guard guard(FLock);
  if (!InTransaction(SessionID)) {
    throw EVDBException("Database is not within a transaction. Cannot perform operation",
                        errors::kErrNotInTransaction);
  }
  CancelChanges(SessionID);
  // If CancelChanges raises, the session stays in its transaction.
  Session(SessionID).InTransaction = false;
}

bool TVDBPageManager::InTransaction(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  const TVDBSessionPageInfo* session = FindSession(SessionID);
  return session != nullptr && session->InTransaction;
}

// Inside a transaction changes wait for Commit.
void TVDBPageManager::AutoCommit(int32_t SessionID) {
  std::lock_guard guard(FLock);
  if (!InTransaction(SessionID)) ApplyChanges(SessionID);
}

void TVDBPageManager::FreeCache() {
  std::lock_guard guard(FLock);
  for (const auto& [id, session] : FSessions) {
    if (!session->DirtyPages.Empty() || !session->SpilledChangedPages.empty()) {
      throw EVDBException("Cannot free non-commited pages", errors::kErrNonCommitedPages);
    }
  }
  // The loop runs backwards because Delete shifts later indices.
  for (size_t i = FSharedPages.Count(); i-- > 0;) {
    if (!FSharedPages.At(i)->InUse()) FSharedPages.Delete(FSharedPages.At(i)->PageNo());
  }
}

void TVDBPageManager::ResetCache() {
  std::lock_guard guard(FLock);
  FSharedPages.Clear();
  // FLastSession is nulled before the sessions it may point to are destroyed.
  FLastSession = nullptr;
  FSessions.clear();
  FTablePages.Clear();
}

void TVDBPageManager::TableLocked(int32_t SessionID, int32_t TableID, bool readLock) {
  std::lock_guard guard(FLock);
  FTablePages.TableLocked(SessionID, TableID, readLock);
}

void TVDBPageManager::TableUnlocked(int32_t SessionID, int32_t TableID, bool readLock) {
  std::lock_guard guard(FLock);
  FTablePages.TableUnlocked(SessionID, TableID, readLock);
}

bool TVDBPageManager::CountersCurrent(int32_t SessionID, int32_t TableID) {
  std::lock_guard guard(FLock);
  return !FTablePages.NeedsCounters(SessionID, TableID);
}

void TVDBPageManager::CountersLoaded(int32_t SessionID, int32_t TableID, int32_t TableState) {
  std::lock_guard guard(FLock);
  FTablePages.CountersLoaded(SessionID, TableID, TableState);
}

// Lowering the capacity evicts at once, down to pages in use.
void TVDBPageManager::SetCacheCapacity(size_t capacity) {
  std::lock_guard guard(FLock);
  FCacheCapacity = capacity;
  TrimSharedPages();
}

size_t TVDBPageManager::SharedPageCount() const {
  std::lock_guard guard(FLock);
  return FSharedPages.Count();
}

size_t TVDBPageManager::DirtyPageCount(int32_t SessionID) const {
  std::lock_guard guard(FLock);
  const TVDBSessionPageInfo* session = FindSession(SessionID);
  return session ? session->DirtyPages.Count() : 0;
}

// The page held before is released first. The self-move guard keeps a page from being released
// while it is still held.
TVDBPageRef& TVDBPageRef::operator=(TVDBPageRef&& other) noexcept {
  if (this != &other) {
    Release();
    FManager = other.FManager;
    FPage = std::exchange(other.FPage, nullptr);
  }
  return *this;
}

void TVDBPageRef::Release() noexcept {
  if (FPage == nullptr) return;
  // FPage is cleared before PutPage, so a throwing PutPage can never lead to a second release.
  TVDBPage* page = std::exchange(FPage, nullptr);
  try {
    FManager->PutPage(page);
  } catch (...) {
    // Only a page that is not in use can fail to be released; there is nothing left to undo.
  }
}

}  // namespace vdb
