// The container writer under TChmDocument: takes named streams and lays them out as a standard
// ITSF file. Stream bytes go to section 1 as they come (TChmLzxSection); "#SYSTEM" and empty
// streams go to section 0. Memory grows with the names, not with the bytes.
//
// File order: ITSF header and header section 0 (written last, at offset 0), content section 0
// (the "Content" stream of section 1 first, then the small section 0 streams), the directory.
//
// Invariants:
//   1. No two entries have names that differ only in ASCII case (FKeys holds the folded names).
//   2. After a sink failure the container is broken: every later call raises that failure.
//   3. Only Close() makes the target file; until then the target keeps its old bytes.
// One thread.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "export/TChmDocument/chm_byte_sink.h"
#include "export/TChmDocument/chm_directory.h"
#include "export/TChmDocument/chm_lzx_section.h"

namespace qp::chm {

// The stored name for a stream name: "/" + UTF-8, "\" turned into "/". Raises EChmError with
// "Not a valid name value" for an empty name, control characters, unpaired surrogates, a leading
// "::", a trailing "/" or more than 255 UTF-8 bytes.
QByteArray StoredName(const QString& name);

class TChmContainer {
 public:
  explicit TChmContainer(std::unique_ptr<IChmByteSink> sink);
  ~TChmContainer();
  TChmContainer(const TChmContainer&) = delete;
  TChmContainer& operator=(const TChmContainer&) = delete;

  // Stream writing, one stream at a time. Each raises EChmError with the reason alone.
  void CreateStream(const QString& name);  // name checks, "already exists"
  void WriteStream(const char* data, uint64_t size);
  void CommitStream();
  void AbortStream() noexcept;

  // Takes over an entry of an earlier file: a section 1 entry refers to bytes already given to
  // AppendSection1Raw, a section 0 entry brings its bytes.
  void AdoptEntry(const TChmEntry& entry, const QByteArray& section0Bytes);
  void AppendSection1Raw(const char* data, uint64_t size);

  bool Contains(const QString& name) const;

  // Writes the rest of the file and renames it over the target; raises the reason.
  void Close(uint32_t lcid);
  // Removes the temporary file; the target keeps its bytes.
  void Discard() noexcept;

 private:
  void CheckUsable() const;
  template <typename Step>
  void Guard(Step&& step);
  void AddEntry(TChmEntry entry, const QByteArray& key);

  std::unique_ptr<IChmByteSink> FSink;
  TChmLzxSection FSection1;
  std::vector<TChmEntry> FEntries;
  QSet<QByteArray> FKeys;
  QByteArray FSection0;  // small section 0 streams (#SYSTEM), after the section 1 content
  std::vector<size_t> FSection0Entries;  // indexes into FEntries whose offsets FSection0 holds
  // The stream being written.
  std::optional<TChmEntry> FOpen;
  QByteArray FOpenKey;
  QByteArray FOpenBuffer;  // bytes of an open section 0 stream
  bool FOpenInSection0 = false;
  QString FBroken;  // reason of the first sink failure
  bool FClosed = false;
};

}  // namespace qp::chm
