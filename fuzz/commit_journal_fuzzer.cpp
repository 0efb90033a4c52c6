// Fuzzes the recovery of an interrupted commit: the input is the commit journal
// ("<notebook>-journal") found beside a valid notebook on the in-memory file system of the
// engine tests. The notebook is the one a commit left when a crash cut it off (built once by
// the engine, so it follows the file format). The notebook is opened read-only, then for
// writing, and whatever opens is read as the program reads a notebook.
//
// The file system refuses files beyond kFuzzFileSizeLimit with EFBIG, as a disk does at its
// largest file size: a journal that asks for a longer file must meet a clear error.
//
// Faults: a sanitizer report, a crash, an exception other than EVDBException, a time-out or
// running out of memory; a read-only open that changes the notebook or the journal; a writable
// open that succeeds and leaves the journal behind (it must be applied or discarded before
// anything reads the file).
//
// Random bytes rarely carry valid checksums, so the mutator below mostly recomputes the
// journal's two CRC-32s after each mutation (the body's, over the body size the header
// declares, and the header's); their places are the one thing the harness assumes of the
// journal's layout (engine/file/commit_journal.h). Were the layout to change, the harness
// still builds and runs, but its corpus stops growing: FixChecksums is the place to follow it.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/exception.h"
#include "engine/file/disk_page_manager.h"
#include "engine_samples.h"
#include "size_limited_file_system.h"
#include "support/fault_file_system.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

const std::vector<uint8_t>& Notebook() {
  static const std::vector<uint8_t> bytes =
      vdb::fuzz::FirstHotJournal(vdb::fuzz::TNotebookOptions{}).Notebook;
  return bytes;
}

// Journal header fields the checksums cover (commit_journal.h).
constexpr size_t kBodySizeAt = 32;
constexpr size_t kBodyCrcAt = 40;
constexpr size_t kHeaderCrcAt = 44;
constexpr size_t kHeaderSize = 64;

uint32_t Crc(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the CRC-32 of the declared body (cut to the bytes present) and then of the header.
void FixChecksums(uint8_t* data, size_t size) {
  if (size < kHeaderSize) return;
  uint64_t body = 0;
  for (int i = 7; i >= 0; --i) body = (body << 8) | data[kBodySizeAt + static_cast<size_t>(i)];
  if (body <= size - kHeaderSize) PutU32(data + kBodyCrcAt, Crc(data + kHeaderSize, body));
  PutU32(data + kHeaderCrcAt, Crc(data, kHeaderCrcAt));
}

void Open(vdb::TVDBFileSystem* fs, bool readOnly) {
  const auto manager = vdb::fuzz::NewManager(fs);
  try {
    vdb::fuzz::OpenNotebook(*manager, {}, readOnly);
  } catch (const vdb::EVDBException&) {
    return;
  }
  // The journal is dealt with before the file is read.
  if (!readOnly && fs->FileExists(vdb::fuzz::kJournalName)) std::abort();
  try {
    vdb::fuzz::WalkNotebook(*manager);
  } catch (const vdb::EVDBException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (Notebook().empty()) std::abort();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 8 != 0) FixChecksums(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> journal(data, data + size);
  vdb::test::TFaultFileSystem fs;
  fs.SetContents(vdb::fuzz::kNotebookName, Notebook());
  fs.SetContents(vdb::fuzz::kJournalName, journal);
  vdb::fuzz::TSizeLimitedFileSystem disk(&fs, vdb::fuzz::kFuzzFileSizeLimit);

  Open(&disk, true);
  if (fs.Contents(vdb::fuzz::kNotebookName) != Notebook() ||
      !fs.FileExists(vdb::fuzz::kJournalName) || fs.Contents(vdb::fuzz::kJournalName) != journal) {
    std::abort();  // a read-only opener changed something
  }
  Open(&disk, false);
  return 0;
}
