// TVDBCommitJournal: the rollback journal that makes a commit atomic and durable. The journal
// file "<database>-journal" receives, before a commit overwrites anything in the database, the
// current bytes of every file range the commit may overwrite and the identity of the file
// state it was made for. A transaction that changes more pages than the cache holds also saves
// here, batch by batch, the committed bytes of the changed pages it writes ahead of its commit
// (an open transaction); its commit then adds the rest. One thread at a time, under the
// database header lock. The commit sequence that uses it is stated in disk_page_manager.h.
//
// Journal layout (little-endian; the constants are in commit_journal.cpp):
//   0   8  magic "VDBJRNL3" (all zero once the journal was invalidated)
//   8   8  FileId of the database (format.h, lock-byte area; 0 when the file has none)
//   16  4  header State of the database before the commit
//   20  8  database file length before the commit (the least length, for an open transaction)
//   28  4  kind: 0 a commit, 1 an open transaction that wrote pages ahead of its commit
//   32  8  salt: random for each journal, repeated in each of its segments
//   40  4  zero
//   44  4  CRC-32 (zlib) of bytes 0..43
//   48 16  zero
//   64  ... segments, each made durable by one sync before the database bytes it covers are
//           written: a 32-byte segment header (salt, generation counting up from 1 within the
//           journal, record count N, body size, CRC-32 of the body, CRC-32 of the header's
//           first 28 bytes), then N records, each an 8-byte file position, a 4-byte length L
//           and L saved bytes.
// The segments in force run from offset 64 up to the first segment that is torn, damaged, of
// another salt or not newer than the one before; what follows means nothing. Overwriting a
// segment header with zeros ends the journal there.
//
// Invariants:
//  1. The database is not written by a commit (or ahead of one) before the segment that
//     covers it is durable.
//  2. A journal is applied only to the file state it was made for: same FileId, a header State
//     equal to the saved one or one more (the commit's last header write landed), and the same
//     length - or, for an open transaction, at least the saved length (its session may have
//     grown the file since; nothing cuts the file while it is open). Any other journal is
//     foreign: never applied, removed by a writable opener.
//  3. Restored bytes are durable before the journal stops being valid; segments are restored
//     newest first, so the oldest copy of a byte wins.
//  4. No byte is saved twice in one journal: a range saved for an open transaction is left
//     out of later segments (the database holds the transaction's version of it by then).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/database_file.h"
#include "engine/io/file_system.h"

namespace vdb {

struct TVDBJournalRange {
  uint64_t Position = 0;
  uint64_t Length = 0;
};

// What a journal records about the database state it was made for.
struct TVDBJournalIdentity {
  uint64_t FileId = 0;
  int32_t State = 0;
  uint64_t Length = 0;
};

// What lies beside a database (for the check and for opening).
enum class TVDBJournalStatus {
  None,     // no journal file
  Invalid,  // invalidated, torn or damaged: a commit that never started or that finished
  Hot,      // a valid journal of this file state: an interrupted commit to undo
  Foreign,  // a valid journal of another file or of another state of this file
};

class TVDBCommitJournal {
 public:
  enum class TRecovery { NoJournal, Restored, Ignored, Foreign };

  static std::string JournalName(const std::string& databaseName) {
    return databaseName + "-journal";
  }

  TVDBCommitJournal() = default;
  TVDBCommitJournal(const TVDBCommitJournal&) = delete;
  TVDBCommitJournal& operator=(const TVDBCommitJournal&) = delete;

  // Saves the ranges of `database` for a transaction that writes pages ahead of its commit,
  // as one segment made durable by one sync (the folder too when the journal file had to be
  // created). The first call opens the transaction's journal with `identity`; ranges saved
  // before are left out. Nothing in the database has been written when this returns or raises.
  void SaveAhead(TVDBDatabaseFile& database, const std::vector<TVDBJournalRange>& ranges,
                 const TVDBJournalIdentity& identity);
  // Whether a transaction's journal is open (SaveAhead ran and was not yet ended).
  bool OpenTransaction() const { return FOpen; }
  // Reads saved bytes of the open transaction (the committed bytes of a range it wrote
  // ahead); false when the range was not saved or cannot be read.
  bool ReadSaved(TVDBDatabaseFile& database, uint64_t position, uint8_t* buffer, size_t count);

