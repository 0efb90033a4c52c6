// Small valid notebook files for the engine harnesses and their seed programs, built by the
// engine itself on the in-memory file system of the engine tests (TFaultFileSystem), so that
// the corpora follow any change of the file or journal format. Also the walk over an opened
// file that the harnesses share: it reads what opening a notebook reads and a little more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypto/page_crypt.h"
#include "engine/format.h"

namespace vdb {
class TVDBDiskPageManager;
class TVDBFileSystem;
}  // namespace vdb

namespace vdb::fuzz {

// Where the harnesses put the file on the in-memory file system.
inline const std::string kNotebookName = "/fuzz/notebook.vik";
// The commit journal beside it: the file name is part of the on-disk contract.
inline const std::string kJournalName = kNotebookName + "-journal";

struct TNotebookOptions {
  TVDBPassword Password{};  // empty: not encrypted
  uint16_t PageSize = 512;
  int32_t MaxConnections = 4;
  int TableCount = 2;        // tables "t1", "t2", ... in the table list
  size_t ContentSize = 300;  // bytes in each table's metadata chain
};

// A page manager over `fs` that neither waits for locks nor for reopening the file.
std::unique_ptr<TVDBDiskPageManager> NewManager(TVDBFileSystem* fs);

// Opens kNotebookName through `manager` for several users, read-only or for writing; raises
// EVDBException as OpenDatabase does.
void OpenNotebook(TVDBDiskPageManager& manager, const TVDBPassword& password, bool readOnly);

// One seed of a seeds program: the file name it gets and the notebook it comes from.
struct TSeed {
  const char* Name;
  TNotebookOptions Options;
};

// Creates kNotebookName on `fs` with its system files and the tables, all committed.
void CreateNotebook(TVDBFileSystem* fs, const TNotebookOptions& options);

// The bytes of a notebook created with `options`.
std::vector<uint8_t> NotebookBytes(const TNotebookOptions& options);

// A notebook and the hot journal beside it: a commit that rewrites every table's content is
// cut off by a crash at its `syncNumber`-th sync; the files are what a torn write left.
struct THotJournal {
  std::vector<uint8_t> Notebook;
  std::vector<uint8_t> Journal;  // empty when no journal was left at that sync
};
THotJournal HotJournal(const TNotebookOptions& options, uint64_t syncNumber);

// The first hot journal the commit leaves (the earliest sync at which a crash leaves one);
// its Journal is empty only if no sync of the commit leaves a journal.
THotJournal FirstHotJournal(const TNotebookOptions& options);

// Reads an opened notebook the way the program and the check command do: the system files,
// every table's content chain, the structure check and the first pages; allocates and frees a
// page. Raises EVDBException on whatever it finds damaged.
void WalkNotebook(TVDBDiskPageManager& manager);

// The corpus folder a seeds program was given as its only argument; nullptr (after printing
// the usage) when it was not.
const char* SeedFolder(int argc, char** argv);

// Writes `bytes` to folder/name; false (with a message) when that fails.
bool WriteSeed(const std::string& folder, const std::string& name,
               const std::vector<uint8_t>& bytes);

}  // namespace vdb::fuzz
