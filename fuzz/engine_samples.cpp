/*
 * Builds small committed notebooks on the in-memory fault file system by driving the engine
 * itself, and holds the read walk and seed-writing helpers the harnesses share. Every manager
 * comes from NewManager, which sets the reopen delay to zero and the lock retry to (1, 0).
 * HotJournal creates a notebook, reopens it for writing, rewrites each table's chain three times
 * larger and arms a crash at a chosen sync before committing, so what it returns depends on that
 * sync number. FirstHotJournal tries sync numbers in order until one leaves a journal behind.
 */
#include "engine_samples.h"

#include <cstdio>
#include <memory>

#include "engine/base/exception.h"
#include "engine/cache/page_manager.h"
#include "engine/chain/database_check.h"
#include "engine/chain/database_structure.h"
#include "engine/chain/direct_access_file.h"
#include "engine/chain/transacted_access_file.h"
#include "engine/file/disk_page_manager.h"
#include "support/fault_file_system.h"

namespace vdb::fuzz {

namespace {

// Repeats a line naming the table and the text's current length until there are at least `size`
// bytes, then cuts to exactly `size`. With 300, the last line is cut short. With 0, the text stays
// empty.
std::string Content(int table, size_t size) {
  std::string text;
  while (text.size() < size)
    text += "table " + std::to_string(table) + " line " + std::to_string(text.size()) + "\n";
  text.resize(size);
  return text;
}

void WriteChain(TVDBInternalDBTransactedAccessFile& chain, const std::string& text) {
  // Writes the whole text at offset 0 in the schema session; the length goes in as int32_t.
  chain.WriteFile(kSchemaSessionID, text.data(), 0, acaNone, static_cast<int32_t>(text.size()));
}

}  // namespace

std::unique_ptr<TVDBDiskPageManager> NewManager(TVDBFileSystem* fs) {
  auto manager = std::make_unique<TVDBDiskPageManager>(fs);
  manager->File().SetReopenDelayMs(0);
  manager->SetLockRetry(1, 0);
  return manager;
}

void OpenNotebook(TVDBDiskPageManager& manager, const TVDBPassword& password, bool readOnly) {
  bool repair = false;
  bool multiUser = true;
  // repair and multiUser are passed as named variables because OpenDatabase may write back through
  // them; whatever it writes is ignored here.
  manager.OpenDatabase(kNotebookName, password, readOnly, repair, false, multiUser);
}

void CreateNotebook(TVDBFileSystem* fs, const TNotebookOptions& options) {
  const auto manager = NewManager(fs);
  manager->CreateAndOpenDatabase(kNotebookName, options.Password, format::kDefaultPageCountInExtent,
                                 options.PageSize);
  TVDBDatabaseStructure structure(manager.get());
  structure.Create(options.MaxConnections);
  for (int id = 1; id <= options.TableCount; ++id) {
    // Each table gets three files: a metadata chain holding its content, a counters chain and a
    // locks file. Their first pages are then registered in the table list under id and name
    // "t<id>".
    TVDBInternalDBTransactedAccessFile chain(manager.get(), format::ptTableMetaData);
    const int32_t first = chain.CreateFile(kSchemaSessionID);
    WriteChain(chain, Content(id, options.ContentSize));
    TVDBInternalDBTransactedAccessFile counters(manager.get(), format::ptTableMostUpdated);
    const int32_t countersPage = counters.CreateFile(kSchemaSessionID);
    TVDBInternalDBDirectAccessFile locks(manager.get(), format::ptTableLocks);
    const int32_t locksPage = locks.CreateFile(12);
    structure.TableList().AddTable(id, "t" + std::to_string(id), locksPage, countersPage, first);
  }
  // Nothing is committed before this one ApplyChanges, so the structure and all tables land in a
  // single commit.
  manager->ApplyChanges(kSchemaSessionID);
}

std::vector<uint8_t> NotebookBytes(const TNotebookOptions& options) {
  test::TFaultFileSystem fs;
  CreateNotebook(&fs, options);
  return fs.Contents(kNotebookName);
}

THotJournal HotJournal(const TNotebookOptions& options, uint64_t syncNumber) {
  test::TFaultFileSystem fs;
  CreateNotebook(&fs, options);
  {
    const auto manager = NewManager(&fs);
    OpenNotebook(*manager, options.Password, false);
    TVDBDatabaseStructure structure(manager.get());
    structure.Open();
    for (const TVDBTableListItem& item : structure.TableList().Items()) {
      TVDBInternalDBTransactedAccessFile chain(manager.get(), format::ptTableMetaData);
      chain.OpenFile(item.MetaDataFilePageNo);
      WriteChain(chain, Content(item.TableID + 100, options.ContentSize * 3));
    }
    // Resetting the counts makes `syncNumber` count only the syncs of this commit, not those made
    // while creating and opening.
    fs.ResetCounts();
    fs.CrashAt(test::TFaultKind::Sync, syncNumber);
    try {
      manager->ApplyChanges(kSchemaSessionID);
    } catch (const EVDBException&) {
    }
  }
  // The manager's scope has closed by now, so the crash is simulated on files no manager holds
  // open.
  fs.SimulateCrash(test::TCrashMode::TornSectors, static_cast<uint32_t>(syncNumber));
  return {fs.Contents(kNotebookName), fs.Contents(kJournalName)};
}

THotJournal FirstHotJournal(const TNotebookOptions& options) {
  THotJournal result;
  // Tries syncs 1 to 8 and stops at the first non-empty journal. If none leaves one, the result
  // from sync 8, with an empty Journal, is returned.
  for (uint64_t sync = 1; sync <= 8 && result.Journal.empty(); ++sync) {
    result = HotJournal(options, sync);
  }
  return result;
}

void WalkNotebook(TVDBDiskPageManager& manager) {
  TVDBDatabaseStructure structure(&manager);
  structure.Open();
  for (const TVDBTableListItem& item : structure.TableList().Items()) {
    TVDBInternalDBTransactedAccessFile chain(&manager, format::ptTableMetaData);
    chain.OpenFile(item.MetaDataFilePageNo);
    chain.ReadAll(kSchemaSessionID);
  }
  structure.Close();
  CheckDatabaseStructure(manager);
  const int32_t total = manager.GetDBHeader().TotalPageCount;
  // Reads at most the first 8 pages; a read error on one page is swallowed so the others are still
  // read.
  for (int32_t p = 0; p < total && p < 8; ++p) {
    TVDBPage page(p);
    try {
      manager.InternalReadPage(page);
    } catch (const EVDBException&) {
    }
  }
  manager.GetNextObjectID(1, 0);
  auto& map = manager.FreeSpaceManager();
  // Takes a page from the free space map and frees it right away, which exercises both paths on
  // the damaged map.
  map.FreePage(map.GetPage(-1));
}

const char* SeedFolder(int argc, char** argv) {
  if (argc == 2) return argv[1];
  // Falls back to "seeds" as the program name when argc is 0.
  std::fprintf(stderr, "usage: %s corpus-folder\n", argc > 0 ? argv[0] : "seeds");
  return nullptr;
}

bool WriteSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A short write counts as failure.
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a failed write, and a failing close also fails the seed, since
  // buffered data is only flushed there.
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace vdb::fuzz
