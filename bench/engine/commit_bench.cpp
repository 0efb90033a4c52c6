// Commit cost of the engine beside SQLite, on files in the system temp folder: one changed page,
// ten changed pages, and a change that grows the file. SQLite runs the equivalent one-row
// update with its default rollback journal and synchronous=FULL, and in WAL mode. Each
// benchmark reports the syncs per commit counted at the file interface (for SQLite: the VFS's
// xSync calls; its unix VFS also syncs the folder once when it creates a journal, inside xSync).
// Two large transactions - 100,000 new pages, and 20,000 changed pages of a file that holds
// them - run in a child process each, which reports the transaction's time and its peak
// resident memory (ru_maxrss); SQLite does the same with rows of one page each and a page
// cache of the engine's size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/sync_counters.h"
#include "bench_files.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_structure.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/file/disk_page_manager.h"
#include "engine/io/file_system.h"

namespace {

using qp::bench::Exec;
using qp::bench::gSqliteSyncs;
using qp::bench::InstallCountingVfs;
using qp::bench::TCountingFileSystem;

std::string TempName(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(::getpid());
}

void RemoveFiles(const std::string& name) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::remove(name + suffix);
  }
}

// Pages written per commit: 1 (one chain page), 10 (a chain of ten pages), or growth (one new
// page per commit, so the file grows every few commits by its growth step).
void EngineCommit(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const bool grow = state.range(1) != 0;
  const std::string name = TempName("vdb_commit.vik");
  RemoveFiles(name);
  TCountingFileSystem fs;
  {
    vdb::TVDBDiskPageManager pm(&fs);
    pm.CreateAndOpenDatabase(name, {}, 8, 4096);
    vdb::TVDBDatabaseStructure structure(&pm);
    structure.Create(1);
    vdb::TVDBInternalDBTransactedAccessFile chain(&pm, vdb::format::ptTableMetaData);
    chain.CreateFile(vdb::kSchemaSessionID);
    const int32_t size = pages * pm.PageDataSize() - 10;
    std::string content(static_cast<size_t>(size), 'a');
    chain.WriteFile(vdb::kSchemaSessionID, content.data(), 0, vdb::acaNone, size);
    pm.ApplyChanges(vdb::kSchemaSessionID);
    const int64_t before = fs.Syncs;
    int64_t commits = 0;
    for (auto _ : state) {
      if (grow) {
        vdb::TVDBPageRef page(&pm, pm.AddPage(1, vdb::format::ptTableRecord));
        std::memset(page->Data(), static_cast<int>(commits), 100);
        page->SetDirty();
        page.Release();
        pm.ApplyChanges(1);
      } else {
        content[static_cast<size_t>(commits) % content.size()] ^= 1;
        chain.WriteFile(vdb::kSchemaSessionID, content.data(), 0, vdb::acaNone, size);
        pm.ApplyChanges(vdb::kSchemaSessionID);
      }
      ++commits;
    }
    state.counters["syncs/commit"] =
        static_cast<double>(fs.Syncs - before) / static_cast<double>(commits);
    state.counters["file KB"] = static_cast<double>(std::filesystem::file_size(name)) / 1024;
  }
  RemoveFiles(name);
}

// The same three changes as one-row statements: a 100-byte value (one page), a value of ten
// pages, and a new row of one page (the file grows).
void SqliteCommit(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const bool grow = state.range(1) != 0;
  const bool wal = state.range(2) != 0;
  InstallCountingVfs();
  const std::string name = TempName(wal ? "sqlite_wal.db" : "sqlite_journal.db");
  RemoveFiles(name);
  sqlite3* db = nullptr;
  sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "counting");
  Exec(db, "PRAGMA page_size=4096");
  Exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
  const int size = pages == 1 ? 100 : pages * 4000;
  std::string value(static_cast<size_t>(size), 'a');
  sqlite3_stmt* fill = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(1, ?)", -1, &fill, nullptr);
  sqlite3_bind_blob(fill, 1, value.data(), size, SQLITE_STATIC);
  sqlite3_step(fill);
  sqlite3_finalize(fill);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, grow ? "INSERT INTO t(b) VALUES(?)" : "UPDATE t SET b=? WHERE id=1", -1,
                     &stmt, nullptr);
  const int64_t before = gSqliteSyncs;
  int64_t commits = 0;
  for (auto _ : state) {
    value[static_cast<size_t>(commits) % value.size()] ^= 1;
    sqlite3_bind_blob(stmt, 1, value.data(), grow ? 4000 : size, SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
    ++commits;
  }
  state.counters["syncs/commit"] =
      static_cast<double>(gSqliteSyncs - before) / static_cast<double>(commits);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  RemoveFiles(name);
}

// ---- Large transactions, each in a child process ---------------------------------------------

