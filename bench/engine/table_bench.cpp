// Tables beside SQLite: the section table of a notebook (17 fields without the document BLOB,
// index "Primary" on Idx), 10,000 rows shaped like a section tree. Insert all rows in one
// transaction; scan in Idx order reading every field; 10,000 lookups by random Idx. SQLite gets
// the same columns, a separate unique index on Idx, 4096-byte pages, a rollback journal,
// synchronous=FULL, statements prepared once and as many cache pages as our page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"
#include "engine/types/text_convert.h"

namespace {

using namespace vdb;

// Each benchmark inserts, scans or looks up this many rows. Scan checks its row count against it.
constexpr int kRows = 10000;

// Fields are in the same order as the 17 table columns. Field numbers 0 to 16 in InsertAll and
// columns 1 to 17 in TSqlite::InsertAll follow this order.
struct TRow {
  int32_t Idx, Level, Pic;
  std::u16string Name;
  bool Exp;
  int Type;
  double Time;
  int32_t CP, SP;
  std::string FName;
  int32_t FSize;
  int FStyle;
  int32_t FColor, BColor, Tag;
  bool Att, Pwd;
};

// Pre-order rows of a tree: levels wander up and down by at most one step.
const std::vector<TRow>& Rows() {
  // Built once with a fixed seed, so both engines get identical rows in every run.
  static const std::vector<TRow> rows = [] {
    std::mt19937 random(42);
    std::vector<TRow> r;
    int level = 1;
    for (int i = 1; i <= kRows; ++i) {
      // A step of 0 (one chance in four) goes one level deeper, except on the first row. A step of
      // 1 climbs back between 1 and level-1 levels. For example, from level 5, random()%4 gives
      // 0..3, so the new level is 4 down to 1, never below 1.
      const unsigned step = random() % 4;
      if (i > 1 && step == 0) ++level;
      if (step == 1 && level > 1)
        level -= 1 + static_cast<int>(random() % static_cast<unsigned>(level - 1));
      // Idx and Tag run from 1 to kRows. Time is 45000 + i/100, so row 250 gets 45002.5. FName,
      // FSize, FStyle, FColor, BColor, Att and Pwd are the same on every row.
      r.push_back({i, level, static_cast<int32_t>(random() % 40),
                   Utf8ToUtf16("Section " + std::to_string(i) + " notes"), random() % 2 == 0, 1,
                   45000.0 + i / 100.0, static_cast<int32_t>(random() % 5000),
                   static_cast<int32_t>(random() % 900), "Tahoma", 8, 0, 0, 0x1FFFFFFF, i, false,
                   false});
    }
    return r;
  }();
  return rows;
}

const std::vector<int32_t>& LookupKeys() {
  // Every Idx from 1 to kRows appears exactly once, shuffled with a fixed seed, so each lookup
  // should find a row.
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(kRows);
    std::iota(k.begin(), k.end(), 1);
    std::shuffle(k.begin(), k.end(), std::mt19937(9));
    return k;
  }();
  return keys;
}

std::string ScratchDir() { return qp::bench::ScratchDir("table-bench"); }

// ---- Our engine
// ----------------------------------------------------------------------------------

