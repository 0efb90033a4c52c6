// Sync counters for the benchmarks that report syncs per commit: a file system for our engine
// that counts every Sync and SyncDirectory, and an SQLite VFS named "counting" that counts every
// xSync (its unix VFS also syncs the folder once when it creates a journal, inside xSync).
// Header only; the counters are process-wide.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/io/file_system.h"

namespace qp::bench {

// Wraps an engine file and forwards every call to it unchanged, except Sync, which first adds one
// to the counter it was given.
class TCountingFile : public vdb::TVDBFile {
 public:
  TCountingFile(std::unique_ptr<vdb::TVDBFile> inner, std::atomic<int64_t>* syncs)
      : FInner(std::move(inner)), FSyncs(syncs) {}
  int ReadAt(uint64_t p, void* b, size_t c, size_t* d) override {
    return FInner->ReadAt(p, b, c, d);
  }
  int WriteAt(uint64_t p, const void* b, size_t c) override { return FInner->WriteAt(p, b, c); }
  int Sync() override {
    // The count is taken before the inner call, so a sync that fails still counts.
    ++*FSyncs;
    return FInner->Sync();
  }
  int GetSize(uint64_t* s) override { return FInner->GetSize(s); }
  int Truncate(uint64_t s) override { return FInner->Truncate(s); }
  int LockRange(uint64_t o, uint64_t c) override { return FInner->LockRange(o, c); }
  int UnlockRange(uint64_t o, uint64_t c) override { return FInner->UnlockRange(o, c); }

 private:
  std::unique_ptr<vdb::TVDBFile> FInner;
  // Points at the owning file system's Syncs counter and does not own it, so that file system must
  // outlive every file it opened.
  std::atomic<int64_t>* FSyncs;
};

// Decorates the default engine file system: opened files come back wrapped so that their syncs are
// counted, folder syncs are counted here too, and every other call passes straight through.
class TCountingFileSystem : public vdb::TVDBFileSystem {
 public:
  int OpenFile(const std::string& name, vdb::TVDBAccessMode access, vdb::TVDBShareMode share,
               bool create, std::unique_ptr<vdb::TVDBFile>* file) override {
    std::unique_ptr<vdb::TVDBFile> inner;
    const int error = FBase->OpenFile(name, access, share, create, &inner);
    // On failure *file is left untouched and the error code is returned as it is.
    if (error == 0) *file = std::make_unique<TCountingFile>(std::move(inner), &Syncs);
    return error;
  }
  int DeleteFile(const std::string& name) override { return FBase->DeleteFile(name); }
  int RenameFile(const std::string& a, const std::string& b) override {
    return FBase->RenameFile(a, b);
  }
  bool FileExists(const std::string& name) override { return FBase->FileExists(name); }
  bool IsReadOnlyFile(const std::string& name) override { return FBase->IsReadOnlyFile(name); }
  int SyncDirectory(const std::string& name) override {
    ++Syncs;
    return FBase->SyncDirectory(name);
  }

  std::atomic<int64_t> Syncs{0};

 private:
  // Taken from Default() when the object is built, and not owned.
  vdb::TVDBFileSystem* FBase = vdb::TVDBFileSystem::Default();
};

inline std::atomic<int64_t> gSqliteSyncs{0};
inline sqlite3_vfs* gBaseVfs = nullptr;
inline sqlite3_vfs gCountingVfs;

// The layout SQLite sees for one open file: the sqlite3_file header comes first, so SQLite's
// pointer can be cast to this struct, and it is followed by a pointer to the base VFS's file,
// which lives in the same allocation right after this struct.
struct TCountingSqliteFile {
  sqlite3_file Base;
  sqlite3_file* Inner;
};

inline sqlite3_io_methods gCountingMethods;

inline int CountingSync(sqlite3_file* file, int flags) {
  ++gSqliteSyncs;
  sqlite3_file* inner = reinterpret_cast<TCountingSqliteFile*>(file)->Inner;
  return inner->pMethods->xSync(inner, flags);
}

// Builds a capture-less generic lambda that converts to the io-method function pointer it is
// assigned to, and forwards the call to the same method of the inner file.
#define QP_BENCH_FORWARD(name, ...)                                         \
  [](sqlite3_file* f, auto... a) {                                          \
    sqlite3_file* inner = reinterpret_cast<TCountingSqliteFile*>(f)->Inner; \
    return inner->pMethods->name(inner, a...);                              \
  }

inline int CountingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                        int* outFlags) {
  auto* wrapper = reinterpret_cast<TCountingSqliteFile*>(file);
  // The buffer SQLite allocates is szOsFile bytes long, so the inner file's storage starts right
  // after the wrapper.
  wrapper->Inner =
      reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(TCountingSqliteFile));
  const int rc = gBaseVfs->xOpen(gBaseVfs, name, wrapper->Inner, flags, outFlags);
  // pMethods gets the counting methods only when the base open succeeded and set its own methods;
  // otherwise it stays null, so SQLite will not call xClose on this file.
  wrapper->Base.pMethods =
      rc == SQLITE_OK && wrapper->Inner->pMethods ? &gCountingMethods : nullptr;
  return rc;
}

