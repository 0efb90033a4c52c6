/*
 * Keeps a rollback journal beside a database file so that a commit either completes or can be
 * undone. CommitJournalRanges lists the file ranges a commit may overwrite; Begin copies their
 * current bytes and the file length into an in-memory image, checksums it and writes it durably;
 * then either Finish deletes the journal or RollBack writes the image back. Recover and Discard
 * deal with a journal left by an earlier process when the database is opened. Parse accepts only a
 * complete image with a matching checksum, and Restore is used both for an in-process rollback and
 * for recovery.
 */
#include "engine/cache/commit_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/cache/cache_errors.h"
#include "engine/format.h"

namespace vdb {

namespace {

constexpr char kMagic[] = "VDBJRNL1";
constexpr size_t kMagicSize = 8;
constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordHeaderSize = 12;
constexpr size_t kChecksumSize = 4;

uint32_t Checksum(const uint8_t* data, size_t size) {
  // zlib's crc32 takes a uInt length, so larger inputs are fed in pieces of at most 1 GiB and
  // chained; a 3 GiB input becomes three calls giving the same CRC as one pass.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// Sorts the ranges and merges overlapping or touching ones.
std::vector<TVDBJournalRange> Normalize(std::vector<TVDBJournalRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TVDBJournalRange& a, const TVDBJournalRange& b) {
    return a.Position < b.Position;
  });
  std::vector<TVDBJournalRange> merged;
  for (const TVDBJournalRange& range : ranges) {
    // Zero-length ranges are dropped; a range starting exactly at the previous end is merged, e.g.
    // {0,10},{10,5},{30,4} gives {0,15},{30,4}.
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

// A parsed journal: the saved length and the records (pointers into the image).
struct TParsedJournal {
  uint64_t Length = 0;
  struct TRecord {
    uint64_t Position;
    const uint8_t* Bytes;
    uint32_t Count;
  };
  std::vector<TRecord> Records;
};

bool Parse(const std::vector<uint8_t>& image, TParsedJournal* parsed) {
  // At least the 20-byte header and the 4-byte checksum are needed; a shorter or torn file is
  // rejected here.
  if (image.size() < kHeaderSize + kChecksumSize) return false;
  if (std::memcmp(image.data(), kMagic, kMagicSize) != 0) return false;
  const size_t body = image.size() - kChecksumSize;
  if (Checksum(image.data(), body) != GetU32(image.data() + body)) return false;
  const uint32_t count = GetU32(image.data() + 8);
  parsed->Length = GetU64(image.data() + 12);
  size_t offset = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // offset never exceeds body, so the subtraction cannot wrap; each record must fit entirely
    // before the checksum.
    if (body - offset < kRecordHeaderSize) return false;
    const uint64_t position = GetU64(image.data() + offset);
    const uint32_t size = GetU32(image.data() + offset + 8);
    offset += kRecordHeaderSize;
    if (body - offset < size) return false;
    // Records point into image, so the image must outlive the parsed journal.
    parsed->Records.push_back({position, image.data() + offset, size});
    offset += size;
  }
  // Bytes left over after the last record make the journal invalid.
  return offset == body;
}

[[noreturn]] void RaiseJournal(const std::string& what, const std::string& name, TVDBFileSystem* fs,
                               int error, int nativeError) {
  throw EVDBException(FormatText("Cannot %s commit journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                                 what.c_str(), name.c_str(), error, fs->ErrorText(error).c_str()),
                      nativeError);
}

// Writes the saved bytes and length back into the database and makes them durable.
void Restore(TVDBDatabaseFile& database, const TParsedJournal& journal) {
  // The length is restored first, cutting off anything the commit appended; every saved record
  // lies below that length because Begin clipped it.
  database.SetSize(static_cast<int64_t>(journal.Length));
  for (const auto& record : journal.Records) {
    database.WriteBuffer(record.Bytes, errors::kErrJournalRestore,
                         static_cast<int64_t>(record.Position), static_cast<int32_t>(record.Count));
  }
  // The restored bytes are flushed before the caller deletes the journal, so a crash in between
  // still leaves a journal to replay.
  database.FlushFileBuffers();
}

void DeleteJournal(TVDBFileSystem* fs, const std::string& name) {
  const int error = fs->DeleteFile(name);
  if (error != 0) RaiseJournal("delete", name, fs, error, errors::kErrJournalWrite);
  // The folder is synced so that the deletion itself survives a power loss.
  const int syncError = fs->SyncDirectory(name);
  if (syncError != 0)
    RaiseJournal("sync the folder of", name, fs, syncError, errors::kErrJournalWrite);
}

}  // namespace

std::vector<TVDBJournalRange> CommitJournalRanges(const TVDBJournalGeometry& geometry,
                                                  const std::vector<int32_t>& pages,
                                                  const std::vector<int32_t>& added) {
  std::vector<TVDBJournalRange> ranges;
  // The whole header area, from the header start up to page 0, is always saved.
  ranges.push_back({geometry.HeaderOffset, geometry.FirstPageOffset - geometry.HeaderOffset});
  const uint64_t dataSize = geometry.PageSize - format::kPageHeaderSize;
  const uint64_t pfsSpan = dataSize * 8;
  // Example with 4096-byte pages and a 40-byte page header: dataSize 4056, pfsSpan 32448; with 8
  // pages per extent eamSpan is 129792.
  const uint64_t eamSpan = dataSize * 4 * geometry.PageCountInExtent;
  auto addPage = [&](uint64_t pageNo) {
    ranges.push_back({geometry.FirstPageOffset + pageNo * geometry.PageSize, geometry.PageSize});
  };
  auto addMapPages = [&](uint64_t pageNo) {
    addPage(pageNo / pfsSpan * pfsSpan);
    uint64_t eam = pageNo / eamSpan * eamSpan;
    // An eam page that would fall on the first page of a pfsSpan block moves to the next page;
    // continuing the example, page 40000 saves pfs page 32448 and, as eam would be 0, eam page 1.
    if (eam % pfsSpan == 0) ++eam;
    addPage(eam);
  };
  for (const int32_t pageNo : pages) {
    // Negative page numbers are skipped.
    if (pageNo < 0) continue;
    addPage(static_cast<uint64_t>(pageNo));
    addMapPages(static_cast<uint64_t>(pageNo));
  }
  for (const int32_t pageNo : added) {
    // Added pages contribute only their map pages, not their own contents.
    if (pageNo >= 0) addMapPages(static_cast<uint64_t>(pageNo));
  }
  return Normalize(std::move(ranges));
}

void TVDBCommitJournal::Begin(TVDBDatabaseFile& database,
                              const std::vector<TVDBJournalRange>& ranges) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  // FActive still set means an earlier RollBack raised, and its journal is kept for the next open
  // instead of being overwritten.
  if (FActive) {
    throw EVDBException(
        FormatText("An interrupted commit of '%s' could not be undone; close and open the "
                   "database again to restore it",
                   database.FileName().c_str()),
        errors::kErrJournalRestore);
  }
  const uint64_t length = static_cast<uint64_t>(database.GetSize());

