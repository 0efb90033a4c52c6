// The components beside SQLite, on the section table without its document BLOB (BLOB storage
// is not in the engine yet): 10,000 sections written once. Open the database and read every
// row's tree fields (Idx, Level, Pic, Name, Exp, FName, FSize, FStyle, FColor, BColor, Tag) in
// Idx order through TVDBTable; save one section (Edit, CP and SP, Post: one durable commit).
// SQLite gets the same columns, a unique index on Idx, 4096-byte pages, its default rollback
// journal with synchronous=FULL, statements prepared once and as many cache pages as our page
// cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/cache/page_manager.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"

namespace {

using namespace vdb;

// Both read benchmarks check their row count against this.
constexpr int kSections = 10000;
// The SQLite query selects these eleven columns in the same order and its loop reads exactly 11 of
// them.
const char* const kTreeFields[] = {"Idx",   "Level",  "Pic",    "Name",   "Exp", "FName",
                                   "FSize", "FStyle", "FColor", "BColor", "Tag"};

// mkdtemp replaces the XXXXXX in place and creates a new folder with owner-only access; failure
// throws rather than returning an empty path.
std::string ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qp-iface-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::u16string NameOf(int i) {
  std::u16string name = u"Section ";
  // Each ASCII digit is widened to one UTF-16 unit, so both engines store identical names.
  for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
  return name + u" notes";
}

// The constructor creates and fills the database and then closes it; the benchmarks reopen it
// through NewDatabase and OpenTable.
struct TOurs {
  std::string Dir = ScratchDir();
  std::string File = Dir + "/bench.vik";
  std::unique_ptr<TVDBDatabase> Db;
  std::unique_ptr<TVDBTable> T;

  TOurs() {
    Db = NewDatabase();
    Db->CreateDatabase();
    Db->Open();
    TVDBTable create;
    create.SetDatabase(Db.get());
    create.SetTableName("data");
    TVDBAdvFieldDefs& f = create.AdvFieldDefs();
    f.Add("Idx", aftInteger);
    f.Add("Level", aftInteger);
    f.Add("Pic", aftInteger);
    f.Add("Name", aftWideString, 200);
    f.Add("Exp", aftBoolean);
    f.Add("Type", aftByte);
    f.Add("Time", aftDateTime);
    f.Add("CP", aftInteger);
    f.Add("SP", aftInteger);
    f.Add("FName", aftString, 50);
    f.Add("FSize", aftInteger);
    f.Add("FStyle", aftByte);
    f.Add("FColor", aftInteger);
    f.Add("BColor", aftInteger);
    f.Add("Tag", aftInteger);
    f.Add("Att", aftBoolean);
    f.Add("Pwd", aftBoolean);
    create.AdvIndexDefs().Add("Primary", "Idx", ixPrimary);
    create.CreateTable();
    // Setting index "Primary" in OpenTable is what makes First/Next walk the rows in Idx order.
    OpenTable();
    // All 10,000 rows go in one transaction.
    Db->StartTransaction();
    for (int i = 1; i <= kSections; ++i) {
      T->Append();
      T->FieldByName("Idx").SetAsInteger(i);
      T->FieldByName("Level").SetAsInteger(1 + i % 5);
      T->FieldByName("Pic").SetAsInteger(i % 40);
      T->FieldByName("Name").SetAsWideString(NameOf(i));
      T->FieldByName("Exp").SetAsBoolean(i % 2 == 0);
      // CP, SP, Att and Pwd are left unset here; the SQLite row gets NULL for CP and SP and 0 for
      // Att and Pwd.
      T->FieldByName("Type").SetAsInteger(1);
      T->FieldByName("Time").SetAsDateTime(45000.0 + i / 100.0);
      T->FieldByName("FName").SetAsString("Tahoma");
      T->FieldByName("FSize").SetAsInteger(8);
      T->FieldByName("FStyle").SetAsInteger(0);
      T->FieldByName("FColor").SetAsInteger(0);
      // Same BColor value as the SQLite insert binds.
      T->FieldByName("BColor").SetAsInteger(0x1FFFFFFF);
      T->FieldByName("Tag").SetAsInteger(i);
      T->Post();
    }
    Db->Commit();
    Close();
  }
  ~TOurs() {
    Close();
    std::filesystem::remove_all(Dir);
  }
  std::unique_ptr<TVDBDatabase> NewDatabase() {
    auto db = std::make_unique<TVDBDatabase>();
    db->SetDatabaseName("bench");
    db->SetDatabaseFileName(File);
    db->SetSilentMode(true);
    return db;
  }
  void OpenTable() {
    T = std::make_unique<TVDBTable>();
    T->SetDatabase(Db.get());
    T->SetTableName("data");
    T->SetIndexName("Primary");
    T->Open();
  }
  void Close() {
    // The table is released before its database is closed; Db itself stays allocated until
    // NewDatabase replaces it.
    T.reset();
    if (Db) Db->Close();
  }
};

// Built on first use, before the timed loop of whichever benchmark asks first, so creating the
// data is never measured.
TOurs& Ours() {
  static TOurs ours;
  return ours;
}

void BM_ComponentsOpenAndReadTree(benchmark::State& state) {
  TOurs& o = Ours();
  for (auto _ : state) {
    // Each iteration builds a new database object, so the timed open includes its setup; the
    // previous object is destroyed here.
    o.Db = o.NewDatabase();
    o.Db->Open();
    o.OpenTable();
    // Field lookups by name happen once per open, outside the row loop.
    TVDBField* fields[std::size(kTreeFields)];
    for (size_t i = 0; i < std::size(kTreeFields); ++i)
      fields[i] = &o.T->FieldByName(kTreeFields[i]);
    int64_t sum = 0;
    int rows = 0;
    for (o.T->First(); !o.T->Eof(); o.T->Next()) {
      // Summing value sizes consumes every field read, which DoNotOptimize then keeps from being
      // discarded.
      for (TVDBField* f : fields) sum += static_cast<int64_t>(f->Value().Data().size());
      ++rows;
    }
    if (rows != kSections) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
    o.Close();
  }
}

void BM_ComponentsSaveSection(benchmark::State& state) {
  TOurs& o = Ours();
  o.Db = o.NewDatabase();
  o.Db->Open();
  o.OpenTable();
  // Seed 5 and the same draw order (record, then CP, then SP) as BM_SqliteSaveSection give both
  // benchmarks the same sequence of values.
  std::mt19937 random(5);
  for (auto _ : state) {
    state.PauseTiming();
    // Choosing the record is paused, so only Edit, the two field sets and Post are timed.
    o.T->SetRecNo(1 + static_cast<int64_t>(random() % kSections));
    state.ResumeTiming();
    o.T->Edit();
    o.T->FieldByName("CP").SetAsInteger(static_cast<int32_t>(random() % 5000));
    o.T->FieldByName("SP").SetAsInteger(static_cast<int32_t>(random() % 900));
    o.T->Post();
  }
  o.Close();
}

// ---- SQLite
// -----------------------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  // The error text is copied before sqlite3_free releases it, then thrown.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

struct TSqlite {
  std::string Dir = ScratchDir();
  std::string File = Dir + "/bench.db";
  sqlite3* Db = nullptr;

