/*
 * Keeps a rollback journal beside the database: bytes about to be overwritten are copied into
 * segments of a journal file, so that an unfinished commit or transaction can be undone by writing
 * them back. Begin, and SaveAhead for an open transaction, append segments. Invalidate ends a
 * commit by zeroing headers. RollBack, RollBackOpenTransaction and the recovery calls read
 * segments back through TJournalReader and Restore. A salt and rising generation numbers tie each
 * segment to its header, and FOpen, FActive, FAppendAt and FSaved track the file between calls.
 */
#include "engine/file/commit_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <random>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace {

// Journal layout (see commit_journal.h).
constexpr char kMagic[] = "VDBJRNL3";
constexpr size_t kMagicSize = 8;
// Header fields by byte offset: magic 0-7, file id 8-15, state 16-19, length 20-27, kind 28-31,
// salt 32-39, and the CRC of bytes 0-43 at 44-47. The remaining bytes of the 64 are zero.
constexpr size_t kJnFileId = 8;
constexpr size_t kJnState = 16;
constexpr size_t kJnLength = 20;
constexpr size_t kJnKind = 28;
constexpr size_t kJnSalt = 32;
constexpr size_t kJnHeaderCrc = 44;
constexpr size_t kHeaderSize = 64;
// A commit journal covers one commit. An open-transaction journal gains segments over a whole
// transaction, and SameState lets its database have grown since.
constexpr uint32_t kKindCommit = 0;
constexpr uint32_t kKindOpenTransaction = 1;
// Segment header.
constexpr size_t kSgSalt = 0;
// Segment header fields: salt 0-7, generation 8-11, record count 12-15, body size 16-23, body CRC
// 24-27, and the CRC of bytes 0-27 at 28-31.
constexpr size_t kSgGeneration = 8;
constexpr size_t kSgRecordCount = 12;
constexpr size_t kSgBodySize = 16;
constexpr size_t kSgBodyCrc = 24;
constexpr size_t kSgHeaderCrc = 28;
constexpr size_t kSegmentHeaderSize = 32;
// Each record is an 8-byte database position and a 4-byte length, followed by that many saved
// bytes.
constexpr size_t kRecordHeaderSize = 12;
// Bytes moved between the database and the journal at a time.
constexpr size_t kChunkSize = 256 * 1024;

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
  // Continues zlib's crc32 from `crc`. CrcStart gives the starting value, so one CRC can be built
  // over several chunks.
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
    // Touching ranges are merged too: {10,5} and {15,3} become {10,8}. Zero-length ranges are
    // dropped before this test.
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
  // `nativeError` is the engine code the exception carries; `error` is the file system's code, put
  // into the text with its message.
  throw EVDBException(FormatText("Cannot %s commit journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                                 what.c_str(), name.c_str(), error, fs->ErrorText(error).c_str()),
                      nativeError);
}

// Reads exactly `count` bytes at `position`; false when the file ends before.
bool ReadExactly(TVDBFile& file, uint64_t position, uint8_t* buffer, size_t count, int* error) {
  size_t done = 0;
  *error = file.ReadAt(position, buffer, count, &done);
  // A short read without an error leaves *error at 0, which callers take as the end of the file
  // rather than a failure.
  return *error == 0 && done == count;
}

// One segment in force of a journal being read.
struct TSegment {
  uint64_t Offset = 0;  // of its header
  uint32_t RecordCount = 0;
  uint64_t BodySize = 0;
};

// A journal file opened for reading, with its header checked and the segments in force found
// and verified.
struct TJournalReader {
  std::unique_ptr<TVDBFile> File;
  TVDBJournalIdentity Identity;
  uint32_t Kind = kKindCommit;
  std::vector<TSegment> Segments;

