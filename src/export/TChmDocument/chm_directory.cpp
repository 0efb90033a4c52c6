/*
 * Builds the directory from the full entry list. Names are keyed and ordered with only ASCII
 * letters lowered. Each sorted entry is encoded as an ENCINT name length, the name, then ENCINT
 * section, offset and length. TChunkPacker fills fixed-size PMGL chunks and starts a new chunk
 * when the entries plus their quickref area would not fit. Listing chunks are numbered from 0 and
 * linked to their neighbours. PMGI levels, each holding the first name and chunk number of every
 * chunk below, are appended until one chunk remains.
 */
#include "export/TChmDocument/chm_directory.h"

#include <algorithm>
#include <cstring>

#include "export/TChmDocument/chm_bytes.h"
#include "export/TChmDocument/chm_format.h"

namespace qp::chm {

namespace fmt = format;

namespace {

// Bytes outside A to Z, including every UTF-8 byte of a non-ASCII character, stay as they are, so
// such letters in different case remain different names.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Slots the quickref area needs for `count` entries, counting the implicit slot of entry 0 as
// readers do when they check that the area is large enough.
uint32_t QuickRefBytes(uint32_t count) {
  // The leading 2 bytes are the entry count at the chunk's end; each further 2 bytes is one slot
  // for every started group of kQuickRefStep entries.
  return 2 + 2 * ((count + fmt::kQuickRefStep - 1) / fmt::kQuickRefStep);
}

// One level of chunks: packs encoded entries into chunks whose header is `headerSize` bytes.
struct TLevelChunk {
  QByteArray Chunk;
  QByteArray FirstName;
};

class TChunkPacker {
 public:
  TChunkPacker(const char* signature, uint32_t headerSize)
      : FSignature(signature), FHeaderSize(headerSize) {}

  // The fit check applies only once the chunk holds an entry, so every chunk takes at least one.
  // It uses count + 1, so the new entry's quickref slot is counted too.
  void Add(const QByteArray& name, const QByteArray& encoded) {
    const uint32_t room = fmt::kChunkSize - FHeaderSize;
    if (FCount > 0 &&
        static_cast<uint32_t>(FEntries.size() + encoded.size()) + QuickRefBytes(FCount + 1) >
            room) {
      Flush();
    }
    if (FCount == 0) FFirstName = name;
    if (FCount % fmt::kQuickRefStep == 0)
      FQuickRefs.push_back(static_cast<uint16_t>(FEntries.size()));
    FEntries.append(encoded);
    ++FCount;
  }

  std::vector<TLevelChunk> Finish() {
    if (FCount > 0) Flush();
    return std::move(FChunks);
  }

 private:
  void Flush() {
    QByteArray chunk(fmt::kChunkSize, '\0');
    char* p = chunk.data();
    std::memcpy(p, FSignature, 4);
    // The free field counts all room left after the entries, the quickref area included, and sits
    // at the same offset in PMGI chunks.
    PutU32(p + fmt::kPmglOffFree,
           fmt::kChunkSize - FHeaderSize - static_cast<uint32_t>(FEntries.size()));
    std::memcpy(p + FHeaderSize, FEntries.constData(), FEntries.size());
    // Quickref slot M (M >= 1) holds the offset of entry 5M, counted back from the end.
    for (size_t m = 1; m < FQuickRefs.size(); ++m) {
      PutU16(p + fmt::kChunkSize - 2 - 2 * m, FQuickRefs[m]);
    }
    // The count fills the last two bytes. Slot 0 is never written because entry 0 always starts
    // the entry area.
    PutU16(p + fmt::kChunkSize - 2, static_cast<uint16_t>(FCount));
    FChunks.push_back({chunk, FFirstName});
    FEntries.clear();
    FQuickRefs.clear();
    FCount = 0;
  }

  const char* FSignature;
  uint32_t FHeaderSize;
  QByteArray FEntries;
  QByteArray FFirstName;
  std::vector<uint16_t> FQuickRefs;
  uint32_t FCount = 0;
  std::vector<TLevelChunk> FChunks;
};

}  // namespace

QByteArray FoldedKey(const QByteArray& name) {
  QByteArray key = name;
  for (char& c : key) c = Lower(c);
  return key;
}

int FoldedCompare(const QByteArray& a, const QByteArray& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const auto ca = static_cast<uint8_t>(Lower(a[i]));
    const auto cb = static_cast<uint8_t>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // Bytes compare as unsigned, so UTF-8 bytes sort after ASCII. A name that is a prefix of another
  // sorts first: "/a" comes before "/a/b".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void SortEntries(std::vector<TChmEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const TChmEntry& x, const TChmEntry& y) {
    return FoldedCompare(x.Name, y.Name) < 0;
  });
}

