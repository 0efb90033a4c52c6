// Compaction of a notebook of sections with 20 KB bzip2-compressed documents (a quarter of the
// sections deleted first), beside SQLite's VACUUM of the same rows - same schema, the same
// compressed document bytes, the same page size, cache and full durability - and a cipher
// change and a repair of the same (sound) notebook. Sections: QP_COMPACT_SECTIONS (default
// 10,000).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/cache/page_manager.h"
#include "engine/compress/compression.h"
#include "engine/interface/blob_stream.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"

namespace {

using qp::bench::Exec;
using qp::bench::ScratchDir;

// Byte length of every document; Document cuts its text to exactly this size.
constexpr size_t kDocumentSize = 20 * 1024;
// Row i stores document i % 64, so only 64 distinct documents exist and their compressed bytes
// repeat every 64 rows in both the engine and the SQLite file.
constexpr int kDistinct = 64;

// std::atoi yields 0 for unset, non-numeric or zero text, so those and any negative count all fall
// back to 10,000 sections.
int Sections() {
  const char* text = std::getenv("QP_COMPACT_SECTIONS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 10000;
}

// A 20 KB document that compresses about as a real one does.
std::string Document(int seed) {
  // Fifteen entries, matching the % 15 used to pick a word below.
  static const char* const kWords[] = {"the ",   "notebook ", "keeps ",    "every ", "word ",
                                       "of ",    "its ",      "sections ", "for ",   "years, ",
                                       "while ", "pages ",    "grow ",     "and ",   "shrink. "};
  std::string text = "{\\rtf1\\ansi ";
  // The seed is multiplied first so that seeds 0 to 63 start far apart; the step below is a linear
  // congruential generator whose wraparound modulo 2^32 comes from uint32_t arithmetic.
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 7;
  while (text.size() < kDocumentSize) {
    x = x * 1103515245u + 12345u;
    text += kWords[(x >> 16) % 15];
    // About one step in 23 appends a number, which keeps the text from being pure word repetition.
    if ((x >> 8) % 23 == 0) text += std::to_string(x % 100000) + " ";
  }
  // The loop can overshoot by up to one word, so the text is cut back to 20 KB, possibly mid-word.
  text.resize(kDocumentSize);
  return text;
}

// Built once on first call and shared by the engine and SQLite benchmarks, so both store the same
// documents.
const std::vector<std::string>& Documents() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kDistinct; ++i) all.push_back(Document(i));
    return all;
  }();
  return docs;
}

// Each instance gets its own scratch folder; File is initialised from Dir, so Dir must stay
// declared first.
struct TBook {
  std::string Dir = ScratchDir("compact");
  std::string File = Dir + "/book.vik";
  std::unique_ptr<vdb::TVDBDatabase> Db = std::make_unique<vdb::TVDBDatabase>();
  ~TBook() {
    // Db is destroyed before its folder is removed.
    Db.reset();
    std::filesystem::remove_all(Dir);
  }