  // Opens and verifies the journal; Invalid when its header is missing, torn or damaged, or no
  // segment is in force. Raises only when the journal cannot be read at all.
  TVDBJournalStatus Open(TVDBFileSystem* fs, const std::string& name) {
    // An absent journal is None, also when it disappears between this check and the open.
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
    // Identity is set before the segment walk because ForEachRecord checks records against
    // Identity.Length.
    Identity.FileId = GetU64(header + kJnFileId);
    Identity.State = GetI32(header + kJnState);
    Identity.Length = GetU64(header + kJnLength);
    Kind = GetU32(header + kJnKind);
    const uint64_t salt = GetU64(header + kJnSalt);
    if (Kind != kKindCommit && Kind != kKindOpenTransaction) return TVDBJournalStatus::Invalid;
    uint64_t size = 0;
    error = File->GetSize(&size);
    if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
    std::vector<uint8_t> chunk;
    uint32_t generation = 0;
    // The walk stops at the first segment that fails a check, and only the segments before it are
    // in force, so a torn last segment just shortens the chain.
    for (uint64_t at = kHeaderSize; size - at >= kSegmentHeaderSize;) {
      uint8_t sg[kSegmentHeaderSize];
      if (!ReadExactly(*File, at, sg, kSegmentHeaderSize, &error)) {
        if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
        break;
      }
      TSegment segment{at, GetU32(sg + kSgRecordCount), GetU64(sg + kSgBodySize)};
      const uint64_t bodyAt = at + kSegmentHeaderSize;
      // A segment with another salt was not written under this header. Generations must rise from
      // 1, so a header left further on after the append point moved back carries an older
      // generation and ends the chain.
      if (Crc(CrcStart(), sg, kSgHeaderCrc) != GetU32(sg + kSgHeaderCrc) ||
          GetU64(sg + kSgSalt) != salt || GetU32(sg + kSgGeneration) <= generation ||
          segment.BodySize > size - bodyAt) {
        break;
      }
      // The body must match its checksum and parse into records inside the saved length.
      chunk.resize(std::min<uint64_t>(kChunkSize, std::max<uint64_t>(segment.BodySize, 1)));
      uint32_t crc = CrcStart();
      bool complete = true;
      for (uint64_t done = 0; done < segment.BodySize && complete;) {
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), segment.BodySize - done));
        complete = ReadExactly(*File, bodyAt + done, chunk.data(), count, &error);
        if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
        crc = Crc(crc, chunk.data(), count);
        done += count;
      }
      if (!complete || crc != GetU32(sg + kSgBodyCrc)) break;
      bool wellFormed = true;
      // Records are parsed now with a visitor that does nothing, so Restore later meets only
      // well-formed segments.
      ForEachRecord(
          fs, name, segment, [](uint64_t, uint32_t, uint64_t) {}, &wellFormed);
      if (!wellFormed) break;
      Segments.push_back(segment);
      generation = GetU32(sg + kSgGeneration);
      at = bodyAt + segment.BodySize;
    }
    return Segments.empty() ? TVDBJournalStatus::Invalid : TVDBJournalStatus::Hot;
  }

  // Calls `visit(databasePosition, length, journalPosition)` for every record of `segment`;
  // clears `*wellFormed` (and stops) at a record that does not fit the body or the saved length.
  template <typename Visit>
  void ForEachRecord(TVDBFileSystem* fs, const std::string& name, const TSegment& segment,
                     Visit visit, bool* wellFormed) {
    const uint64_t bodyAt = segment.Offset + kSegmentHeaderSize;
    uint64_t at = 0;
    for (uint32_t i = 0; i < segment.RecordCount; ++i) {
      uint8_t record[kRecordHeaderSize];
      int error = 0;
      // A body that ends inside a record header is malformed; a read error raises instead.
      if (segment.BodySize - at < kRecordHeaderSize ||
          !ReadExactly(*File, bodyAt + at, record, kRecordHeaderSize, &error)) {
        if (error != 0) RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
        *wellFormed = false;
        return;
      }
      const uint64_t position = GetU64(record);
      const uint32_t length = GetU32(record + 8);
      at += kRecordHeaderSize;
      // A record must lie inside the body and inside the length the header names: with Length
      // 4096, a record at 4000 of 200 bytes is refused.
      if (segment.BodySize - at < length || position > Identity.Length ||
          length > Identity.Length - position) {
        *wellFormed = false;
        return;
      }
      visit(position, length, bodyAt + at);
      at += length;
    }
    // Bytes left over after RecordCount records also make the segment malformed.
    if (at != segment.BodySize) *wellFormed = false;
  }
};