  // Writes the ranges of `database` and `identity` into the journal as one segment, streaming,
  // and makes it durable; with an open transaction the segment follows its segments and leaves
  // out what they saved. Nothing in the database has been written when this returns or raises.
  void Begin(TVDBDatabaseFile& database, const std::vector<TVDBJournalRange>& ranges,
             const TVDBJournalIdentity& identity);
  // The commit point, once the database is synced. Without `goesOn` the journal header is
  // overwritten with zeros and the open transaction, if any, ends with it. With `goesOn` (the
  // commit of another session while a transaction is open) only the commit's segment is ended
  // and the journal header is stamped with the transaction kind and `goesOn`, the identity of
  // the file after the commit. With `durable` the journal is synced at once; otherwise
  // SyncPending() does it later.
  void Invalidate(TVDBDatabaseFile& database, bool durable,
                  const TVDBJournalIdentity* goesOn = nullptr);
  // Makes an earlier Invalidate durable; nothing to do when there is none.
  void SyncPending(TVDBDatabaseFile& database);
  bool Pending() const { return FSyncPending; }
  // After a commit failed half way (no failed sync): writes the saved bytes back, syncs the
  // database and invalidates as Invalidate does. With `keepOpen` only the commit's segment is
  // undone and the open transaction goes on; otherwise everything saved is written back. Raises
  // when that fails; the journal stays on disk.
  void RollBack(TVDBDatabaseFile& database, bool keepOpen = false);
  // Rolls back the open transaction: its saved bytes go back to the database, synced, and the
  // journal is invalidated. Raises when that fails; the journal stays on disk.
  void RollBackOpenTransaction(TVDBDatabaseFile& database);
  bool Active() const { return FActive; }
  // Forgets the running commit and any open transaction; the journal stays on disk for the next
  // open.
  void Abandon() { FActive = FOpen = false; }
  // Forgets everything (the file was closed).
  void Reset();
  // Closing: deletes an invalidated journal file this object wrote (syncing its folder).
  void Close(TVDBDatabaseFile& database);

  // Restores an interrupted commit of the open `database` whose current identity is
  // `current`, when its journal is valid and made for that state, and removes any journal.
  // A read-only opener that finds a hot journal gets an error instead; it leaves the rest.
  static TRecovery Recover(TVDBDatabaseFile& database, bool readOnly,
                           const TVDBJournalIdentity& current);
  // Under the header lock of a file other processes write: a valid journal of the state
  // `current` is the remains of a writer that died in its commit (a live writer holds the lock
  // while its journal is valid). It is restored and removed; a read-only opener gets an error
  // instead. Invalid and foreign journals are left alone (the next commit overwrites them).
  static TRecovery RollBackHot(TVDBDatabaseFile& database, bool readOnly,
                               const TVDBJournalIdentity& current);
  // A kept handle on the journal last looked at, so that looking again costs a name lookup and
  // one header read. While the handle is open its file number cannot go to another file, so an
  // equal identity means the same file.
  struct TWatch {
    std::unique_ptr<TVDBFile> File;
    TVDBFileIdentity Identity;
  };
  // Whether the journal beside `database` starts with a valid header: a cheap look, without
  // the header lock, before taking that lock to judge the journal properly. With `watch` the
  // journal's handle is kept between looks while the name leads to the same file.
  static bool MayBeHot(TVDBDatabaseFile& database, TWatch* watch = nullptr);
  // What lies beside `database` now, judged against `current`; reads only.
  static TVDBJournalStatus Inspect(TVDBDatabaseFile& database, const TVDBJournalIdentity& current);
  // Deletes any journal beside `database` without looking at it (a new file replaced the old).
  static void Discard(TVDBDatabaseFile& database);

 private:
  // A range saved for the open transaction and where its bytes lie in the journal.
  struct TSaved {
    uint64_t Position;
    uint64_t Length;
    uint64_t JournalOffset;
  };
  // Appends one segment with `ranges` at FAppendAt; `header`, when given, is written too (one
  // write) before the sync. Records what was saved when `remember`.
  void WriteSegment(TVDBDatabaseFile& database, const std::vector<TVDBJournalRange>& ranges,
                    uint64_t length, const uint8_t* header, bool remember);
  // Writes back the saved bytes of the segments from `from` on (all when 0) and invalidates as
  // Invalidate(database, true, goesOn) does; on failure forgets everything, refuses access to
  // the database with `failure` as the reason, and raises.
  void Undo(TVDBDatabaseFile& database, uint64_t from, const TVDBJournalIdentity* goesOn,
            const char* failure);
  // Ranges not yet saved by the open transaction.
  std::vector<TVDBJournalRange> Unsaved(const std::vector<TVDBJournalRange>& ranges) const;
  void EncodeHeader(uint8_t* header, const TVDBJournalIdentity& identity, uint32_t kind) const;

  bool FActive = false;  // a commit runs (Begin returned, Invalidate not yet)
  bool FOpen = false;    // a transaction's journal is open (SaveAhead)
  bool FSyncPending = false;
  bool FWritten = false;  // this object wrote the journal file during this open
  uint64_t FSalt = 0;
  uint32_t FGeneration = 0;             // of the last segment written
  uint64_t FAppendAt = 0;               // where the next segment goes: after the open transaction's
  uint64_t FCommitSegment = 0;          // where the running commit's segment starts
  TVDBJournalIdentity FIdentity;        // of the open transaction
  TVDBJournalIdentity FCommitIdentity;  // of the running commit
  std::vector<TSaved> FSaved;           // sorted by position, not overlapping
};

}  // namespace vdb
