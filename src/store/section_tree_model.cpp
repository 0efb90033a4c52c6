// The section tree model: nodes that mirror the tree's parent/child structure (the internal
// pointers of the indexes), kept in step with the tree's committed changes, and the data and
// drag-and-drop answers read from the tree's rows.
#include "store/section_tree_model.h"

#include <QBrush>
#include <QFileInfo>
#include <algorithm>
#include <unordered_map>

#include "document/windows_color.h"
#include "store/notebook.h"

namespace qp {

struct TSectionTreeModel::TNode {
  TNode* Parent = nullptr;
  std::vector<std::unique_ptr<TNode>> Children;
  int32_t Idx = 0;  // position in pre-order; 0 for the root
  int32_t Row = 0;  // position among its siblings
};

// The file name's part before its last dot: "/notes/work.qpd" gives "work", "archive.tar.gz" gives
// "archive.tar", a name without a dot stays whole, and a name that starts with its only dot, such
// as ".notes", gives an empty text.
QString RootItemText(const QString& notebookPath) {
  if (notebookPath.isEmpty()) return QStringLiteral("Quillpad");
  const QString name = QFileInfo(notebookPath).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

// A size of 0 or less keeps QFont's default size; each low style bit sets one attribute on its
// own, so styleBits 5 gives bold and underlined text.
QFont TreeItemFont(const QString& name, int pointSize, int styleBits) {
  QFont font(name);
  if (pointSize > 0) font.setPointSize(pointSize);
  font.setBold(styleBits & 1);
  font.setItalic(styleBits & 2);
  font.setUnderline(styleBits & 4);
  font.setStrikeOut(styleBits & 8);
  return font;
}

TSectionTreeModel::TSectionTreeModel(TNotebook& notebook, QObject* parent)
    : QAbstractItemModel(parent), FTree(notebook.Tree()), FNotebook(notebook) {
  BuildNodes();
  FTree.AddListener(this);
}

TSectionTreeModel::~TSectionTreeModel() { FTree.RemoveListener(this); }

// Only the root and the rows with an empty `FName` take their font and text color from the default
// style, so only they get a dataChanged for those two roles, one signal each; backgrounds come
// from each row's own `BColor` and are not signalled.
void TSectionTreeModel::SetDefaultStyle(const TSectionStyle& style) {
  FTree.SetDefaultStyle(style);
  const QList<int> roles{Qt::FontRole, Qt::ForegroundRole};
  const QModelIndex root = RootIndex();
  emit dataChanged(root, root, roles);
  for (int32_t idx = 1; idx <= FTree.RowCount(); ++idx) {
    if (!FTree.Row(idx).FName.isEmpty()) continue;
    const QModelIndex index = IndexOfIdx(idx);
    emit dataChanged(index, index, roles);
  }
}

// ---- nodes ----

void TSectionTreeModel::BuildNodes() {
  // The tree's rows come in pre-order, so a row's parent position comes before it and its node
  // already sits in byIdx; children are appended in `Idx` order, so their order among siblings is
  // the tree's order.
  FRoot = std::make_unique<TNode>();
  std::vector<TNode*> byIdx(size_t(FTree.RowCount()) + 1, nullptr);
  byIdx[0] = FRoot.get();
  for (int32_t idx = 1; idx <= FTree.RowCount(); ++idx) {
    TNode* parent = byIdx[size_t(FTree.ParentOf(idx))];
    auto node = std::make_unique<TNode>();
    node->Parent = parent;
    byIdx[size_t(idx)] = node.get();
    parent->Children.push_back(std::move(node));
  }
  // Recomputed on every rebuild, so a reload after the notebook's file name changed shows the new
  // root text.
  FRootText = RootItemText(FNotebook.FileName());
  Renumber();
}

// Iterative pre-order walk: children are pushed in reverse so the first child is taken first. For
// a root with children A (which has child A1) and B, the nodes get Idx root 0, A 1, A1 2, B 3,
// which is the tree's numbering, and FByIdx[idx] finds each node.
void TSectionTreeModel::Renumber() {
  FByIdx.clear();
  std::vector<TNode*> stack{FRoot.get()};
  while (!stack.empty()) {
    TNode* node = stack.back();
    stack.pop_back();
    node->Idx = int32_t(FByIdx.size());
    FByIdx.push_back(node);
    for (size_t i = node->Children.size(); i-- > 0;) {
      node->Children[i]->Row = int32_t(i);
      stack.push_back(node->Children[i].get());
    }
  }
}

// The root's Parent is null, so its parent comes out as the invalid index; the root's Row is 0,
// matching the single row that rowCount gives under the invalid index.
QModelIndex TSectionTreeModel::IndexOfNode(const TNode* node) const {
  if (!node) return {};
  return createIndex(node->Row, 0, const_cast<TNode*>(node));
}

// Indexes of other models are rejected, so the internal pointer is only cast when it is one of
// this model's nodes.
TSectionTreeModel::TNode* TSectionTreeModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<TNode*>(index.internalPointer());
}

// Out-of-range positions, negative or past the last node, give nullptr, and IndexOfIdx then gives
// an invalid index.
TSectionTreeModel::TNode* TSectionTreeModel::NodeOfIdx(int32_t idx) const {
  if (idx < 0 || size_t(idx) >= FByIdx.size()) return nullptr;
  return FByIdx[size_t(idx)];
}

QModelIndex TSectionTreeModel::RootIndex() const { return IndexOfNode(FRoot.get()); }

QModelIndex TSectionTreeModel::IndexOfIdx(int32_t idx) const { return IndexOfNode(NodeOfIdx(idx)); }

int32_t TSectionTreeModel::IdxOf(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  return node ? node->Idx : -1;
}

// ---- the tree's changes ----

void TSectionTreeModel::TreeAboutToBeReset() { beginResetModel(); }

// BuildNodes replaces FRoot and frees every old node; this happens inside the reset, so views drop
// their indexes into the old nodes before endResetModel.
void TSectionTreeModel::TreeReset() {
  BuildNodes();
  endResetModel();
}

// The parent's position is the same before and after the insert, because the new row goes after
// its parent in pre-order, so the old nodes can resolve it here.
void TSectionTreeModel::SectionAboutToBeInserted(const TSectionInsert& insert) {
  beginInsertRows(IndexOfIdx(insert.ParentIdx), insert.Row, insert.Row);
}

// Renumber must run before endInsertRows: views query the new row as soon as the insert ends, and
// its Idx must by then match the tree's new row.
void TSectionTreeModel::SectionInserted(const TSectionInsert& insert) {
  TNode* parent = NodeOfIdx(insert.ParentIdx);
  auto node = std::make_unique<TNode>();
  node->Parent = parent;
  parent->Children.insert(parent->Children.begin() + insert.Row, std::move(node));
  Renumber();
  endInsertRows();
}

void TSectionTreeModel::SectionAboutToBeRemoved(const TSectionRemove& remove) {
  beginRemoveRows(IndexOfIdx(remove.ParentIdx), remove.Row, remove.Row);
}

void TSectionTreeModel::SectionRemoved(const TSectionRemove& remove) {
  // The numbers are the old mirror's, which the nodes still carry.
  TNode* parent = NodeOfIdx(remove.ParentIdx);
  // Erasing the owning pointer frees the section's whole subtree of nodes; Renumber then closes
  // the gap in the numbering.
  parent->Children.erase(parent->Children.begin() + remove.Row);
  Renumber();
  endRemoveRows();
}

void TSectionTreeModel::SectionAboutToBeMoved(const TSectionMove& move) {
  // Qt refuses a move that names no change or a destination inside the moved rows; the tree
  // never reports one, but should it, the model starts over instead of going astray.
  FMoveAsReset = !beginMoveRows(IndexOfIdx(move.SourceParentIdx), move.SourceRow, move.SourceRow,
                                IndexOfIdx(move.DestinationParentIdx), move.DestinationRow);
  // The reset started here is ended by SectionMoved, which sees FMoveAsReset and rebuilds
  // everything from the tree's new rows.
  if (FMoveAsReset) beginResetModel();
}

void TSectionTreeModel::SectionMoved(const TSectionMove& move) {
  if (FMoveAsReset) {
    FMoveAsReset = false;
    BuildNodes();
    endResetModel();
    return;
  }
  // The parents are looked up by their old positions, since the nodes are renumbered only after
  // the move.
  TNode* source = NodeOfIdx(move.SourceParentIdx);
  TNode* destination = NodeOfIdx(move.DestinationParentIdx);
  std::unique_ptr<TNode> node = std::move(source->Children[size_t(move.SourceRow)]);
  source->Children.erase(source->Children.begin() + move.SourceRow);
  int32_t row = move.DestinationRow;
  // Qt's destination row counts the moved row still in place. With siblings a, b, c, d, moving b
  // (row 1) to before d gives DestinationRow 3; after b is erased, d sits at row 2, so b is
  // inserted there, giving a, c, b, d.
  if (source == destination && row > move.SourceRow) --row;
  node->Parent = destination;
  destination->Children.insert(destination->Children.begin() + row, std::move(node));
  Renumber();
  endMoveRows();
}

// Runs after the tree has replaced its rows and after any structural signals, so FByIdx already
// holds the new numbering; flags that map to no role emit nothing.
void TSectionTreeModel::SectionsChanged(int32_t firstIdx, int32_t lastIdx, unsigned fields) {
  QList<int> roles;
  if (fields & kFieldIdx) roles << kIdxRole;
  if (fields & kFieldLevel) roles << kLevelRole;
  if (fields & kFieldName) roles << Qt::DisplayRole << Qt::EditRole;
  if (fields & kFieldPic) roles << kPicRole;
  if (fields & kFieldExp) roles << kExpRole;
  if (fields & kFieldStyle) roles << Qt::FontRole << Qt::ForegroundRole << Qt::BackgroundRole;
  if (fields & kFieldAtt) roles << kAttRole;
  if (roles.isEmpty()) return;
  // The clamp keeps the root (position 0) and positions past the last node out of the loop.
  firstIdx = std::max(firstIdx, 1);
  lastIdx = std::min(lastIdx, int32_t(FByIdx.size()) - 1);
  // A contiguous run of positions holds, under each parent, a contiguous run of children:
  // one signal per parent, in the order the parents are met.
  std::vector<std::pair<TNode*, std::pair<int, int>>> runs;
  // Maps each parent to its entry in runs; a later child of the same parent only moves that run's
  // last row forward. With positions 4..6, where 4 and 6 are children of P at rows 2 and 3 and 5
  // is 4's child, the runs are P (2, 3) and node 4 (0, 0).
  std::unordered_map<const TNode*, size_t> runOf;
  for (int32_t idx = firstIdx; idx <= lastIdx; ++idx) {
    const TNode* node = FByIdx[size_t(idx)];
    const auto [it, added] = runOf.try_emplace(node->Parent, runs.size());
    if (added)
      runs.push_back({node->Parent, {node->Row, node->Row}});
    else
      runs[it->second].second.second = node->Row;
  }
  for (const auto& [parent, rows] : runs) {
    const QModelIndex parentIndex = IndexOfNode(parent);
    emit dataChanged(index(rows.first, 0, parentIndex), index(rows.second, 0, parentIndex), roles);
  }
}

// ---- QAbstractItemModel ----

QModelIndex TSectionTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // The model has one column; under the invalid parent the only row is the root.
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? RootIndex() : QModelIndex();
  const TNode* node = NodeOf(parent);
  // A parent index in another column has no children, as rowCount also answers.
  if (!node || parent.column() != 0 || size_t(row) >= node->Children.size()) return {};
  return IndexOfNode(node->Children[size_t(row)].get());
}

