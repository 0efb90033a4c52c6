// The current section's road on a generated notebook (make-test-notebook's documents: about
// 20 KB of formatted English-like text each, bzip2 mode 7), beside the peers, in one run:
//   - a section switch: the row and its Data read (bzip2 decompression inside the engine), the
//     stream loaded into the editor, scroll and caret restored, the left section's position
//     kept; beside BZ2_bzBuffToBuffDecompress of the same document compressed as the engine
//     compresses it (bzip2 level 7) plus the same stream load and restore. Reports the syncs
//     per switch (a switch without edits writes nothing).
//   - saving a changed section: one typed character, the stream saved, the save point
//     (compression, write, one durable commit); beside the same edit and stream save, bzip2
//     level 7 and SQLite updating the same row's BLOB (rollback journal, synchronous=FULL, 4 KiB
//     pages, the engine's cache of pages). Both report syncs per save.
//   - writing the notebook: every section row appended and its document compressed in one
//     transaction; beside bzip2 level 7 of each document and SQLite inserting the same rows in
//     one transaction.
// QP_BENCH_SECTIONS sets the number of sections (default 10,000); QP_BENCH_NOTEBOOK names a
// notebook made by make-test-notebook with that many sections, to skip generating one.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sqlite3.h>

#include <QApplication>
#include <QTextCursor>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/sync_counters.h"
#include "../engine/bench_files.h"
#include "editing/rich_view_edit.h"
#include "engine/cache/page_manager.h"
#include "engine/interface/database.h"
#include "generated_document.h"
#include "store/bench_sections.h"
#include "store/notebook.h"
#include "store/schema.h"
#include "store/section_document.h"
#include "store/section_tree.h"
#include "test_notebook.h"

namespace {

constexpr int kSwitchSections = 200;  // sections visited in turn, spread over the notebook
constexpr int kPoolDocuments = 100;   // distinct documents of the written notebooks

int Sections() {
  const QByteArray value = qgetenv("QP_BENCH_SECTIONS");
  return value.isEmpty() ? qp::gen::kDefaultSections : value.toInt();
}

const std::string& Folder() { return qp::bench::ProgramScratchFolder("section-bench"); }

// The generated notebook, made once (or the one QP_BENCH_NOTEBOOK names).
const std::string& GeneratedNotebook() {
  static const std::string file = [] {
    const QByteArray given = qgetenv("QP_BENCH_NOTEBOOK");
    if (!given.isEmpty()) return given.toStdString();
    const std::string name = Folder() + "/generated.vik";
    qp::gen::TNotebookOptions options;
    options.Sections = Sections();
    std::string error;
    if (!qp::gen::GenerateNotebook(QString::fromStdString(name), options, &error))
      throw std::runtime_error(error);
    return name;
  }();
  return file;
}

QByteArray Compress(const QByteArray& bytes) {
  unsigned int size = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 600);
  QByteArray out(static_cast<qsizetype>(size), '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.constData()),
                           static_cast<unsigned int>(bytes.size()), 7, 0, 0);
  out.resize(static_cast<qsizetype>(size));
  return out;
}

sqlite3* OpenSqlite(const std::string& name, const char* vfs = nullptr) {
  return qp::bench::OpenSqliteLikeEngine(name, vfs);
}

// The tags visited by the switch benchmarks.
std::vector<int32_t> SwitchTags(int sections) {
  std::vector<int32_t> tags;
  const int count = std::min(kSwitchSections, sections);
  for (int i = 0; i < count; ++i) tags.push_back(1 + static_cast<int32_t>(i * (sections / count)));
  return tags;
}

// ---- Section switch ---------------------------------------------------------------------------

struct TEditor {
  TEditor() {
    Edit.resize(900, 700);
    Edit.show();
  }
  // Loads a stream as a switch does and restores a position.
  bool Load(const QByteArray& stream, int32_t cp, int32_t sp) {
    if (!Edit.LoadFromStream(stream)) return false;
    Edit.SetVerticalScroll(sp);
    Edit.SetCaretPosition(cp);
    return true;
  }
  qp::TRichViewEdit Edit;
};

void BM_SwitchNotebook(benchmark::State& state) {
  qp::bench::TCountingFileSystem fs;
  qp::TNotebook notebook(&fs);
  notebook.Database1().SetDatabaseFileName(GeneratedNotebook());
  if (!notebook.OpenBase()) return state.SkipWithError("the notebook did not open");
  const std::vector<int32_t> tags = SwitchTags(notebook.Tree().RowCount());
  TEditor editor;
  int32_t shown = 0;
  size_t next = 0;
  const int64_t syncsBefore = fs.Syncs;
  int64_t switches = 0;
  for (auto _ : state) {
    if (shown != 0)
      notebook.Documents().KeepPosition(shown, editor.Edit.CaretPosition(),
                                        editor.Edit.VerticalScroll());
    shown = tags[next++ % tags.size()];
    const qp::TDocumentRead read = notebook.Documents().ReadDocument(shown);
    if (!read.Ok() || !editor.Load(read.Data, read.CP, read.SP))
      return state.SkipWithError("the section did not load");
    ++switches;
  }
  state.counters["syncs/switch"] =
      static_cast<double>(fs.Syncs - syncsBefore) / static_cast<double>(switches);
  notebook.Documents().Forget();  // the kept positions are not the benchmark's to write
  notebook.CloseForExit();
}
BENCHMARK(BM_SwitchNotebook)->Unit(benchmark::kMillisecond);

