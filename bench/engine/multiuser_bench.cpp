// Multi-user speed, beside SQLite doing the same work in the same run:
//   - one-row autocommit updates (durable: each commit synced) by one writer process, and by
//     four writer processes on one file (each its own row; the measured process is one of
//     them, the other three run beside it). SQLite: rollback journal, synchronous=FULL,
//     busy_timeout, statement prepared once, 4 KiB pages.
//   - reading 10,000 rows, multi-user against single-user.
// Counters: median and p99 latency of the measured process (us), commits per second of all
// writers, and the time the engine slept in its lock retry loops (ms per 1000 commits).
// The other writers are forked before the measured process opens anything.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/base/exception.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/lock/lock_waits.h"

namespace {

using namespace vdb;
using TClock = std::chrono::steady_clock;

// Row count of table "t", which BM_EngineRead10000 walks whole on every iteration and also uses
// for its items-processed figure.
constexpr int kReadRows = 10000;
// Row count of table "w", one row per writer, so the largest writer count passed to
// BM_EngineUpdate or BM_SqliteUpdate must not exceed it (rows 0 to 3).
constexpr int kWriters = 4;

// The scratch folder of these benchmarks, removed when the program ends.
std::string Folder() {
  // The destructor uses the error_code overload of remove_all so a failed removal cannot throw
  // during program exit. Forked writers leave through _exit, which skips static destructors, so
  // only the parent removes the folder.
  struct TFolder {
    std::string Path = qp::bench::ScratchDir("multiuser");
    ~TFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(Path, ignored);
    }
  };
  // A function-local static is built once, on first call. StopFile() in TOtherWriters::Start calls
  // this before any fork, so the children inherit the same path rather than making a folder of
  // their own.
  static const TFolder folder;
  return folder.Path;
}

std::string EngineFile() { return Folder() + "/bench.vik"; }
std::string SqliteFile() { return Folder() + "/bench.sqlite"; }
std::string StopFile() { return Folder() + "/stop"; }

// The database name carries the process id, so the measured process and each forked writer open
// the shared file under a distinct name.
std::unique_ptr<TVDBDatabase> OpenEngine(bool multiUser) {
  auto db = std::make_unique<TVDBDatabase>();
  db->SetDatabaseName("bench" + std::to_string(::getpid()));
  db->SetDatabaseFileName(EngineFile());
  db->SetMultiUser(multiUser);
  db->SetSilentMode(true);
  db->Open();
  return db;
}

// The table keeps a raw pointer to `db`. Callers declare the database before the table so the
// table is destroyed first.
std::unique_ptr<TVDBTable> EngineTable(TVDBDatabase& db, const char* name) {
  auto t = std::make_unique<TVDBTable>();
  t->SetDatabase(&db);
  t->SetTableName(name);
  t->Open();
  return t;
}

// "w": one row per writer; "t": kReadRows rows to read.
void CreateEngineFile() {
  // Deletes any file from an earlier call. Google Benchmark may call a benchmark function several
  // times while it picks an iteration count, and each call starts from a freshly created file.
  std::filesystem::remove(EngineFile());
  TVDBDatabase db;
  db.SetDatabaseName("maker");
  db.SetDatabaseFileName(EngineFile());
  // With kWriters = 4 this allows 6 connections.
  db.SetMaxConnections(kWriters + 2);
  db.SetSilentMode(true);
  db.CreateDatabase();
  db.Open();
  for (const char* name : {"w", "t"}) {
    TVDBTable t;
    t.SetDatabase(&db);
    t.SetTableName(name);
    t.AdvFieldDefs().Add("Id", aftInteger);
    t.AdvFieldDefs().Add("Name", aftString, 40);
    t.CreateTable();
    t.Open();
    // Each table's rows go in one transaction, so there is one commit per table rather than one
    // per row.
    db.StartTransaction();
    // "w" gets Id 0 to 3 and "t" gets Id 0 to 9999, each named "row <Id>".
    const int rows = std::string(name) == "w" ? kWriters : kReadRows;
    for (int i = 0; i < rows; ++i) {
      t.Insert();
      t.FieldByName("Id").SetAsInteger(i);
      t.FieldByName("Name").SetAsString("row " + std::to_string(i));
      t.Post();
    }
    db.Commit();
  }
  db.Close();
}

// SQLITE_DONE and SQLITE_ROW count as success, like SQLITE_OK, so this can check sqlite3_step
// results too. `db` may be null when sqlite3_open could not allocate a handle.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(db != nullptr ? sqlite3_errmsg(db) : "sqlite failed");
}

sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqliteFile().c_str(), &db), db);
  // SQLite waits up to 10,000 ms on a locked file before it returns SQLITE_BUSY. SqliteUpdate
  // still loops on SQLITE_BUSY if that happens.
  sqlite3_busy_timeout(db, 10000);
  // A negative cache_size is a size in KiB, here 2048 KiB. page_size only takes effect before the
  // file's first table is created.
  Check(sqlite3_exec(db,
                     "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; "
                     "PRAGMA synchronous=FULL; PRAGMA cache_size=-2048;",
                     nullptr, nullptr, nullptr),
        db);
  return db;
}

void CreateSqliteFile() {
  std::filesystem::remove(SqliteFile());
  sqlite3* db = OpenSqlite();
  // Four rows, Id 0 to 3, one per writer, matching the engine's "w" table.
  Check(sqlite3_exec(db,
                     "CREATE TABLE w (Id INTEGER, Name TEXT); INSERT INTO w VALUES "
                     "(0,'row 0'),(1,'row 1'),(2,'row 2'),(3,'row 3');",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_close(db);
}

// Forks `count` writer processes running `work(index)` until the stop file appears; each
// reports its number of commits through a pipe when it ends.
struct TOtherWriters {
  // Pids[i] and Pipes[i] belong to the same child. Stop walks both in step.
  std::vector<pid_t> Pids;
  std::vector<int> Pipes;

  // Children are numbered 1..count and update the row of that number, leaving row 0 to the
  // measured process. With count 0 (one writer) nothing is forked. The stop file is deleted first
  // so that one left by an earlier call cannot end the new children at once.
  void Start(int count, const std::function<long(int)>& work) {
    std::filesystem::remove(StopFile());
    for (int i = 1; i <= count; ++i) {
      int fds[2];
      if (::pipe(fds) != 0) throw std::runtime_error("pipe");
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        // Stays -1 if `work` throws, so Stop reports the failure.
        long done = -1;
        try {
          done = work(i);
        } catch (...) {
        }
        (void)!::write(fds[1], &done, sizeof done);
        ::_exit(0);
      }
      ::close(fds[1]);
      Pids.push_back(pid);
      Pipes.push_back(fds[0]);
    }
  }

  // Stops them; the commits they made in all (-1 when one failed).
  long Stop() {
    {
      // Creating the empty stop file is the signal. Each child sees it at its next Stopped() check
      // between updates, then writes its count and exits.
      FILE* f = std::fopen(StopFile().c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    long total = 0;
    for (size_t i = 0; i < Pids.size(); ++i) {
      long done = -1;
      // A short read, such as from a child that died before writing, counts as a failure.
      if (::read(Pipes[i], &done, sizeof done) != sizeof done) done = -1;
      ::close(Pipes[i]);
      ::waitpid(Pids[i], nullptr, 0);
      // Once any child has failed, the total stays -1 for the rest of the loop.
      total = done < 0 || total < 0 ? -1 : total + done;
    }
    Pids.clear();
    Pipes.clear();
    return total;
  }
};

// Writers poll this between updates, so each of their commits also pays for a filesystem existence
// check.
bool Stopped() { return std::filesystem::exists(StopFile()); }

// After sorting, p50 is element size/2 and p99 is element size*99/100. With 1000 latencies these
// are elements 500 and 990. Commits per second adds the measured process's commits (one per
// latency) to the other writers' commits, with a failure of -1 counted as 0, over the measured
// process's wall time.
void Report(benchmark::State& state, std::vector<double>& latencies, double seconds, long others) {
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return;
  state.counters["p50_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  state.counters["commits_per_s"] =
      (static_cast<double>(latencies.size()) + static_cast<double>(std::max(0L, others))) / seconds;
  if (others < 0) state.SkipWithError("another writer failed");
}

// The engine's one-row update by writer `row`, retried while another process is in the way.
long EngineUpdate(TVDBTable& w, int row, long step) {
  // Reaches row `row` by calling Next that many times from First, which relies on "w" being read
  // in Id order 0..3. Any EVDBEngineError restarts the whole walk, with no limit on attempts. The
  // result is how many attempts failed.
  long retries = 0;
  for (;;) {
    try {
      w.First();
      for (int i = 0; i < row; ++i) w.Next();
      w.Edit();
      w.FieldByName("Name").SetAsString("step " + std::to_string(step));
      w.Post();
      return retries;
    } catch (const EVDBEngineError&) {
      // Puts the table back into browse state so the next attempt's Edit starts cleanly.
      if (w.State() != dsBrowse) w.Cancel();
      ++retries;
    }
  }
}

void BM_EngineUpdate(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  CreateEngineFile();
  TOtherWriters others;
  // Each child opens its own database and table after the fork. The measured process opens nothing
  // until this returns.
  others.Start(writers - 1, [](int row) {
    auto db = OpenEngine(true);
    auto w = EngineTable(*db, "w");
    long done = 0;
    while (!Stopped()) EngineUpdate(*w, row, done++);
    return done;
  });
  auto db = OpenEngine(true);
  auto w = EngineTable(*db, "w");
  std::vector<double> latencies;
  // The sleep counter is read before and after the timed loop, so only sleep during the loop is
  // counted.
  const int64_t sleptBefore = LockSleptMs();
  long retries = 0;
  long step = 0;
  const auto start = TClock::now();
  for (auto _ : state) {
    const auto t0 = TClock::now();
    retries += EngineUpdate(*w, 0, step++);
    latencies.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  // The other writers run until this stop signal, a little past the end of `seconds`, so their
  // commits are counted over a slightly longer span.
  const long otherCommits = others.Stop();
  Report(state, latencies, seconds, otherCommits);
  // Sleep time scaled to 1000 measured commits: 50 ms slept over 2000 commits gives 25. The max
  // with 1 avoids dividing by zero.
  state.counters["retry_sleep_ms_per_1000"] =
      1000.0 * static_cast<double>(LockSleptMs() - sleptBefore) /
      static_cast<double>(std::max<size_t>(1, latencies.size()));
  state.counters["retries"] = static_cast<double>(retries);
}

// Rebinds on every attempt. Resetting right after the step, before the result is checked, keeps
// the prepared statement reusable even when Check throws. SQLITE_BUSY is retried without limit,
// and any other error throws.
long SqliteUpdate(sqlite3* db, sqlite3_stmt* update, int row, long step) {
  const std::string name = "step " + std::to_string(step);
  for (long retries = 0;; ++retries) {
    sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(update, 2, row);
    const int rc = sqlite3_step(update);
    sqlite3_reset(update);
    if (rc == SQLITE_DONE) return retries;
    if (rc != SQLITE_BUSY) Check(rc, db);
  }
}

// SQLite twin of BM_EngineUpdate. It keeps no retry or lock-sleep counters, so the retry count
// SqliteUpdate returns is discarded.
void BM_SqliteUpdate(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  CreateSqliteFile();
  const char* sql = "UPDATE w SET Name=?1 WHERE Id=?2";
  TOtherWriters others;
  // Only the pointer to the string literal is captured, and the literal lives for the whole
  // program, so it stays valid inside the forked children.
  others.Start(writers - 1, [sql](int row) {
    sqlite3* db = OpenSqlite();
    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &update, nullptr), db);
    long done = 0;
    while (!Stopped()) SqliteUpdate(db, update, row, done++);
    sqlite3_finalize(update);
    sqlite3_close(db);
    return done;
  });
  sqlite3* db = OpenSqlite();
  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &update, nullptr), db);
  std::vector<double> latencies;
  long step = 0;
  const auto start = TClock::now();
  for (auto _ : state) {
    const auto t0 = TClock::now();
    SqliteUpdate(db, update, 0, step++);
    latencies.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  sqlite3_finalize(update);
  sqlite3_close(db);
  Report(state, latencies, seconds, others.Stop());
}

// Argument 0 opens the file single-user and 1 multi-user. Every iteration reads Id from all 10,000
// rows of "t", and DoNotOptimize on the sum keeps the reads from being removed.
void BM_EngineRead10000(benchmark::State& state) {
  const bool multiUser = state.range(0) != 0;
  CreateEngineFile();
  auto db = OpenEngine(multiUser);
  auto t = EngineTable(*db, "t");
  int64_t sum = 0;
  for (auto _ : state) {
    for (t->First(); !t->Eof(); t->Next()) sum += t->FieldByName("Id").AsInteger();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kReadRows);
}

// Arguments 1 and 4 give the total writer count, including the measured process. Real time is used
// because most of the waiting happens in other processes or on disk syncs.
BENCHMARK(BM_EngineUpdate)
    ->Arg(1)
    ->Arg(4)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteUpdate)
    ->Arg(1)
    ->Arg(4)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRead10000)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
