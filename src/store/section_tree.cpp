// The mirror of the section tree and its queries: parents, children and tags are derived from the
// rows once after every change, so the queries a model asks for each item cost nothing.
#include "store/section_tree.h"

#include <QLocale>
#include <algorithm>

namespace qp {

namespace {
const std::vector<int32_t> kNoChildren;
}

TSectionTree::TSectionTree(TNotebook& notebook) : FNotebook(notebook) { Rebuild(); }

TSectionTree::~TSectionTree() = default;

void TSectionTree::AddListener(TSectionTreeListener* listener) {
  if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
    FListeners.push_back(listener);
}

void TSectionTree::RemoveListener(TSectionTreeListener* listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

void TSectionTree::Rebuild() {
  const size_t n = FRows.size();
  FParent.assign(n + 1, 0);
  FChildRow.assign(n + 1, 0);
  FChildren.assign(n + 1, {});
  FTagIdx.clear();
  FTagIdx.reserve(n);
  // The open ancestors of the current row, by level: stack[k] is the last item seen on level k
  // (stack[0] the root). A row hangs under the last item one level above it; a row whose level
  // jumps deeper than that hangs under the root, as the tree control's loading did.
  std::vector<int32_t> stack{0};
  for (size_t i = 0; i < n; ++i) {
    const auto idx = static_cast<int32_t>(i + 1);
    const int32_t level = FRows[i].Level;
    int32_t parent = 0;
    if (level >= 1 && static_cast<size_t>(level) <= stack.size()) {
      parent = stack[static_cast<size_t>(level - 1)];
      stack.resize(static_cast<size_t>(level));
    } else {
      stack.resize(1);
    }
    stack.push_back(idx);
    FParent[static_cast<size_t>(idx)] = parent;
    auto& siblings = FChildren[static_cast<size_t>(parent)];
    FChildRow[static_cast<size_t>(idx)] = static_cast<int32_t>(siblings.size());
    siblings.push_back(idx);
    FTagIdx.emplace(FRows[i].Tag, idx);
  }
}

void TSectionTree::ReplaceRows(std::vector<TSectionRow> rows) {
  FRows = std::move(rows);
  Rebuild();
}

void TSectionTree::Clear() {
  for (auto* l : FListeners) l->TreeAboutToBeReset();
  ReplaceRows({});
  FConsistent = true;
  for (auto* l : FListeners) l->TreeReset();
}

int32_t TSectionTree::SubtreeEnd(int32_t idx) const {
  if (idx == 0) return RowCount();
  if (!IsSection(idx)) return -1;
  // The items of a subtree are contiguous: walk down the last children.
  int32_t end = idx;
  while (!FChildren[static_cast<size_t>(end)].empty())
    end = FChildren[static_cast<size_t>(end)].back();
  return end;
}

int32_t TSectionTree::ParentOf(int32_t idx) const {
  return IsSection(idx) ? FParent[static_cast<size_t>(idx)] : 0;
}

int32_t TSectionTree::ChildCount(int32_t parentIdx) const {
  return static_cast<int32_t>(Children(parentIdx).size());
}

int32_t TSectionTree::ChildAt(int32_t parentIdx, int32_t row) const {
  const auto& children = Children(parentIdx);
  if (row < 0 || static_cast<size_t>(row) >= children.size()) return 0;
  return children[static_cast<size_t>(row)];
}

int32_t TSectionTree::ChildRow(int32_t idx) const {
  return IsSection(idx) ? FChildRow[static_cast<size_t>(idx)] : 0;
}

const std::vector<int32_t>& TSectionTree::Children(int32_t parentIdx) const {
  if (parentIdx != 0 && !IsSection(parentIdx)) return kNoChildren;
  return FChildren[static_cast<size_t>(parentIdx)];
}

int32_t TSectionTree::IdxOfTag(int32_t tag) const {
  auto it = FTagIdx.find(tag);
  return it == FTagIdx.end() ? 0 : it->second;
}

bool TSectionTree::InSubtree(int32_t idx, int32_t ancestorIdx) const {
  if (ancestorIdx == 0) return idx == 0 || IsSection(idx);
  if (!IsSection(idx) || !IsSection(ancestorIdx)) return false;
  for (int32_t i = idx; i != 0; i = FParent[static_cast<size_t>(i)])
    if (i == ancestorIdx) return true;
  return false;
}

QString TSectionTree::NewSectionName() const {
  const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
  return FNewName + QStringLiteral(" [") + QLocale::system().toString(now, QLocale::ShortFormat) +
         QStringLiteral("]");
}

}  // namespace qp