  FImage.assign(kHeaderSize, 0);
  std::memcpy(FImage.data(), kMagic, kMagicSize);
  PutU64(FImage.data() + 12, length);
  uint32_t count = 0;
  for (const TVDBJournalRange& range : Normalize(ranges)) {
    // Ranges at or beyond the current length are skipped and the rest clipped to it: with length
    // 8192, {4096, 8192} saves 4096 bytes.
    if (range.Position >= length) continue;
    const uint64_t size = std::min(range.Length, length - range.Position);
    const size_t at = FImage.size();
    FImage.resize(at + kRecordHeaderSize + size);
    PutU64(FImage.data() + at, range.Position);
    PutU32(FImage.data() + at + 8, static_cast<uint32_t>(size));
    database.ReadBuffer(FImage.data() + at + kRecordHeaderSize, errors::kErrJournalWrite,
                        static_cast<int64_t>(range.Position), static_cast<int32_t>(size));
    ++count;
  }
  // The record count is written only after the loop, since skipped ranges are not counted.
  PutU32(FImage.data() + 8, count);
  const size_t body = FImage.size();
  FImage.resize(body + kChecksumSize);
  PutU32(FImage.data() + body, Checksum(FImage.data(), body));

  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smExclusive, true, &file);
  if (error != 0) RaiseJournal("create", name, fs, error, errors::kErrJournalWrite);
  // Truncation removes any older, longer journal under the same name before the new image is
  // written.
  error = file->Truncate(0);
  if (error == 0) error = file->WriteAt(0, FImage.data(), FImage.size());
  if (error == 0) error = file->Sync();
  file.reset();
  if (error == 0) error = fs->SyncDirectory(name);
  // On any failure the partial journal is deleted and FActive stays false, so nothing is rolled
  // back for a commit that never started writing.
  if (error != 0) {
    fs->DeleteFile(name);
    RaiseJournal("write", name, fs, error, errors::kErrJournalWrite);
  }
  FActive = true;
}

