// TSectionTreeModel: the Qt item model of the section tree. One top-level item, the root
// (level 0: the notebook's file name up to its last ".", or "Quillpad" when none is open),
// holds the sections of TSectionTree as the tree hangs them. The model only follows the tree:
// it changes after a tree operation was committed, by the matching insert, remove, move and
// dataChanged signals (a reset only when the tree is loaded or cleared), and it writes through
// the tree's operations (a rename through UpdateBase, a drop through DropSection).
//
// It also carries the drag and drop of sections: the drag data (section_mime.h: the notebook's
// path and the dragged `Tag`), the mapping between the view's drop marker (above, below, as
// child) and the (row, parent) of QAbstractItemModel::dropMimeData, and the refusals: another
// notebook's or unreadable data, the root without Shift, read-only mode.
//
// Invariants (between tree operations):
//   1. The sections in the model's pre-order are the tree's rows in `Idx` order; a section's
//      children are TSectionTree::Children of its row.
//   2. An index of a section stays valid across operations that keep the section (persistent
//      indexes follow moves); its internal pointer is a node the model owns.
// Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "store/section_tree.h"

namespace qp {

class TNotebook;

// Data roles beyond Qt's: the section's row fields. The root answers 0 / false.
enum TSectionRole : int {
  kIdxRole = Qt::UserRole + 1,  // position, 1..N (int)
  kLevelRole,                   // `Level` (int; 0 for the root)
  kTagRole,                     // permanent number (int)
  kPicRole,                     // icon number (int)
  kExpRole,                     // expanded (bool)
  kAttRole,                     // has attachments (bool)
  kIsRootRole,                  // the root item (bool)
};

// The root's text for a notebook path: the file name up to its last ".", or "Quillpad" when
// the path is empty (no notebook open).
QString RootItemText(const QString& notebookPath);

// The font of a tree item: name, size in points, style bits (1 bold, 2 italic, 4 underline,
// 8 strike-out; higher bits are ignored).
QFont TreeItemFont(const QString& name, int pointSize, int styleBits);

// Where a drop goes in the tree's terms: onto `TargetIdx` (0: the root) as `Kind`.
struct TSectionDropTarget {
  int32_t TargetIdx = 0;
  TDropKind Kind = TDropKind::Above;
  bool operator==(const TSectionDropTarget&) const = default;
};

class TSectionTreeModel : public QAbstractItemModel, private TSectionTreeListener {
 public:
  // The model of the notebook's tree (TNotebook::Tree).
  // REQUIRES: `notebook` outlives the model.
  explicit TSectionTreeModel(TNotebook& notebook, QObject* parent = nullptr);
  ~TSectionTreeModel() override;

  TSectionTree& Tree() const { return FTree; }

  // The default tree style (TreeFontName, TreeFontSize, TreeFontStyle, TreeFontColor): the
  // root's style and the style of rows without a font of their own (empty `FName`). It is
  // also handed to the tree for new sections.
  void SetDefaultStyle(const TSectionStyle& style);

  // Indexes. The root is row 0 under the invalid index; `Idx` 0 is the root.
  QModelIndex RootIndex() const;
  QModelIndex IndexOfIdx(int32_t idx) const;  // invalid when there is no such row
  // The `Idx` of an index (0 for the root); -1 for an invalid index.
  int32_t IdxOf(const QModelIndex& index) const;

  // Drag and drop helpers for the view.
  // What a drop on `hovered` would be, given whether the pointer is in the lower half of its
  // row and whether Shift is held: as child with Shift, else below / above. The root takes
  // only the child drop (with Shift); nothing for an invalid index.
  std::optional<TDropKind> DropKindAt(const QModelIndex& hovered, bool lowerHalf, bool shift) const;
  // The (row, parent) that dropMimeData takes for a drop on `target` as `kind`: as child
  // (-1, target); above (target's row, its parent); below (target's row + 1, its parent).
  // False when `target` is invalid or the kind does not fit it (above or below the root).
  bool DropRowAndParent(const QModelIndex& target, TDropKind kind, int* row,
                        QModelIndex* parent) const;
  // The reverse: the tree's target for dropMimeData's (row, parent); nothing for a place
  // outside the root. "Below X" comes back as "above X's next sibling" (the same place) when
  // X has one. The view should draw no line above or below the dragged section itself.
  std::optional<TSectionDropTarget> DropTargetFor(int row, const QModelIndex& parent) const;

  // QAbstractItemModel.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // EditRole on a section renames it through UpdateBase (its icon and style kept).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

  QStringList mimeTypes() const override;
  // The drag data of the first section among `indexes` (the root is never dragged); nullptr
  // when there is none, no notebook is open or it is read-only.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  // Moves the dragged section with DropSection; a child drop onto the section itself or any
  // drop into its subtree shows info message 16 and changes nothing; a place beside the
  // section itself (its own place) is refused without a message. True when the tree changed.
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;

 private:
  struct TNode;

  // TSectionTreeListener: the tree's committed changes.
  void TreeAboutToBeReset() override;
  void TreeReset() override;
  void SectionAboutToBeInserted(const TSectionInsert& insert) override;
  void SectionInserted(const TSectionInsert& insert) override;
  void SectionAboutToBeRemoved(const TSectionRemove& remove) override;
  void SectionRemoved(const TSectionRemove& remove) override;
  void SectionAboutToBeMoved(const TSectionMove& move) override;
  void SectionMoved(const TSectionMove& move) override;
  void SectionsChanged(int32_t firstIdx, int32_t lastIdx, unsigned fields) override;

  // Builds the nodes from the tree's rows (after a reset).
  void BuildNodes();
  // Numbers the nodes in pre-order after a structural change.
  void Renumber();
  QModelIndex IndexOfNode(const TNode* node) const;
  TNode* NodeOf(const QModelIndex& index) const;
  TNode* NodeOfIdx(int32_t idx) const;
  // The dragged section of `data` in this notebook: its `Idx`, or 0.
  int32_t DraggedIdx(const QMimeData* data) const;
  bool Writable() const;
  QVariant RowData(int32_t idx, int role) const;
  QVariant RootData(int role) const;

  TSectionTree& FTree;
  TNotebook& FNotebook;
  std::unique_ptr<TNode> FRoot;
  std::vector<TNode*> FByIdx;  // [idx] -> node; [0] the root
  QString FRootText;
  bool FMoveAsReset = false;  // the tree's move is shown as a reset (Qt refused the move)
};

}  // namespace qp