struct TOurs : qp::bench::TBenchDatabase {
  TOurs() : TBenchDatabase("table-bench") {}
  // Field definitions follow TRow's order, and Idx carries the "Primary" index. The table is
  // opened at the end, so T and C are ready for InsertAll.
  void Create() {
    CreateFile();
    TVDBFieldDefs f;
    f.Add(TVDBFieldDef("Idx", aftInteger));
    f.Add(TVDBFieldDef("Level", aftInteger));
    f.Add(TVDBFieldDef("Pic", aftInteger));
    f.Add(TVDBFieldDef("Name", aftWideString, 200));
    f.Add(TVDBFieldDef("Exp", aftBoolean));
    f.Add(TVDBFieldDef("Type", aftByte));
    f.Add(TVDBFieldDef("Time", aftDateTime));
    f.Add(TVDBFieldDef("CP", aftInteger));
    f.Add(TVDBFieldDef("SP", aftInteger));
    f.Add(TVDBFieldDef("FName", aftString, 50));
    f.Add(TVDBFieldDef("FSize", aftInteger));
    f.Add(TVDBFieldDef("FStyle", aftByte));
    f.Add(TVDBFieldDef("FColor", aftInteger));
    f.Add(TVDBFieldDef("BColor", aftInteger));
    f.Add(TVDBFieldDef("Tag", aftInteger));
    f.Add(TVDBFieldDef("Att", aftBoolean));
    f.Add(TVDBFieldDef("Pwd", aftBoolean));
    TVDBIndexDefs indexes;
    indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Idx", ixPrimary));
    // C is reset before use.
    C = {};
    C.TableName = "data";
    Data->CreateTable(C, f, indexes);
    T = &Data->OpenTable(C);
  }
  // Rebuilds the page manager, then the structure, then the data layer, each taking the one
  // before. Making "Primary" the current index makes BM_TableScan walk rows in Idx order.
  void Open() {
    Pm = std::make_unique<TVDBDiskPageManager>();
    bool readOnly = false, repair = false, multiUser = false;
    Pm->OpenDatabase(File, {}, readOnly, repair, true, multiUser);
    Structure = std::make_unique<TVDBDatabaseStructure>(Pm.get());
    Structure->Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(*Pm, *Structure);
    C = {};
    C.TableName = "data";
    T = &Data->OpenTable(C);
    T->SetCurrentIndex(C, "Primary");
  }
  // All rows go in one transaction and are committed once at the end. `rec` is taken after each
  // InitRecordForInsert, so it points at the buffer that call prepared. The i32 lambda captures it
  // by reference and so sees the new pointer.
  void InsertAll() {
    TVDBBaseFieldManager& fm = T->Fields();
    uint8_t* rec = nullptr;
    const auto i32 = [&](int n, int32_t v) {
      fm.SetFieldValue(rec, n, TVDBVariant::Integer(bftSignedInt32, v));
    };
    Data->StartTransaction(C.SessionID);
    for (const TRow& r : Rows()) {
      T->InitRecordForInsert(C);
      rec = C.RecordBuffer.data();
      i32(0, r.Idx);
      i32(1, r.Level);
      i32(2, r.Pic);
      fm.SetFieldValue(rec, 3, TVDBVariant::Wide(r.Name));
      fm.SetFieldValue(rec, 4, TVDBVariant::Boolean(r.Exp));
      fm.SetFieldValue(rec, 5, TVDBVariant::Integer(bftUnsignedInt8, r.Type));
      fm.SetFieldValue(rec, 6, TVDBVariant::DateTime(bftDateTime, r.Time));
      i32(7, r.CP);
      i32(8, r.SP);
      fm.SetFieldValue(rec, 9, TVDBVariant::Ansi(r.FName));
      i32(10, r.FSize);
      fm.SetFieldValue(rec, 11, TVDBVariant::Integer(bftUnsignedInt8, r.FStyle));
      i32(12, r.FColor);
      i32(13, r.BColor);
      i32(14, r.Tag);
      fm.SetFieldValue(rec, 15, TVDBVariant::Boolean(r.Att));
      fm.SetFieldValue(rec, 16, TVDBVariant::Boolean(r.Pwd));
      T->InsertRecord(C);
    }
    Data->Commit(C.SessionID, true);
  }
  // Reads every field of the current record.
  int64_t ReadAll() {
    // Adds the byte size of each field's value rather than the value itself, so every field is
    // read and the sum cannot be folded away.
    int64_t sum = 0;
    for (int i = 0; i < T->Fields().FieldCount(); ++i)
      sum +=
          static_cast<int64_t>(T->Fields().GetFieldValue(C.RecordBuffer.data(), i).Data().size());
    return sum;
  }
};