  TSqlite() {
    Open();
    Exec(Db,
         "CREATE TABLE data(Idx INTEGER, Level INTEGER, Pic INTEGER, Name TEXT, Exp INTEGER, "
         "Type INTEGER, Time REAL, CP INTEGER, SP INTEGER, FName TEXT, FSize INTEGER, "
         "FStyle INTEGER, FColor INTEGER, BColor INTEGER, Tag INTEGER, Att INTEGER, Pwd INTEGER)");
    Exec(Db, "CREATE UNIQUE INDEX Primary_Idx ON data(Idx)");
    sqlite3_stmt* st = nullptr;
    // Columns that are the same on every row are written as literals; CP and SP start as NULL.
    sqlite3_prepare_v2(Db,
                       "INSERT INTO data VALUES(?,?,?,?,?,1,?,NULL,NULL,'Tahoma',8,0,0,?,?,0,0)",
                       -1, &st, nullptr);
    Exec(Db, "BEGIN");
    for (int i = 1; i <= kSections; ++i) {
      const std::u16string name = NameOf(i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, 1 + i % 5);
      sqlite3_bind_int(st, 3, i % 40);
      // The length is given in bytes (two per UTF-16 unit), and SQLITE_TRANSIENT makes SQLite copy
      // the text because `name` dies at the end of each iteration.
      sqlite3_bind_text16(st, 4, name.data(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 5, i % 2 == 0);
      sqlite3_bind_double(st, 6, 45000.0 + i / 100.0);
      sqlite3_bind_int(st, 7, 0x1FFFFFFF);
      sqlite3_bind_int(st, 8, i);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("insert failed");
      sqlite3_reset(st);
    }
    Exec(Db, "COMMIT");
    sqlite3_finalize(st);
    Close();
  }
  ~TSqlite() {
    Close();
    std::filesystem::remove_all(Dir);
  }
  void Open() {
    sqlite3_open(File.c_str(), &Db);
    Exec(Db, "PRAGMA page_size=4096");
    Exec(Db, "PRAGMA journal_mode=DELETE");
    Exec(Db, "PRAGMA synchronous=FULL");
    Exec(Db,
         ("PRAGMA cache_size=" + std::to_string(TVDBPageManager::MeasureCacheCapacity())).c_str());
  }
  void Close() {
    if (Db) sqlite3_close(Db);
    Db = nullptr;
  }
};

TSqlite& Sqlite() {
  static TSqlite s;
  return s;
}

void BM_SqliteOpenAndReadTree(benchmark::State& state) {
  TSqlite& s = Sqlite();
  for (auto _ : state) {
    s.Open();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.Db,
                       "SELECT Idx, Level, Pic, Name, Exp, FName, FSize, FStyle, FColor, BColor, "
                       "Tag FROM data ORDER BY Idx",
                       -1, &st, nullptr);
    int64_t sum = 0;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Text columns (only Name and FName) add their UTF-16 byte length; every other column is
      // read as an integer.
      for (int i = 0; i < 11; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text16(st, i));
          sum += sqlite3_column_bytes16(st, i);
        } else {
          sum += sqlite3_column_int64(st, i);
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
    if (rows != kSections) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
    s.Close();
  }
}

void BM_SqliteSaveSection(benchmark::State& state) {
  TSqlite& s = Sqlite();
  s.Open();
  sqlite3_stmt* st = nullptr;
  // Prepared once, outside the loop; each step then autocommits one durable transaction.
  sqlite3_prepare_v2(s.Db, "UPDATE data SET CP=?, SP=? WHERE Idx=?", -1, &st, nullptr);
  std::mt19937 random(5);
  for (auto _ : state) {
    state.PauseTiming();
    // Drawn with timing paused, matching the engine benchmark's untimed SetRecNo.
    const int idx = 1 + static_cast<int>(random() % kSections);
    state.ResumeTiming();
    sqlite3_bind_int(st, 1, static_cast<int>(random() % 5000));
    sqlite3_bind_int(st, 2, static_cast<int>(random() % 900));
    sqlite3_bind_int(st, 3, idx);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("update failed");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  s.Close();
}

}  // namespace

BENCHMARK(BM_ComponentsOpenAndReadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteOpenAndReadTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentsSaveSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSaveSection)->Unit(benchmark::kMillisecond);
