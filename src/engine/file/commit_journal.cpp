#include "engine/file/commit_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace {

// Journal layout (see commit_journal.h).
constexpr char kMagic[] = "VDBJRNL2";
constexpr size_t kMagicSize = 8;
constexpr size_t kJnFileId = 8;
constexpr size_t kJnState = 16;
constexpr size_t kJnLength = 20;
constexpr size_t kJnRecordCount = 28;
constexpr size_t kJnBodySize = 32;
constexpr size_t kJnBodyCrc = 40;
constexpr size_t kJnHeaderCrc = 44;
constexpr size_t kHeaderSize = 64;
constexpr size_t kRecordHeaderSize = 12;
// Bytes moved between the database and the journal at a time.
constexpr size_t kChunkSize = 256 * 1024;

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

uint32_t CrcStart() { return static_cast<uint32_t>(crc32(0L, Z_NULL, 0)); }

// Sorts the ranges and merges overlapping or touching ones.
std::vector<TVDBJournalRange> Normalize(std::vector<TVDBJournalRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TVDBJournalRange& a, const TVDBJournalRange& b) {
    return a.Position < b.Position;
  });
  std::vector<TVDBJournalRange> merged;
  for (const TVDBJournalRange& range : ranges) {
    if (range.Length == 0) continue;
    if (!merged.empty() && range.Position <= merged.back().Position + merged.back().Length) {
      TVDBJournalRange& last = merged.back();
      last.Length =
          std::max(last.Position + last.Length, range.Position + range.Length) - last.Position;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

[[noreturn]] void RaiseJournal(const std::string& what, const std::string& name, TVDBFileSystem* fs,
                               int error, int nativeError) {
  throw EVDBException(FormatText("Cannot %s commit journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                                 what.c_str(), name.c_str(), error, fs->ErrorText(error).c_str()),
                      nativeError);
}

// Reads exactly `count` bytes at `position`; false when the file ends before.
bool ReadExactly(TVDBFile& file, uint64_t position, uint8_t* buffer, size_t count, int* error) {
  size_t done = 0;
  *error = file.ReadAt(position, buffer, count, &done);
  return *error == 0 && done == count;
}

// A journal file opened for reading, with its header checked and its body verified.
struct TJournalReader {
  std::unique_ptr<TVDBFile> File;
  TVDBJournalIdentity Identity;
  uint32_t RecordCount = 0;
  uint64_t BodySize = 0;

  // Opens and verifies the journal; Invalid when it is missing parts, torn or damaged.
  // Raises only when the journal cannot be read at all.
  TVDBJournalStatus Open(TVDBFileSystem* fs, const std::string& name) {
    if (!fs->FileExists(name)) return TVDBJournalStatus::None;
    int error = fs->OpenFile(name, amReadOnly, smShareDenyNone, false, &File);
    if (error == ENOENT) return TVDBJournalStatus::None;
    if (error != 0) RaiseJournal("open", name, fs, error, errors::kErrJournalRestore);
    uint8_t header[kHeaderSize];
    if (!ReadExactly(*File, 0, header, kHeaderSize, &error)) {
      if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
      return TVDBJournalStatus::Invalid;
    }
    if (std::memcmp(header, kMagic, kMagicSize) != 0 ||
        Crc(CrcStart(), header, kJnHeaderCrc) != GetU32(header + kJnHeaderCrc)) {
      return TVDBJournalStatus::Invalid;
    }
    Identity.FileId = GetU64(header + kJnFileId);
    Identity.State = GetI32(header + kJnState);
    Identity.Length = GetU64(header + kJnLength);
    RecordCount = GetU32(header + kJnRecordCount);
    BodySize = GetU64(header + kJnBodySize);
    uint64_t size = 0;
    error = File->GetSize(&size);
    if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
    if (size < kHeaderSize || BodySize > size - kHeaderSize) return TVDBJournalStatus::Invalid;
    // The body must match its checksum and parse into records inside the saved length.
    std::vector<uint8_t> chunk(std::min<uint64_t>(kChunkSize, std::max<uint64_t>(BodySize, 1)));
    uint32_t crc = CrcStart();
    for (uint64_t at = 0; at < BodySize;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), BodySize - at));
      if (!ReadExactly(*File, kHeaderSize + at, chunk.data(), count, &error)) {
        if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
        return TVDBJournalStatus::Invalid;
      }
      crc = Crc(crc, chunk.data(), count);
      at += count;
    }
    if (crc != GetU32(header + kJnBodyCrc)) return TVDBJournalStatus::Invalid;
    bool wellFormed = true;
    ForEachRecord(
        fs, name, [&](uint64_t, uint32_t, uint64_t) {}, &wellFormed);
    return wellFormed ? TVDBJournalStatus::Hot : TVDBJournalStatus::Invalid;
  }

  // Calls `visit(databasePosition, length, journalPosition)` for every record; clears
  // `*wellFormed` (and stops) at a record that does not fit the body or the saved length.
  template <typename Visit>
  void ForEachRecord(TVDBFileSystem* fs, const std::string& name, Visit visit, bool* wellFormed) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < RecordCount; ++i) {
      uint8_t record[kRecordHeaderSize];
      int error = 0;
      if (BodySize - at < kRecordHeaderSize ||
          !ReadExactly(*File, kHeaderSize + at, record, kRecordHeaderSize, &error)) {
        if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
        *wellFormed = false;
        return;
      }
      const uint64_t position = GetU64(record);
      const uint32_t length = GetU32(record + 8);
      at += kRecordHeaderSize;
      if (BodySize - at < length || position > Identity.Length ||
          length > Identity.Length - position) {
        *wellFormed = false;
        return;
      }
      visit(position, length, kHeaderSize + at);
      at += length;
    }
    if (at != BodySize) *wellFormed = false;
  }
};

