/*
 * Opens a compiled help file from disk or from memory, checks its head and directory, and loads
 * every listing entry into FEntries in listing order. Load walks the listing chunks and then calls
 * CheckSection1, which sets FSection1Own only when section 1 has this writer's uncompressed frame
 * layout. Read and ReadSection1 refuse section 1 without that flag. Find searches the chunks
 * afresh through the index and returns nothing on a malformed chunk. Each refusal raises EChmError
 * with a not-a-help-file, damaged or foreign reason.
 */
#include "export/TChmDocument/chm_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_error.h"
#include "export/TChmDocument/chm_format.h"
#include "export/TChmDocument/chm_lzx_section.h"

namespace qp::chm {

namespace fmt = format;

namespace {

[[noreturn]] void NotChm() { throw EChmError("The file is not a compiled help file"); }

[[noreturn]] void Damaged(const QString& detail) {
  throw EChmError("The compiled help file is damaged: " + detail);
}

[[noreturn]] void Foreign(const QString& detail) {
  throw EChmError("The compiled help file was not written by this program: " + detail);
}

}  // namespace

TChmReader::TChmReader(const QString& path, bool requireOwnSection1) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // A missing file, or a missing directory on the way to it, gives the storage "does not exist"
  // reason; any other stat failure gives the system message.
  if (::stat(native.constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw EChmError(kReasonNotFound);
    throw EChmError(ErrnoReason(errno));
  }
  if (S_ISDIR(st.st_mode)) NotChm();
  FFd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) throw EChmError(ErrnoReason(errno));
  FFileSize = static_cast<uint64_t>(st.st_size);
  // Load may raise after the descriptor is open, and no destructor runs when a constructor raises,
  // so the descriptor is closed here before the error goes on.
  try {
    Load(requireOwnSection1);
  } catch (...) {
    ::close(FFd);
    FFd = -1;
    throw;
  }
}

TChmReader::TChmReader(const QByteArray& bytes, bool requireOwnSection1)
    : FMemory(bytes), FInMemory(true) {
  FFileSize = static_cast<uint64_t>(bytes.size());
  Load(requireOwnSection1);
}

TChmReader::~TChmReader() {
  if (FFd >= 0) ::close(FFd);
}

void TChmReader::ReadAt(uint64_t offset, char* data, uint64_t size) const {
  // Testing size against FFileSize - offset only after offset ≤ FFileSize means a huge offset plus
  // size cannot wrap around and pass.
  if (offset > FFileSize || size > FFileSize - offset) Damaged("a record reaches past the end");
  if (FInMemory) {
    std::memcpy(data, FMemory.constData() + offset, size);
    return;
  }
  while (size > 0) {
    // pread may return fewer bytes than asked, so the loop goes on from the advanced offset,
    // retries on EINTR and treats a zero return as a file shorter than its stat size.
    const ssize_t done = ::pread(FFd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      throw EChmError(ErrnoReason(errno));
    }
    if (done == 0) Damaged("the file ends early");
    data += done;
    size -= static_cast<uint64_t>(done);
    offset += static_cast<uint64_t>(done);
  }
}

QByteArray TChmReader::ReadAt(uint64_t offset, uint64_t size) const {
  if (offset > FFileSize || size > FFileSize - offset) Damaged("a record reaches past the end");
  QByteArray out(static_cast<qsizetype>(size), '\0');
  ReadAt(offset, out.data(), size);
  return out;
}

QByteArray TChmReader::ReadChunk(uint32_t index) const {
  if (index >= FChunkCount) Damaged(QString("chunk %1 does not exist").arg(index));
  // Chunks follow the ITSP header back to back: chunk i starts at directory offset + 0x54 + i *
  // 4096.
  return ReadAt(FDirectoryOffset + fmt::kItspSize + uint64_t{index} * fmt::kChunkSize,
                fmt::kChunkSize);
}