// SQLite's cache_size is set to this page count, so both engines cache the same number of pages.
size_t CachePages() { return TVDBPageManager::MeasureCacheCapacity(); }

// Create and Close are outside the timed region. Only InsertAll is timed, including its commit.
// file_kb ends up holding the last iteration's file size.
void BM_TableInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TOurs ours;
    ours.Create();
    state.ResumeTiming();
    ours.InsertAll();
    state.PauseTiming();
    ours.Close();
    state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(ours.File)) / 1024;
    state.ResumeTiming();
  }
}

// Built once, on first use, and shared by the scan and lookup benchmarks. Closing and reopening
// makes those reads start from the file through a fresh page manager.
TOurs& Filled() {
  static TOurs ours;
  static bool made = false;
  if (!made) {
    ours.Create();
    ours.InsertAll();
    ours.Close();
    ours.Open();
    made = true;
  }
  return ours;
}

void BM_TableScan(benchmark::State& state) {
  TOurs& o = Filled();
  for (auto _ : state) {
    int64_t sum = 0;
    int rows = 0;
    // Resetting the cursor flags makes grmNext start again from the first record on each
    // iteration.
    o.C.AtBOF = true;
    o.C.AtEOF = false;
    while (o.T->GetRecordBuffer(o.C, grmNext) == grrOK) {
      sum += o.ReadAll();
      ++rows;
    }
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
  }
}