QByteArray BuildDirectory(const std::vector<TChmEntry>& sorted, uint32_t lcid) {
  TChunkPacker listing("PMGL", fmt::kPmglHeaderSize);
  for (const TChmEntry& entry : sorted) {
    QByteArray encoded;
    AppendEncInt(encoded, static_cast<uint64_t>(entry.Name.size()));
    encoded.append(entry.Name);
    AppendEncInt(encoded, entry.Section);
    AppendEncInt(encoded, entry.Offset);
    AppendEncInt(encoded, entry.Length);
    listing.Add(entry.Name, encoded);
  }
  std::vector<TLevelChunk> level = listing.Finish();
  const auto pmglCount = static_cast<uint32_t>(level.size());
  for (uint32_t i = 0; i < pmglCount; ++i) {
    char* p = level[i].Chunk.data();
    // The first chunk has no previous and the last has no next; a single chunk has neither.
    PutU32(p + fmt::kPmglOffPrevious, i == 0 ? fmt::kNoChunk : i - 1);
    PutU32(p + fmt::kPmglOffNext, i + 1 == pmglCount ? fmt::kNoChunk : i + 1);
  }

  QByteArray chunks;
  chunks.reserve(static_cast<qsizetype>(pmglCount) * fmt::kChunkSize);
  for (const TLevelChunk& c : level) chunks.append(c.Chunk);
  uint32_t depth = 1;
  uint32_t levelStart = 0;  // chunk number of the level's first chunk
  // Index levels until one chunk covers the level below it.
  while (level.size() > 1) {
    TChunkPacker index("PMGI", fmt::kPmgiHeaderSize);
    for (size_t i = 0; i < level.size(); ++i) {
      QByteArray encoded;
      AppendEncInt(encoded, static_cast<uint64_t>(level[i].FirstName.size()));
      encoded.append(level[i].FirstName);
      // levelStart is the number of this level's first chunk. With 3 listing chunks, the index
      // entries point at 0, 1 and 2, levelStart becomes 3, the single PMGI chunk is chunk 3, and
      // depth becomes 2.
      AppendEncInt(encoded, levelStart + i);
      index.Add(level[i].FirstName, encoded);
    }
    levelStart += static_cast<uint32_t>(level.size());
    level = index.Finish();
    for (const TLevelChunk& c : level) chunks.append(c.Chunk);
    ++depth;
  }
  const auto chunkCount = static_cast<uint32_t>(chunks.size() / fmt::kChunkSize);

  QByteArray header(fmt::kItspSize, '\0');
  char* h = header.data();
  std::memcpy(h, "ITSP", 4);
  PutU32(h + fmt::kItspOffVersion, fmt::kItspVersion);
  PutU32(h + fmt::kItspOffHeaderSize, fmt::kItspSize);
  PutU32(h + fmt::kItspOffUnknown0A, 0x0A);
  PutU32(h + fmt::kItspOffChunkSize, fmt::kChunkSize);
  PutU32(h + fmt::kItspOffDensity, fmt::kQuickRefDensity);
  PutU32(h + fmt::kItspOffDepth, depth);
  // Index levels are appended in order, so the root is the last chunk; a lone listing chunk has no
  // index.
  PutU32(h + fmt::kItspOffRootIndex, depth > 1 ? chunkCount - 1 : fmt::kNoChunk);
  PutU32(h + fmt::kItspOffFirstPmgl, 0);
  PutU32(h + fmt::kItspOffLastPmgl, pmglCount - 1);
  PutU32(h + fmt::kItspOffMinusOne, fmt::kNoChunk);
  PutU32(h + fmt::kItspOffChunkCount, chunkCount);
  PutU32(h + fmt::kItspOffLcid, lcid);
  std::memcpy(h + fmt::kItspOffGuid, fmt::kItspGuid, 16);
  PutU32(h + fmt::kItspOffHeaderSize2, fmt::kItspSize);
  for (int i = 0; i < 3; ++i) PutU32(h + fmt::kItspOffTail + 4 * i, fmt::kNoChunk);
  return header + chunks;
}

}  // namespace qp::chm