// Registers the VFS "counting" (once): the default one, with every xSync counted in
// gSqliteSyncs. Open a database with it through sqlite3_open_v2(..., "counting").
inline void InstallCountingVfs() {
  // Later calls return at once, so the VFS is registered only once per process.
  if (gBaseVfs != nullptr) return;
  gBaseVfs = sqlite3_vfs_find(nullptr);
  // Copies every field of the default VFS, so everything except the name, the file size and xOpen
  // stays the default's.
  gCountingVfs = *gBaseVfs;
  gCountingVfs.zName = "counting";
  // Leaves room for the wrapper plus the base VFS's own file object, which CountingOpen places
  // right after it.
  gCountingVfs.szOsFile = static_cast<int>(sizeof(TCountingSqliteFile)) + gBaseVfs->szOsFile;
  gCountingVfs.xOpen = CountingOpen;
  gCountingMethods.iVersion = 1;
  gCountingMethods.xClose = [](sqlite3_file* f) {
    sqlite3_file* inner = reinterpret_cast<TCountingSqliteFile*>(f)->Inner;
    return inner->pMethods->xClose(inner);
  };
  gCountingMethods.xRead = QP_BENCH_FORWARD(xRead);
  gCountingMethods.xWrite = QP_BENCH_FORWARD(xWrite);
  gCountingMethods.xTruncate = QP_BENCH_FORWARD(xTruncate);
  // xSync is the only method that is not a plain forward: it adds one to gSqliteSyncs.
  gCountingMethods.xSync = CountingSync;
  gCountingMethods.xFileSize = QP_BENCH_FORWARD(xFileSize);
  gCountingMethods.xLock = QP_BENCH_FORWARD(xLock);
  gCountingMethods.xUnlock = QP_BENCH_FORWARD(xUnlock);
  gCountingMethods.xCheckReservedLock = QP_BENCH_FORWARD(xCheckReservedLock);
  gCountingMethods.xFileControl = QP_BENCH_FORWARD(xFileControl);
  gCountingMethods.xSectorSize = QP_BENCH_FORWARD(xSectorSize);
  gCountingMethods.xDeviceCharacteristics = QP_BENCH_FORWARD(xDeviceCharacteristics);
  // WAL needs the shared-memory methods of version 2.
  gCountingMethods.iVersion = 2;
  gCountingMethods.xShmMap = QP_BENCH_FORWARD(xShmMap);
  gCountingMethods.xShmLock = QP_BENCH_FORWARD(xShmLock);
  // xShmBarrier returns void, so it is written out by hand instead of using the macro, whose
  // lambda returns the inner call's result.
  gCountingMethods.xShmBarrier = [](sqlite3_file* f) {
    sqlite3_file* inner = reinterpret_cast<TCountingSqliteFile*>(f)->Inner;
    inner->pMethods->xShmBarrier(inner);
  };
  gCountingMethods.xShmUnmap = QP_BENCH_FORWARD(xShmUnmap);
  // The makeDflt argument is 0, so the default VFS stays the default and only databases opened
  // with the name "counting" use this one.
  sqlite3_vfs_register(&gCountingVfs, 0);
}

#undef QP_BENCH_FORWARD

}  // namespace qp::bench
