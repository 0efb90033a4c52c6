// TVDBKeyPath: a position in a B+-tree, the search path from the root down to a leaf entry.
// Cursors keep one per open index. Plain data; the owner's thread.
#pragma once

#include <array>
#include <cstdint>

#include "engine/format.h"

namespace vdb {

enum TVDBKeyPathPosition : uint8_t {
  kppUnknown,    // never set
  kppOnKey,      // on the leaf entry of the last level
  kppBeforeKey,  // between entries, just before the leaf entry of the last level
  kppAfterKey,   // between entries, just after the leaf entry of the last level
  kppBOF,        // before the first entry
  kppEOF,        // after the last entry
};

enum TVDBSearchCondition : uint8_t {
  scNone,
  scEqual,
  scLower,
  scGreater,
  scLowerEqual,
  scGreaterEqual,
};

struct TVDBKeyPathLevel {
  int32_t PageNo = -1;
  int EntryNo = 0;     // entry followed (nodes) or the entry itself (leaf)
  int EntryCount = 0;  // entries on the page when the path was taken
};

struct TVDBKeyPath {
  std::array<TVDBKeyPathLevel, format::kMaxKeyPathLevels> Levels{};
  int Count = 0;   // levels in use; the last one is the leaf
  int ItemNo = 0;  // current level
  TVDBKeyPathPosition PositionType = kppUnknown;
  int IndexState = 0;

  TVDBKeyPathLevel& Leaf() { return Levels[static_cast<size_t>(Count - 1)]; }
  const TVDBKeyPathLevel& Leaf() const { return Levels[static_cast<size_t>(Count - 1)]; }
  bool IsOnKey() const { return PositionType == kppOnKey && Count > 0; }
};

}  // namespace vdb
