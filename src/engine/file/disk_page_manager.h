// TVDBDiskPageManager: the database file container. It owns the file, its fixed records (file
// header, crypto header, lock bytes, LastObjectID), page addressing and page I/O with
// encryption, the free-space map, the cross-process lock bytes and the object-id counter. The
// page cache (TVDBPageManager) calls its four page-level operations. Called with the
// database's in-process lock held; one thread at a time.
//
// The commit (CommitSession, in disk_page_commit.cpp) - the one path by which a session's
// changes reach the file. Steps, all under the header lock:
//   1. Refuse at once when the file refuses writes (an earlier sync failed or a lock was lost).
//   2. Sync the database if its length changed since its last sync (file growth), so that the
//      length the journal records is the length on disk.
//   3. Journal: the header area, every changed page that existed at the last commit, the
//      State field of every freed page, and the free-space map pages (named by the free-space
//      manager) of changed, freed and allocated pages; with the file identity (FileId, State,
//      length). Written as one segment as it is read, then synced (sync 1); the folder is
//      synced only when the journal file was created.
//      3a. With an open transaction (below) the segment follows its segments, leaves out the
//          pages they saved, and the journal header, rewritten in the same sync, names the
//          commit and the present length.
//   4. Header protocol: header with WriteChangesState 1, freed pages and their map bits,
//      changed pages, header with State + 1 and WriteChangesState 2. Pages allocated in the
//      session are written here too; they are not journaled (their old bytes are free space).
//   5. Sync the database (sync 2).
//   6. Commit point: the journal header is overwritten with zeros and synced (sync 3; deferred
//      to FlushBuffers for Commit without the flush flag). This also ends an open transaction
//      of the committing session.
//      6a. The commit of another session while a transaction is open instead zeroes its own
//          segment header and stamps the journal header with the open kind and the identity
//          after the commit (State + 1), in one sync: the open transaction's segments stay in
//          force.
//   7. A file that the commit left with free growth steps at its end is cut only now - or,
//      while a transaction is open, when it ends: until then the header (durable since step 5)
//      simply counts fewer pages than the file holds.
// A crash before step 3 completes leaves an invalid journal (or, in 3a, a segment that is not
// in force) and an untouched database; a crash in steps 4-6 leaves a valid journal, which the
// next writable open applies (restored bytes synced before the journal is removed); a crash
// after step 6 leaves the committed state (in 6a, with the open transaction still to undo).
// A failed write in step 4 is undone at once from the journal (in 6a only the commit's
// segment); a failed sync anywhere fails the commit, keeps the journal on disk and makes the
// file refuse reads and writes until reopened.
//
// Open transaction - a session writing changed pages that existed at the last commit ahead of
// its commit, when its dirty pages outgrow the cache (InternalSaveOriginals):
//   S1. The first batch takes the header lock (held until the transaction ends), syncs file
//       growth, and opens the journal: header of the open kind with the identity, and a
//       segment with the committed bytes of the batch's pages, one sync.
//   S2. Each later batch appends a segment with the pages not saved before, one sync; no
//       header write.
//   S3. Only then are the batch's pages written to the database (not synced).
//   S4. Rollback: the saved bytes go back (synced), then the journal header is zeroed
//       (synced); the pages the session allocated are freed after that, outside the journal.
//   S5. Commit: steps 1-7 above; step 6 ends the transaction.
// A crash at S1 or S2 before the sync leaves the journal as it was: segments that are torn
// stop the journal before them, and their pages were not written yet. A crash at S3, or later
// before the commit point, leaves a valid journal of the open kind, which the next writable
// open applies: the committed bytes of every page written ahead come back. Pages allocated in
// the session may stay marked in use (compaction reclaims them). The file only grows while a
// transaction is open, and a journal of the open kind is applied to a file at least as long
// as it names.
// Page allocation (AddPage) writes the free-space map and header at once, outside commits:
// a crash leaves such pages marked in use but unreferenced, which compaction reclaims.
//
// Several writers (multi-user files, and read-only openers beside a writer): only the holder
// of the header lock writes the journal, and it holds the lock while the journal is valid. A
// valid journal seen under that lock is therefore hot - its writer died in its commit - and
// is rolled back before the holder reads or writes anything: each time this process takes the
// header lock afresh (opening, committing, allocating or freeing pages, reading the header),
// and at the start of every table lock period (CheckHotJournal, which takes the header lock
// when a valid-looking journal lies beside the file). A read-only opener reports it instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/cache/page_manager.h"
#include "engine/crypto/page_crypt.h"
#include "engine/file/commit_journal.h"
#include "engine/file/database_file.h"
#include "engine/file/db_header.h"
#include "engine/file/free_space_manager.h"

namespace vdb {

class TVDBDiskPageManager;

// Holds the database header lock for a scope (re-entrant inside the process); raises
// "Database is locked" with `lockError` when it cannot be taken.
class TVDBHeaderLock {
 public:
  TVDBHeaderLock(TVDBDiskPageManager& owner, int lockError);
  TVDBHeaderLock(const TVDBHeaderLock&) = delete;
  TVDBHeaderLock& operator=(const TVDBHeaderLock&) = delete;
  ~TVDBHeaderLock();

