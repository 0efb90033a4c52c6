// CheckDatabaseStructure: reads an open database and reports what it finds - header, encryption,
// free-space map, system directory, connection slots, table list - and every inconsistency:
// header values that do not fit the file, map pages of the wrong type, extent flags that
// disagree with the page bits, system pages that are free or of the wrong type, pages that
// cannot be read or decrypted. It writes nothing. Called with the database's in-process lock
// held; the database must have no uncommitted changes in the schema session.
#pragma once

#include <string>
#include <vector>

namespace vdb {

class TVDBDiskPageManager;

struct TVDBCheckReport {
  std::vector<std::string> Info;  // what was found, one line each
  // Harmless disagreements an interrupted page allocation leaves behind (map and header apart,
  // bytes behind the last page, extent flags); allocation copes, compaction clears them.
  std::vector<std::string> Notes;
  std::vector<std::string> Faults;  // each inconsistency, one line each
  bool Consistent() const { return Faults.empty(); }
};

TVDBCheckReport CheckDatabaseStructure(TVDBDiskPageManager& PageManager);

// The name of a page cipher as the tools print it ("aes128", ...); "none" for craNone.
const char* CipherName(int algorithm);

}  // namespace vdb
