#include "engine/btree/index_order_check.h"

#include "engine/base/exception.h"
#include "engine/btree/key_compare.h"

namespace vdb {

bool KeyHasTextParts(const TVDBBTreeKeyRef& keyRef) {
  for (const TVDBKeyPart& part : keyRef.Parts())
    if (IsTextKeyType(part.DataType)) return true;
  return false;
}

TVDBIndexOrderReport CheckIndexOrder(TVDBBTree& tree, int32_t sessionID) {
  TVDBIndexOrderReport report;
  report.HasTextKeys = KeyHasTextParts(tree.KeyRef());
  // The integrity walk compares every leaf entry with the one before it and every key with
  // the separators above it, with the comparison the tree uses for lookups; an order fault
  // is one of those comparisons failing.
  TVDBBTreeStats stats;
  std::string fault;
  try {
    if (!tree.CheckIntegrity(sessionID, &fault, &stats)) {
      report.Fault = fault;
      return report;
    }
  } catch (const EVDBException& e) {
    report.Fault = e.Text();
    return report;
  }
  report.EntryCount = stats.EntryCount;
  return report;
}

}  // namespace vdb