// Whether a journal made for `saved` (of `kind`) belongs to the database state `current`.
bool SameState(const TVDBJournalIdentity& saved, uint32_t kind,
               const TVDBJournalIdentity& current) {
  // Adds as unsigned so that the successor of INT32_MAX wraps to INT32_MIN.
  const auto next = static_cast<int32_t>(static_cast<uint32_t>(saved.State) + 1u);
  const bool length = kind == kKindOpenTransaction ? current.Length >= saved.Length
                                                   : current.Length == saved.Length;
  // A journal saved at state 7 matches a database with the same file id at state 7 or 8. A commit
  // journal also needs the same length; an open-transaction journal needs a length no smaller.
  return saved.FileId == current.FileId && length &&
         (current.State == saved.State || current.State == next);
}

// Writes the saved bytes of the segments starting at `from` or later back into the database,
// newest segment first, and makes them durable.
void Restore(TVDBDatabaseFile& database, TJournalReader& journal, const std::string& name,
             uint64_t from = 0) {
  TVDBFileSystem* fs = database.FileSystem();
  // A journal is applied only to a file at least as long as it names (invariant 2); a
  // shorter file would get its length back.
  if (database.GetSize() < static_cast<int64_t>(journal.Identity.Length)) {
    // The file is grown but never cut, so bytes past the saved length stay as they are.
    database.SetSize(static_cast<int64_t>(journal.Identity.Length));
  }
  std::vector<uint8_t> chunk;
  // Newest first: when two segments hold the same position, the older segment's bytes are written
  // last and remain.
  for (auto segment = journal.Segments.rbegin(); segment != journal.Segments.rend(); ++segment) {
    // RollBack passes the commit segment's offset here, so that only the commit's own segment is
    // undone.
    if (segment->Offset < from) continue;
    bool wellFormed = true;
    // The wellFormed result is not checked, since Open already refused segments whose records do
    // not parse.
    journal.ForEachRecord(
        fs, name, *segment,
        [&](uint64_t position, uint32_t length, uint64_t at) {
          for (uint64_t done = 0; done < length;) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunkSize, length - done));
            chunk.resize(count);
            int error = 0;
            if (!ReadExactly(*journal.File, at + done, chunk.data(), count, &error)) {
              RaiseJournal("read", name, fs, error, errors::kErrJournalRestore);
            }
            database.WriteBuffer(chunk.data(), errors::kErrJournalRestore,
                                 static_cast<int64_t>(position + done),
                                 static_cast<int32_t>(count));
            done += count;
          }
        },
        &wellFormed);
  }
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

// A fresh salt per journal: from a generator seeded once per thread by the system's random
// source (opening that source for every commit costs more than the commit's own writes).
uint64_t NewSalt() {
  // Seeded with four std::random_device values through seed_seq on each thread's first call.
  thread_local std::mt19937_64 generator = [] {
    std::random_device random;
    std::seed_seq seed{random(), random(), random(), random()};
    return std::mt19937_64(seed);
  }();
  return generator();
}

}  // namespace

void TVDBCommitJournal::EncodeHeader(uint8_t* header, const TVDBJournalIdentity& identity,
                                     uint32_t kind) const {
  // Zero-filled first, so the unused bytes 40-43 inside the CRC range and 48-63 are always zero.
  std::memset(header, 0, kHeaderSize);
  std::memcpy(header, kMagic, kMagicSize);
  PutU64(header + kJnFileId, identity.FileId);
  PutI32(header + kJnState, identity.State);
  PutU64(header + kJnLength, identity.Length);
  PutU32(header + kJnKind, kind);
  PutU64(header + kJnSalt, FSalt);
  PutU32(header + kJnHeaderCrc, Crc(CrcStart(), header, kJnHeaderCrc));
}

std::vector<TVDBJournalRange> TVDBCommitJournal::Unsaved(
    const std::vector<TVDBJournalRange>& ranges) const {
  std::vector<TVDBJournalRange> left;
  // With saved {100,50} and {200,50}, the range {120,120} leaves only {150,50}, because 120-150
  // and 200-240 are covered.
  for (const TVDBJournalRange& range : Normalize(ranges)) {
    uint64_t at = range.Position;
    const uint64_t end = range.Position + range.Length;
    // The first saved range that ends after `at`.
    auto saved = std::upper_bound(
        FSaved.begin(), FSaved.end(), at,
        [](uint64_t position, const TSaved& s) { return position < s.Position + s.Length; });
    // The search above needs FSaved sorted by Position with entries that do not overlap. Each
    // saved entry that starts before `end` cuts out its part, and `at` moves past it.
    for (; at < end && saved != FSaved.end() && saved->Position < end; ++saved) {
      if (saved->Position > at) left.push_back({at, saved->Position - at});
      at = std::max(at, saved->Position + saved->Length);
    }
    if (at < end) left.push_back({at, end - at});
  }
  return left;
}

