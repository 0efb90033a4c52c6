// Reads a compiled help container: checks the ITSF and ITSP headers and every listing chunk,
// and gives the entries and the bytes of a stream. Section 1 bytes can be read back only when
// they are stored as this writer stores them (uncompressed LZX blocks, one per frame); the
// structure of any other ITSF file is still checked. Every failure raises EChmError with the
// reason alone; a damaged file never reads outside its bounds. One thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "export/TChmDocument/chm_directory.h"

namespace qp::chm {

class TChmReader {
 public:
  // Opens and checks `path`. With `requireOwnSection1` the section 1 frames must be the ones
  // this writer produces (needed to copy them into a new file).
  TChmReader(const QString& path, bool requireOwnSection1);
  // The same checks on bytes in memory (used by the fuzzer and tests).
  TChmReader(const QByteArray& bytes, bool requireOwnSection1);
  ~TChmReader();
  TChmReader(const TChmReader&) = delete;
  TChmReader& operator=(const TChmReader&) = delete;

  const std::vector<TChmEntry>& Entries() const { return FEntries; }
  uint32_t Lcid() const { return FLcid; }
  uint64_t Section1Size() const { return FSection1Size; }
  uint32_t DirectoryDepth() const { return FDepth; }

  // The entry stored under `storedName` ("/name"), found through the index chunks as readers
  // find it; nothing when there is none.
  std::optional<TChmEntry> Find(const QByteArray& storedName) const;
  // The bytes of a user stream (section 0, or section 1 when it can be read back).
  QByteArray Read(const TChmEntry& entry) const;
  // Passes section 1 bytes [offset, offset + size) to `out` in pieces.
  void ReadSection1(uint64_t offset, uint64_t size,
                    const std::function<void(const char*, uint64_t)>& out) const;

 private:
  void Load(bool requireOwnSection1);
  void ReadAt(uint64_t offset, char* data, uint64_t size) const;
  QByteArray ReadAt(uint64_t offset, uint64_t size) const;
  QByteArray ReadChunk(uint32_t index) const;
  const TChmEntry& SystemEntry(const char* name) const;
  void CheckSection1(bool requireOwn);

  int FFd = -1;
  QByteArray FMemory;
  bool FInMemory = false;
  uint64_t FFileSize = 0;
  uint64_t FDirectoryOffset = 0;
  uint64_t FContentOffset = 0;
  uint32_t FLcid = 0;
  uint32_t FChunkCount = 0;
  uint32_t FRootIndex = 0;
  uint32_t FDepth = 0;
  std::vector<TChmEntry> FEntries;
  uint64_t FSection1Size = 0;
  uint64_t FSection1Start = 0;  // file offset of the Content stream
  bool FSection1Own = false;
};

}  // namespace qp::chm
