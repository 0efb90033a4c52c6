// TSectionTreeView: the window's section tree (`Tree1`), a QTreeView over the section tree
// model. The model's only top-level item is the root (the notebook); the sections hang below it.
// The view owns the tree's keyboard and mouse handling and asks the window to run commands
// through CommandRequested; it writes nothing itself.
//
// Invariants:
//   1. The root is never collapsed: a collapse of it (click, key, program) is undone at once.
//   2. In-place editing happens only when the program starts it (StartRename); no user gesture
//      opens an editor by itself.
//   3. A drag starts only on a section, never in read-only mode or with dragging off; a drop
//      lands on the root only with Shift held (as its last child).
//   4. SectionExpandedChanged is sent only for sections, never while loading or read-only.
// UI thread only.
#pragma once

#include <QColor>
#include <QModelIndex>
#include <QTreeView>
#include <optional>

#include "store/section_tree.h"

namespace qp {

// What the view asks the window to do.
enum class TTreeCommand {
  Add,       // a sibling after the focused section
  AddChild,  // a last child of the focused item
  Delete,    // the focused section with its subtree (the window asks first)
  MoveUp,
  MoveDown,
  Properties,   // section properties
  Rename,       // in-place editing of the focused section's name
  ExpandAll,    // the focused item with all descendants
  CollapseAll,  // the same; on the root every top-level section
  FocusEditor,  // Ctrl+Tab
};

// The double-click actions of the DoubleClick setting.
enum TDoubleClickAction {
  kDoubleClickExpand = 0,
  kDoubleClickRename = 1,
  kDoubleClickProperties = 2,
  kDoubleClickNothing = 3,
};

// The behaviour settings the view follows (DragDrop, RowSelect, InsDelEnter, DoubleClick and the
// colours of TreeColor, TreeTrackColor, TreeSelColor, TreeSelFntColor).
struct TTreeViewOptions {
  bool DragDrop = true;
  bool RowSelect = true;
  bool InsDelEnter = true;
  int DoubleClick = kDoubleClickExpand;
  QColor Color;         // background
  QColor TrackColor;    // text of the item under the pointer
  QColor SelColor;      // selection background
  QColor SelFontColor;  // selection text
};

class TSectionTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit TSectionTreeView(QWidget* parent = nullptr);

  void ApplyOptions(const TTreeViewOptions& options);
  const TTreeViewOptions& Options() const { return FOptions; }
  // Read-only notebooks: no drags, no writing keys, no double-click actions, no Exp writes.
  void SetReadOnly(bool on) { FReadOnly = on; }
  bool ReadOnly() const { return FReadOnly; }
  // Set while the tree is being filled: expand and collapse report nothing.
  void SetLoading(bool on) { FLoading = on; }
  bool Loading() const { return FLoading; }

  // The root item (the model's only top-level row); invalid without a model.
  QModelIndex RootIndex() const;
  bool IsRoot(const QModelIndex& index) const;
  // A section: an item below the root.
  bool IsSection(const QModelIndex& index) const;

  // Opens the in-place editor on `index` (a section); the only way an edit starts.
  void StartRename(const QModelIndex& index);
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Expands or collapses `index` with all its descendants; collapsing the root collapses every
  // top-level section with its descendants and leaves the root open.
  void ExpandSubtree(const QModelIndex& index);
  void CollapseSubtree(const QModelIndex& index);

  // The marker of the drag in progress (nothing when there is none or it would be refused):
  // LastChild is drawn as a frame around the target, Above and Below as a line.
  std::optional<TDropKind> Marker() const { return FMarker; }
  QModelIndex MarkerTarget() const { return FMarkerTarget; }
  // Where a drop at `pos` (viewport coordinates) would go, by the pointer's place on the row and
  // Shift: as child with Shift, else above or below by the row's half. Nothing where a drop is
  // refused: no item, the drag item itself, the root without Shift.
  std::optional<TDropKind> MarkerAt(const QPoint& pos, bool shift, QModelIndex* target) const;
  // Hands a drop on `target` as `kind` to the model, through its (row, parent) mapping.
  bool DropOn(const QMimeData* data, const QModelIndex& target, TDropKind kind);

 Q_SIGNALS:
  void CommandRequested(qp::TTreeCommand command);
  // A section was expanded or collapsed by the user or the program (not loading, not read-only).
  void SectionExpandedChanged(const QModelIndex& index, bool expanded);
  // An in-place edit ended without being cancelled; the model has stored the name.
  void SectionRenamed(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void commitData(QWidget* editor) override;

 private:
  // Whether the view takes this key itself (InsDelEnter keys, Ctrl+Tab); runs its command.
  bool HandleCommandKey(const QKeyEvent* event);
  void OnExpanded(const QModelIndex& index);
  void OnCollapsed(const QModelIndex& index);
  void SetChildrenExpanded(const QModelIndex& parent, bool expanded);
  void ClearMarker();
  bool AcceptsDrag(const QMimeData* data) const;

  TTreeViewOptions FOptions;
  bool FReadOnly = false;
  bool FLoading = false;
  std::optional<TDropKind> FMarker;
  QPersistentModelIndex FMarkerTarget;
  QPersistentModelIndex FDragItem;
};

}  // namespace qp