void BM_SwitchBzip2(benchmark::State& state) {
  struct TStored {
    QByteArray Compressed;
    unsigned int Size;
    int32_t CP, SP;
  };
  std::vector<TStored> stored;
  {
    qp::TNotebook notebook;
    notebook.Database1().SetDatabaseFileName(GeneratedNotebook());
    if (!notebook.OpenBase()) return state.SkipWithError("the notebook did not open");
    for (const int32_t tag : SwitchTags(notebook.Tree().RowCount())) {
      const qp::TDocumentRead read = notebook.Documents().ReadDocument(tag);
      stored.push_back(
          {Compress(read.Data), static_cast<unsigned int>(read.Data.size()), read.CP, read.SP});
    }
    notebook.CloseForExit();
  }
  TEditor editor;
  size_t next = 0;
  for (auto _ : state) {
    const TStored& section = stored[next++ % stored.size()];
    QByteArray stream(static_cast<qsizetype>(section.Size), '\0');
    unsigned int size = section.Size;
    if (BZ2_bzBuffToBuffDecompress(
            stream.data(), &size, const_cast<char*>(section.Compressed.constData()),
            static_cast<unsigned int>(section.Compressed.size()), 0, 0) != BZ_OK ||
        !editor.Load(stream, section.CP, section.SP))
      return state.SkipWithError("the section did not load");
  }
}
BENCHMARK(BM_SwitchBzip2)->Unit(benchmark::kMillisecond);

// ---- Saving a changed section -----------------------------------------------------------------

// One typed character in the middle of the section's first paragraphs.
void Type(qp::TRichViewEdit& edit) {
  QTextCursor cursor(edit.document());
  cursor.setPosition(std::min(200, edit.document()->characterCount() - 1));
  cursor.insertText(QStringLiteral("x"));
}

// The notebook file the save benchmark changes: a copy of the generated one.
const std::string& SaveNotebook() {
  static const std::string file = [] {
    const std::string name = Folder() + "/save.vik";
    std::filesystem::copy_file(GeneratedNotebook(), name,
                               std::filesystem::copy_options::overwrite_existing);
    return name;
  }();
  return file;
}

void BM_SaveNotebook(benchmark::State& state) {
  qp::bench::TCountingFileSystem fs;
  qp::TNotebook notebook(&fs);
  notebook.Database1().SetDatabaseFileName(SaveNotebook());
  if (!notebook.OpenBase()) return state.SkipWithError("the notebook did not open");
  const int32_t tag = notebook.Tree().RowCount() / 2;
  TEditor editor;
  const qp::TDocumentRead read = notebook.Documents().ReadDocument(tag);
  if (!read.Ok() || !editor.Load(read.Data, read.CP, read.SP))
    return state.SkipWithError("the section did not load");
  const int64_t syncsBefore = fs.Syncs;
  int64_t saves = 0;
  for (auto _ : state) {
    Type(editor.Edit);
    qp::TSavePoint point;
    point.Tag = tag;
    point.Data = editor.Edit.SaveToStream();
    point.Position = qp::TCaretScroll{editor.Edit.CaretPosition(), editor.Edit.VerticalScroll()};
    if (!notebook.Documents().Save(point).Ok()) return state.SkipWithError("the save failed");
    ++saves;
  }
  state.counters["syncs/save"] =
      static_cast<double>(fs.Syncs - syncsBefore) / static_cast<double>(saves);
  notebook.CloseForExit();
}
BENCHMARK(BM_SaveNotebook)->Unit(benchmark::kMillisecond);

// ---- Writing the notebook ---------------------------------------------------------------------

// The documents of the written notebooks: kPoolDocuments generated ones, row i holding
// document i % kPoolDocuments, with the generator's levels and titles.
struct TPool {
  std::vector<QByteArray> Streams;
  std::vector<QByteArray> Compressed;  // bzip2 level 7, for SQLite
  std::vector<std::u16string> Titles;
  std::vector<int> Levels;
};
const TPool& Pool() {
  static const TPool pool = [] {
    TPool p;
    for (int i = 0; i < kPoolDocuments; ++i) {
      QString title;
      p.Streams.push_back(qp::gen::DocumentStream(
          qp::gen::SectionSeed(qp::gen::kDefaultSeed, i + 1), qp::gen::kDefaultTextBytes, &title));
      p.Compressed.push_back(Compress(p.Streams.back()));
      p.Titles.push_back(title.toStdU16String());
    }
    p.Levels = qp::gen::SectionLevels(Sections(), qp::gen::kDefaultSeed);
    return p;
  }();
  return pool;
}

