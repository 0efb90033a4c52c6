// The container's directory: the ITSP header and its 4096-byte PMGL (listing) and PMGI (index)
// chunks, built from the complete list of entries. Entries are sorted in ASCII-case-insensitive
// byte order, the order in which readers search both the chunks and their quickref tables.
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace qp::chm {

struct TChmEntry {
  QByteArray Name;  // UTF-8, "/..." for streams, "::..." for the system entries
  uint32_t Section = 0;
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

// The name with ASCII letters lowered: equal keys are the same name to a reader.
QByteArray FoldedKey(const QByteArray& name);

// ASCII-case-insensitive byte order; negative, zero or positive.
int FoldedCompare(const QByteArray& a, const QByteArray& b);

void SortEntries(std::vector<TChmEntry>& entries);

// REQUIRES: `sorted` is in SortEntries order, not empty, without equal keys.
// Returns the ITSP header followed by every chunk.
QByteArray BuildDirectory(const std::vector<TChmEntry>& sorted, uint32_t lcid);

}  // namespace qp::chm