void TChmReader::Load(bool requireOwnSection1) {
  // Files shorter than the ITSF header plus header section 0 are refused before any read; this
  // also keeps FFileSize - kHs0Size below from wrapping.
  if (FFileSize < fmt::kHeadSize) NotChm();
  const QByteArray head = ReadAt(0, fmt::kHeadSize);
  const char* h = head.constData();
  if (std::memcmp(h, "ITSF", 4) != 0 ||
      std::memcmp(h + fmt::kItsfOffGuid1, fmt::kItsfGuid1, 16) != 0 ||
      std::memcmp(h + fmt::kItsfOffGuid2, fmt::kItsfGuid2, 16) != 0) {
    NotChm();
  }
  // A right signature with another version or header size counts as foreign, not damaged.
  if (GetU32(h + fmt::kItsfOffVersion) != fmt::kItsfVersion ||
      GetU32(h + fmt::kItsfOffHeaderSize) != fmt::kItsfSize) {
    Foreign("header version " + QString::number(GetU32(h + fmt::kItsfOffVersion)));
  }
  FLcid = GetU32(h + fmt::kItsfOffLcid);
  const uint64_t hs0 = GetU64(h + fmt::kItsfOffSection0);
  FDirectoryOffset = GetU64(h + fmt::kItsfOffDirectory);
  const uint64_t directoryLength = GetU64(h + fmt::kItsfOffDirectory + 8);
  FContentOffset = GetU64(h + fmt::kItsfOffContent);
  if (hs0 > FFileSize - fmt::kHs0Size) Damaged("header section 0 is outside the file");
  const QByteArray hs0Bytes = ReadAt(hs0, fmt::kHs0Size);
  if (GetU32(hs0Bytes.constData()) != fmt::kHs0Magic) Damaged("header section 0 is wrong");
  if (GetU64(hs0Bytes.constData() + fmt::kHs0OffFileSize) != FFileSize) {
    Damaged("the file size does not match its header");
  }
  // FContentOffset is only bounded by the file size here; each entry's own range is checked in
  // CheckSection1.
  if (FDirectoryOffset > FFileSize || directoryLength > FFileSize - FDirectoryOffset ||
      directoryLength < fmt::kItspSize || FContentOffset > FFileSize) {
    Damaged("the directory is outside the file");
  }
  const QByteArray itsp = ReadAt(FDirectoryOffset, fmt::kItspSize);
  const char* d = itsp.constData();
  if (std::memcmp(d, "ITSP", 4) != 0 || GetU32(d + fmt::kItspOffVersion) != fmt::kItspVersion ||
      GetU32(d + fmt::kItspOffHeaderSize) != fmt::kItspSize) {
    Damaged("the directory header is wrong");
  }
  if (GetU32(d + fmt::kItspOffChunkSize) != fmt::kChunkSize) {
    Foreign("directory chunks of " + QString::number(GetU32(d + fmt::kItspOffChunkSize)) +
            " bytes");
  }
  FChunkCount = GetU32(d + fmt::kItspOffChunkCount);
  FRootIndex = GetU32(d + fmt::kItspOffRootIndex);
  FDepth = GetU32(d + fmt::kItspOffDepth);
  // The directory must hold exactly its chunks: 3 chunks need a length of 3 * 4096 + 0x54 = 12372.
  if (FChunkCount == 0 ||
      uint64_t{FChunkCount} * fmt::kChunkSize + fmt::kItspSize != directoryLength) {
    Damaged("the directory length does not match its chunk count");
  }
  const uint32_t first = GetU32(d + fmt::kItspOffFirstPmgl);
  const uint32_t last = GetU32(d + fmt::kItspOffLastPmgl);
  if (first >= FChunkCount || last >= FChunkCount) Damaged("the listing chunks are out of range");
  if (FRootIndex != fmt::kNoChunk && FRootIndex >= FChunkCount) {
    Damaged("the index root is out of range");
  }

  // Listing chunks, from the first through the next links; each chunk at most once.
  std::vector<bool> seen(FChunkCount, false);
  QByteArray previousName;
  // Starts at the first listing chunk and follows next links up to the last; the seen flags stop a
  // link loop from running forever.
  for (uint32_t index = first;;) {
    if (seen[index]) Damaged(QString("listing chunk %1 repeats").arg(index));
    seen[index] = true;
    const QByteArray chunk = ReadChunk(index);
    const char* c = chunk.constData();
    if (!chunk.startsWith("PMGL")) Damaged(QString("chunk %1 is not a listing").arg(index));
    const uint32_t free = GetU32(c + fmt::kPmglOffFree);
    if (free > fmt::kChunkSize - fmt::kPmglHeaderSize) {
      Damaged(QString("listing chunk %1 has a wrong free space").arg(index));
    }
    // Entries run from after the header to where the free space begins, so end is the first byte
    // past the last entry.
    const uint32_t end = fmt::kChunkSize - free;
    uint32_t pos = fmt::kPmglHeaderSize;
    uint32_t count = 0;
    while (pos < end) {
      const auto nameLength = ReadEncInt(c, end, pos);
      // An empty ReadEncInt result and a name longer than the bytes left both count as a cut
      // entry.
      if (!nameLength || *nameLength > end - pos) {
        Damaged(QString("listing chunk %1 has a cut entry").arg(index));
      }
      TChmEntry entry;
      entry.Name = QByteArray(c + pos, static_cast<qsizetype>(*nameLength));
      pos += static_cast<uint32_t>(*nameLength);
      const auto section = ReadEncInt(c, end, pos);
      const auto offset = ReadEncInt(c, end, pos);
      const auto length = ReadEncInt(c, end, pos);
      // Only sections 0 and 1 are accepted.
      if (!section || !offset || !length || *section > 1) {
        Damaged(QString("listing chunk %1 has a wrong entry").arg(index));
      }
      entry.Section = static_cast<uint32_t>(*section);
      entry.Offset = *offset;
      entry.Length = *length;
      // Names must rise strictly under FoldedCompare across all chunks, not just within one, so a
      // repeated name is refused as disorder.
      if (!previousName.isNull() && FoldedCompare(previousName, entry.Name) >= 0) {
        Damaged("the listing is not in order");
      }
      previousName = entry.Name;
      FEntries.push_back(std::move(entry));
      ++count;
    }
    // The last two bytes of a chunk hold its entry count, which must equal the entries parsed.
    if (GetU16(c + fmt::kChunkSize - 2) != count) {
      Damaged(QString("listing chunk %1 has a wrong entry count").arg(index));
    }
    // The last chunk's next link is never read.
    if (index == last) break;
    index = GetU32(c + fmt::kPmglOffNext);
    if (index >= FChunkCount) Damaged("a listing link is out of range");
  }
  CheckSection1(requireOwnSection1);
}

