// The commit of the disk page manager: the steps listed in disk_page_manager.h.
#include <cassert>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

std::vector<TVDBJournalRange> TVDBDiskPageManager::CommitJournalRanges(int32_t SessionID) {
  const TCommitPages pages = CommitPages(SessionID);
  TVDBDatabaseFreeSpaceManager& map = *FFreeSpaceManager;
  std::vector<TVDBJournalRange> ranges;
  ranges.push_back({static_cast<uint64_t>(FOffsetToDBHeader),
                    static_cast<uint64_t>(FOffsetToFirstPage - FOffsetToDBHeader)});
  const auto addBytes = [&](int32_t pageNo, int32_t offset, int32_t count) {
    ranges.push_back(
        {static_cast<uint64_t>(PageAddress(pageNo) + offset), static_cast<uint64_t>(count)});
  };
  const auto addMapPages = [&](int32_t pageNo) {
    for (const int32_t mapPage : map.MapPagesOf(pageNo)) addBytes(mapPage, 0, FPageSize);
  };
  for (const int32_t pageNo : pages.Changed) {
    addBytes(pageNo, 0, FPageSize);
    addMapPages(pageNo);
  }
  // Freeing writes only the page State (and the map); the file is cut after the commit point.
  for (const int32_t pageNo : pages.Removed) {
    addBytes(pageNo, format::kPgState, 4);
    addMapPages(pageNo);
  }
  for (const int32_t pageNo : pages.Added) addMapPages(pageNo);
  return ranges;
}

void TVDBDiskPageManager::CommitSession(int32_t SessionID,
                                        const std::function<void()>& writePages) {
  CheckOpened();
  // Step 1.
  FFile.CheckWritable();
  if (FJournalOff) {
    // A file that is not a database yet: the pages go straight to it (synced by its owner).
    CommitUnderHeaderProtocol(writePages);
    if (FCutPending) CutFileToHeader();
    return;
  }
  // The header lock spans the journal and the commit, so that no other process opening the
  // file takes this commit's journal for an interrupted one.
  TVDBHeaderLock lock(*this, errors::kDatabaseLockedCommit);
  // The commit of the session that wrote changed pages ahead ends its open transaction; the
  // commit of another session meanwhile leaves it open (steps 3a and 6a).
  const bool owner = FSpillSession == SessionID;
  const bool goesOn = FSpillSession != kInvalidSessionID && !owner;
  // Step 2.
  if (FFile.LengthUnsynced()) FFile.FlushFileBuffers();
  // Step 3.
  FJournal.Begin(FFile, CommitJournalRanges(SessionID), FileIdentity());
  try {
    // Step 4.
    CommitUnderHeaderProtocol(writePages);
    // The journal named the file length; nothing in the commit may change it.
    assert(!FFile.LengthUnsynced());
  } catch (const EVDBException&) {
    if (FFile.WritesRefused()) {
      // A sync failed or a lock was lost: nothing more may be written; the journal stays
      // for the next open.
      FJournal.Abandon();
    } else {
      try {
        FJournal.RollBack(FFile, goesOn);
      } catch (const EVDBException&) {
        // The journal stays on disk; the next open restores the file from it.
      }
    }
    if (owner || !FJournal.OpenTransaction()) EndOpenTransaction();
    throw;
  }
  try {
    // Step 5.
    FFile.FlushFileBuffers();
    // Step 6.
    if (goesOn) {
      const TVDBJournalIdentity after = FileIdentity();
      FJournal.Invalidate(FFile, DurableCommit(), &after);
    } else {
      FJournal.Invalidate(FFile, DurableCommit());
    }
  } catch (...) {
    FJournal.Abandon();
    FFile.RefuseAccess("a commit could not be completed");
    EndOpenTransaction();
    throw;
  }
  // Step 7 (for the owner of an open transaction, once it has ended).
  if (owner) {
    EndOpenTransaction();
  } else if (!goesOn && FCutPending) {
    CutFileToHeader();
  }
}

void TVDBDiskPageManager::FlushBuffers() {
  if (!FFile.IsOpen() || FReadOnly) return;
  FJournal.SyncPending(FFile);
}

}  // namespace vdb
