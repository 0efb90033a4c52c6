/*
 * Drives the section tree's behaviour through several parts: a delegate that narrows the selection
 * and tints the hovered item, and key and double-click handling that turns gestures into
 * CommandRequested signals. Expansion handling keeps the root open and reports section changes,
 * and the view runs drag and drop on its own path. A drag runs startDrag, then dragEnterEvent and
 * dragMoveEvent, which compute the marker with MarkerAt for paintEvent to draw. dropEvent then
 * hands the move to the model through DropOn. FOptions and FReadOnly gate most of these paths, and
 * the delegate reads FOptions by reference, so ApplyOptions reaches it without rebuilding it.
 */
#include "shell/section_tree_view.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace qp {

namespace {

// Paints the item under the pointer in the track colour and, without whole-row selection, the
// selection only as wide as the item's icon and text.
class TSectionTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TSectionTreeDelegate(const TTreeViewOptions& options, QObject* parent)
      : QStyledItemDelegate(parent), FOptions(options) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    if (!FOptions.RowSelect) {
      // Filled here only to read the icon, font and text before measuring them.
      initStyleOption(&o, index);
      // Example: a 16-pixel icon and 60 pixels of text give 16 + 4 + 60 + 8 = 88 pixels. The rect
      // only ever shrinks, so a narrow column cuts nothing extra.
      const int iconWidth = o.icon.isNull() ? 0 : o.decorationSize.width() + 4;
      const int width = iconWidth + QFontMetrics(o.font).horizontalAdvance(o.text) + 8;
      if (width < o.rect.width()) o.rect.setWidth(width);
      QStyledItemDelegate::paint(painter, o, index);
      return;
    }
    QStyledItemDelegate::paint(painter, o, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Hover recolours only the text, and never on a selected item, which keeps its selection
    // colours. An invalid TrackColor leaves the palette untouched.
    if ((option->state & QStyle::State_MouseOver) && !(option->state & QStyle::State_Selected) &&
        FOptions.TrackColor.isValid())
      option->palette.setColor(QPalette::Text, FOptions.TrackColor);
  }

 private:
  // A reference to the view's own FOptions; the delegate is created as the view's child.
  const TTreeViewOptions& FOptions;
};

bool OnlyModifiers(const QKeyEvent* event, Qt::KeyboardModifiers wanted) {
  // Keypad is masked off so keypad Enter and arrows count like the main keys. The rest must match
  // exactly, so Ctrl+Shift+Tab is not taken for Ctrl+Tab.
  return (event->modifiers() & ~Qt::KeypadModifier) == wanted;
}

}  // namespace

TSectionTreeView::TSectionTreeView(QWidget* parent) : QTreeView(parent) {
  setObjectName("Tree1");
  setHeaderHidden(true);
  header()->setStretchLastSection(true);
  setUniformRowHeights(false);  // sections carry their own fonts
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(false);  // the DoubleClick setting decides
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDropIndicatorShown(false);  // the view draws its own marker
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setMouseTracking(true);  // the track colour follows the pointer
  // FOptions is already default-constructed at this point, and the delegate keeps a reference to
  // it.
  setItemDelegate(new TSectionTreeDelegate(FOptions, this));
  connect(this, &QTreeView::expanded, this, &TSectionTreeView::OnExpanded);
  connect(this, &QTreeView::collapsed, this, &TSectionTreeView::OnCollapsed);
  // Pushes the defaults' DragDrop onto the view; their invalid colours leave the style's palette
  // as it is.
  ApplyOptions(FOptions);
}

void TSectionTreeView::ApplyOptions(const TTreeViewOptions& options) {
  FOptions = options;
  setDragEnabled(options.DragDrop);
  QPalette p = palette();
  if (options.Color.isValid()) p.setColor(QPalette::Base, options.Color);
  // Both colour groups are set so the selection looks the same when the tree loses focus.
  if (options.SelColor.isValid()) {
    p.setColor(QPalette::Active, QPalette::Highlight, options.SelColor);
    p.setColor(QPalette::Inactive, QPalette::Highlight, options.SelColor);
  }
  if (options.SelFontColor.isValid()) {
    p.setColor(QPalette::Active, QPalette::HighlightedText, options.SelFontColor);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, options.SelFontColor);
  }
  setPalette(p);
  viewport()->update();
}