struct TChildResult {
  double Seconds = 0;
  double PeakMB = 0;
};

// Runs `work` (which returns the seconds of the part measured) in a child process and returns
// that time and the child's peak resident memory.
TChildResult RunInChild(const std::function<double()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    TChildResult result;
    try {
      result.Seconds = work();
    } catch (...) {
      result.Seconds = -1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    result.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (::write(fds[1], &result, sizeof result) != sizeof result) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  TChildResult result;
  if (::read(fds[0], &result, sizeof result) != sizeof result) result.Seconds = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kNewPages = 100000;
constexpr int kChangedPages = 20000;

// range(0): 0 = 100,000 new pages, 1 = 20,000 changed pages.
void EngineLargeTransaction(benchmark::State& state) {
  const bool change = state.range(0) != 0;
  const std::string name = TempName("vdb_large.vik");
  TChildResult result;
  for (auto _ : state) {
    RemoveFiles(name);
    result = RunInChild([&] {
      vdb::TVDBDiskPageManager pm;
      pm.CreateAndOpenDatabase(name, {}, 8, 4096);
      vdb::TVDBDatabaseStructure structure(&pm);
      structure.Create(1);
      std::vector<int32_t> pages;
      const auto fill = [&](vdb::TVDBPage* page, int value) {
        std::memset(page->Data(), value, 4000);
        page->SetDirty();
        pm.PutPage(page);
      };
      if (change) {
        for (int i = 0; i < kChangedPages; ++i) {
          vdb::TVDBPage* page = pm.AddPage(1, vdb::format::ptTableRecord);
          pages.push_back(page->PageNo());
          fill(page, 1);
          if (i % 1000 == 999) pm.ApplyChanges(1);
        }
        pm.ApplyChanges(1);
      }
      const auto start = std::chrono::steady_clock::now();
      pm.StartTransaction(1);
      if (change) {
        for (const int32_t pageNo : pages) fill(pm.GetPage(1, pageNo), 2);
      } else {
        for (int i = 0; i < kNewPages; ++i) fill(pm.AddPage(1, vdb::format::ptTableRecord), 3);
      }
      pm.Commit(1, true);
      return SecondsSince(start);
    });
    state.SetIterationTime(result.Seconds);
  }
  state.counters["peak MB"] = result.PeakMB;
  RemoveFiles(name);
}

void SqliteLargeTransaction(benchmark::State& state) {
  const bool change = state.range(0) != 0;
  const std::string name = TempName("sqlite_large.db");
  TChildResult result;
  for (auto _ : state) {
    RemoveFiles(name);
    result = RunInChild([&] {
      sqlite3* db = nullptr;
      sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      Exec(db, "PRAGMA page_size=4096");
      Exec(db, "PRAGMA cache_size=-4000");  // 1000 pages of 4 KiB, the engine's cache
      Exec(db, "PRAGMA journal_mode=DELETE");
      Exec(db, "PRAGMA synchronous=FULL");
      Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
      std::string value(3900, 'a');
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO t(b) VALUES(?)", -1, &insert, nullptr);
      const auto insertRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
          sqlite3_bind_blob(insert, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
          sqlite3_step(insert);
          sqlite3_reset(insert);
        }
      };
      if (change) {
        Exec(db, "BEGIN");
        insertRows(kChangedPages);
        Exec(db, "COMMIT");
      }
      const auto start = std::chrono::steady_clock::now();
      Exec(db, "BEGIN");
      if (change) {
        value.assign(3900, 'b');
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE t SET b=? WHERE id=?", -1, &update, nullptr);
        for (int id = 1; id <= kChangedPages; ++id) {
          sqlite3_bind_blob(update, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
          sqlite3_bind_int(update, 2, id);
          sqlite3_step(update);
          sqlite3_reset(update);
        }
        sqlite3_finalize(update);
      } else {
        insertRows(kNewPages);
      }
      Exec(db, "COMMIT");
      const double seconds = SecondsSince(start);
      sqlite3_finalize(insert);
      sqlite3_close(db);
      return seconds;
    });
    state.SetIterationTime(result.Seconds);
  }
  state.counters["peak MB"] = result.PeakMB;
  RemoveFiles(name);
}

}  // namespace

// Arguments: pages changed, whether the change grows the file (, WAL for SQLite).
BENCHMARK(EngineCommit)->Args({1, 0})->Args({10, 0})->Args({1, 1})->UseRealTime();
BENCHMARK(SqliteCommit)
    ->Args({1, 0, 0})
    ->Args({10, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({10, 0, 1})
    ->Args({1, 1, 1})
    ->UseRealTime();
// Argument: 0 = 100,000 new pages, 1 = 20,000 changed pages. One run each: they take seconds.
BENCHMARK(EngineLargeTransaction)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1);
BENCHMARK(SqliteLargeTransaction)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1);