void TVDBCommitJournal::Finish(TVDBDatabaseFile& database) {
  // The database writes must be durable before the journal disappears, otherwise a crash could
  // lose both the new and the saved bytes.
  database.FlushFileBuffers();
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  const int error = fs->DeleteFile(name);
  // If deletion fails this raises before FActive is cleared.
  if (error != 0) RaiseJournal("delete", name, fs, error, errors::kErrJournalWrite);
  // The commit point is behind us: nothing may roll this commit back any more. The folder is
  // not synced for the deletion (the next commit's journal sync does it): until then a power
  // loss may bring the journal back and undo this last commit as a whole, as SQLite's rollback
  // journal does with synchronous=FULL; a crashed or killed process loses nothing.
  FActive = false;
  FImage.clear();
}

void TVDBCommitJournal::RollBack(TVDBDatabaseFile& database) {
  // Without an active journal there is nothing to undo.
  if (!FActive) return;
  TParsedJournal parsed;
  // The image kept in memory is used instead of rereading the file; if Restore or the deletion
  // raises, FActive stays set and the journal remains on disk.
  if (Parse(FImage, &parsed)) Restore(database, parsed);
  DeleteJournal(database.FileSystem(), JournalName(database.FileName()));
  FActive = false;
  FImage.clear();
}

void TVDBCommitJournal::Discard(TVDBDatabaseFile& database) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  // The journal is deleted unread; no-op when none exists.
  if (fs->FileExists(name)) DeleteJournal(fs, name);
}

TVDBCommitJournal::TRecovery TVDBCommitJournal::Recover(TVDBDatabaseFile& database, bool readOnly) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  if (!fs->FileExists(name)) return TRecovery::NoJournal;

  std::unique_ptr<TVDBFile> file;
  // Opened read-only without creating it and without locking others out.
  int error = fs->OpenFile(name, amReadOnly, smShareDenyNone, false, &file);
  if (error != 0) RaiseJournal("open", name, fs, error, errors::kErrJournalRestore);
  uint64_t size = 0;
  error = file->GetSize(&size);
  std::vector<uint8_t> image;
  if (error == 0) {
    image.resize(static_cast<size_t>(size));
    size_t done = 0;
    error = file->ReadAt(0, image.data(), image.size(), &done);
    // A short read shrinks the image, so Parse fails its checksum or length check and the journal
    // counts as torn.
    if (error == 0 && done != image.size()) image.resize(done);
  }
  file.reset();
  if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);

  TParsedJournal parsed;
  const bool valid = Parse(image, &parsed);
  if (readOnly) {
    // A read-only opener leaves an invalid journal in place and reports Ignored; only a writable
    // open deletes it.
    if (!valid) return TRecovery::Ignored;
    throw EVDBException(
        FormatText("Database file '%s' holds an interrupted commit. Open it for writing once to "
                   "restore it",
                   database.FileName().c_str()),
        errors::kErrHotJournalReadOnly);
  }
  if (valid) Restore(database, parsed);
  // A writable open deletes the journal whether it was restored or found invalid.
  DeleteJournal(fs, name);
  return valid ? TRecovery::Restored : TRecovery::Ignored;
}

}  // namespace vdb