const char kCreateSqlite[] =
    "CREATE TABLE data (Idx INTEGER, Level INTEGER, Pic INTEGER, Name TEXT, Exp INTEGER, "
    "Type INTEGER, Time REAL, Data BLOB, CP INTEGER, SP INTEGER, FName TEXT, FSize INTEGER, "
    "FStyle INTEGER, FColor INTEGER, BColor INTEGER, Tag INTEGER, Att INTEGER, Pwd INTEGER); "
    "CREATE UNIQUE INDEX \"Primary\" ON data (Idx)";

// Writes the pool's rows; `compress`: bzip2 each document here (the peer's share of the work
// the engine does inside the append).
void WriteSqlite(const std::string& name, bool compress) {
  const TPool& pool = Pool();
  sqlite3* db = OpenSqlite(name);
  qp::bench::Exec(db, kCreateSqlite);
  qp::bench::Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO data VALUES (?1, ?2, ?3, ?4, 0, 1, ?5, ?6, 0, 0, 'Arial', 10, "
                     "0, 0, ?7, ?1, 0, 0)",
                     -1, &insert, nullptr);
  for (int i = 1; i <= static_cast<int>(pool.Levels.size()); ++i) {
    const size_t d = static_cast<size_t>(i - 1) % pool.Streams.size();
    const QByteArray data = compress ? Compress(pool.Streams[d]) : pool.Compressed[d];
    const QByteArray title = QString::fromStdU16String(pool.Titles[d]).toUtf8();
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_int(insert, 2, pool.Levels[static_cast<size_t>(i - 1)]);
    sqlite3_bind_int(insert, 3, i % 7);
    sqlite3_bind_text(insert, 4, title.constData(), static_cast<int>(title.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 5, 45000.0 + i);
    sqlite3_bind_blob(insert, 6, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 7, qp::schema::kNoColor);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  qp::bench::Exec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_WriteNotebook(benchmark::State& state) {
  const TPool& pool = Pool();
  const std::string name = Folder() + "/written.vik";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(name);
    state.ResumeTiming();
    qp::TNotebook notebook;
    if (!notebook.NewNotebook(QString::fromStdString(name)))
      return state.SkipWithError("the notebook was not created");
    notebook.Database1().StartTransaction();
    for (int i = 1; i <= static_cast<int>(pool.Levels.size()); ++i) {
      const size_t d = static_cast<size_t>(i - 1) % pool.Streams.size();
      qp::bench::AppendSection(
          notebook.DataTable(), i, pool.Levels[static_cast<size_t>(i - 1)], pool.Titles[d],
          std::string(pool.Streams[d].constData(), static_cast<size_t>(pool.Streams[d].size())));
    }
    notebook.Database1().Commit();
    notebook.CloseForExit();
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
}
BENCHMARK(BM_WriteNotebook)->Iterations(1)->Unit(benchmark::kMillisecond);

// range(0): 1 the documents compressed inside the timing (the same work as the engine's), 0
// already compressed (SQLite's own share alone).
void BM_WriteSqlite(benchmark::State& state) {
  Pool();
  const std::string name = Folder() + "/written" + std::to_string(state.range(0)) + ".sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(name);
    state.ResumeTiming();
    WriteSqlite(name, state.range(0) == 1);
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
}
BENCHMARK(BM_WriteSqlite)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The save peer: the same edit and stream save, bzip2 level 7 and an UPDATE of the row's BLOB
// in SQLite holding the written rows (made by BM_WriteSqlite, or here).
void BM_SaveSqlite(benchmark::State& state) {
  const std::string name = Folder() + "/written1.sqlite";
  if (!std::filesystem::exists(name)) WriteSqlite(name, false);
  const TPool& pool = Pool();
  const int idx = static_cast<int>(pool.Levels.size()) / 2;
  TEditor editor;
  if (!editor.Load(pool.Streams[static_cast<size_t>(idx - 1) % pool.Streams.size()], 0, 0))
    return state.SkipWithError("the section did not load");
  qp::bench::InstallCountingVfs();
  sqlite3* db = OpenSqlite(name, "counting");
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE data SET Data = ?1, CP = ?2, SP = ?3 WHERE Idx = ?4", -1, &update,
                     nullptr);
  const int64_t syncsBefore = qp::bench::gSqliteSyncs;
  int64_t saves = 0;
  for (auto _ : state) {
    Type(editor.Edit);
    const QByteArray data = Compress(editor.Edit.SaveToStream());
    sqlite3_bind_blob(update, 1, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(update, 2, editor.Edit.CaretPosition());
    sqlite3_bind_int(update, 3, editor.Edit.VerticalScroll());
    sqlite3_bind_int(update, 4, idx);
    if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1)
      return state.SkipWithError("the update failed");
    sqlite3_reset(update);
    ++saves;
  }
  state.counters["syncs/save"] =
      static_cast<double>(qp::bench::gSqliteSyncs - syncsBefore) / static_cast<double>(saves);
  sqlite3_finalize(update);
  sqlite3_close(db);
}
BENCHMARK(BM_SaveSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
