// TVDBCommitJournal: the rollback journal that makes a commit atomic. Before a commit overwrites
// anything in the database file, the journal file beside it ("<database>-journal") receives the
// current bytes of every file range the commit may write, and the current file length, under a
// checksum; it is synced, and so is its folder. Then the commit writes the database and syncs
// it, and deleting the journal is the commit point: three syncs per commit. Opening a database
// whose journal is valid writes the saved bytes back first, returning the file to the state
// before the interrupted commit; a torn or damaged journal was never complete, so the database
// was never touched, and it is ignored. One thread at a time (under the database header lock).
//
// Journal layout (little-endian):
//   0   8  magic "VDBJRNL1"
//   8   4  record count N
//   12  8  database file length before the commit
//   20  ... N records: 8-byte file position, 4-byte length L, L saved bytes
//   end 4  zlib CRC-32 of every byte before it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/database_file.h"
#include "engine/io/file_system.h"

namespace vdb {

struct TVDBJournalRange {
  uint64_t Position = 0;
  uint64_t Length = 0;
};

// Where the pages and the free-space map of a database file lie.
struct TVDBJournalGeometry {
  uint64_t HeaderOffset = 0;     // start of the file header
  uint64_t FirstPageOffset = 0;  // start of page 0; the header area ends here
  uint32_t PageSize = 0;
  uint32_t PageCountInExtent = 0;
};

// The ranges a commit may overwrite: the header area, every page in `pages` (removed and dirty
// pages), and the free-space map pages covering `pages` and `added` (pages allocated since the
// last commit, whose map bits were written before the commit began).
std::vector<TVDBJournalRange> CommitJournalRanges(const TVDBJournalGeometry& geometry,
                                                  const std::vector<int32_t>& pages,
                                                  const std::vector<int32_t>& added);

class TVDBCommitJournal {
 public:
  enum class TRecovery { NoJournal, Restored, Ignored };

  static std::string JournalName(const std::string& databaseName) {
    return databaseName + "-journal";
  }

  TVDBCommitJournal() = default;
  TVDBCommitJournal(const TVDBCommitJournal&) = delete;
  TVDBCommitJournal& operator=(const TVDBCommitJournal&) = delete;

  // Saves the ranges and the length of `database` into a new journal and makes it durable.
  // Nothing in the database has been written when this returns or raises. Refused while an
  // earlier commit could not be rolled back: its journal must stay for the next open.
  void Begin(TVDBDatabaseFile& database, const std::vector<TVDBJournalRange>& ranges);
  // The commit point: syncs the database, then deletes the journal.
  void Finish(TVDBDatabaseFile& database);
  // After a commit failed half way: writes the saved bytes back, syncs, deletes the journal.
  // Raises when that fails too; the journal then stays for the next open to restore.
  void RollBack(TVDBDatabaseFile& database);
  bool Active() const { return FActive; }

  // Restores an interrupted commit of the open `database`, if its journal is valid, and deletes
  // any journal. A read-only opener that finds a valid journal gets an error instead.
  static TRecovery Recover(TVDBDatabaseFile& database, bool readOnly);
  // Deletes any journal beside `database` without looking at it (a new file replaced the old).
  static void Discard(TVDBDatabaseFile& database);

 private:
  bool FActive = false;
  std::vector<uint8_t> FImage;  // the journal's bytes, kept to roll back in memory
};

}  // namespace vdb