// Whether a journal made for `saved` belongs to the database state `current`.
bool SameState(const TVDBJournalIdentity& saved, const TVDBJournalIdentity& current) {
  const auto next = static_cast<int32_t>(static_cast<uint32_t>(saved.State) + 1u);
  return saved.FileId == current.FileId && saved.Length == current.Length &&
         (current.State == saved.State || current.State == next);
}

// Writes the saved bytes and the saved length back into the database and makes them durable.
void Restore(TVDBDatabaseFile& database, TJournalReader& journal, const std::string& name) {
  TVDBFileSystem* fs = database.FileSystem();
  database.SetSize(static_cast<int64_t>(journal.Identity.Length));
  std::vector<uint8_t> chunk;
  bool wellFormed = true;
  journal.ForEachRecord(
      fs, name,
      [&](uint64_t position, uint32_t length, uint64_t from) {
        for (uint64_t done = 0; done < length;) {
          const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunkSize, length - done));
          chunk.resize(count);
          int error = 0;
          if (!ReadExactly(*journal.File, from + done, chunk.data(), count, &error)) {
            RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
          }
          database.WriteBuffer(chunk.data(), errors::kErrJournalRestore,
                               static_cast<int64_t>(position + done), static_cast<int32_t>(count));
          done += count;
        }
      },
      &wellFormed);
  // The restored bytes are durable before anything may make the journal invalid.
  database.FlushFileBuffers();
}

void DeleteJournal(TVDBFileSystem* fs, const std::string& name) {
  const int error = fs->DeleteFile(name);
  if (error != 0 && error != ENOENT) {
    RaiseJournal("delete", name, fs, error, errors::kErrJournalWrite);
  }
  const int syncError = fs->SyncDirectory(name);
  if (syncError != 0) {
    RaiseJournal("sync the folder of", name, fs, syncError, errors::kErrJournalWrite);
  }
}

}  // namespace

void TVDBCommitJournal::Begin(TVDBDatabaseFile& database,
                              const std::vector<TVDBJournalRange>& ranges,
                              const TVDBJournalIdentity& identity) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  if (FActive) {
    throw EVDBException(
        FormatText("An interrupted commit of '%s' could not be undone; close and open the "
                   "database again to restore it",
                   database.FileName().c_str()),
        errors::kErrJournalRestore);
  }
  // The journal must name the length the database has on disk (the commit syncs a grown file
  // first) - or recovery would judge the journal foreign.
  assert(identity.Length == static_cast<uint64_t>(database.GetSize()));
  const bool created = !fs->FileExists(name);
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, true, &file);
  if (error != 0) RaiseJournal("create", name, fs, error, errors::kErrJournalWrite);
  FWritten = true;

  // Body first, streamed: each range is read from the database and written at once.
  uint64_t at = kHeaderSize;
  uint32_t count = 0;
  uint32_t crc = CrcStart();
  std::vector<uint8_t> chunk;
  const auto write = [&](const uint8_t* bytes, size_t size) {
    if (error == 0) error = file->WriteAt(at, bytes, size);
    if (error != 0) RaiseJournal("write", name, fs, error, errors::kErrJournalWrite);
    crc = Crc(crc, bytes, size);
    at += size;
  };
  for (const TVDBJournalRange& range : Normalize(ranges)) {
    if (range.Position >= identity.Length) continue;
    const uint64_t size = std::min(range.Length, identity.Length - range.Position);
    for (uint64_t done = 0; done < size;) {
      // Records stay below 4 GiB; a longer range becomes several records.
      const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(size - done, 0x40000000u));
      uint8_t record[kRecordHeaderSize];
      PutU64(record, range.Position + done);
      PutU32(record + 8, length);
      write(record, kRecordHeaderSize);
      for (uint32_t piece = 0; piece < length;) {
        const size_t n = std::min<size_t>(kChunkSize, length - piece);
        chunk.resize(n);
        database.ReadBuffer(chunk.data(), errors::kErrJournalWrite,
                            static_cast<int64_t>(range.Position + done + piece),
                            static_cast<int32_t>(n));
        write(chunk.data(), n);
        piece += static_cast<uint32_t>(n);
      }
      done += length;
      ++count;
    }
  }
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, kMagicSize);
  PutU64(header + kJnFileId, identity.FileId);
  PutI32(header + kJnState, identity.State);
  PutU64(header + kJnLength, identity.Length);
  PutU32(header + kJnRecordCount, count);
  PutU64(header + kJnBodySize, at - kHeaderSize);
  PutU32(header + kJnBodyCrc, crc);
  PutU32(header + kJnHeaderCrc, Crc(CrcStart(), header, kJnHeaderCrc));
  error = file->WriteAt(0, header, kHeaderSize);
  if (error != 0) RaiseJournal("write", name, fs, error, errors::kErrJournalWrite);
  error = file->Sync();
  if (error == 0 && created) error = fs->SyncDirectory(name);
  if (error != 0) {
    // A failed sync cannot be repeated (the kernel may have dropped the pages): the database
    // takes no more changes until it is opened again.
    database.RefuseWrites("a flush of its commit journal failed");
    RaiseJournal("sync", name, fs, error, errors::kErrJournalWrite);
  }
  FSyncPending = false;
  FActive = true;
}

