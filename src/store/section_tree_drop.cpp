// Drag and drop of sections through the section tree model: the drag data, the mapping between
// the view's drop marker and dropMimeData's (row, parent), and the drop itself through the
// tree's DropSection.
#include <QDir>
#include <QMimeData>

#include "store/notebook.h"
#include "store/section_mime.h"
#include "store/section_tree_model.h"

namespace qp {
namespace {

bool SameNotebook(const QString& a, const QString& b) {
  return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

}  // namespace

std::optional<TDropKind> TSectionTreeModel::DropKindAt(const QModelIndex& hovered, bool lowerHalf,
                                                       bool shift) const {
  const int32_t idx = IdxOf(hovered);
  if (idx < 0) return std::nullopt;
  if (shift) return TDropKind::LastChild;
  if (idx == 0) return std::nullopt;  // the root takes a section only with Shift
  return lowerHalf ? TDropKind::Below : TDropKind::Above;
}

bool TSectionTreeModel::DropRowAndParent(const QModelIndex& target, TDropKind kind, int* row,
                                         QModelIndex* parent) const {
  const int32_t idx = IdxOf(target);
  if (idx < 0) return false;
  if (kind == TDropKind::LastChild) {
    *row = -1;
    *parent = target;
    return true;
  }
  if (idx == 0) return false;  // nothing stands beside the root
  *row = target.row() + (kind == TDropKind::Below ? 1 : 0);
  *parent = target.parent();
  return true;
}

std::optional<TSectionDropTarget> TSectionTreeModel::DropTargetFor(
    int row, const QModelIndex& parent) const {
  const int32_t parentIdx = IdxOf(parent);
  if (parentIdx < 0) return std::nullopt;
  const int count = rowCount(parent);
  if (row == -1 || (row == 0 && count == 0))
    return TSectionDropTarget{parentIdx, TDropKind::LastChild};
  if (row < 0 || row > count) return std::nullopt;
  if (row < count) return TSectionDropTarget{IdxOf(index(row, 0, parent)), TDropKind::Above};
  return TSectionDropTarget{IdxOf(index(count - 1, 0, parent)), TDropKind::Below};
}

QStringList TSectionTreeModel::mimeTypes() const { return {QString::fromLatin1(kSectionMimeType)}; }

QMimeData* TSectionTreeModel::mimeData(const QModelIndexList& indexes) const {
  if (!Writable()) return nullptr;
  for (const QModelIndex& index : indexes) {
    const int32_t idx = IdxOf(index);
    if (idx <= 0) continue;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kSectionMimeType),
                  EncodeSectionDrag({FNotebook.FileName(), FTree.Row(idx).Tag}));
    return data;
  }
  return nullptr;
}

int32_t TSectionTreeModel::DraggedIdx(const QMimeData* data) const {
  if (!data) return 0;
  const QString type = QString::fromLatin1(kSectionMimeType);
  if (!data->hasFormat(type)) return 0;
  const std::optional<TSectionDragData> drag = DecodeSectionDrag(data->data(type));
  if (!drag || !SameNotebook(drag->NotebookPath, FNotebook.FileName())) return 0;
  return FTree.IdxOfTag(drag->Tag);
}

bool TSectionTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                        int column, const QModelIndex& parent) const {
  if (action != Qt::MoveAction || column > 0 || !Writable()) return false;
  const int32_t dragged = DraggedIdx(data);
  if (dragged == 0) return false;
  const std::optional<TSectionDropTarget> target = DropTargetFor(row, parent);
  // Any item but the dragged one takes the drop; one inside its subtree is refused only when
  // dropped, with info message 16.
  return target && target->TargetIdx != dragged;
}

bool TSectionTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) {
  if (action == Qt::IgnoreAction) return true;
  if (action != Qt::MoveAction || column > 0 || !Writable()) return false;
  const int32_t dragged = DraggedIdx(data);
  if (dragged == 0) return false;
  const std::optional<TSectionDropTarget> target = DropTargetFor(row, parent);
  if (!target) return false;
  // Beside itself (the place "below" its previous sibling names): it stays where it is.
  if (target->TargetIdx == dragged && target->Kind != TDropKind::LastChild) return false;
  // DropSection refuses a drop onto the section itself or into its subtree with message 16.
  return FTree.DropSection(dragged, target->TargetIdx, target->Kind).Ok();
}

Qt::DropActions TSectionTreeModel::supportedDragActions() const { return Qt::MoveAction; }

Qt::DropActions TSectionTreeModel::supportedDropActions() const { return Qt::MoveAction; }

}  // namespace qp