  // The book of `sections` sections: made once per run, copied for every operation.
  void Make(int sections) {
    // The master book is built on the first call only; later calls copy that same book even if
    // `sections` differs. Being a function-local static, it is destroyed, and its folder removed,
    // at program exit.
    static TBook made(sections, true);
    std::filesystem::copy_file(made.File, File);
    // On disk before the operation starts, as a notebook that was closed a while ago.
    const int fd = ::open(File.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    // Only the names are set: Make leaves the database unopened, so the timed operation starts
    // from a closed file.
    Db->SetDatabaseName("bench");
    Db->SetDatabaseFileName(File);
    Db->SetSilentMode(true);
  }

  TBook() = default;

 private:
  // The unused bool only separates this constructor from the default one; it is reached solely
  // through the static in Make.
  TBook(int sections, bool) { Create(sections); }

  void Create(int sections) {
    Db->SetDatabaseName("bench");
    Db->SetDatabaseFileName(File);
    Db->SetSilentMode(true);
    Db->CreateDatabase();
    Db->Open();
    vdb::TVDBTable t;
    t.SetDatabase(Db.get());
    t.SetTableName("data");
    t.AdvFieldDefs().Add("Idx", vdb::aftInteger);
    t.AdvFieldDefs().Add("Level", vdb::aftInteger);
    t.AdvFieldDefs().Add("Name", vdb::aftWideString, 200);
    t.AdvFieldDefs().Add("Data", vdb::aftBlob, 0, false, vdb::acaBZIP, 7);
    t.AdvIndexDefs().Add("Primary", "Idx", vdb::ixPrimary);
    t.CreateTable();
    t.Open();
    Db->StartTransaction();
    for (int i = 1; i <= sections; ++i) {
      t.Append();
      t.FieldByName("Idx").SetAsInteger(i);
      t.FieldByName("Level").SetAsInteger(1);
      t.FieldByName("Name").SetAsString("Section x");
      const std::string& doc = Documents()[static_cast<size_t>(i % kDistinct)];
      t.CreateBlobStream(t.FieldByName("Data"), vdb::bomWrite)->Write(doc.data(), doc.size());
      t.Post();
      // Committing every 500 rows keeps each transaction small while the book is filled.
      if (i % 500 == 0) {
        Db->Commit();
        Db->StartTransaction();
      }
    }
    Db->Commit();
    Db->StartTransaction();
    // Next is skipped after Delete because the loop relies on Delete leaving the cursor on the
    // following row; rows whose Idx is a multiple of 4 are removed, a quarter of them.
    for (t.First(); !t.Eof();) {
      if (t.FieldByName("Idx").AsInteger() % 4 == 0)
        t.Delete();
      else
        t.Next();
    }
    Db->Commit();
    t.Close();
    Db->Close();
  }
};

void BM_CompactDatabase(benchmark::State& state) {
  double before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TBook>();
    book->Make(Sections());
    before = static_cast<double>(std::filesystem::file_size(book->File));
    state.ResumeTiming();
    // Only this call is timed; copying, sizing and teardown run with timing paused. The size
    // counters come from the last iteration.
    book->Db->CompactDatabase();
    state.PauseTiming();
    after = static_cast<double>(std::filesystem::file_size(book->File));
    book.reset();
    state.ResumeTiming();
  }
  state.counters["before_MB"] = before / 1e6;
  state.counters["after_MB"] = after / 1e6;
}
BENCHMARK(BM_CompactDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChangeCipher(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TBook>();
    book->Make(Sections());
    state.ResumeTiming();
    bool done = false;
    // ChangePassword reports success through `done`, not through a return value.
    book->Db->ChangePassword("bench password", vdb::craTwofish_256, done);
    if (!done) state.SkipWithError("cipher change failed");
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChangeCipher)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RepairDatabase(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TBook>();
    book->Make(Sections());
    state.ResumeTiming();
    std::string log;
    // The book is sound, so repair counts as failed if it returns false or writes anything to the
    // log.
    if (!book->Db->RepairDatabase(log) || !log.empty()) state.SkipWithError("repair failed");
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RepairDatabase)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteVacuum(benchmark::State& state) {
  // Documents are compressed once, before any timing, with bzip2 block size 7 to match the
  // engine's acaBZIP level 7; the output buffer exceeds bzip2's worst-case growth of about 1% plus
  // 600 bytes.
  std::vector<std::vector<char>> packed;
  for (const std::string& doc : Documents()) {
    std::vector<char> out(doc.size() * 2 + 600);
    auto size = static_cast<unsigned int>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(doc.data()),
                             static_cast<unsigned int>(doc.size()), 7, 0, 0);
    out.resize(size);
    packed.push_back(std::move(out));
  }
  double before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = ScratchDir("vacuum");
    const std::string file = dir + "/bench.db";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "PRAGMA page_size=4096");
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
    // A positive cache_size counts pages, so SQLite gets the page count the engine measures for
    // its own cache.
    Exec(db, ("PRAGMA cache_size=" + std::to_string(vdb::TVDBPageManager::MeasureCacheCapacity()))
                 .c_str());
    Exec(db, "CREATE TABLE data(Idx INTEGER, Level INTEGER, Name TEXT, Data BLOB)");
    Exec(db, "CREATE UNIQUE INDEX Primary_Idx ON data(Idx)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data VALUES(?,?,?,?)", -1, &st, nullptr);
    Exec(db, "BEGIN");
    for (int i = 1; i <= Sections(); ++i) {
      const std::vector<char>& doc = packed[static_cast<size_t>(i % kDistinct)];
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, 1);
      // 18 is the byte length: nine UTF-16 code units of "Section x".
      sqlite3_bind_text16(st, 3, u"Section x", 18, SQLITE_STATIC);
      sqlite3_bind_blob(st, 4, doc.data(), static_cast<int>(doc.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    // This autocommits outside the fill transaction; the freed pages stay in the file, so `before`
    // includes them and VACUUM has space to reclaim.
    Exec(db, "DELETE FROM data WHERE Idx % 4 = 0");
    before = static_cast<double>(std::filesystem::file_size(file));
    state.ResumeTiming();
    Exec(db, "VACUUM");
    state.PauseTiming();
    sqlite3_close(db);
    after = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["before_MB"] = before / 1e6;
  state.counters["after_MB"] = after / 1e6;
}
BENCHMARK(BM_SqliteVacuum)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