 private:
  TVDBDiskPageManager& FOwner;
};

class TVDBDiskPageManager : public TVDBPageManager {
 public:
  explicit TVDBDiskPageManager(TVDBFileSystem* fileSystem = TVDBFileSystem::Default());
  ~TVDBDiskPageManager() override;

  // Creates (replacing any file of that name) and opens a new database without pages.
  void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TVDBPassword& Password,
                             uint16_t ExtentPageCount = format::kDefaultPageCountInExtent,
                             uint16_t PageSize = format::kDefaultPageSize);
  // Opens an existing database. ReadOnly may be raised (read-only file, or a file that cannot
  // be written); RepairNeeded tells of an interrupted commit or an old format; aMultiUser is
  // cleared for read-only and exclusive opens.
  void OpenDatabase(const std::string& DatabaseFileName, const TVDBPassword& Password,
                    bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& aMultiUser);
  // Makes everything written so far durable (database and commit journal); raises on failure.
  void FlushDatabase();
  // Flushes (ignoring failures: the file then keeps what a crash would leave), removes the
  // commit journal this process wrote, and closes the file.
  void CloseDatabase();
  // The identity of the file state as it is on disk now (for the commit journal).
  TVDBJournalIdentity FileIdentity();
  // What lies beside the open file: no journal, an invalid one, or a foreign one (a read-only
  // opener may also see a hot one). Reads only.
  TVDBJournalStatus InspectJournal();
  // The start of a lock period on a file other processes write: when a valid-looking journal
  // lies beside the file, takes the header lock, which rolls a hot journal back first.
  void CheckHotJournal();
  // Hot journals of other processes this object rolled back since it opened the file.
  int HotJournalsRestored() const { return FHotJournalsRestored; }
  // How the last open dealt with a journal beside the file.
  TVDBCommitJournal::TRecovery JournalRecovery() const { return FJournalRecovery; }
  // Removes every page after LastUsedPageNo.
  void TruncateDatabase();

  // The file header as it is on disk now (re-read under the header lock).
  TVDBDBHeader GetDBHeader();
  bool GetEncrypted() const { return FDBHeader.Encrypted != 0; }
  const TVDBPassword& GetPassword() const { return FPassword; }
  bool GetIsOpened() const { return FFile.IsOpen(); }
  int32_t GetPageCount() override;
  const TVDBCryptoHeader& GetCryptoHeader() const { return FCryptoHeader; }

  // Raw, unencrypted access to bytes Offset .. Offset + Count - 1 of a page.
  void ReadPageRegion(void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);
  void WritePageRegion(const void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);

  // The page-level operations of the cache.
  void InternalAddPage(TVDBPage& aPage) override;
  void InternalRemovePage(int32_t PageNo) override;
  bool InternalReadPage(TVDBPage& aPage) override;
  void InternalWritePage(TVDBPage& aPage) override;
  // Writing changed pages ahead of a commit (the cache's invariant 3b): their committed bytes
  // go to the transaction's open journal, one sync per batch. The session that does this first
  // owns the open journal until its commit or rollback and holds the header lock meanwhile;
  // other sessions and multi-user files keep their changed pages in memory.
  bool InternalSaveOriginals(int32_t SessionID, const std::vector<int32_t>& PageNumbers) override;
  bool InternalReadOriginalPage(TVDBPage& aPage) override;
  void InternalRestoreOriginals(int32_t SessionID) override;
  void CheckReadable() override { FFile.CheckReadable(); }
  // Multi-user: a cached page another process may have rewritten is read again when its State
  // on disk differs from the cached copy's (every write of a page counts its State up).
  void SynchronizePage(TVDBPage& aPage, int32_t SessionID) override;
  // The page State on disk; 0x7FFFFFFF when it cannot be read.
  int32_t InternalReadPageState(int32_t PageNo);
  void InternalWritePageState(int32_t PageNo, int32_t PageState);

  // Grows the file by PageCount pages (TotalPageCount follows; the header is not written).
  void ExtendFile(int32_t PageCount);
  // Drops PageCount pages from the end of the file: the header is written at once; the file
  // is cut once that header is durable - after the commit point inside a commit, after a
  // sync outside one.
  void TruncateFile(int32_t PageCount);