void TVDBCommitJournal::WriteSegment(TVDBDatabaseFile& database,
                                     const std::vector<TVDBJournalRange>& ranges, uint64_t length,
                                     const uint8_t* header, bool remember) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  // Checked before the open, which creates the file, because only a new file needs its folder
  // synced.
  const bool created = !fs->FileExists(name);
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, true, &file);
  if (error != 0) RaiseJournal("create", name, fs, error, errors::kErrJournalWrite);
  // Set before anything is written, so Close deletes the journal even after a failed write.
  FWritten = true;

  // Body first, streamed: each range is read from the database and written at once.
  const uint64_t segmentAt = FAppendAt;
  // The body starts 32 bytes after the append point. Its header is written once the body's size
  // and CRC are known.
  uint64_t at = segmentAt + kSegmentHeaderSize;
  uint32_t count = 0;
  uint32_t crc = CrcStart();
  std::vector<uint8_t> chunk;
  std::vector<TSaved> saved;
  const auto write = [&](const uint8_t* bytes, size_t size) {
    // The first error is kept and raised. The CRC covers record headers and data alike.
    if (error == 0) error = file->WriteAt(at, bytes, size);
    if (error != 0) RaiseJournal("write", name, fs, error, errors::kErrJournalWrite);
    crc = Crc(crc, bytes, size);
    at += size;
  };
  for (const TVDBJournalRange& range : Normalize(ranges)) {
    // Ranges are clipped to `length`: those starting at or past it are skipped, and those crossing
    // it are cut.
    if (range.Position >= length) continue;
    const uint64_t size = std::min(range.Length, length - range.Position);
    for (uint64_t done = 0; done < size;) {
      // Records stay below 4 GiB; a longer range becomes several records.
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, 0x40000000u));
      uint8_t record[kRecordHeaderSize];
      PutU64(record, range.Position + done);
      PutU32(record + 8, piece);
      write(record, kRecordHeaderSize);
      // `at` now points at the record's data, which ReadSaved later reads from this offset.
      if (remember) saved.push_back({range.Position + done, piece, at});
      for (uint32_t part = 0; part < piece;) {
        const size_t n = std::min<size_t>(kChunkSize, piece - part);
        chunk.resize(n);
        database.ReadBuffer(chunk.data(), errors::kErrJournalWrite,
                            static_cast<int64_t>(range.Position + done + part),
                            static_cast<int32_t>(n));
        write(chunk.data(), n);
        part += static_cast<uint32_t>(n);
      }
      done += piece;
      ++count;
    }
  }
  uint8_t sg[kSegmentHeaderSize] = {};
  PutU64(sg + kSgSalt, FSalt);
  // One above the last segment written, so the first segment of a journal carries 1.
  PutU32(sg + kSgGeneration, FGeneration + 1);
  PutU32(sg + kSgRecordCount, count);
  PutU64(sg + kSgBodySize, at - segmentAt - kSegmentHeaderSize);
  PutU32(sg + kSgBodyCrc, crc);
  PutU32(sg + kSgHeaderCrc, Crc(CrcStart(), sg, kSgHeaderCrc));
  error = file->WriteAt(segmentAt, sg, kSegmentHeaderSize);
  // The body is written first, then the segment header, then the journal header when one is given;
  // the single Sync below covers them all.
  if (error == 0 && header != nullptr) error = file->WriteAt(0, header, kHeaderSize);
  if (error != 0) RaiseJournal("write", name, fs, error, errors::kErrJournalWrite);
  error = file->Sync();
  if (error == 0 && created) error = fs->SyncDirectory(name);
  if (error != 0) {
    // A failed sync cannot be repeated (the kernel may have dropped the pages): the database
    // takes no more changes, nor reads, until it is opened again.
    database.RefuseAccess("a flush of its commit journal failed");
    RaiseJournal("sync", name, fs, error, errors::kErrJournalWrite);
  }
  // This sync also covers an invalidation that was written without one.
  FSyncPending = false;
  ++FGeneration;
  // The append point, generation and FSaved move only after success, so the next segment
  // overwrites a failed one.
  FAppendAt = at;
  if (!saved.empty()) {
    FSaved.insert(FSaved.end(), saved.begin(), saved.end());
    std::sort(FSaved.begin(), FSaved.end(),
              [](const TSaved& a, const TSaved& b) { return a.Position < b.Position; });
  }
}

