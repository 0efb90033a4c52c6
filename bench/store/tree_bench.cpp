// The section tree of a 10,000-section notebook beside SQLite holding the same rows (the same
// columns, a unique index on Idx, the same document bytes in Data), in one run:
//   - opening the notebook and filling the tree (OpenBase with the store's LoadTree), warm and
//     cold (both files evicted from the page cache with posix_fadvise before each iteration),
//     beside SQLite opening its file and reading the tree's columns in Idx order into the same
//     rows;
//   - dropping a 1,000-section subtree 5,000 sections further down and back up, and moving it
//     up into the previous section's subtree and back down (the window's Move Up / Move Down),
//     each one committed change, beside the same renumbering UPDATEs (one prepared statement,
//     row by row in the same order, and the Level of every row whose depth changes) in one
//     SQLite transaction with its rollback journal, synchronous=FULL, 4 KiB pages and the
//     engine's cache of pages. Both report the syncs per move.
// Shape: ten top-level sections, each with 999 children.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/sync_counters.h"
#include "../engine/bench_files.h"
#include "bench_sections.h"
#include "engine/cache/page_manager.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "store/section_tree.h"

namespace {

constexpr int kSections = 10000;
constexpr int kSubtree = 1000;        // a top-level section and its 999 children
constexpr int kShift = 5000;          // how far the dropped subtree travels
constexpr int kMoved = kSubtree + 1;  // first row of the moved subtree: the second top-level one

int LevelOf(int idx) { return (idx - 1) % kSubtree == 0 ? 1 : 2; }

// The document of section `idx`: about 1.5 KB of text, different for every section.
std::string Document(int idx) {
  std::string text = "Section " + std::to_string(idx) + ":";
  for (int word = 0; text.size() < 1500; ++word)
    text += " word" + std::to_string((idx * 31 + word * 7) % 997);
  return text;
}

const std::string& Folder() { return qp::bench::ProgramScratchFolder("tree-bench"); }

void BuildNotebook(const std::string& name) {
  qp::TNotebook notebook;
  notebook.NewNotebook(QString::fromStdString(name));
  vdb::TVDBTable& data = notebook.DataTable();
  notebook.Database1().StartTransaction();
  for (int i = 1; i <= kSections; ++i) {
    qp::bench::AppendSection(data, i, LevelOf(i), u"Section " + QString::number(i).toStdU16String(),
                             Document(i));
  }
  notebook.Database1().Commit();
  notebook.CloseForExit();
}

sqlite3* OpenSqlite(const std::string& name, const char* vfs = nullptr) {
  return qp::bench::OpenSqliteLikeEngine(name, vfs);
}

void BuildSqlite(const std::string& name) {
  sqlite3* db = OpenSqlite(name);
  qp::bench::Exec(
      db,
      "CREATE TABLE data (Idx INTEGER, Level INTEGER, Pic INTEGER, Name TEXT, Exp INTEGER, "
      "Type INTEGER, Time REAL, Data BLOB, CP INTEGER, SP INTEGER, FName TEXT, FSize INTEGER, "
      "FStyle INTEGER, FColor INTEGER, BColor INTEGER, Tag INTEGER, Att INTEGER, Pwd INTEGER); "
      "CREATE UNIQUE INDEX \"Primary\" ON data (Idx); BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO data VALUES (?1, ?2, ?3, ?4, 0, 1, ?5, ?6, 0, 0, 'Arial', 10, "
                     "0, 0, ?7, ?1, 0, 0)",
                     -1, &insert, nullptr);
  for (int i = 1; i <= kSections; ++i) {
    const std::string sectionName = "Section " + std::to_string(i);
    const std::string document = Document(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_int(insert, 2, LevelOf(i));
    sqlite3_bind_int(insert, 3, i % 7);
    sqlite3_bind_text(insert, 4, sectionName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, 45000.0 + i);
    sqlite3_bind_blob(insert, 6, document.data(), static_cast<int>(document.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 7, qp::schema::kNoColor);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  qp::bench::Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The files, built once: `what` "read" for the loading benchmarks, "drop" and "moveup" for the
// moves (which change their file, though every second move puts it back).
const std::string& CachedFile(const std::string& what, const std::string& extension,
                              void (*build)(const std::string&)) {
  static std::map<std::string, std::string> files;
  std::string& file = files[what + extension];
  if (file.empty()) {
    file = Folder() + "/" + what + extension;
    build(file);
  }
  return file;
}
const std::string& NotebookFile(const std::string& what) {
  return CachedFile(what, ".vik", BuildNotebook);
}
const std::string& SqliteFile(const std::string& what) {
  return CachedFile(what, ".sqlite", BuildSqlite);
}

// Drops the file's pages from the kernel's page cache (it is clean: it was closed).
void Evict(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// range(0) 1 (cold): evicts `file` before the iteration, outside the time measured.
void EvictWhenCold(benchmark::State& state, const std::string& file) {
  if (state.range(0) == 0) return;
  state.PauseTiming();
  Evict(file);
  state.ResumeTiming();
}

// ---- Opening and filling the tree --------------------------------------------------------------

// range(0): 1 cold (evicted), 0 warm.
void BM_LoadTreeNotebook(benchmark::State& state) {
  const std::string& file = NotebookFile("read");
  for (auto _ : state) {
    EvictWhenCold(state, file);
    qp::TNotebook notebook;
    notebook.Database1().SetDatabaseFileName(file);
    if (!notebook.OpenBase()) state.SkipWithError("the notebook did not open");
    if (notebook.Tree().RowCount() != kSections) state.SkipWithError("the tree is not filled");
    benchmark::DoNotOptimize(notebook.Tree().Rows().data());
    notebook.CloseForExit();
  }
}
BENCHMARK(BM_LoadTreeNotebook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadTreeSqlite(benchmark::State& state) {
  const std::string& file = SqliteFile("read");
  for (auto _ : state) {
    EvictWhenCold(state, file);
    sqlite3* db = OpenSqlite(file);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Idx, Level, Tag, Name, Pic, Exp, FName, FSize, FStyle, FColor, "
                       "BColor, Att FROM data ORDER BY Idx",
                       -1, &select, nullptr);
    std::vector<qp::TSectionRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
      qp::TSectionRow& row = rows.emplace_back();
      row.Idx = sqlite3_column_int(select, 0);
      row.Level = sqlite3_column_int(select, 1);
      row.Tag = sqlite3_column_int(select, 2);
      row.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 3)));
      row.Pic = sqlite3_column_int(select, 4);
      row.Exp = sqlite3_column_int(select, 5) != 0;
      row.FName =
          QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_column_text(select, 6)));
      row.FSize = sqlite3_column_int(select, 7);
      row.FStyle = static_cast<uint8_t>(sqlite3_column_int(select, 8) & 0x0F);
      row.FColor = sqlite3_column_int(select, 9);
      row.BColor = sqlite3_column_int(select, 10);
      row.Att = sqlite3_column_int(select, 11) != 0;
    }
    if (rows.size() != kSections) state.SkipWithError("the rows were not read");
    benchmark::DoNotOptimize(rows.data());
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_LoadTreeSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Moving a 1,000-section subtree ------------------------------------------------------------

// range(0): 0 the drop 5,000 sections down and back, 1 Move Up into the previous section's
// subtree and Move Down back out. Every iteration is one move (one commit).
void BM_MoveSubtreeNotebook(benchmark::State& state) {
  const bool drop = state.range(0) == 0;
  qp::bench::TCountingFileSystem fs;
  qp::TNotebook notebook(&fs);
  notebook.Database1().SetDatabaseFileName(NotebookFile(drop ? "drop" : "moveup"));
  if (!notebook.OpenBase()) {
    state.SkipWithError("the notebook did not open");
    return;
  }
  qp::TSectionTree& tree = notebook.Tree();
  const auto move = [&](bool back) {
    if (drop) {
      // Down: before the top-level section 5,000 rows further (it lands at kMoved + kShift);
      // back: before the top-level section that took its place.
      return back ? tree.DropSection(kMoved + kShift, kMoved, qp::TDropKind::Above)
                  : tree.DropSection(kMoved, kMoved + kShift + kSubtree, qp::TDropKind::Above);
    }
    // Up: before the last child of the first section, as its sibling (one level deeper); back:
    // Move Down puts it before the next top-level section again.
    return back ? tree.MoveSectionDown(kMoved - 1) : tree.MoveSectionUp(kMoved);
  };
  const int64_t syncsBefore = fs.Syncs;
  int64_t moves = 0;
  for (auto _ : state) {
    if (!move(moves % 2 != 0).Ok()) state.SkipWithError("the move failed");
    ++moves;
  }
  state.counters["syncs/move"] =
      static_cast<double>(fs.Syncs - syncsBefore) / static_cast<double>(moves);
  if (moves % 2 != 0) move(true);
  notebook.CloseForExit();
  // The file must hold the tree as it was built: every move was written and every second one
  // undid the one before.
  qp::TNotebook reopened;
  reopened.Database1().SetDatabaseFileName(NotebookFile(drop ? "drop" : "moveup"));
  bool same = reopened.OpenBase() && reopened.Tree().RowCount() == kSections;
  for (int32_t i = 1; same && i <= kSections; ++i)
    same = reopened.Tree().Row(i).Tag == i && reopened.Tree().Row(i).Level == LevelOf(i);
  if (!same) state.SkipWithError("the file does not hold the tree as it was built");
  reopened.CloseForExit();
}
BENCHMARK(BM_MoveSubtreeNotebook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same renumbering as row UPDATEs: parked rows, shifted rows, placed rows, then the Level
// of each row whose depth changed.
class TSqliteRenumber {
 public:
  explicit TSqliteRenumber(sqlite3* db) : FDb(db) {
    sqlite3_prepare_v2(db, "UPDATE data SET Idx = ?1 WHERE Idx = ?2", -1, &FIdx, nullptr);
    sqlite3_prepare_v2(db, "UPDATE data SET Level = ?1 WHERE Idx = ?2", -1, &FLevel, nullptr);
  }
  ~TSqliteRenumber() {
    sqlite3_finalize(FIdx);
    sqlite3_finalize(FLevel);
  }
  bool SetIdx(int from, int to) { return Run(FIdx, to, from); }
  bool SetLevel(int idx, int level) { return Run(FLevel, level, idx); }

  // Rows s..e to position t (t < s: up, else down, t being the first new position).
  bool Drop(int s, int e, int t) {
    const int k = e - s + 1;
    bool ok = true;
    for (int i = s; i <= e; ++i) ok = ok && SetIdx(i, -i);
    if (t < s) {
      for (int i = s - 1; i >= t; --i) ok = ok && SetIdx(i, i + k);
    } else {
      for (int i = e + 1; i <= t + k - 1; ++i) ok = ok && SetIdx(i, i - k);
    }
    for (int i = s; i <= e; ++i) ok = ok && SetIdx(-i, t + (i - s));
    return ok;
  }
  // Move Up of rows p..e: row p-1 parked at 0, p..e one up, the parked row after them.
  bool MoveUp(int p, int e) {
    bool ok = SetIdx(p - 1, 0);
    for (int i = p; i <= e; ++i) ok = ok && SetIdx(i, i - 1);
    return ok && SetIdx(0, e);
  }
  // Move Down of rows p..e: row e+1 parked at 0, e..p one down (last first), it takes p.
  bool MoveDown(int p, int e) {
    bool ok = SetIdx(e + 1, 0);
    for (int i = e; i >= p; --i) ok = ok && SetIdx(i, i + 1);
    return ok && SetIdx(0, p);
  }

 private:
  bool Run(sqlite3_stmt* stmt, int first, int second) {
    sqlite3_bind_int(stmt, 1, first);
    sqlite3_bind_int(stmt, 2, second);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(FDb) == 1;
    sqlite3_reset(stmt);
    return ok;
  }

  sqlite3* FDb;
  sqlite3_stmt* FIdx = nullptr;
  sqlite3_stmt* FLevel = nullptr;
};

void BM_MoveSubtreeSqlite(benchmark::State& state) {
  const bool drop = state.range(0) == 0;
  qp::bench::InstallCountingVfs();
  sqlite3* db = OpenSqlite(SqliteFile(drop ? "drop" : "moveup"), "counting");
  int64_t moves = 0;
  const int64_t syncsBefore = qp::bench::gSqliteSyncs;
  {
    TSqliteRenumber renumber(db);
    const auto move = [&](bool back) {
      qp::bench::Exec(db, "BEGIN");
      bool ok = true;
      if (drop) {
        ok = back ? renumber.Drop(kMoved + kShift, kMoved + kShift + kSubtree - 1, kMoved)
                  : renumber.Drop(kMoved, kMoved + kSubtree - 1, kMoved + kShift);
      } else if (!back) {
        ok = renumber.MoveUp(kMoved, kMoved + kSubtree - 1);
        for (int i = kMoved - 1; ok && i < kMoved - 1 + kSubtree; ++i)
          ok = renumber.SetLevel(i, LevelOf(i + 1) + 1);
      } else {
        ok = renumber.MoveDown(kMoved - 1, kMoved + kSubtree - 2);
        for (int i = kMoved; ok && i < kMoved + kSubtree; ++i)
          ok = renumber.SetLevel(i, LevelOf(i));
      }
      qp::bench::Exec(db, "COMMIT");
      return ok;
    };
    for (auto _ : state) {
      if (!move(moves % 2 != 0)) state.SkipWithError("an UPDATE failed");
      ++moves;
    }
    state.counters["syncs/move"] =
        static_cast<double>(qp::bench::gSqliteSyncs - syncsBefore) / static_cast<double>(moves);
    if (moves % 2 != 0) move(true);
  }
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "SELECT Idx, Level, Tag FROM data ORDER BY Idx", -1, &check, nullptr);
  int rows = 0;
  bool same = true;
  while (sqlite3_step(check) == SQLITE_ROW) {
    ++rows;
    same = same && sqlite3_column_int(check, 0) == rows &&
           sqlite3_column_int(check, 1) == LevelOf(rows) && sqlite3_column_int(check, 2) == rows;
  }
  sqlite3_finalize(check);
  if (!same || rows != kSections) state.SkipWithError("the file does not hold the rows as built");
  sqlite3_close(db);
}
BENCHMARK(BM_MoveSubtreeSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
