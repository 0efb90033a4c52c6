#pragma once
// Walking one flow of a document (the root frame, a frame or a table cell) in document order:
// each item is a block, a table or another frame. The writers of other formats share it.

#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

namespace qp {

template <typename TOnBlock, typename TOnTable, typename TOnFrame>
void WalkFlow(QTextFrame::iterator it, TOnBlock&& onBlock, TOnTable&& onTable, TOnFrame&& onFrame) {
  for (; !it.atEnd(); ++it) {
    if (QTextFrame* child = it.currentFrame()) {
      if (auto* table = qobject_cast<QTextTable*>(child))
        onTable(table);
      else
        onFrame(child);
    } else {
      onBlock(it.currentBlock());
    }
  }
}

}  // namespace qp
