// TVDBCommitJournal: the rollback journal that makes a commit atomic and durable. The journal
// file "<database>-journal" receives, before a commit overwrites anything in the database, the
// current bytes of every file range the commit may overwrite, the file length, and the
// identity of the file state it was made for. One thread at a time, under the database header
// lock. The commit sequence that uses it is stated in disk_page_manager.h.
//
// Journal layout (little-endian; the constants are in commit_journal.cpp):
//   0   8  magic "VDBJRNL2" (all zero once the journal was invalidated)
//   8   8  FileId of the database (format.h, lock-byte area; 0 when the file has none)
//   16  4  header State of the database before the commit
//   20  8  database file length before the commit
//   28  4  record count N
//   32  8  body size in bytes
//   40  4  CRC-32 (zlib) of the body
//   44  4  CRC-32 (zlib) of bytes 0..43
//   48 16  zero
//   64  ... body: N records, each an 8-byte file position, a 4-byte length L, L saved bytes.
// Bytes behind the body are left over from earlier commits and mean nothing.
//
// Invariants:
//  1. The database is not written by a commit before the journal that covers it is durable.
//  2. A journal is applied only to the file state it was made for: same FileId, same length,
//     and a header State equal to the saved one or one more (the commit's last header write
//     landed). Any other journal is foreign: never applied, removed by a writable opener.
//  3. Restored bytes are durable before the journal stops being valid.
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

  // Writes the ranges of `database` and `identity` into the journal, streaming, and makes it
  // durable (the folder too when the journal file had to be created). Nothing in the database
  // has been written when this returns or raises.
  void Begin(TVDBDatabaseFile& database, const std::vector<TVDBJournalRange>& ranges,
             const TVDBJournalIdentity& identity);
  // The commit point, once the database is synced: overwrites the journal header with zeros.
  // With `durable` the journal is synced at once; otherwise SyncPending() does it later.
  void Invalidate(TVDBDatabaseFile& database, bool durable);
  // Makes an earlier Invalidate durable; nothing to do when there is none.
  void SyncPending(TVDBDatabaseFile& database);
  bool Pending() const { return FSyncPending; }
  // After a commit failed half way (no failed sync): writes the saved bytes back, syncs the
  // database, invalidates the journal. Raises when that fails; the journal stays on disk.
  void RollBack(TVDBDatabaseFile& database);
  bool Active() const { return FActive; }
  // Forgets the running commit; its journal stays on disk for the next open.
  void Abandon() { FActive = false; }
  // Forgets everything (the file was closed).
  void Reset() { FActive = FSyncPending = FWritten = false; }
  // Closing: deletes an invalidated journal file this object wrote (syncing its folder).
  void Close(TVDBDatabaseFile& database);

  // Restores an interrupted commit of the open `database` whose current identity is
  // `current`, when its journal is valid and made for that state, and removes any journal.
  // A read-only opener that finds a hot journal gets an error instead; it leaves the rest.
  static TRecovery Recover(TVDBDatabaseFile& database, bool readOnly,
                           const TVDBJournalIdentity& current);
  // What lies beside `database` now, judged against `current`; reads only.
  static TVDBJournalStatus Inspect(TVDBDatabaseFile& database, const TVDBJournalIdentity& current);
  // Deletes any journal beside `database` without looking at it (a new file replaced the old).
  static void Discard(TVDBDatabaseFile& database);

 private:
  bool FActive = false;
  bool FSyncPending = false;
  bool FWritten = false;  // this object wrote the journal file during this open
};

}  // namespace vdb
