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
// journal's CRC-32s after each mutation: the header's, then for each segment in turn its
// body's (over the body size the segment header declares) and its header's; their places are
// the one thing the harness assumes of the journal's layout (engine/file/commit_journal.h). Were the layout to change, the harness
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

// Journal and segment header fields the checksums cover (commit_journal.h).
constexpr size_t kHeaderCrcAt = 44;
constexpr size_t kHeaderSize = 64;
constexpr size_t kSegmentBodySizeAt = 16;
constexpr size_t kSegmentBodyCrcAt = 24;
constexpr size_t kSegmentHeaderCrcAt = 28;
constexpr size_t kSegmentHeaderSize = 32;

uint32_t Crc(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetU64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Stores the CRC-32 of the header, then of each segment's declared body (while it lies within
// the input) and of that segment's header.
void FixChecksums(uint8_t* data, size_t size) {
  if (size < kHeaderSize) return;
  PutU32(data + kHeaderCrcAt, Crc(data, kHeaderCrcAt));
  for (size_t at = kHeaderSize; size - at >= kSegmentHeaderSize;) {
    uint8_t* segment = data + at;
    const uint64_t body = GetU64(segment + kSegmentBodySizeAt);
    const size_t bodyAt = at + kSegmentHeaderSize;
    if (body > size - bodyAt) return;
    PutU32(segment + kSegmentBodyCrcAt, Crc(data + bodyAt, static_cast<size_t>(body)));
    PutU32(segment + kSegmentHeaderCrcAt, Crc(segment, kSegmentHeaderCrcAt));
    at = bodyAt + static_cast<size_t>(body);
  }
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