  // Locks; each returns whether it was obtained (released). The header lock is re-entrant in
  // the process; header, object-id and tables locks wait with the retry loop, page byte locks
  // try once.
  bool LockTables();
  bool UnlockTables();
  bool LockDBHeader();
  bool UnlockDBHeader();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(int32_t PageNo, int32_t Offset);
  bool UnlockPageByte(int32_t PageNo, int32_t Offset);
  bool IsPageByteLocked(int32_t PageNo, int32_t Offset);
  bool IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count);

  // Hands out the next object id (written back unless the file is read-only).
  int32_t GetNextObjectID(int TryCount = 5, int DelayMS = 100);
  // Writes 0 to LastObjectID when the file is writable.
  void InitObjectID(int TryCount = 5, int DelayMS = 100);

  // Runs `writePages` (freeing removed pages and writing dirty ones) inside the commit header
  // protocol. The caller skips this when the session changed nothing.
  void CommitUnderHeaderProtocol(const std::function<void()>& writePages);
  // The cache's commit: the commit journal around the header protocol. Before anything is
  // written, the journal holds what the commit may overwrite; deleting it is the commit point.
  void CommitSession(int32_t SessionID, const std::function<void()>& writePages) override;
  // Syncs what a commit without the flush flag left unsynced.
  void FlushBuffers() override;

  // Page addressing and sizes.
  int64_t PageAddress(int32_t PageNo) const;
  int32_t PageSize() const { return FPageSize; }
  int32_t PageHeaderSize() const { return FPageHeaderSize; }
  int32_t PageDataSize() const { return FPageDataSize; }
  bool IsFreeSpacePage(int32_t PageNo) const;
  TVDBDatabaseFreeSpaceManager& FreeSpaceManager();

  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToCryptoHeader() const { return FOffsetToCryptoHeader; }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t OffsetToLastObjectID() const { return FOffsetToLastObjectID; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }

  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const override { return FMultiUser; }
  bool Exclusive() const { return FExclusive; }
  bool IgnoreCRCErrors() const override { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool ignore) { FIgnoreCRCErrors = ignore; }
  // Commits write their pages in place, without the commit journal and without syncing, and
  // pages written ahead of a commit save no originals: only for a file that is no database
  // until it is complete (a rebuild's new file, synced once and renamed into place). A crash
  // or a failure leaves such a file in any state; it is then discarded, never opened.
  void SetJournalOff(bool off) { FJournalOff = off; }
  bool JournalOff() const { return FJournalOff; }
  TVDBDatabaseFile& File() { return FFile; }

  // The retry loop of the header and object-id locks (4500 tries, 20 ms apart by default).
  void SetLockRetry(int tryCount, int delayMs);

  // The header values on disk, under the header lock.
  void ReadDBHeader();

 private:
  // The free-space manager is the only other writer of the header; its writes outside a
  // commit are not journaled, so nothing else may make them.
  friend class TVDBDatabaseFreeSpaceManager;
  void WriteDBHeader();
  TVDBDBHeader& HeaderCopy() { return FDBHeader; }

  void CheckOpened() const;
  void CheckPageNo(int32_t PageNo) const;
  void ComputeOffsets(int64_t headerOffset, int16_t headerSize, int16_t lockedByteSize);
  bool RetryLock(const std::function<bool()>& attempt, int tryCount) const;
  void VerifyOpenedHeader(bool& RepairNeeded);
  void EncryptPage(TVDBPage& aPage);
  void DecryptPage(TVDBPage& aPage, bool checkCRC);
  // The ranges the commit of a session may overwrite (step 3 of the commit).
  std::vector<TVDBJournalRange> CommitJournalRanges(int32_t SessionID);
  // Cuts the file to the page count of the header (step 7); failures leave it longer.
  void CutFileToHeader();
  // Ends the open transaction of the spilling session: releases its header lock and cuts
  // the file when a cut waited for it.
  void EndOpenTransaction();
  // Decrypts (and checks) a page just read into `aPage`.
  void FinishPageRead(TVDBPage& aPage);
  // Gives an old file without one a FileId (writable opens, under the header lock).
  void EnsureFileId();
  TVDBJournalIdentity ReadIdentity(int64_t headerOffset);
  // With the header lock just taken: rolls back the journal of a writer that died.
  void RollBackHotJournal();

  TVDBDatabaseFile FFile;
  TVDBDBHeader FDBHeader;
  TVDBCryptoHeader FCryptoHeader;
  TVDBLockedBytes FLockedBytes;
  TVDBPassword FPassword;
  std::unique_ptr<TVDBPageCrypt> FCrypt;
  std::unique_ptr<TVDBDatabaseFreeSpaceManager> FFreeSpaceManager;
  TVDBCommitJournal FJournal;
  // The journal's handle kept between lock periods (CheckHotJournal).
  TVDBCommitJournal::TWatch FJournalWatch;
  TVDBCommitJournal::TRecovery FJournalRecovery = TVDBCommitJournal::TRecovery::NoJournal;
  bool FCutPending = false;  // the header counts fewer pages than the file holds
  // The session whose transaction wrote changed pages ahead of its commit (kInvalidSessionID:
  // none). While there is one, the file is never cut.
  int32_t FSpillSession = kInvalidSessionID;

  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  int32_t FPageSize = 0;
  int32_t FPageHeaderSize = format::kPageHeaderSize;
  int32_t FPageDataSize = 0;
  bool FReadOnly = false;
  bool FMultiUser = false;
  bool FExclusive = false;
  bool FIgnoreCRCErrors = false;
  bool FJournalOff = false;
  int FLockDBHeaderCount = 0;
  // Other processes may write the file: a journal found under the header lock may be hot.
  bool FWatchJournal = false;
  int FHotJournalsRestored = 0;
  int FLockRetryCount = format::kLockRetryCount;
  int FLockRetryDelayMs = format::kLockRetryDelayMs;
};

}  // namespace vdb