void TVDBCommitJournal::SaveAhead(TVDBDatabaseFile& database,
                                  const std::vector<TVDBJournalRange>& ranges,
                                  const TVDBJournalIdentity& identity) {
  assert(!FActive);
  // The first call of a transaction starts a new journal, and the fresh salt stops segments of any
  // earlier journal at the same offsets from matching.
  if (!FOpen) {
    // The journal names the length the database has on disk (the caller syncs growth first).
    assert(identity.Length == static_cast<uint64_t>(database.GetSize()));
    FSalt = NewSalt();
    FGeneration = 0;
    FAppendAt = kHeaderSize;
    FSaved.clear();
    FIdentity = identity;
    uint8_t header[kHeaderSize];
    // The header goes out with the first segment and names the state at the start of the
    // transaction.
    EncodeHeader(header, identity, kKindOpenTransaction);
    WriteSegment(database, ranges, identity.Length, header, true);
    FOpen = true;
    return;
  }
  // Later calls save only parts not yet saved, clipped to the starting length; a call with nothing
  // new writes nothing.
  const std::vector<TVDBJournalRange> left = Unsaved(ranges);
  if (!left.empty()) WriteSegment(database, left, FIdentity.Length, nullptr, true);
}

bool TVDBCommitJournal::ReadSaved(TVDBDatabaseFile& database, uint64_t position, uint8_t* buffer,
                                  size_t count) {
  // Gives back an open transaction's saved bytes for [position, position + count), as they were
  // when that range was first journaled.
  if (!FOpen) return false;
  auto saved = std::upper_bound(FSaved.begin(), FSaved.end(), position,
                                [](uint64_t p, const TSaved& s) { return p < s.Position; });
  if (saved == FSaved.begin()) return false;
  --saved;
  // The whole read must lie in one saved entry. Adjacent entries {0,4096} and {4096,4096} do not
  // serve a read from 4000 to 4200.
  if (position + count > saved->Position + saved->Length) return false;
  TVDBFileSystem* fs = database.FileSystem();
  std::unique_ptr<TVDBFile> file;
  // The journal is opened afresh on each call; a failed open or a short read just gives false.
  if (fs->OpenFile(JournalName(database.FileName()), amReadOnly, smShareDenyNone, false, &file) !=
      0) {
    return false;
  }
  int error = 0;
  return ReadExactly(*file, saved->JournalOffset + (position - saved->Position), buffer, count,
                     &error);
}

void TVDBCommitJournal::Begin(TVDBDatabaseFile& database,
                              const std::vector<TVDBJournalRange>& ranges,
                              const TVDBJournalIdentity& identity) {
  // FActive still set means an earlier commit was neither invalidated nor rolled back.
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
  // Without an open transaction, the commit gets a journal of its own that starts after the
  // 64-byte header.
  if (!FOpen) {
    FSalt = NewSalt();
    FGeneration = 0;
    FAppendAt = kHeaderSize;
  }
  // Kept so that Invalidate and RollBack can find where the commit's segment begins.
  FCommitSegment = FAppendAt;
  uint8_t header[kHeaderSize];
  EncodeHeader(header, identity, kKindCommit);
  try {
    // Inside a transaction, only bytes not yet saved go into the commit segment. They stay out of
    // FSaved because the commit's end drops this segment again.
    WriteSegment(database, FOpen ? Unsaved(ranges) : ranges, identity.Length, header, false);
  } catch (...) {
    FAppendAt = FCommitSegment;
    throw;
  }
  FCommitIdentity = identity;
  FActive = true;
}

