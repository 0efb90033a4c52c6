// BLOB values stored in a table, in one run:
// - one 20 KB English-like document (acaBZIP mode 7, block 102400) found by key and read whole
//   through a cursor's BLOB stream with a warm cache, against BZ2_bzBuffToBuffDecompress of the
//   same compressed bytes;
// - 10,000 such documents inserted as rows of a section-like table in one transaction, against
//   SQLite storing the same bzip2 bytes in a BLOB column; both sides compress each document with
//   the same bzip2 call inside the timed loop (ours through the stream). File sizes are counters;
// - a 1 GiB value of English-like text (acaBZIP mode 9) written and read back through a BLOB
//   stream in a child process, its peak RSS a counter, against streaming bzip2 of the same bytes.
//   Set QP_BENCH_HUGE_MB to change its size (default 1024; 0 skips it).
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../tests/engine/compress/english_text.h"
#include "bench_files.h"
#include "engine/chain/database_structure.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"
#include "engine/table/local_blob_stream.h"

namespace {

using namespace vdb;

constexpr size_t kDocumentSize = 20 * 1024;
constexpr int kDocuments = 10000;
// Only 64 distinct documents are made, and rows reuse them by index modulo 64, so row 77 gets
// document 13.
constexpr int kDistinctDocuments = 64;

const std::vector<std::vector<uint8_t>>& Documents() {
  // Built once on first use with seeds 1000 to 1063, so every run sees the same texts.
  static const std::vector<std::vector<uint8_t>> docs = [] {
    std::vector<std::vector<uint8_t>> d;
    for (int i = 0; i < kDistinctDocuments; ++i)
      d.push_back(test::EnglishText(kDocumentSize, static_cast<uint32_t>(1000 + i)));
    return d;
  }();
  return docs;
}

std::string ScratchDir() { return qp::bench::ScratchDir("blob-bench"); }

// Our side of the comparison: one bench database holding a single table, with T and C left open
// after Create.
struct TOurs : qp::bench::TBenchDatabase {
  TOurs() : TBenchDatabase("blob-bench") {}
  // A section-like table: key, a few columns and the document.
  void Create(int mode = 7) {
    CreateFile();
    TVDBFieldDefs f;
    f.Add(TVDBFieldDef("Idx", aftInteger));
    f.Add(TVDBFieldDef("Level", aftInteger));
    f.Add(TVDBFieldDef("Name", aftWideString, 200));
    // The document column uses bzip2 at the given mode with a block size of 102400.
    TVDBFieldDef doc("Doc", aftBlob);
    doc.BLOBCompressionAlgorithm = acaBZIP;
    doc.BLOBCompressionMode = static_cast<uint8_t>(mode);
    doc.BLOBBlockSize = 102400;
    f.Add(doc);
    TVDBIndexDefs indexes;
    // Idx is the primary index, and BM_BlobReadByKey selects it by its name "Primary".
    indexes.Add(TVDBIndexDef::FromHostOptions("Primary", "Idx", ixPrimary));
    C.TableName = "Sections";
    Data->CreateTable(C, f, indexes);
    T = &Data->OpenTable(C);
  }
  // Fills the record buffer field by field, then streams the document into field 3 and closes the
  // stream before InsertRecord, so the BLOB is written while the record is still being built.
  void Insert(int idx, const std::vector<uint8_t>& doc) {
    T->InitRecordForInsert(C);
    T->Fields().SetFieldValue(C.RecordBuffer.data(), 0, TVDBVariant::Integer(bftSignedInt32, idx));
    T->Fields().SetFieldValue(C.RecordBuffer.data(), 1, TVDBVariant::Integer(bftSignedInt32, 1));
    // Every row gets the same name, "Section x".
    T->Fields().SetFieldValue(C.RecordBuffer.data(), 2,
                              TVDBVariant::Wide(u"Section " + std::u16string(1, u'x')));
    TVDBLocalBLOBStream s(*T, C, 3, bomWrite);
    s.Write(doc.data(), doc.size());
    s.Close();
    T->InsertRecord(C);
  }
  void InsertAll() {
    // All 10,000 inserts share one transaction, opened and committed with session 1.
    Data->StartTransaction(1);
    for (int i = 1; i <= kDocuments; ++i) Insert(i, Documents()[i % kDistinctDocuments]);
    Data->Commit(1);
  }
};

void BM_BlobReadByKey(benchmark::State& state) {
  TOurs ours;
  ours.Create();
  // 200 rows are inserted without a transaction and outside any timing, before the index is
  // switched to Primary.
  for (int i = 1; i <= 200; ++i) ours.Insert(i, Documents()[i % kDistinctDocuments]);
  ours.T->SetCurrentIndex(ours.C, "Primary");
  // The search key is a full record buffer with only Idx set; 77 is among the 200 rows.
  std::vector<uint8_t> key(static_cast<size_t>(ours.T->Fields().RecordBufferSize()));
  ours.T->Fields().InitRecordBuffer(key.data());
  ours.T->Fields().SetFieldValue(key.data(), 0, TVDBVariant::Integer(bftSignedInt32, 77));
  std::vector<uint8_t> out(kDocumentSize);
  for (auto _ : state) {
    // Each iteration finds row 77 again and opens a new read stream on field 3, so the time covers
    // the key search, setting up the stream and decompressing.
    if (!ours.T->FindKey(ours.C, scEqual, key.data())) state.SkipWithError("not found");
    TVDBLocalBLOBStream s(*ours.T, ours.C, 3, bomRead);
    if (s.Read(out.data(), out.size()) != out.size()) state.SkipWithError("short read");
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once after the loop against document 77 % 64 = 13.
  if (out != Documents()[77 % kDistinctDocuments]) state.SkipWithError("wrong bytes");
}
BENCHMARK(BM_BlobReadByKey);

void BM_Bzip2DecompressDocument(benchmark::State& state) {
  std::vector<uint8_t> doc = Documents()[77 % kDistinctDocuments];
  // Twice the input plus 600 bytes is more than bzip2's worst case, which is 1% more than the
  // input plus 600 bytes.
  std::vector<char> packed(doc.size() * 2 + 600);
  auto packedSize = static_cast<unsigned int>(packed.size());
  // Compressed once, outside the timing, with a block setting of 7 (the column's mode), no
  // verbosity and the default work factor.
  BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, reinterpret_cast<char*>(doc.data()),
                           static_cast<unsigned int>(doc.size()), 7, 0, 0);
  std::vector<uint8_t> out(kDocumentSize);
  for (auto _ : state) {
    auto size = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size, packed.data(),
                                   packedSize, 0, 0) != BZ_OK)
      state.SkipWithError("bzip2 failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Bzip2DecompressDocument);

// Each iteration makes a new database with timing paused and times only InsertAll; closing the
// database and reading the file size are paused again.
void BM_BlobInsertDocuments(benchmark::State& state) {
  double fileSize = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ours = std::make_unique<TOurs>();
    ours->Create();
    state.ResumeTiming();
    ours->InsertAll();
    state.PauseTiming();
    ours->Close();
    // The size is read after Close, while the scratch folder still exists, and before the object
    // is reset, which removes the folder.
    fileSize = static_cast<double>(std::filesystem::file_size(ours->File));
    ours.reset();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = fileSize / 1e6;
}
// Runs exactly two iterations, and file_MB reports the last one.
BENCHMARK(BM_BlobInsertDocuments)->Unit(benchmark::kMillisecond)->Iterations(2);

using qp::bench::Exec;

void BM_SqliteInsertDocuments(benchmark::State& state) {
  double fileSize = 0;
  // One output buffer is reused for every document; its size covers bzip2's worst case for a 20 KB
  // input.
  std::vector<char> packed(kDocumentSize * 2 + 600);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = ScratchDir();
    const std::string file = dir + "/bench.db";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    Exec(db, "PRAGMA page_size=4096");
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db,
         ("PRAGMA cache_size=" + std::to_string(TVDBPageManager::MeasureCacheCapacity())).c_str());
    Exec(db, "CREATE TABLE Sections(Idx INTEGER, Level INTEGER, Name TEXT, Doc BLOB)");
    Exec(db, "CREATE UNIQUE INDEX Primary_Idx ON Sections(Idx)");
    state.ResumeTiming();
    sqlite3_stmt* st = nullptr;
    // Preparing the statement is inside the timed part, as the transaction is.
    sqlite3_prepare_v2(db, "INSERT INTO Sections VALUES(?,?,?,?)", -1, &st, nullptr);
    Exec(db, "BEGIN");
    for (int i = 1; i <= kDocuments; ++i) {
      std::vector<uint8_t>& doc =
          const_cast<std::vector<uint8_t>&>(Documents()[i % kDistinctDocuments]);
      auto size = static_cast<unsigned int>(packed.size());
      BZ2_bzBuffToBuffCompress(packed.data(), &size, reinterpret_cast<char*>(doc.data()),
                               static_cast<unsigned int>(doc.size()), 7, 0, 0);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_int(st, 2, 1);
      // The length 18 is in bytes, nine UTF-16 code units of "Section x"; SQLITE_STATIC fits
      // because the literal lives for the whole program.
      sqlite3_bind_text16(st, 3, u"Section x", 18, SQLITE_STATIC);
      // SQLITE_STATIC means SQLite does not copy the buffer, and the step below runs before the
      // next compression overwrites it.
      sqlite3_bind_blob(st, 4, packed.data(), static_cast<int>(size), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(st);
    }
    // The commit, with synchronous=FULL and a rollback journal, is inside the timed part.
    Exec(db, "COMMIT");
    sqlite3_finalize(st);
    state.PauseTiming();
    sqlite3_close(db);
    fileSize = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = fileSize / 1e6;
}
BENCHMARK(BM_SqliteInsertDocuments)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- 1 GiB value in a child process

int64_t HugeBytes() {
  const char* mb = getenv("QP_BENCH_HUGE_MB");
  // The size is read in megabytes and defaults to 1024; for example, 16 gives 16,777,216 bytes.
  // atoll returns 0 for text that is not a number, and 0 skips the benchmarks.
  return (mb ? std::atoll(mb) : 1024) * 1048576;
}

// Runs `work` in a child process; returns its peak RSS in MB (negative on failure).
template <typename Work>
double InChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  // The child runs work, treating any exception as a failure, and sends its peak RSS back over the
  // pipe. It leaves with _exit, so no atexit handlers or static destructors run in the copied
  // process.
  if (pid == 0) {
    close(fds[0]);
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB; when work fails, -1 is
    // sent.
    const double mb = ok ? static_cast<double>(usage.ru_maxrss) / 1024.0 : -1;
    if (write(fds[1], &mb, sizeof mb) != sizeof mb) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double mb = -1;
  // A short read, such as when the child dies before writing, leaves mb at -1.
  if (read(fds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  close(fds[0]);
  int status = 0;
  // Reaps the child so that it does not linger; its exit status is not used.
  waitpid(pid, &status, 0);
  return mb;
}

// 1 MiB pieces of the same English-like text, each made a little different by its number.
void Piece(std::vector<uint8_t>& piece, int64_t n) {
  // Built once as 1 MiB of text with seed 5, and each piece starts as a copy of it.
  static const std::vector<uint8_t> base = test::EnglishText(1048576, 5);
  piece = base;
  // Overwrites the first byte of each of the first eight 4 KiB blocks with a letter chosen from n
  // + k; for example, n = 3 puts 'd' to 'k' at offsets 0, 4096, …, 28672.
  for (int k = 0; k < 8; ++k)
    piece[static_cast<size_t>(k) * 4096] = static_cast<uint8_t>('a' + (n + k) % 26);
}

void BM_BlobHugeValue(benchmark::State& state) {
  const int64_t total = HugeBytes();
  // A size of 0 reports an error instead of running.
  if (total == 0) {
    state.SkipWithError("QP_BENCH_HUGE_MB=0");
    return;
  }
  double rss = 0;
  for (auto _ : state) {
    // The whole write and read run in a forked child, whose peak RSS becomes the counter.
    rss = InChild([&] {
      TOurs ours;
      // Mode 9, which is bzip2's largest block setting.
      ours.Create(9);
      ours.T->InitRecordForInsert(ours.C);
      std::vector<uint8_t> piece;
      {
        TVDBLocalBLOBStream s(*ours.T, ours.C, 3, bomWrite);
        for (int64_t at = 0, n = 0; at < total; at += 1048576, ++n) {
          Piece(piece, n);
          s.Write(piece.data(), piece.size());
        }
        s.Close();
      }
      ours.T->InsertRecord(ours.C);
      // First moves to the only row, so the read stream sees the value just inserted.
      ours.T->First(ours.C);
      TVDBLocalBLOBStream r(*ours.T, ours.C, 3, bomRead);
      std::vector<uint8_t> got(1048576);
      for (int64_t at = 0, n = 0; at < total; at += 1048576, ++n) {
        Piece(piece, n);
        // Each 1 MiB read is compared with the piece rebuilt from its number, and any short read
        // or difference fails the child.
        if (r.Read(got.data(), got.size()) != got.size() || got != piece) return false;
      }
      return true;
    });
    if (rss < 0) state.SkipWithError("the child failed");
  }
  state.counters["peak_RSS_MB"] = rss;
}
BENCHMARK(BM_BlobHugeValue)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Bzip2StreamHugeValue(benchmark::State& state) {
  const int64_t total = HugeBytes();
  if (total == 0) {
    state.SkipWithError("QP_BENCH_HUGE_MB=0");
    return;
  }
  double rss = 0;
  for (auto _ : state) {
    rss = InChild([&] {
      // Compressed into a file and read back, as the engine does.
      const std::string dir = ScratchDir();
      const std::string file = dir + "/huge.bz2";
      FILE* f = fopen(file.c_str(), "wb");
      int error = 0;
      BZFILE* bz = BZ2_bzWriteOpen(&error, f, 9, 0, 0);
      std::vector<uint8_t> piece;
      for (int64_t at = 0, n = 0; at < total; at += 1048576, ++n) {
        Piece(piece, n);
        BZ2_bzWrite(&error, bz, piece.data(), static_cast<int>(piece.size()));
      }
      BZ2_bzWriteClose(&error, bz, 0, nullptr, nullptr);
      fflush(f);
      // The file is flushed and synced before it is read back, so the timing includes getting the
      // compressed file to disk, as on the engine side.
      fsync(fileno(f));
      fclose(f);
      f = fopen(file.c_str(), "rb");
      bz = BZ2_bzReadOpen(&error, f, 0, 0, nullptr, 0);
      std::vector<uint8_t> got(1048576);
      bool ok = true;
      for (int64_t at = 0, n = 0; at < total && ok; at += 1048576, ++n) {
        Piece(piece, n);
        int done = 0;
        // BZ2_bzRead may return less than was asked for, so the loop continues until the piece is
        // full or the error code stops being BZ_OK, such as at the end of the stream.
        while (done < 1048576 && error == BZ_OK)
          done += BZ2_bzRead(&error, bz, got.data() + done, 1048576 - done);
        ok = done == 1048576 && got == piece;
      }
      BZ2_bzReadClose(&error, bz);
      fclose(f);
      std::filesystem::remove_all(dir);
      return ok;
    });
    if (rss < 0) state.SkipWithError("the child failed");
  }
  state.counters["peak_RSS_MB"] = rss;
}
BENCHMARK(BM_Bzip2StreamHugeValue)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
