// B+-tree record index against std::map in memory and an SQLite table with an index: inserting
// 1,000,000 integer keys (in random and in ascending order, one commit at the end) and looking
// each of them up once in random order. The tree runs on the page cache of a real database
// file, as tables use it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/btree/cached_page_store.h"
#include "engine/btree/record_index.h"
#include "engine/file/disk_page_manager.h"

namespace {

constexpr int kKeyCount = 1000000;
// The one session id used for every index call and for ApplyChanges.
constexpr int32_t kSession = 1;

// Keys 0 to 999,999, shuffled with the fixed seed 7 unless ascending is set, so every run inserts
// in the same order.
std::vector<int32_t> Keys(bool ascending) {
  std::vector<int32_t> keys(kKeyCount);
  std::iota(keys.begin(), keys.end(), 0);
  if (!ascending) std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

const std::vector<int32_t>& LookupOrder() {
  // Shuffles the random order again with seed 8, so the lookups do not follow the insertion order.
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k = Keys(false);
    std::shuffle(k.begin(), k.end(), std::mt19937(8));
    return k;
  }();
  return keys;
}

// A scratch folder removed with its files.
class TScratch {
 public:
  TScratch() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qp-bench-XXXXXX";
    // mkdtemp fills in the six X's and creates the folder; if it fails, an exception is thrown.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TScratch() { std::filesystem::remove_all(FPath); }
  std::string File(const char* name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// One integer column; records and record ids are made from the key.
struct TTreeIndex {
  TScratch Scratch;
  vdb::TVDBDiskPageManager Manager;
  std::unique_ptr<vdb::TVDBCachedIndexPageStore> Store;
  std::unique_ptr<vdb::TVDBBTreeRecordIndex> Index;

  // Creates a new database file, a page store over its page cache, and an index on one signed
  // 32-bit column at record offset 1, then applies the creation so that inserts start from a
  // committed empty tree.
  TTreeIndex() {
    Manager.CreateAndOpenDatabase(Scratch.File("bench.vik"), {});
    Store = std::make_unique<vdb::TVDBCachedIndexPageStore>(Manager, Manager.PageDataSize());
    vdb::TVDBIndexColumnInfo column;
    column.FieldName = "Idx";
    column.FieldNo = 0;
    // Offset 1 is used because byte 0 of each record is the null bitmap written by Record.
    column.OffsetInRecordBuffer = 1;
    column.DataType = vdb::bftSignedInt32;
    Index = std::make_unique<vdb::TVDBBTreeRecordIndex>(
        *Store, std::vector<vdb::TVDBIndexColumnInfo>{column}, true, nullptr);
    Index->CreateIndex(kSession);
    Manager.ApplyChanges(kSession);
  }
  ~TTreeIndex() { Manager.CloseDatabase(); }

  // A record is five bytes: a null byte of 0, then the key as a 32-bit integer written through
  // PutI32.
  static void Record(int32_t key, uint8_t* record) {
    record[0] = 0;  // null bitmap: not NULL
    vdb::PutI32(record + 1, key);
  }
  // Spreads keys a hundred per page; for example, key 12345 gives page 124, item 45.
  static vdb::TVDBPageItemID Id(int32_t key) {
    return {key / 100 + 1, static_cast<uint16_t>(key % 100)};
  }
  void InsertAll(const std::vector<int32_t>& keys) {
    uint8_t record[5];
    for (int32_t key : keys) {
      Record(key, record);
      Index->InsertRecord(kSession, record, Id(key));
    }
    // ApplyChanges runs once after all keys, so a timed insert includes a single commit.
    Manager.ApplyChanges(kSession);
  }
};

void BM_BTreeInsert(benchmark::State& state) {
  // state.range(0) selects the order: 0 for random, 1 for ascending.
  const std::vector<int32_t> keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration gets a new database with timing paused, and destroying it, which closes the
    // file, is paused too.
    auto tree = std::make_unique<TTreeIndex>();
    state.ResumeTiming();
    tree->InsertAll(keys);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_BTreeLookup(benchmark::State& state) {
  TTreeIndex tree;
  // The tree is filled once in random order outside the timing, and each iteration then looks up
  // every key.
  tree.InsertAll(Keys(false));
  uint8_t record[5];
  for (auto _ : state) {
    int64_t found = 0;
    for (int32_t key : LookupOrder()) {
      TTreeIndex::Record(key, record);
      vdb::TVDBKeyPath position;
      // Each lookup builds a full record holding the key, searches for an equal record and uses a
      // new key path every time.
      found += tree.Index->FindRecord(kSession, vdb::scEqual, record, -1, position) ? 1 : 0;
    }
    // Every key was inserted, so any miss marks the run as failed.
    if (found != kKeyCount) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_StdMapInsert(benchmark::State& state) {
  const std::vector<int32_t> keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    std::map<int32_t, vdb::TVDBPageItemID> map;
    // The map stores the same record ids as the tree, so both sides hold the same values.
    for (int32_t key : keys) map.emplace(key, TTreeIndex::Id(key));
    benchmark::DoNotOptimize(map.size());
    // Clearing the map is left out of the timing, as destroying the tree is.
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_StdMapLookup(benchmark::State& state) {
  std::map<int32_t, vdb::TVDBPageItemID> map;
  for (int32_t key : Keys(false)) map.emplace(key, TTreeIndex::Id(key));
  for (auto _ : state) {
    int64_t found = 0;
    for (int32_t key : LookupOrder()) found += map.find(key) != map.end() ? 1 : 0;
    if (found != kKeyCount) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

// SQLite table with a covering index on the key, in a file, one transaction for all inserts.
struct TSqliteTable {
  TScratch Scratch;
  sqlite3* Db = nullptr;

  TSqliteTable() {
    // The destructor closes the database before the Scratch member removes the folder, because
    // members are destroyed after the destructor body runs.
    if (sqlite3_open(Scratch.File("bench.db").c_str(), &Db) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    // The same page size and cache memory as our page cache; the index covers the lookup.
    Exec("PRAGMA page_size=4096");
    Exec(("PRAGMA cache_size=" + std::to_string(vdb::TVDBPageManager::MeasureCacheCapacity()))
             .c_str());
    Exec("CREATE TABLE t (k INTEGER, v INTEGER)");
    Exec("CREATE INDEX t_k ON t (k, v)");
  }
  ~TSqliteTable() { sqlite3_close(Db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(Db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Db));
  }
  // All inserts share one prepared statement and one transaction committed at the end, matching
  // the tree's single ApplyChanges.
  void InsertAll(const std::vector<int32_t>& keys) {
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t (k, v) VALUES (?, ?)", -1, &insert, nullptr);
    for (int32_t key : keys) {
      sqlite3_bind_int(insert, 1, key);
      sqlite3_bind_int(insert, 2, key);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
};

void BM_SQLiteInsert(benchmark::State& state) {
  const std::vector<int32_t> keys = Keys(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Same shape as BM_BTreeInsert: a new table for each iteration, with creating and closing it
    // left out of the timing.
    auto table = std::make_unique<TSqliteTable>();
    state.ResumeTiming();
    table->InsertAll(keys);
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_SQLiteLookup(benchmark::State& state) {
  TSqliteTable table;
  table.InsertAll(Keys(false));
  sqlite3_stmt* select = nullptr;
  // Prepared once and reset after each key, so every step that returns SQLITE_ROW counts as a hit.
  sqlite3_prepare_v2(table.Db, "SELECT v FROM t WHERE k = ?", -1, &select, nullptr);
  for (auto _ : state) {
    int64_t found = 0;
    for (int32_t key : LookupOrder()) {
      sqlite3_bind_int(select, 1, key);
      if (sqlite3_step(select) == SQLITE_ROW) ++found;
      sqlite3_reset(select);
    }
    if (found != kKeyCount) state.SkipWithError("a key was not found");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}

// Arg: 0 = keys in random order, 1 = ascending.
BENCHMARK(BM_BTreeInsert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
// Every benchmark runs a single iteration over a million keys, and the insert benchmarks run once
// for each key order.
BENCHMARK(BM_StdMapInsert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteInsert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BTreeLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteLookup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