QModelIndex TSectionTreeView::RootIndex() const {
  // Row 0 under the invisible root; a model with no rows also gives an invalid index.
  return model() ? model()->index(0, 0) : QModelIndex();
}

bool TSectionTreeView::IsRoot(const QModelIndex& index) const {
  return index.isValid() && !index.parent().isValid();
}

// Nested items count too: any item with a valid parent is a section.
bool TSectionTreeView::IsSection(const QModelIndex& index) const {
  return index.isValid() && index.parent().isValid();
}

void TSectionTreeView::StartRename(const QModelIndex& index) {
  // The root and read-only notebooks are refused without any message.
  if (!IsSection(index) || FReadOnly) return;
  scrollTo(index);
  setCurrentIndex(index);
  // edit() opens the editor whatever the edit triggers say; they stay off for the user.
  edit(index);
}

void TSectionTreeView::SetChildrenExpanded(const QModelIndex& parent, bool expanded) {
  const int rows = model()->rowCount(parent);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex child = model()->index(row, 0, parent);
    if (!model()->hasChildren(child)) continue;  // a leaf has no state to show
    // Depth-first: each child's descendants are set before the child itself.
    SetChildrenExpanded(child, expanded);
    setExpanded(child, expanded);
  }
}

void TSectionTreeView::ExpandSubtree(const QModelIndex& index) {
  if (!index.isValid() || !model()) return;
  // The item itself first, then every descendant that has children.
  if (model()->hasChildren(index)) setExpanded(index, true);
  SetChildrenExpanded(index, true);
}

void TSectionTreeView::CollapseSubtree(const QModelIndex& index) {
  if (!index.isValid() || !model()) return;
  SetChildrenExpanded(index, false);
  // The root is left open; OnCollapsed would reopen it anyway.
  if (IsSection(index) && model()->hasChildren(index)) setExpanded(index, false);
}

void TSectionTreeView::OnExpanded(const QModelIndex& index) {
  if (FLoading || FReadOnly || !IsSection(index)) return;
  Q_EMIT SectionExpandedChanged(index, true);
}

void TSectionTreeView::OnCollapsed(const QModelIndex& index) {
  // Checked before the loading and read-only test, so the root reopens in every mode.
  if (IsRoot(index)) {
    expand(index);  // the root stays open
    return;
  }
  if (FLoading || FReadOnly || !IsSection(index)) return;
  Q_EMIT SectionExpandedChanged(index, false);
}

bool TSectionTreeView::HandleCommandKey(const QKeyEvent* event) {
  const int key = event->key();
  // Ctrl+Tab is handled first, so it works even in read-only mode and with InsDelEnter off.
  if (key == Qt::Key_Tab && OnlyModifiers(event, Qt::ControlModifier)) {
    Q_EMIT CommandRequested(TTreeCommand::FocusEditor);
    return true;
  }
  // With InsDelEnter off, the Ctrl+arrow moves below are off too.
  if (!FOptions.InsDelEnter || FReadOnly) return false;
  switch (key) {
    case Qt::Key_Insert:
      // Alt alone gives a child; Insert with any other modifiers, or none, adds a sibling.
      Q_EMIT CommandRequested(OnlyModifiers(event, Qt::AltModifier) ? TTreeCommand::AddChild
                                                                    : TTreeCommand::Add);
      return true;
    // Delete, Return and Enter take no modifier check.
    case Qt::Key_Delete:
      Q_EMIT CommandRequested(TTreeCommand::Delete);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Q_EMIT CommandRequested(TTreeCommand::Properties);
      return true;
    default:
      break;
  }
  if (!OnlyModifiers(event, Qt::ControlModifier)) return false;
  switch (key) {
    case Qt::Key_Up:
      Q_EMIT CommandRequested(TTreeCommand::MoveUp);
      return true;
    case Qt::Key_Down:
      Q_EMIT CommandRequested(TTreeCommand::MoveDown);
      return true;
    case Qt::Key_Right:
      Q_EMIT CommandRequested(TTreeCommand::ExpandAll);
      return true;
    case Qt::Key_Left:
      Q_EMIT CommandRequested(TTreeCommand::CollapseAll);
      return true;
    default:
      return false;
  }
}

