// The commit of the disk page manager: the commit journal wrapped around the header protocol.
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

void TVDBDiskPageManager::CommitSession(int32_t SessionID,
                                        const std::function<void()>& writePages) {
  CheckOpened();
  // The header lock spans the journal and the commit, so that no other process opening the
  // file takes this commit's journal for an interrupted one.
  if (!LockDBHeader()) throw EVDBException("Database is locked", errors::kDatabaseLockedCommit);
  struct TUnlock {
    TVDBDiskPageManager* Owner;
    ~TUnlock() { Owner->UnlockDBHeader(); }
  } unlock{this};

  const TVDBJournalGeometry geometry{static_cast<uint64_t>(FOffsetToDBHeader),
                                     static_cast<uint64_t>(FOffsetToFirstPage),
                                     static_cast<uint32_t>(FPageSize), FDBHeader.PageCountInExtent};
  FJournal.Begin(FFile, CommitJournalRanges(geometry, CommitPageNumbers(SessionID),
                                            AddedPageNumbers(SessionID)));
  try {
    CommitUnderHeaderProtocol(writePages);
    FJournal.Finish(FFile);
  } catch (...) {
    try {
      FJournal.RollBack(FFile);
    } catch (const EVDBException&) {
      // The journal stays on disk; the next open restores the file from it.
    }
    throw;
  }
}

}  // namespace vdb