const TChmEntry& TChmReader::SystemEntry(const char* name) const {
  for (const TChmEntry& e : FEntries) {
    if (e.Name == name) return e;
  }
  // Damaged raises, so control never falls out of the function.
  Damaged(QString("\"%1\" is missing").arg(QString::fromUtf8(name)));
}

void TChmReader::CheckSection1(bool requireOwn) {
  for (const TChmEntry& e : FEntries) {
    if (e.Section == 0 && (e.Offset > FFileSize ||
                           e.Length > FFileSize - std::min(FFileSize, FContentOffset + e.Offset))) {
      Damaged("\"" + QString::fromUtf8(e.Name) + "\" reaches past the end");
    }
  }
  bool hasSection1 = false;
  for (const TChmEntry& e : FEntries) hasSection1 = hasSection1 || e.Section == 1;
  // A file with no section 1 streams needs no section 1 system streams unless the caller demands
  // them.
  if (!hasSection1 && !requireOwn) return;
  const TChmEntry& content = SystemEntry(fmt::kContentName);
  const QByteArray span = Read(SystemEntry(fmt::kSpanInfoName));
  if (span.size() != 8) Damaged("SpanInfo is wrong");
  FSection1Size = GetU64(span.constData());
  // Section 1 offsets count from the first byte of the Content stream.
  FSection1Start = FContentOffset + content.Offset;
  for (const TChmEntry& e : FEntries) {
    if (e.Section == 1 && (e.Offset > FSection1Size || e.Length > FSection1Size - e.Offset)) {
      Damaged("\"" + QString::fromUtf8(e.Name) + "\" reaches past section 1");
    }
  }
  // This writer's frames: our control data, one reset table entry per frame at fixed spacing.
  TChmLzxSection expected(nullptr, 0);
  // The section with no sink only supplies ControlData, which writes nothing to a sink.
  const QByteArray control = Read(SystemEntry(fmt::kControlDataName));
  const QByteArray table = Read(SystemEntry(fmt::kResetTableName));
  // Our uncompressed frames are never shorter than the bytes they hold.
  const uint64_t frames =
      FSection1Size <= content.Length ? (FSection1Size + fmt::kFrameSize - 1) / fmt::kFrameSize : 0;
  // Example: 40000 section bytes give frames = 2, so Content must be 2 * 32784 = 65568 bytes and
  // the reset table 0x28 + 16 = 56 bytes before its fields are compared.
  bool own = FSection1Size <= content.Length && control == expected.ControlData() &&
             content.Length == frames * TChmLzxSection::FrameBytes() &&
             static_cast<uint64_t>(table.size()) ==
                 fmt::kResetTableHeaderSize + frames * fmt::kResetTableEntrySize;
  if (own) {
    const char* t = table.constData();
    // Every field must equal what TChmLzxSection::ResetTable writes for this frame count; one
    // mismatch makes the section foreign, not damaged.
    own = GetU32(t) == fmt::kResetTableVersion && GetU32(t + 4) == frames &&
          GetU32(t + 8) == fmt::kResetTableEntrySize &&
          GetU32(t + 12) == fmt::kResetTableHeaderSize && GetU64(t + 16) == FSection1Size &&
          GetU64(t + 24) == content.Length && GetU64(t + 32) == fmt::kFrameSize;
    for (uint64_t f = 0; own && f < frames; ++f) {
      own = GetU64(t + fmt::kResetTableHeaderSize + f * 8) == f * TChmLzxSection::FrameBytes();
    }
  }
  FSection1Own = own;
  // Without requireOwn a foreign section still loads; only reads from it raise later.
  if (requireOwn && !own) Foreign("its compressed section cannot be copied");
}