void TSectionTreeView::keyPressEvent(QKeyEvent* event) {
  // While an editor is open every key goes to the base view, so Delete and Enter act on the text,
  // not on the tree.
  if (state() != QAbstractItemView::EditingState && HandleCommandKey(event)) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TSectionTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The base handler is never called, so every double-click effect comes from the switch below.
  // Other buttons, empty space and the root do nothing.
  if (event->button() != Qt::LeftButton || !IsSection(index)) {
    event->accept();  // the root neither collapses nor opens anything
    return;
  }
  // Read-only forces expand, the only action that asks the window for nothing; kDoubleClickNothing
  // and unknown values fall to default.
  const int action = FReadOnly ? kDoubleClickExpand : FOptions.DoubleClick;
  switch (action) {
    case kDoubleClickExpand:
      if (model()->hasChildren(index)) setExpanded(index, !isExpanded(index));
      break;
    case kDoubleClickRename:
      // Made current first, because the window's command acts on the focused section.
      setCurrentIndex(index);
      Q_EMIT CommandRequested(TTreeCommand::Rename);
      break;
    case kDoubleClickProperties:
      setCurrentIndex(index);
      Q_EMIT CommandRequested(TTreeCommand::Properties);
      break;
    default:
      break;
  }
  event->accept();
}

// ---- Drag and drop

void TSectionTreeView::startDrag(Qt::DropActions supportedActions) {
  // Only MoveAction is ever offered, whatever actions the base passes in.
  Q_UNUSED(supportedActions);
  // The current item is the one dragged.
  const QModelIndex item = currentIndex();
  if (!FOptions.DragDrop || FReadOnly || !IsSection(item) || !model()) return;
  QMimeData* data = model()->mimeData({item});
  if (!data) return;
  // Recorded so MarkerAt refuses a drop on the dragged item itself.
  FDragItem = item;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // The drop itself moves the section through the model; nothing is removed afterwards.
  drag->exec(Qt::MoveAction, Qt::MoveAction);
  // exec has returned, after a drop or a cancel alike. The marker is cleared in case no leave or
  // drop event cleared it.
  FDragItem = QPersistentModelIndex();
  ClearMarker();
}

bool TSectionTreeView::AcceptsDrag(const QMimeData* data) const {
  // Any one of the model's MIME types is enough here; the model checks the payload when the drop
  // lands.
  if (!data || !model() || FReadOnly || !FOptions.DragDrop) return false;
  for (const QString& type : model()->mimeTypes())
    if (data->hasFormat(type)) return true;
  return false;
}

std::optional<TDropKind> TSectionTreeView::MarkerAt(const QPoint& pos, bool shift,
                                                    QModelIndex* target) const {
  const QModelIndex index = indexAt(pos);
  // Written even when nothing is returned, so the caller always gets the item under the pointer.
  if (target) *target = index;
  if (!index.isValid()) return std::nullopt;
  // Only the dragged item itself is refused here; drops into its descendants are left to the
  // model.
  if (FDragItem.isValid() && index == QModelIndex(FDragItem)) return std::nullopt;
  // Shift is checked before the root test, so Shift is the only way onto the root.
  if (shift) return TDropKind::LastChild;
  if (IsRoot(index)) return std::nullopt;  // the root takes a section only as its child
  const QRect rect = visualRect(index);
  // Example: a row with top 40 and height 20 has its centre at y 49 ((40 + 59) / 2), so y 49 gives
  // Below and y 48 gives Above.
  return pos.y() >= rect.center().y() ? TDropKind::Below : TDropKind::Above;
}