void TVDBCommitJournal::Invalidate(TVDBDatabaseFile& database, bool durable) {
  assert(FActive && !database.HasUnsyncedWrites());  // the commit point follows the data sync
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, false, &file);
  const uint8_t zero[kHeaderSize] = {};
  if (error == 0) error = file->WriteAt(0, zero, kHeaderSize);
  if (error == 0 && durable) error = file->Sync();
  if (error != 0) {
    database.RefuseWrites("its commit journal could not be closed");
    RaiseJournal("invalidate", name, fs, error, errors::kErrJournalWrite);
  }
  FActive = false;
  FSyncPending = !durable;
}

void TVDBCommitJournal::SyncPending(TVDBDatabaseFile& database) {
  if (!FSyncPending) return;
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, false, &file);
  if (error == 0) error = file->Sync();
  FSyncPending = false;
  if (error != 0) {
    database.RefuseWrites("a flush of its commit journal failed");
    RaiseJournal("sync", name, fs, error, errors::kErrJournalWrite);
  }
}

void TVDBCommitJournal::RollBack(TVDBDatabaseFile& database) {
  if (!FActive) return;
  FActive = false;
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  try {
    TJournalReader reader;
    if (reader.Open(fs, name) != TVDBJournalStatus::Hot) {
      throw EVDBException(FormatText("The commit journal '%s' cannot be read back", name.c_str()),
                          errors::kErrJournalRestore);
    }
    Restore(database, reader, name);
    reader.File.reset();
    Invalidate(database, true);
  } catch (...) {
    database.RefuseWrites("an interrupted commit could not be undone");
    throw;
  }
}

void TVDBCommitJournal::Close(TVDBDatabaseFile& database) {
  if (!FWritten || FActive) return;
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  FWritten = false;
  // Deleting the journal and syncing the folder also makes a pending invalidation final.
  DeleteJournal(fs, name);
  FSyncPending = false;
}

void TVDBCommitJournal::Discard(TVDBDatabaseFile& database) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  if (fs->FileExists(name)) DeleteJournal(fs, name);
}

TVDBJournalStatus TVDBCommitJournal::Inspect(TVDBDatabaseFile& database,
                                             const TVDBJournalIdentity& current) {
  TJournalReader reader;
  const TVDBJournalStatus status =
      reader.Open(database.FileSystem(), JournalName(database.FileName()));
  if (status == TVDBJournalStatus::Hot && !SameState(reader.Identity, current)) {
    return TVDBJournalStatus::Foreign;
  }
  return status;
}

TVDBCommitJournal::TRecovery TVDBCommitJournal::Recover(TVDBDatabaseFile& database, bool readOnly,
                                                        const TVDBJournalIdentity& current) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  TJournalReader reader;
  TVDBJournalStatus status = reader.Open(fs, name);
  if (status == TVDBJournalStatus::None) return TRecovery::NoJournal;
  if (status == TVDBJournalStatus::Hot && !SameState(reader.Identity, current)) {
    status = TVDBJournalStatus::Foreign;
  }
  if (readOnly) {
    if (status != TVDBJournalStatus::Hot) {
      return status == TVDBJournalStatus::Foreign ? TRecovery::Foreign : TRecovery::Ignored;
    }
    throw EVDBException(
        FormatText("Database file '%s' holds an interrupted commit. Open it for writing once to "
                   "restore it",
                   database.FileName().c_str()),
        errors::kErrHotJournalReadOnly);
  }
  if (status == TVDBJournalStatus::Hot) Restore(database, reader, name);
  reader.File.reset();
  DeleteJournal(fs, name);
  switch (status) {
    case TVDBJournalStatus::Hot:
      return TRecovery::Restored;
    case TVDBJournalStatus::Foreign:
      return TRecovery::Foreign;
    default:
      return TRecovery::Ignored;
  }
}

}  // namespace vdb
