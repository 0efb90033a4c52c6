// Opening a notebook of 10,000 sections until its data table is usable (the layout check with
// its scan of the late fields included, and the section tree filled from the same pass), beside
// SQLite opening a file with the same table (4 KiB pages, the engine's cache of pages) and
// reading the same fixed fields in the same order: the five late fields checked for NULL and
// the tree's fields into the same rows. Warm: both files are in the page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_sections.h"
#include "engine/cache/page_manager.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "store/section_tree.h"

namespace {

constexpr int kSections = 10000;

std::string Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() / "quillpad-open-bench";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

const std::string& NotebookFile() {
  static const std::string file = [] {
    const std::string name = Folder() + "/bench.vik";
    qp::TNotebook notebook;
    notebook.NewNotebook(QString::fromStdString(name));
    vdb::TVDBTable& data = notebook.DataTable();
    notebook.Database1().StartTransaction();
    for (int i = 1; i <= kSections; ++i) {
      qp::bench::AppendSection(data, i, 1 + (i - 1) % 3,
                               u"Section " + std::u16string(1, u'A' + i % 26));
    }
    notebook.Database1().Commit();
    notebook.CloseForExit();
    return name;
  }();
  return file;
}

const std::string& SqliteFile() {
  static const std::string file = [] {
    const std::string name = Folder() + "/bench.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA page_size=4096; CREATE TABLE data (Idx INTEGER PRIMARY KEY, Level "
                 "INTEGER, Pic INTEGER, Name TEXT, Exp INTEGER, Type INTEGER, Time REAL, Data "
                 "BLOB, CP INTEGER, SP INTEGER, FName TEXT, FSize INTEGER, FStyle INTEGER, FColor "
                 "INTEGER, BColor INTEGER, Tag INTEGER, Att INTEGER, Pwd INTEGER); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO data VALUES (?, ?, ?, ?, 0, 1, ?, NULL, 0, 0, 'Arial', 10, 0, "
                       "0, ?, ?, 0, 0)",
                       -1, &insert, nullptr);
    for (int i = 1; i <= kSections; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, 1 + i % 3);
      sqlite3_bind_int(insert, 3, i % 7);
      const std::string sectionName = "Section " + std::string(1, static_cast<char>('A' + i % 26));
      sqlite3_bind_text(insert, 4, sectionName.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 5, 45000.0 + i);
      sqlite3_bind_int(insert, 6, qp::schema::kNoColor);
      sqlite3_bind_int(insert, 7, i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return name;
  }();
  return file;
}

// The store: OpenBase (connect, data table on "Primary", layout check with its scan of the
// late fields, which also reads the tree's rows, side tables, the tree filled) until the data
// table is usable; then close.
void BM_OpenNotebook(benchmark::State& state) {
  const std::string& file = NotebookFile();
  for (auto _ : state) {
    qp::TNotebook notebook;
    notebook.Database1().SetDatabaseFileName(file);
    if (!notebook.OpenBase()) state.SkipWithError("the notebook did not open");
    if (notebook.ReadOnlyMode()) state.SkipWithError("the notebook opened read-only");
    if (notebook.Tree().RowCount() != kSections) state.SkipWithError("the tree is not filled");
    benchmark::DoNotOptimize(notebook.DataTable().RecordCount());
    notebook.CloseForExit();
  }
}
BENCHMARK(BM_OpenNotebook)->Unit(benchmark::kMillisecond);

// SQLite: open the file, read the schema, scan in key order the five late fields for NULLs and
// the tree's fields into the rows, as the opening does.
void BM_OpenSqlite(benchmark::State& state) {
  const std::string& file = SqliteFile();
  const std::string cacheSize = "PRAGMA cache_size=" + std::to_string(vdb::kMaxCacheCapacity);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, cacheSize.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Tag, BColor, Att, Pwd, Time, Idx, Level, Name, Pic, Exp, FName, "
                       "FSize, FStyle, FColor FROM data ORDER BY Idx",
                       -1, &stmt, nullptr);
    int nulls = 0;
    std::vector<qp::TSectionRow> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) nulls += sqlite3_column_type(stmt, c) == SQLITE_NULL;
      qp::TSectionRow& row = rows.emplace_back();
      row.Tag = sqlite3_column_int(stmt, 0);
      row.BColor = sqlite3_column_int(stmt, 1);
      row.Att = sqlite3_column_int(stmt, 2) != 0;
      row.Idx = sqlite3_column_int(stmt, 5);
      row.Level = sqlite3_column_int(stmt, 6);
      row.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 7)));
      row.Pic = sqlite3_column_int(stmt, 8);
      row.Exp = sqlite3_column_int(stmt, 9) != 0;
      row.FName = QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 10)));
      row.FSize = sqlite3_column_int(stmt, 11);
      row.FStyle = static_cast<uint8_t>(sqlite3_column_int(stmt, 12) & 0x0F);
      row.FColor = sqlite3_column_int(stmt, 13);
    }
    if (rows.size() != kSections) state.SkipWithError("the rows were not read");
    benchmark::DoNotOptimize(nulls);
    benchmark::DoNotOptimize(rows.data());
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_OpenSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
