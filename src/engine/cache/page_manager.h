// TVDBPageManager: the page cache between the raw pages of the database file and everything
// above it. It keeps recently read pages in a shared list, keeps each session's changed pages
// apart in that session's dirty list until the session commits (ApplyChanges) or rolls back
// (CancelChanges), and runs the session transactions. The disk page manager derives from it and
// supplies the four page-level operations (Internal*). Every call is made with the database's
// in-process lock held; the cache also takes its own lock.
//
// Invariants:
//  1. A page number appears at most once in the shared list and at most once in each session's
//     dirty list; lists are sorted by page number.
//  2. A page in a dirty list is dirty. A page in the shared list is clean unless it is in use:
//     a changed page moves to its session's dirty list when its last user releases it.
//  3. Only pages with UseCount 0 leave the shared list by eviction; the shared list holds at
//     most CacheCapacity pages that are not in use. Dirty pages are never evicted, but when a
//     session's dirty list grows past CacheCapacity its pages that are not in use and not
//     removed are written to the file ahead of the commit and dropped (spilled):
//     a. pages allocated since its last commit at once - their old bytes are free space, so no
//        journal is needed, and a rollback frees them;
//     b. changed pages that existed at the last commit only after the page store made their
//        committed bytes durable in the commit journal (InternalSaveOriginals, one sync per
//        batch); the file then holds the session's version, which other sessions never see
//        (they read the committed bytes from the journal), and which a rollback or the
//        recovery of a crash replaces with the committed bytes. One session at a time spills
//        such pages; a store that cannot (multi-user files) keeps them in memory.
//     A session reads its spilled pages back from the file.
//  4. A page in use belongs to exactly one session (its SessionID).
//  5. Nothing reaches the file before ApplyChanges except page allocation (AddPage), spilled
//     pages and the freeing of pages a rollback gives back; ApplyChanges refuses to start while
//     any page of the session is in use, or while it would write or free a page that another
//     session spilled (3b), and then writes removed and dirty pages only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "engine/cache/page.h"
#include "engine/cache/session_page_info.h"
#include "engine/cache/sorted_page_list.h"
#include "engine/cache/table_pages_cache.h"
#include "engine/format.h"

namespace vdb {

// The schema session: structural changes are made in it and committed at once.
inline constexpr int32_t kSchemaSessionID = -2;
// Never a valid session.
inline constexpr int32_t kInvalidSessionID = -1;
// The most clean pages the cache keeps.
inline constexpr size_t kMaxCacheCapacity = 1000;

class TVDBPageManager {
 public:
  TVDBPageManager();
  TVDBPageManager(const TVDBPageManager&) = delete;
  TVDBPageManager& operator=(const TVDBPageManager&) = delete;
  // Frees every page. Callers check FreeCache first when uncommitted pages would be an error.
  virtual ~TVDBPageManager();

  // The page `PageNo` as seen by the session, in use by it until PutPage. PageType 255 accepts
  // any page type. In multi-user mode a cached page is checked against the file first
  // (SynchronizePage), whatever SynchronizeAllowed says.
  TVDBPage* GetPage(int32_t SessionID, int32_t PageNo, bool SynchronizeAllowed = false,
                    uint16_t PageType = format::kAnyPageType);
  // Releases one use of a page obtained from GetPage or AddPage.
  void PutPage(TVDBPage* aPage);
  // Allocates a new page on disk at once; the page is in use, dirty and of type PageType, and
  // its content reaches the file at the session's commit.
  TVDBPage* AddPage(int32_t SessionID, uint16_t PageType);
  // Frees the page at the session's next commit.
  void RemovePage(int32_t SessionID, int32_t PageNo);
  // Commits the session's pages: frees removed pages, writes dirty pages. The disk page manager
  // wraps this in the file header protocol and the commit journal.
  virtual void ApplyChanges(int32_t SessionID);
  // Discards the session's pages and gives the pages it allocated back to the free-space map.
  void CancelChanges(int32_t SessionID);
  // Multi-user lock periods of a table (see table_pages_cache.h): TableID names the table,
  // readLock tells ltS from ltRW.
  void TableLocked(int32_t SessionID, int32_t TableID, bool readLock);
  void TableUnlocked(int32_t SessionID, int32_t TableID, bool readLock);
  // Whether the table's counters were loaded in the session's current lock period.
  bool CountersCurrent(int32_t SessionID, int32_t TableID);
  void CountersLoaded(int32_t SessionID, int32_t TableID, int32_t TableState);
  // Number of pages in the file.
  virtual int32_t GetPageCount() = 0;

  // Transactions of a session. Outside a transaction every change is committed at once
  // (AutoCommit).
  void StartTransaction(int32_t SessionID);
  // With DoFlushBuffers the operating-system buffers are flushed after the commit.
  void Commit(int32_t SessionID, bool DoFlushBuffers);
  void Rollback(int32_t SessionID);
  bool InTransaction(int32_t SessionID) const;
  // Commits the session's changes unless it is inside a transaction.
  void AutoCommit(int32_t SessionID);

  // Raises "Cannot free non-commited pages" when a session still has uncommitted pages;
  // otherwise drops every cached page that is not in use.
  void FreeCache();

  size_t CacheCapacity() const { return FCacheCapacity; }
  // Overrides the capacity measured at construction (tests, tools).
  void SetCacheCapacity(size_t capacity);
  size_t SharedPageCount() const;
  size_t DirtyPageCount(int32_t SessionID) const;
  bool HasChanges(int32_t SessionID) const;
  // The page store decides both: whether checksums and page types are checked when pages are
  // read, and whether other processes share the file.
  virtual bool IgnoreCRCErrors() const { return false; }
  virtual bool MultiUser() const { return false; }

