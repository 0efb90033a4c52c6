// CheckIndexOrder: verifies that a tree's entries stand in the order the engine's key
// comparison gives today (key_compare.h). A text index written under another order - by an
// engine that collated with the environment's locale, or by a damaged program - has its
// entries or separators out of that order: lookups miss and inserts misplace. The check walks
// the whole tree (leaf order, separators, links) and names the first entry out of place; the
// cure is rebuilding the index. Reads only; called like any other tree operation.
#pragma once

#include <cstdint>
#include <string>

#include "engine/btree/btree.h"

namespace vdb {

struct TVDBIndexOrderReport {
  bool HasTextKeys = false;  // some key part is an 8-bit or wide string
  int64_t EntryCount = 0;    // leaf entries walked (0 when the walk stopped early)
  std::string Fault;         // empty when the tree is in order
  bool InOrder() const { return Fault.empty(); }
};

// True when some part of the key compares as text (its order is the one that the environment
// used to change).
bool KeyHasTextParts(const TVDBBTreeKeyRef& keyRef);

// Walks the tree under `sessionID`. Ties between cut keys are settled with the tree's full-key
// reader when it has one. A tree that cannot be read reports that as its fault.
TVDBIndexOrderReport CheckIndexOrder(TVDBBTree& tree, int32_t sessionID);

}  // namespace vdb