void TVDBCommitJournal::Invalidate(TVDBDatabaseFile& database, bool durable,
                                   const TVDBJournalIdentity* goesOn) {
  assert(FActive && !database.HasUnsyncedWrites());  // the commit point follows the data sync
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, false, &file);
  const uint8_t zero[kHeaderSize] = {};
  const bool keepOpen = FOpen && goesOn != nullptr;
  // With a transaction going on, zeroing the commit segment's header ends the chain before it, and
  // the earlier segments stay in force under the new header. Otherwise the whole header is zeroed
  // and the journal reads as Invalid.
  if (keepOpen) {
    // The commit's segment ends the journal again; the header names the state after it.
    uint8_t header[kHeaderSize];
    EncodeHeader(header, *goesOn, kKindOpenTransaction);
    if (error == 0) error = file->WriteAt(FCommitSegment, zero, kSegmentHeaderSize);
    if (error == 0) error = file->WriteAt(0, header, kHeaderSize);
  } else if (error == 0) {
    error = file->WriteAt(0, zero, kHeaderSize);
  }
  // Without `durable`, the sync waits for SyncPending, Close or the next segment write.
  if (error == 0 && durable) error = file->Sync();
  if (error != 0) {
    database.RefuseAccess("its commit journal could not be closed");
    RaiseJournal("invalidate", name, fs, error, errors::kErrJournalWrite);
  }
  FActive = false;
  FSyncPending = !durable;
  if (keepOpen) {
    FIdentity = *goesOn;
    // The next segment reuses the commit segment's space.
    FAppendAt = FCommitSegment;
  } else {
    FOpen = false;
    FSaved.clear();
  }
}

void TVDBCommitJournal::SyncPending(TVDBDatabaseFile& database) {
  if (!FSyncPending) return;
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  std::unique_ptr<TVDBFile> file;
  int error = fs->OpenFile(name, amReadWrite, smShareDenyNone, false, &file);
  if (error == 0) error = file->Sync();
  // Cleared before the result is known, so a failed sync is not repeated; access is refused
  // instead.
  FSyncPending = false;
  if (error != 0) {
    database.RefuseAccess("a flush of its commit journal failed");
    RaiseJournal("sync", name, fs, error, errors::kErrJournalWrite);
  }
}

void TVDBCommitJournal::RollBack(TVDBDatabaseFile& database, bool keepOpen) {
  if (!FActive) return;
  // Inside an open transaction, only the commit's segment is undone, and the header again names
  // the state the commit started from. Otherwise every segment is undone and the journal ends.
  keepOpen = keepOpen && FOpen;
  // The file goes back to the state the commit started from.
  const TVDBJournalIdentity before = FCommitIdentity;
  Undo(database, keepOpen ? FCommitSegment : 0, keepOpen ? &before : nullptr,
       "an interrupted commit could not be undone");
}

void TVDBCommitJournal::RollBackOpenTransaction(TVDBDatabaseFile& database) {
  if (!FOpen || FActive) return;
  // Marks a commit as active so that Undo can go through Invalidate, which clears the mark again.
  FActive = true;
  Undo(database, 0, nullptr, "a transaction could not be undone");
}

void TVDBCommitJournal::Undo(TVDBDatabaseFile& database, uint64_t from,
                             const TVDBJournalIdentity* goesOn, const char* failure) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  try {
    TJournalReader reader;
    // The segments are read back from the file, not from FSaved; a journal that is not Hot cannot
    // be undone.
    if (reader.Open(fs, name) != TVDBJournalStatus::Hot) {
      throw EVDBException(FormatText("The commit journal '%s' cannot be read back", name.c_str()),
                          errors::kErrJournalRestore);
    }
    Restore(database, reader, name, from);
    // The reading handle is closed before Invalidate opens the journal for writing.
    reader.File.reset();
    Invalidate(database, true, goesOn);
  } catch (...) {
    // On any failure, the in-memory journal state is given up and the database refuses access.
    Abandon();
    database.RefuseAccess(failure);
    throw;
  }
}

void TVDBCommitJournal::Reset() {
  FActive = FOpen = FSyncPending = FWritten = false;
  FSaved.clear();
}

