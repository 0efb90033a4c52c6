/*
 * Equality for the flow types that hold pointers: items compare by kind, then by the member that
 * kind uses, and tables and frames by the objects they point to.
 */
#include "document/document_model.h"

namespace qp::stream {

bool TFlow::operator==(const TFlow& other) const { return Items == other.Items; }

bool TFlowItem::operator==(const TFlowItem& other) const {
  if (Kind != other.Kind) return false;
  switch (Kind) {
    case TKind::Block:
      return Block == other.Block;
    case TKind::Table:
      return Table && other.Table && *Table == *other.Table;
    case TKind::Frame:
      return Frame && other.Frame && *Frame == *other.Frame;
  }
  return false;
}

}  // namespace qp::stream
