// CheckDatabaseStructure: reads an open database and reports what it finds - header, encryption,
// free-space map, every page in use, system directory, connection slots, table list and the
// chains of each table - and every inconsistency: header values that do not fit the file,
// reserved bytes that are not zero, map pages of the wrong type, pages that cannot be read or
// decrypted, checksum or cipher bytes on pages that are never encrypted, system pages that are
// free, shared or of the wrong type, chains with more or fewer pages than their size needs.
// A damaged page is reported once: the files it belongs to are then left unread (an Info line
// says so) instead of failing again. It writes nothing. Called with the database's in-process
// lock held; the database must have no uncommitted changes in the schema session.
//
// ProbeDatabaseFile looks at a file before it is opened, so that a foreign or cut-short file
// gets one plain sentence instead of a read error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

class TVDBDiskPageManager;
class TVDBFileSystem;

struct TVDBCheckReport {
  std::vector<std::string> Info;  // what was found, one line each
  // Harmless disagreements an interrupted page allocation leaves behind (map and header apart,
  // bytes behind the last page, extent flags); allocation copes, compaction clears them.
  std::vector<std::string> Notes;
  std::vector<std::string> Faults;  // each inconsistency, one line each
  bool Consistent() const { return Faults.empty(); }
};

TVDBCheckReport CheckDatabaseStructure(TVDBDiskPageManager& PageManager);

// Empty when the file starts like a whole database; otherwise why it cannot be one:
// "not a notebook database" or "the file is cut short: N of M bytes". Raises EVDBException only
// when the file cannot be opened or read at all.
std::string ProbeDatabaseFile(TVDBFileSystem* fileSystem, const std::string& fileName);

// The sentence for a file of `actual` bytes whose header needs `expected`.
std::string CutShortText(int64_t actual, int64_t expected);

// The name of a page cipher as the tools print it ("aes128", ...); "none" for craNone.
const char* CipherName(int algorithm);

}  // namespace vdb