void TVDBCommitJournal::Close(TVDBDatabaseFile& database) {
  // Deletes only a journal this object wrote, and only when no commit or transaction still needs
  // it.
  if (!FWritten || FActive || FOpen) return;
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  // Cleared before deleting, so a later Close does not retry a failed delete.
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
  // Changes nothing. A Hot journal that names another state of the file is reported as Foreign.
  if (status == TVDBJournalStatus::Hot && !SameState(reader.Identity, reader.Kind, current)) {
    return TVDBJournalStatus::Foreign;
  }
  return status;
}

bool TVDBCommitJournal::MayBeHot(TVDBDatabaseFile& database, TWatch* watch) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  TVDBFileIdentity identity;
  // Without a watch, the identity lookup is skipped (ENOTSUP) and existence is tested by name.
  const int found = watch != nullptr ? fs->GetFileIdentity(name, &identity) : ENOTSUP;
  std::unique_ptr<TVDBFile> opened;
  TVDBFile* file = nullptr;
  // A handle kept from an earlier call is reused while the name still leads to the same file.
  if (found == 0 && watch->File && watch->Identity == identity) {
    file = watch->File.get();
  } else {
    if (watch != nullptr) watch->File.reset();
    if (found == ENOENT || (found == ENOTSUP && !fs->FileExists(name))) return false;
    // A journal that cannot be opened or read here is judged under the lock.
    if (fs->OpenFile(name, amReadOnly, smShareDenyNone, false, &opened) != 0) return true;
    file = opened.get();
    if (found == 0) {
      // Its identity is taken again through the handle's name: the file looked up first may
      // have been replaced meanwhile, and a handle kept on the wrong one would hide the other.
      TVDBFileIdentity again;
      if (fs->GetFileIdentity(name, &again) == 0 && again == identity) {
        watch->Identity = identity;
        watch->File = std::move(opened);
      }
    }
  }
  uint8_t header[kHeaderSize];
  int error = 0;
  // A short header means not hot, and a read error means possibly hot; either way the kept handle
  // is dropped.
  if (!ReadExactly(*file, 0, header, kHeaderSize, &error)) {
    if (watch != nullptr) watch->File.reset();
    return error != 0;
  }
  // Only the header is checked, so true may still mean a journal that Open finds Invalid.
  return std::memcmp(header, kMagic, kMagicSize) == 0 &&
         Crc(CrcStart(), header, kJnHeaderCrc) == GetU32(header + kJnHeaderCrc);
}

TVDBCommitJournal::TRecovery TVDBCommitJournal::RollBackHot(TVDBDatabaseFile& database,
                                                            bool readOnly,
                                                            const TVDBJournalIdentity& current) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  TJournalReader reader;
  const TVDBJournalStatus status = reader.Open(fs, name);
  // Unlike Recover, this leaves an Invalid or Foreign journal in place.
  if (status == TVDBJournalStatus::None) return TRecovery::NoJournal;
  if (status != TVDBJournalStatus::Hot) return TRecovery::Ignored;
  if (!SameState(reader.Identity, reader.Kind, current)) return TRecovery::Foreign;
  // Restoring needs write access, so a matching hot journal makes a read-only open raise.
  if (readOnly) {
    throw EVDBException(
        FormatText("Database file '%s' holds a commit another process left unfinished. Open it "
                   "for writing once to restore it",
                   database.FileName().c_str()),
        errors::kErrHotJournalReadOnly);
  }
  Restore(database, reader, name);
  reader.File.reset();
  // Deleted only after Restore has flushed the database.
  DeleteJournal(fs, name);
  return TRecovery::Restored;
}

TVDBCommitJournal::TRecovery TVDBCommitJournal::Recover(TVDBDatabaseFile& database, bool readOnly,
                                                        const TVDBJournalIdentity& current) {
  TVDBFileSystem* fs = database.FileSystem();
  const std::string name = JournalName(database.FileName());
  TJournalReader reader;
  TVDBJournalStatus status = reader.Open(fs, name);
  if (status == TVDBJournalStatus::None) return TRecovery::NoJournal;
  if (status == TVDBJournalStatus::Hot && !SameState(reader.Identity, reader.Kind, current)) {
    status = TVDBJournalStatus::Foreign;
  }
  // In read-only mode nothing is deleted, and only a matching hot journal stops the open.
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
  // When writable, the journal is deleted whatever its status: restored first when Hot, and simply
  // discarded when Invalid or Foreign.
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