void TChmReader::ReadSection1(uint64_t offset, uint64_t size,
                              const std::function<void(const char*, uint64_t)>& out) const {
  if (!FSection1Own) Foreign("its compressed section cannot be read");
  if (offset > FSection1Size || size > FSection1Size - offset)
    Damaged("a stream reaches past section 1");
  QByteArray frame;
  while (size > 0) {
    const uint64_t f = offset / fmt::kFrameSize;
    const uint64_t within = offset % fmt::kFrameSize;
    // Example: offset 40000 and size 30000 read 25536 bytes of frame 1 from within 7232, then 4464
    // bytes from the start of frame 2.
    const uint64_t take = std::min<uint64_t>(size, fmt::kFrameSize - within);
    const uint64_t start = FSection1Start + f * TChmLzxSection::FrameBytes();
    const QByteArray header = ReadAt(start, fmt::kFrameHeaderSize);
    // Every frame touched must carry the header this writer would put there, so a frame in any
    // other form is refused instead of being returned as raw bytes.
    if (header != TChmLzxSection::FrameHeader(f)) {
      Foreign(QString("frame %1 is compressed").arg(f));
    }
    // The 16-byte frame header is skipped, and the bytes after it are the stream's bytes
    // unchanged.
    frame = ReadAt(start + fmt::kFrameHeaderSize + within, take);
    out(frame.constData(), take);
    offset += take;
    size -= take;
  }
}

QByteArray TChmReader::Read(const TChmEntry& entry) const {
  // Section 0 offsets are relative to the content offset in the ITSF header.
  if (entry.Section == 0) return ReadAt(FContentOffset + entry.Offset, entry.Length);
  if (!FSection1Own) Foreign("its compressed section cannot be read");
  QByteArray bytes;
  // The reserve uses the entry length, which CheckSection1 already bounded by the section 1 size.
  bytes.reserve(static_cast<qsizetype>(entry.Length));
  ReadSection1(entry.Offset, entry.Length, [&](const char* data, uint64_t size) {
    bytes.append(data, static_cast<qsizetype>(size));
  });
  return bytes;
}

std::optional<TChmEntry> TChmReader::Find(const QByteArray& storedName) const {
  // Walk down the index chunks from the root, then search the listing chunk reached.
  uint32_t index = FRootIndex == fmt::kNoChunk ? 0 : FRootIndex;
  // At most FDepth + 2 chunks are visited, which bounds the walk even if child links form a loop.
  for (uint32_t steps = 0; steps <= FDepth + 1; ++steps) {
    const QByteArray chunk = ReadChunk(index);
    const char* c = chunk.constData();
    const bool listing = chunk.startsWith("PMGL");
    if (!listing && !chunk.startsWith("PMGI")) return std::nullopt;
    const uint32_t header = listing ? fmt::kPmglHeaderSize : fmt::kPmgiHeaderSize;
    const uint32_t free = GetU32(c + 4);
    // A malformed chunk gives nothing here instead of raising as Load does.
    if (free > fmt::kChunkSize - header) return std::nullopt;
    const uint32_t end = fmt::kChunkSize - free;
    uint32_t pos = header;
    std::optional<uint64_t> child;
    while (pos < end) {
      const auto nameLength = ReadEncInt(c, end, pos);
      if (!nameLength || *nameLength > end - pos) return std::nullopt;
      const QByteArray name(c + pos, static_cast<qsizetype>(*nameLength));
      pos += static_cast<uint32_t>(*nameLength);
      const int cmp = FoldedCompare(name, storedName);
      if (listing) {
        const auto section = ReadEncInt(c, end, pos);
        const auto offset = ReadEncInt(c, end, pos);
        const auto length = ReadEncInt(c, end, pos);
        if (!section || !offset || !length) return std::nullopt;
        if (cmp == 0) {
          // The name returned is the one stored in the chunk, which may differ from storedName in
          // ways FoldedCompare ignores.
          return TChmEntry{name, static_cast<uint32_t>(*section), *offset, *length};
        }
      } else {
        const auto next = ReadEncInt(c, end, pos);
        if (!next) return std::nullopt;
        // The child comes from the last index entry not greater than the name, so the scan stops
        // at the first greater entry.
        if (cmp > 0) break;
        child = next;
      }
    }
    // A listing chunk without a match means the name is absent, and an index chunk with no fitting
    // entry or an out-of-range child also gives nothing.
    if (listing || !child || *child >= FChunkCount) return std::nullopt;
    index = static_cast<uint32_t>(*child);
  }
  return std::nullopt;
}

}  // namespace qp::chm