QModelIndex TSectionTreeModel::parent(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  return node ? IndexOfNode(node->Parent) : QModelIndex();
}

// The invalid parent holds the single root item.
int TSectionTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  const TNode* node = NodeOf(parent);
  return node && parent.column() == 0 ? int(node->Children.size()) : 0;
}

int TSectionTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TSectionTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant TSectionTreeModel::data(const QModelIndex& index, int role) const {
  const TNode* node = NodeOf(index);
  if (!node) return {};
  // Renumber gives the root Idx 0 and every section its position 1..N, so Idx 0 alone picks the
  // root's answers.
  return node->Idx == 0 ? RootData(role) : RowData(node->Idx, role);
}

QVariant TSectionTreeModel::RootData(int role) const {
  const TSectionStyle& style = FTree.DefaultStyle();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return FRootText;
    case Qt::FontRole:
      return TreeItemFont(style.FName, style.FSize, style.FStyle);
    case Qt::ForegroundRole: {
      const QColor color = WindowsColor(uint32_t(style.FColor));
      // An invalid color yields no brush, so the view draws its own default color.
      return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    case kIdxRole:
    case kLevelRole:
    case kTagRole:
    case kPicRole:
      return 0;
    case kExpRole:
    case kIsRootRole:
      return true;
    case kAttRole:
      return false;
    default:
      return {};
  }
}

