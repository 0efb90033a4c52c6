// Small tables for the commit and crash tests: a table is a table-list entry with a metadata
// chain holding some content; Snapshot gives the logical content of the whole file.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/chain/direct_access_file.h"
#include "engine/chain/transacted_access_file.h"
#include "support/test_database.h"

namespace vdb::test {

inline std::string Content(const std::string& seed, size_t size) {
  std::string text;
  while (text.size() < size) text += seed + std::to_string(text.size()) + ";";
  text.resize(size);
  return text;
}

// Adds a table whose metadata chain holds `content`, with an empty change-counter chain and
// a locks file for one connection.
inline void AddTable(TTestDatabase& db, int32_t id, const std::string& name,
                     const std::string& content) {
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  const int32_t first = chain.CreateFile(kSchemaSessionID);
  chain.WriteFile(kSchemaSessionID, content.data(), 0, acaNone,
                  static_cast<int32_t>(content.size()));
  TVDBInternalDBTransactedAccessFile counters(db.Pm.get(), format::ptTableMostUpdated);
  const int32_t countersPage = counters.CreateFile(kSchemaSessionID);
  TVDBInternalDBDirectAccessFile locks(db.Pm.get(), format::ptTableLocks);
  const int32_t locksPage = locks.CreateFile(12);
  db.Structure->TableList().AddTable(id, name, locksPage, countersPage, first);
}

inline void RewriteTable(TTestDatabase& db, const std::string& name, const std::string& content) {
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  chain.OpenFile(db.Structure->TableList().OpenTable(name).MetaDataFilePageNo);
  chain.WriteFile(kSchemaSessionID, content.data(), 0, acaNone,
                  static_cast<int32_t>(content.size()));
}

inline void DropTable(TTestDatabase& db, const std::string& name) {
  const TVDBTableListItem item = db.Structure->TableList().OpenTable(name);
  TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
  chain.DeleteFile(kSchemaSessionID, item.MetaDataFilePageNo);
  TVDBInternalDBTransactedAccessFile counters(db.Pm.get(), format::ptTableMostUpdated);
  counters.DeleteFile(kSchemaSessionID, item.MostUpdatedFilePageNo);
  TVDBInternalDBDirectAccessFile locks(db.Pm.get(), format::ptTableLocks);
  locks.DeleteFile(item.LocksFilePageNo);
  db.Structure->TableList().RemoveTable(name);
}

// The logical content: every table's entry and the content of its metadata chain.
inline std::string Snapshot(TTestDatabase& db) {
  std::string state;
  for (const TVDBTableListItem& item : db.Structure->TableList().Items()) {
    TVDBInternalDBTransactedAccessFile chain(db.Pm.get(), format::ptTableMetaData);
    chain.OpenFile(item.MetaDataFilePageNo);
    const std::vector<uint8_t> bytes = chain.ReadAll(kSchemaSessionID);
    state += item.TableName + "#" + std::to_string(item.TableID) + "=" +
             std::string(bytes.begin(), bytes.end()) + "\n";
  }
  return state;
}

// `size` bytes that do not compress, from `seed`.
inline std::string RandomContent(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('!' + random() % 90);
  return text;
}

}  // namespace vdb::test