bool TSectionTreeView::DropOn(const QMimeData* data, const QModelIndex& target, TDropKind kind) {
  if (!model() || !target.isValid()) return false;
  // The model's (row, parent): as child (-1, target); above or below: the target's place or
  // the one after it under its parent.
  int row = -1;
  QModelIndex parent = target;
  if (kind != TDropKind::LastChild) {
    // The root has no siblings, so only LastChild can target it.
    if (IsRoot(target)) return false;
    parent = target.parent();
    // Example: a target at row 3 under P gives (3, P) for Above and (4, P) for Below.
    row = target.row() + (kind == TDropKind::Below ? 1 : 0);
  }
  // The model refuses foreign and garbled data itself, and answers a drop into the section's
  // own subtree with message 16: the drop goes to it even then.
  return model()->dropMimeData(data, Qt::MoveAction, row, 0, parent);
}

void TSectionTreeView::commitData(QWidget* editor) {
  // Read before the base call so the signal names the item whose editor is being committed.
  const QModelIndex index = currentIndex();
  QTreeView::commitData(editor);
  if (IsSection(index)) Q_EMIT SectionRenamed(index);
}

void TSectionTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!AcceptsDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  // Move is forced whatever the source proposed, so the drag never turns into a copy.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TSectionTreeView::dragMoveEvent(QDragMoveEvent* event) {
  QTreeView::dragMoveEvent(event);  // scrolls and opens items near the edges while dragging
  QModelIndex target;
  std::optional<TDropKind> marker;
  if (AcceptsDrag(event->mimeData()))
    marker = MarkerAt(event->position().toPoint(), event->modifiers().testFlag(Qt::ShiftModifier),
                      &target);
  // Repaints only when the kind or the target changes, not on every mouse move.
  if (marker != FMarker || (marker && target != QModelIndex(FMarkerTarget))) {
    FMarker = marker;
    // The target is kept only with a marker, so paintEvent and MarkerTarget never see a target
    // left over from an earlier position.
    FMarkerTarget = marker ? target : QModelIndex();
    viewport()->update();
  }
  if (!marker) {
    // A refused position is ignored, so the drag shows the spot as not accepting a drop.
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TSectionTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  QTreeView::dragLeaveEvent(event);
  ClearMarker();
}

void TSectionTreeView::dropEvent(QDropEvent* event) {
  QModelIndex target;
  std::optional<TDropKind> marker;
  // Recomputed at the release point rather than taken from FMarker, so the Shift state at release
  // decides.
  if (AcceptsDrag(event->mimeData()))
    marker = MarkerAt(event->position().toPoint(), event->modifiers().testFlag(Qt::ShiftModifier),
                      &target);
  ClearMarker();
  // The base dropEvent is not called, so auto-scroll and the drag state are ended here.
  stopAutoScroll();
  setState(NoState);
  // A refused spot and a model that rejects the data both end as an ignored drop.
  if (!marker || !DropOn(event->mimeData(), target, *marker)) {
    event->ignore();
    return;
  }
  // Move, not copy, but the drag source must not remove anything: the model moved the rows.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TSectionTreeView::ClearMarker() {
  // Skips the repaint when there is nothing to clear; startDrag and dragLeaveEvent both call this.
  if (!FMarker && !FMarkerTarget.isValid()) return;
  FMarker.reset();
  FMarkerTarget = QPersistentModelIndex();
  viewport()->update();
}

void TSectionTreeView::paintEvent(QPaintEvent* event) {
  // The marker is painted after the items so it lies on top of them.
  QTreeView::paintEvent(event);
  if (!FMarker || !FMarkerTarget.isValid()) return;
  const QRect rect = visualRect(FMarkerTarget);
  // Empty when the target row is not shown, such as inside a collapsed parent.
  if (rect.isEmpty()) return;
  QPainter painter(viewport());
  QPen pen(palette().color(QPalette::Text));
  pen.setWidth(2);
  painter.setPen(pen);
  switch (*FMarker) {
    case TDropKind::LastChild:
      // Inset by 1 so the 2-pixel frame stays inside the row.
      painter.drawRect(rect.adjusted(1, 1, -1, -1));
      break;
    case TDropKind::Above:
      // Drawn 1 pixel down so the 2-pixel pen stays within the row.
      painter.drawLine(rect.left(), rect.top() + 1, rect.right(), rect.top() + 1);
      break;
    case TDropKind::Below:
      painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
      break;
  }
}

}  // namespace qp