  // The capacity rule: available physical memory / 65536, at most 1000 pages.
  static size_t MeasureCacheCapacity();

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
  // Makes the committed bytes of `PageNumbers` (changed pages that existed at the last commit)
  // durable in the commit journal, so that the session may write them ahead of its commit
  // (invariant 3b); pages saved before are skipped. False when this store cannot spill such
  // pages for the session now; raises when saving failed.
  virtual bool InternalSaveOriginals(int32_t /*SessionID*/,
                                     const std::vector<int32_t>& /*PageNumbers*/) {
    return false;
  }
  // Reads the committed bytes of a page that another session spilled (3b) into `aPage`.
  virtual bool InternalReadOriginalPage(TVDBPage& /*aPage*/) { return false; }
  // Rollback of a session that spilled changed pages: their committed bytes go back to the
  // file, durably.
  virtual void InternalRestoreOriginals(int32_t /*SessionID*/) {}
  // Raises when the page store refuses reads (after a failed sync).
  virtual void CheckReadable() {}
  // Runs `writePages` - freeing the removed pages and writing the dirty ones - as one commit.
  // The disk page manager wraps it in the commit journal and the file header protocol; when
  // this raises after `writePages` started, the cache forgets the session's changes.
  virtual void CommitSession(int32_t SessionID, const std::function<void()>& writePages);
  // Makes the last commit durable (Commit with DoFlushBuffers); the disk page manager syncs
  // what the commit left unsynced.
  virtual void FlushBuffers() {}
  // Whether the running commit must be durable when it returns: false only inside
  // Commit(SessionID, false), whose caller accepts that a power loss may undo it whole.
  bool DurableCommit() const { return FDurableCommit; }
  // Multi-user coherence: brings a cached page up to date for the session before it is used.
  virtual void SynchronizePage(TVDBPage& /*aPage*/, int32_t /*SessionID*/) {}

  // For the commit wrapper: raises "Some session pages not released" when a page of the
  // session is still in use. Nothing is written before this check.
  void CheckSessionPagesReleased(int32_t SessionID) const;
  // Page numbers the commit of the session will overwrite (removed and dirty pages), and the
  // page numbers it allocated since its last commit.
  std::vector<int32_t> CommitPageNumbers(int32_t SessionID) const;
  std::vector<int32_t> AddedPageNumbers(int32_t SessionID) const;
  // The pages a commit of the session touches, sorted: changed pages that existed at the last
  // commit, pages it frees, and pages it allocated since (whose old bytes are free space).
  struct TCommitPages {
    std::vector<int32_t> Changed;
    std::vector<int32_t> Removed;
    std::vector<int32_t> Added;
  };
  TCommitPages CommitPages(int32_t SessionID) const;

  // Forgets every cached page and every session, committed or not (closing or reopening the
  // file).
  void ResetCache();
  std::recursive_mutex& CacheLock() const { return FLock; }

 private:
  TVDBSessionPageInfo& Session(int32_t SessionID);
  TVDBSessionPageInfo* FindSession(int32_t SessionID) const;
  static void CheckSessionID(int32_t SessionID);
  // Evicts unused pages of the shared list, least recently used first, down to the capacity.
  void TrimSharedPages();
  // Removes a page number from the shared list; a copy still in use is marked stale instead.
  void DropSharedCopy(int32_t PageNo);
  // Writes the session's pages ahead of its commit and drops them (invariant 3). A write that
  // fails keeps the pages in memory.
  void SpillPages(TVDBSessionPageInfo& session);
  // Whether another session than `SessionID` spilled changed page `PageNo` (invariant 3b).
  bool SpilledByOtherSession(int32_t SessionID, int32_t PageNo) const;
  // Raises when the commit of the session would write or free a page another session spilled.
  void CheckNoSpillConflict(const TVDBSessionPageInfo& session) const;
  // Frees the removed pages and writes the dirty ones; `written` collects the page numbers.
  void WriteSessionPages(TVDBSessionPageInfo& session, std::vector<int32_t>& written);
  // After a commit failed half way: forgets the session's changes and every page the commit
  // had already written (the file itself is restored by the commit journal).
  void DiscardFailedCommit(TVDBSessionPageInfo& session, const std::vector<int32_t>& written);

  TVDBSortedPageList FSharedPages;
  std::map<int32_t, std::unique_ptr<TVDBSessionPageInfo>> FSessions;
  // The session found last (sessions live until ResetCache), so that the usual run of calls
  // from one session skips the map.
  mutable TVDBSessionPageInfo* FLastSession = nullptr;
  size_t FCacheCapacity;
  bool FDurableCommit = true;
  mutable std::recursive_mutex FLock;
  std::mt19937 FRandom;
  TVDBDiskTablePagesCacheManager FTablePages;
};

// Holds one use of a cache page and releases it when it goes out of scope.
class TVDBPageRef {
 public:
  TVDBPageRef() = default;
  TVDBPageRef(TVDBPageManager* manager, TVDBPage* page) : FManager(manager), FPage(page) {}
  TVDBPageRef(TVDBPageRef&& other) noexcept
      : FManager(other.FManager), FPage(std::exchange(other.FPage, nullptr)) {}
  TVDBPageRef& operator=(TVDBPageRef&& other) noexcept;
  TVDBPageRef(const TVDBPageRef&) = delete;
  TVDBPageRef& operator=(const TVDBPageRef&) = delete;
  ~TVDBPageRef() { Release(); }

  TVDBPage* get() const { return FPage; }
  TVDBPage* operator->() const { return FPage; }
  TVDBPage& operator*() const { return *FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  // Releases the use now.
  void Release() noexcept;

 private:
  TVDBPageManager* FManager = nullptr;
  TVDBPage* FPage = nullptr;
};

}  // namespace vdb