QVariant TSectionTreeModel::RowData(int32_t idx, int role) const {
  const TSectionRow& row = FTree.Row(idx);
  // A row without a font name of its own (an old or damaged row) takes the default style.
  const bool ownFont = !row.FName.isEmpty();
  const TSectionStyle& style = FTree.DefaultStyle();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return row.Name;
    case Qt::FontRole:
      // A row with its own font but a size of 0 or less still takes the default style's size.
      return ownFont ? TreeItemFont(row.FName, row.FSize > 0 ? row.FSize : style.FSize, row.FStyle)
                     : TreeItemFont(style.FName, style.FSize, style.FStyle);
    case Qt::ForegroundRole: {
      const QColor color = WindowsColor(uint32_t(ownFont ? row.FColor : style.FColor));
      return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    case Qt::BackgroundRole: {
      const QColor color = WindowsColor(uint32_t(row.BColor));
      return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    case kIdxRole:
      return row.Idx;
    case kLevelRole:
      return row.Level;
    case kTagRole:
      return row.Tag;
    case kPicRole:
      return row.Pic;
    case kExpRole:
      return row.Exp;
    case kAttRole:
      return row.Att;
    case kIsRootRole:
      return false;
    default:
      return {};
  }
}

// Only EditRole on a section, and only while writable; the icon and style are copied from the row,
// so only the name changes. UpdateBase may cut the name, and a refused or failed write gives
// false.
bool TSectionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const TNode* node = NodeOf(index);
  if (!node || node->Idx == 0 || role != Qt::EditRole || !Writable()) return false;
  const TSectionRow& row = FTree.Row(node->Idx);
  TSectionBase base;
  base.Name = value.toString();
  base.Pic = row.Pic;
  base.Style = {row.FName, row.FSize, row.FStyle, row.FColor, row.BColor};
  // The tree's change report emits dataChanged.
  return FTree.UpdateBase(node->Idx, base).Ok();
}

bool TSectionTreeModel::Writable() const { return FNotebook.IsOpen() && !FNotebook.ReadOnlyMode(); }

// Read-only mode leaves items only enabled and selectable; when writable, the root takes drops but
// is never edited or dragged.
Qt::ItemFlags TSectionTreeModel::flags(const QModelIndex& index) const {
  const TNode* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!Writable()) return flags;
  flags |= Qt::ItemIsDropEnabled;
  if (node->Idx != 0) flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
  return flags;
}

// Qt's default role names are kept, and the custom roles are added so they can be looked up by
// name.
QHash<int, QByteArray> TSectionTreeModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
  names.insert(kIdxRole, "idx");
  names.insert(kLevelRole, "level");
  names.insert(kTagRole, "tag");
  names.insert(kPicRole, "pic");
  names.insert(kExpRole, "exp");
  names.insert(kAttRole, "att");
  names.insert(kIsRootRole, "isRoot");
  return names;
}

}  // namespace qp
