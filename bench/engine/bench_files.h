// Scratch folders, our database in one and SQLite statements, shared by the engine benchmarks.
// Header only.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/cache/page_manager.h"
#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"

namespace qp::bench {

// A new folder under $TMPDIR (or /tmp) named after `what`; the caller removes it.
inline std::string ScratchDir(const std::string& what) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qp-" + what + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The program's scratch folder named after `what`, made on first use and removed when the
// program ends.
inline const std::string& ProgramScratchFolder(const std::string& what) {
  struct TFolder {
    std::string Dir;
    ~TFolder() { std::filesystem::remove_all(Dir); }
  };
  static const TFolder folder{ScratchDir(what)};
  return folder.Dir;
}

// Runs SQL that returns no rows; raises with SQLite's message.
inline void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

// SQLite with its rollback journal, synchronous=FULL and the engine's page and cache size.
inline sqlite3* OpenSqliteLikeEngine(const std::string& name, const char* vfs = nullptr) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
  Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
  Exec(db, ("PRAGMA cache_size=" + std::to_string(vdb::kMaxCacheCapacity)).c_str());
  return db;
}

// Our database file in a scratch folder with one table cursor; removed with the object.
struct TBenchDatabase {
  explicit TBenchDatabase(const std::string& what)
      : Dir(ScratchDir(what)), File(Dir + "/bench.vik") {}
  ~TBenchDatabase() {
    Close();
    std::filesystem::remove_all(Dir);
  }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  // A new file with its system files, open.
  void CreateFile() {
    Pm = std::make_unique<vdb::TVDBDiskPageManager>();
    Pm->CreateAndOpenDatabase(File, {});
    Structure = std::make_unique<vdb::TVDBDatabaseStructure>(Pm.get());
    Structure->Create(1);
    Data = std::make_unique<vdb::TVDBDiskDatabaseData>(*Pm, *Structure);
  }
  void Close() {
    if (T) Data->CloseTable(C);
    T = nullptr;
    Data.reset();
    Structure.reset();
    if (Pm) Pm->CloseDatabase();
    Pm.reset();
  }

  std::string Dir;
  std::string File;
  std::unique_ptr<vdb::TVDBDiskPageManager> Pm;
  std::unique_ptr<vdb::TVDBDatabaseStructure> Structure;
  std::unique_ptr<vdb::TVDBDiskDatabaseData> Data;
  vdb::TVDBTableCursor C;
  vdb::TVDBDiskTableData* T = nullptr;
};

}  // namespace qp::bench
