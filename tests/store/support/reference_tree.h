// TReferenceTree: a plain in-memory section tree for tests - nodes with child lists, changed by
// the tree operations' placement rules written as tree moves (no positions), and flattened into
// rows in pre-order to compare with the store. Sections are named by their `Tag`.
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "store/section_tree.h"

namespace qp::test {

class TReferenceTree {
 public:
  struct TNode {
    TSectionRow Data;  // Idx and Level unused
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
  };

  TReferenceTree() = default;
  explicit TReferenceTree(const std::vector<TSectionRow>& rows) { Reset(rows); }
  // Nodes point to the root: the tree stays where it was made.
  TReferenceTree(const TReferenceTree&) = delete;
  TReferenceTree& operator=(const TReferenceTree&) = delete;

  // The tree the rows describe (pre-order with levels; rows must keep the table's rules).
  void Reset(const std::vector<TSectionRow>& rows) {
    FRoot.Children.clear();
    std::vector<TNode*> open{&FRoot};
    for (const TSectionRow& r : rows) {
      open.resize(static_cast<size_t>(r.Level));
      open.push_back(Append(open.back(), r));
    }
  }

  // Pre-order rows with Idx and Level filled in.
  std::vector<TSectionRow> Rows() const {
    std::vector<TSectionRow> rows;
    Flatten(FRoot, 0, rows);
    return rows;
  }
  // nullptr for tag 0 (the root is returned as &Root()).
  TNode* Find(int32_t tag) { return tag == 0 ? &FRoot : FindIn(FRoot, tag); }
  TNode& Root() { return FRoot; }
  bool Contains(const TNode* ancestor, const TNode* node) const {
    for (; node; node = node->Parent)
      if (node == ancestor) return true;
    return false;
  }

  void AddSibling(int32_t focusedTag, const TSectionRow& data) {
    TNode* f = Find(focusedTag);
    Insert(f->Parent, IndexIn(f) + 1, Make(data));
  }
  void AddChild(int32_t focusedTag, const TSectionRow& data) {
    TNode* f = Find(focusedTag);
    Insert(f, f->Children.size(), Make(data));
  }
  void Delete(int32_t tag) {
    TNode* n = Find(tag);
    n->Parent->Children.erase(n->Parent->Children.begin() + IndexIn(n));
  }
  // Before the item just before it in pre-order, as that item's sibling.
  void MoveUp(int32_t tag) {
    TNode* x = Find(tag);
    TNode* p = Previous(x);
    auto taken = Take(x);
    Insert(p->Parent, IndexIn(p), std::move(taken));
  }
  // After N, the item after its subtree: before M (the item after N) as M's sibling, or after N
  // as its sibling when N is the last item.
  void MoveDown(int32_t tag) {
    TNode* x = Find(tag);
    TNode* n = NextAfterSubtree(x);
    TNode* m = NextInPreOrder(n);
    auto taken = Take(x);
    if (m)
      Insert(m->Parent, IndexIn(m), std::move(taken));
    else
      Insert(n->Parent, IndexIn(n) + 1, std::move(taken));
  }
  void Drop(int32_t tag, int32_t targetTag, TDropKind kind) {
    TNode* x = Find(tag);
    TNode* t = Find(targetTag);
    auto taken = Take(x);
    if (kind == TDropKind::LastChild)
      Insert(t, t->Children.size(), std::move(taken));
    else
      Insert(t->Parent, IndexIn(t) + (kind == TDropKind::Below ? 1 : 0), std::move(taken));
  }

  // Pre-order neighbours (nullptr at the ends; the root is never returned).
  TNode* Previous(TNode* x) {
    TNode* parent = x->Parent;
    const size_t i = IndexIn(x);
    if (i == 0) return parent == &FRoot ? nullptr : parent;
    TNode* n = parent->Children[i - 1].get();
    while (!n->Children.empty()) n = n->Children.back().get();
    return n;
  }
  TNode* NextInPreOrder(TNode* x) {
    if (!x->Children.empty()) return x->Children.front().get();
    return NextAfterSubtree(x);
  }
  TNode* NextAfterSubtree(TNode* x) {
    for (TNode* n = x; n != &FRoot; n = n->Parent) {
      const size_t i = IndexIn(n);
      if (i + 1 < n->Parent->Children.size()) return n->Parent->Children[i + 1].get();
    }
    return nullptr;
  }
  static size_t IndexIn(const TNode* n) {
    const auto& siblings = n->Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i].get() == n) return i;
    return siblings.size();
  }
  static void ForEach(TNode& n, const std::function<void(TNode&)>& f) {
    for (auto& c : n.Children) {
      f(*c);
      ForEach(*c, f);
    }
  }

 private:
  static std::unique_ptr<TNode> Make(const TSectionRow& data) {
    auto n = std::make_unique<TNode>();
    n->Data = data;
    return n;
  }
  TNode* Append(TNode* parent, const TSectionRow& data) {
    return Insert(parent, parent->Children.size(), Make(data));
  }
  static TNode* Insert(TNode* parent, size_t at, std::unique_ptr<TNode> n) {
    n->Parent = parent;
    TNode* raw = n.get();
    parent->Children.insert(parent->Children.begin() + static_cast<std::ptrdiff_t>(at),
                            std::move(n));
    return raw;
  }
  static std::unique_ptr<TNode> Take(TNode* n) {
    auto& siblings = n->Parent->Children;
    const auto it = siblings.begin() + static_cast<std::ptrdiff_t>(IndexIn(n));
    std::unique_ptr<TNode> taken = std::move(*it);
    siblings.erase(it);
    return taken;
  }
  static TNode* FindIn(TNode& n, int32_t tag) {
    for (auto& c : n.Children) {
      if (c->Data.Tag == tag) return c.get();
      if (TNode* found = FindIn(*c, tag)) return found;
    }
    return nullptr;
  }
  static void Flatten(const TNode& n, int32_t level, std::vector<TSectionRow>& rows) {
    for (const auto& c : n.Children) {
      TSectionRow r = c->Data;
      r.Level = level + 1;
      r.Idx = static_cast<int32_t>(rows.size() + 1);
      rows.push_back(r);
      Flatten(*c, level + 1, rows);
    }
  }

  TNode FRoot;
};

}  // namespace qp::test