void BM_TableLookup(benchmark::State& state) {
  TOurs& o = Filled();
  // The key buffer is the size of a whole record. It is reinitialised for each lookup, and only
  // field 0, Idx, is filled in.
  std::vector<uint8_t> key(o.C.RecordBuffer.size());
  for (auto _ : state) {
    int64_t sum = 0;
    for (const int32_t idx : LookupKeys()) {
      o.T->Fields().InitRecordBuffer(key.data());
      o.T->Fields().SetFieldValue(key.data(), 0, TVDBVariant::Integer(bftSignedInt32, idx));
      if (!o.T->FindKey(o.C, scEqual, key.data())) state.SkipWithError("key not found");
      sum += o.ReadAll();
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- SQLite
// -----------------------------------------------------------------------------------------

using qp::bench::Exec;

// The destructor closes the connection and then deletes the whole scratch folder.
struct TSqlite {
  std::string Dir = ScratchDir();
  std::string File = Dir + "/bench.db";
  sqlite3* Db = nullptr;
  ~TSqlite() {
    Close();
    std::filesystem::remove_all(Dir);
  }
  // Setting Db back to null makes a second Close, such as from the destructor, do nothing.
  void Close() {
    if (Db) sqlite3_close(Db);
    Db = nullptr;
  }
  void Open() {
    // page_size must be set before the first table is created, so Create calls this first.
    sqlite3_open(File.c_str(), &Db);
    Exec(Db, "PRAGMA page_size=4096");
    Exec(Db, "PRAGMA journal_mode=DELETE");
    Exec(Db, "PRAGMA synchronous=FULL");
    // A positive cache_size counts pages.
    Exec(Db, ("PRAGMA cache_size=" + std::to_string(CachePages())).c_str());
  }
  void Create() {
    Open();
    Exec(Db,
         "CREATE TABLE data(Idx INTEGER, Level INTEGER, Pic INTEGER, Name TEXT, Exp INTEGER, "
         "Type INTEGER, Time REAL, CP INTEGER, SP INTEGER, FName TEXT, FSize INTEGER, "
         "FStyle INTEGER, FColor INTEGER, BColor INTEGER, Tag INTEGER, Att INTEGER, Pwd INTEGER)");
    Exec(Db, "CREATE UNIQUE INDEX Primary_Idx ON data(Idx)");
  }
  void InsertAll() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO data VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st,
                       nullptr);
    Exec(Db, "BEGIN");
    for (const TRow& r : Rows()) {
      sqlite3_bind_int(st, 1, r.Idx);
      sqlite3_bind_int(st, 2, r.Level);
      sqlite3_bind_int(st, 3, r.Pic);
      // The length is in bytes, two per UTF-16 unit. SQLITE_STATIC is enough because the rows live
      // in Rows()'s static vector for the whole program.
      sqlite3_bind_text16(st, 4, r.Name.data(), static_cast<int>(r.Name.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(st, 5, r.Exp);
      sqlite3_bind_int(st, 6, r.Type);
      sqlite3_bind_double(st, 7, r.Time);
      sqlite3_bind_int(st, 8, r.CP);
      sqlite3_bind_int(st, 9, r.SP);
      sqlite3_bind_text(st, 10, r.FName.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 11, r.FSize);
      sqlite3_bind_int(st, 12, r.FStyle);
      sqlite3_bind_int(st, 13, r.FColor);
      sqlite3_bind_int(st, 14, r.BColor);
      sqlite3_bind_int(st, 15, r.Tag);
      sqlite3_bind_int(st, 16, r.Att);
      sqlite3_bind_int(st, 17, r.Pwd);
      // Any insert failure throws, so a broken file cannot pass as a fast run.
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("insert failed");
      sqlite3_reset(st);
    }
    Exec(Db, "COMMIT");
    sqlite3_finalize(st);
  }
  // Reads all 17 columns. Text adds its UTF-16 byte length and fetches the text, floats add their
  // truncated value, and everything else adds its integer. The sum only defeats optimisation; it
  // is not comparable with TOurs::ReadAll.
  static int64_t ReadRow(sqlite3_stmt* st) {
    int64_t sum = 0;
    for (int i = 0; i < 17; ++i) {
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_TEXT:
          sum += sqlite3_column_bytes16(st, i);
          benchmark::DoNotOptimize(sqlite3_column_text16(st, i));
          break;
        case SQLITE_FLOAT:
          sum += static_cast<int64_t>(sqlite3_column_double(st, i));
          break;
        default:
          sum += sqlite3_column_int64(st, i);
      }
    }
    return sum;
  }
};

// Same timing split as BM_TableInsert: creating the schema and closing the file are left out of
// the time.
void BM_SqliteInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TSqlite s;
    s.Create();
    state.ResumeTiming();
    s.InsertAll();
    state.PauseTiming();
    s.Close();
    state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(s.File)) / 1024;
    state.ResumeTiming();
  }
}

// Built once on first use, then closed and reopened, like Filled.
TSqlite& SqliteFilled() {
  static TSqlite s;
  static bool made = false;
  if (!made) {
    s.Create();
    s.InsertAll();
    s.Close();
    s.Open();
    made = true;
  }
  return s;
}

void BM_SqliteScan(benchmark::State& state) {
  TSqlite& s = SqliteFilled();
  sqlite3_stmt* st = nullptr;
  // Prepared once. The reset after each pass lets the next iteration step the same statement from
  // the first row.
  sqlite3_prepare_v2(s.Db, "SELECT * FROM data ORDER BY Idx", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += TSqlite::ReadRow(st);
      ++rows;
    }
    sqlite3_reset(st);
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(st);
}

void BM_SqliteLookup(benchmark::State& state) {
  TSqlite& s = SqliteFilled();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.Db, "SELECT * FROM data WHERE Idx=?", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const int32_t idx : LookupKeys()) {
      sqlite3_bind_int(st, 1, idx);
      // A missing key only marks the run as failed. The row is still read and the statement reset.
      if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("key not found");
      sum += TSqlite::ReadRow(st);
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(st);
}

}  // namespace

// A fixed 3 iterations, because every iteration builds a new 10,000-row file.
BENCHMARK(BM_TableInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMillisecond);
