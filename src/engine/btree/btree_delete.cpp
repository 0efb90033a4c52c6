// Deletion side of TVDBBTree: leaf deletion, merges of under-filled pages with their
// neighbours, separator repair, shrinking of the root, and freeing a tree.
#include <cstring>
#include <vector>

#include "engine/base/exception.h"
#include "engine/btree/btree.h"
#include "engine/btree/index_errors.h"

namespace vdb {

// Descends to the one leaf that can hold the entry, removes the entry only when it compares equal
// on key and, where references order entries, on reference too. It then repairs fill from the leaf
// upward. The change count rises even when nothing matches and false is returned.
bool TVDBBTree::DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* fullKey,
                                const uint8_t* reference) {
  ++FChangeCount;
  TVDBBTreeSearchKey searchKey{key, fullKey, reference, -1};
  // With references ordering the entries, equal keys alone cannot single out one entry, so a
  // reference is required here.
  if (FKeyRef.ReferencesOrderEntries() && !reference) RaiseInvalidPosition();
  TVDBKeyPath path;
  Descend(sessionID, searchKey, TDescend::Entry, path);
  {
    TLoaded leaf = Load(sessionID, path.Leaf().PageNo);
    // The lower bound is the first entry not less than the search key. The entry is present only
    // if that slot exists and compares equal; a slot past the end means every entry in the leaf is
    // smaller.
    const int pos = LeafLowerBound(sessionID, leaf.View, searchKey);
    if (pos >= leaf.View.EntryCount() ||
        CompareWithEntry(sessionID, searchKey, leaf.View.Key(pos), leaf.View.Reference(pos)) != 0)
      return false;
    leaf.Handle.MarkDirty();
    leaf.View.RemoveEntry(pos);
    path.Leaf().EntryNo = pos;
  }
  // Rebalancing starts at the leaf, which is the last level of the path.
  RebalanceAfterDelete(sessionID, path, path.Count - 1);
  return true;
}

// A page that fell below half full is merged into its left neighbour, else into its right
// one, when the two fit in one page. An empty page always goes, so that only the root can be
// empty.
void TVDBBTree::RebalanceAfterDelete(int32_t sessionID, TVDBKeyPath& path, int level) {
  // Level 0 is the root. It is never merged with anything; it can only shrink when it is a node
  // left with a single child.
  if (level == 0) {
    CollapseRoot(sessionID);
    return;
  }
  TLoaded page = Load(sessionID, path.Levels[static_cast<size_t>(level)].PageNo);
  // A page that is still at least half full ends the upward repair here.
  if (!page.View.Underflows()) return;
  const int count = page.View.EntryCount();
  const int32_t leftNo = page.View.LeftPageNo();
  if (leftNo >= 0) {
    TLoaded left = Load(sessionID, leftNo);
    // An empty page merges even when CanMergeWith refuses, since it moves no entries and must not
    // stay in the tree.
    if (count == 0 || left.View.CanMergeWith(count)) {
      MergeIntoLeft(sessionID, path, level, page, left);
      return;
    }
  }
  const int32_t rightNo = page.View.RightPageNo();
  if (rightNo >= 0) {
    TLoaded right = Load(sessionID, rightNo);
    if (count == 0 || right.View.CanMergeWith(count)) {
      MergeIntoRight(sessionID, path, level, page, right);
      return;
    }
  }
  // A page that is under-filled but not empty and fits with neither neighbour is left as it is.
  // Only an empty page with no neighbour on either side is an error.
  if (count == 0)
    throw EVDBException(FormatText("Internal index error. Page %d: empty page without "
                                   "neighbours",
                                   page.Handle.PageNo()),
                        index_error::kInternal);
}

// Appends all of the page's entries to its left neighbour, unlinks the page from the sibling chain
// and frees it. It then removes the page's child entry from the parent, which may cascade upward.
void TVDBBTree::MergeIntoLeft(int32_t sessionID, TVDBKeyPath& path, int level, TLoaded& page,
                              TLoaded& left) {
  const int count = page.View.EntryCount();
  if (!page.View.IsLeaf() && count > 0) {
    // Entry 0 stops being first: it takes the true lower bound of its subtree.
    std::vector<uint8_t> separator;
    // The separator is the key at the nearest ancestor whose path entry is past 0, which is the
    // lower bound of this page's subtree. A page with a left neighbour should have one; when none
    // is found, the path and the sibling links disagree.
    if (!FindSeparatorAbove(sessionID, path, level, separator))
      RaiseInternalIndexError(index_error::kInternal);
    // Changed pages are marked before they change, so that a failure on the way leaves them
    // in the session's changes, which the caller discards, never in the shared cache.
    page.Handle.MarkDirty();
    std::memcpy(page.View.Key(0), separator.data(), separator.size());
  }
  left.Handle.MarkDirty();
  // The moved entries go after the left page's own entries, keeping key order, because every key
  // in the page is at least as large as every key in its left neighbour.
  left.View.InsertEntries(left.View.EntryCount(), page.View.Entry(0), count);
  const int32_t rightNo = page.View.RightPageNo();
  // The page drops out of the doubly linked chain: left now points past it, and the old right
  // neighbour points back to left.
  left.View.SetRightPageNo(rightNo);
  if (rightNo >= 0) {
    TLoaded right = Load(sessionID, rightNo);
    right.View.SetLeftPageNo(left.Handle.PageNo());
    right.Handle.MarkDirty();
  }
  const int32_t pageNo = page.Handle.PageNo();
  page.Handle.Release();
  left.Handle.Release();
  FStore.RemoveIndexPage(sessionID, pageNo);
  // The parent entry that led to the removed page is the path's entry one level up. Passing true
  // tells DeleteNodeEntry that the keys went left.
  DeleteNodeEntry(sessionID, path, level - 1, true);
}

// Prepends all of the page's entries to its right neighbour, relinks the chain, fixes the
// separator that led to the right page and frees the page. It then removes the page's child entry
// from the parent.
void TVDBBTree::MergeIntoRight(int32_t sessionID, TVDBKeyPath& path, int level, TLoaded& page,
                               TLoaded& right) {
  const int count = page.View.EntryCount();
  std::vector<uint8_t> pageSeparator;
  // False when the page lies on the leftmost edge of every ancestor, that is, when every ancestor
  // entry on the path is 0.
  const bool hasSeparator = FindSeparatorAbove(sessionID, path, level, pageSeparator);
  int sepLevel = 0, sepEntry = 0;
  // Finds the nearest ancestor not on its last entry. The following entry there is the separator
  // whose key bounds the right neighbour's subtree. Every page with a right neighbour should have
  // one.
  if (!FindRightSeparator(sessionID, path, level, &sepLevel, &sepEntry))
    RaiseInternalIndexError(index_error::kInternal);
  TLoaded sepPage = Load(sessionID, path.Levels[static_cast<size_t>(sepLevel)].PageNo);
  const size_t keySize = static_cast<size_t>(FKeyRef.ShortKeySize());
  right.Handle.MarkDirty();
  // A node's entry 0 has a zeroed key. After the prepend it sits at position count, inside the
  // page, so it needs the real lower bound of its subtree.
  if (!right.View.IsLeaf() && right.View.EntryCount() > 0) {
    // The right page's entry 0 moves inward: it takes the separator that led to the page.
    std::memcpy(right.View.Key(0), sepPage.View.Key(sepEntry), keySize);
  }
  // The removed page's entries are all smaller than the right page's, so they go in front.
  right.View.InsertEntries(0, page.View.Entry(0), count);
  const int32_t leftNo = page.View.LeftPageNo();
  right.View.SetLeftPageNo(leftNo);
  if (leftNo >= 0) {
    TLoaded left = Load(sessionID, leftNo);
    left.View.SetRightPageNo(right.Handle.PageNo());
    left.Handle.MarkDirty();
  }
  // The right page's subtree now starts with the removed page's keys. A leftmost page has no
  // separator; the entry then becomes entry 0 once the emptied chain above it is gone.
  if (hasSeparator) {
    std::memcpy(sepPage.View.Key(sepEntry), pageSeparator.data(), keySize);
    sepPage.Handle.MarkDirty();
  }
  const int32_t pageNo = page.Handle.PageNo();
  sepPage.Handle.Release();
  page.Handle.Release();
  right.Handle.Release();
  FStore.RemoveIndexPage(sessionID, pageNo);
  // False: the keys went right, so DeleteNodeEntry must not move the ancestor separator to the
  // node's second key.
  DeleteNodeEntry(sessionID, path, level - 1, false);
}

// Removes the child entry at the path's entry number on this level. It keeps the separator above
// and the node's zeroed first key consistent, then rebalances this level, which can recurse up to
// the root.
void TVDBBTree::DeleteNodeEntry(int32_t sessionID, TVDBKeyPath& path, int level,
                                bool mergeWithLeft) {
  {
    TLoaded node = Load(sessionID, path.Levels[static_cast<size_t>(level)].PageNo);
    if (node.View.IsLeaf()) RaiseInternalIndexError(index_error::kInternalNodeAtLeaf);
    const int count = node.View.EntryCount();
    if (count == 0) RaiseIndexPageEmpty(index_error::kPageEmpty);
    const int entry = path.Levels[static_cast<size_t>(level)].EntryNo;
    if (entry < 0 || entry >= count) RaiseInvalidPosition();
    // Example: node keys [-, 10, 20] whose first child merged left. The separator above becomes
    // 10, and after the removal the node is [-, 20] with 10 zeroed. When the keys went right
    // instead, the right child now holds them and the separator above stays valid.
    if (entry == 0 && count >= 2 && mergeWithLeft) {
      // The node's first child went to the left neighbour: the node now starts at entry 1.
      std::vector<uint8_t> separator(node.View.Key(1), node.View.Key(1) + FKeyRef.ShortKeySize());
      SetSeparatorAbove(sessionID, path, level, separator.data());
    }
    node.Handle.MarkDirty();
    node.View.RemoveEntry(entry);
    // The first entry of a node never carries a key, because ChooseChild never compares it.
    if (entry == 0 && node.View.EntryCount() > 0) node.View.ZeroKey(0);
  }
  RebalanceAfterDelete(sessionID, path, level);
}

// While the root is a node with exactly one child, it pulls that child's entries into itself and
// frees the child. The root thus keeps its page number while the tree loses a level. The guard
// bounds the loop by the deepest path allowed.
void TVDBBTree::CollapseRoot(int32_t sessionID) {
  for (int guard = 0; guard < format::kMaxKeyPathLevels; ++guard) {
    TLoaded root = Load(sessionID, CheckedRoot());
    if (root.View.IsLeaf() || root.View.EntryCount() != 1) return;
    const int32_t childNo = root.View.ChildPageNo(0);
    {
      TLoaded child = Load(sessionID, childNo);
      const int count = child.View.EntryCount();
      const bool isLeaf = child.View.IsLeaf();
      // The child's entries are copied out because InitAsRoot resets the root before they are
      // inserted, and the child page is removed afterwards.
      std::vector<uint8_t> entries(child.View.Entry(0),
                                   child.View.Entry(0) + count * child.View.EntrySize());
      root.View.InitAsRoot(isLeaf);
      root.View.InsertEntries(0, entries.data(), count);
      root.Handle.MarkDirty();
    }
    root.Handle.Release();
    FStore.RemoveIndexPage(sessionID, childNo);
  }
}

// Walks up from the parent to the nearest ancestor whose path entry is past 0. That entry's key is
// the lower bound of the subtree holding the path below. It returns false on the tree's leftmost
// edge, where every entry on the path is 0.
bool TVDBBTree::FindSeparatorAbove(int32_t sessionID, const TVDBKeyPath& path, int level,
                                   std::vector<uint8_t>& key) {
  for (int a = level - 1; a >= 0; --a) {
    const TVDBKeyPathLevel& at = path.Levels[static_cast<size_t>(a)];
    if (at.EntryNo > 0) {
      TLoaded page = Load(sessionID, at.PageNo);
      key.assign(page.View.Key(at.EntryNo), page.View.Key(at.EntryNo) + FKeyRef.ShortKeySize());
      return true;
    }
  }
  return false;
}

// Uses the same ancestor search as FindSeparatorAbove and overwrites that key. On the leftmost
// edge there is none, and nothing is written.
void TVDBBTree::SetSeparatorAbove(int32_t sessionID, const TVDBKeyPath& path, int level,
                                  const uint8_t* key) {
  for (int a = level - 1; a >= 0; --a) {
    const TVDBKeyPathLevel& at = path.Levels[static_cast<size_t>(a)];
    if (at.EntryNo > 0) {
      TLoaded page = Load(sessionID, at.PageNo);
      std::memcpy(page.View.Key(at.EntryNo), key, static_cast<size_t>(FKeyRef.ShortKeySize()));
      page.Handle.MarkDirty();
      return;
    }
  }
}

// Example: the path is at entry 1 of 3 at level 0 and at entry 2 of 3 at level 1. Level 1 is on
// its last entry, so the separator is entry 2 at level 0.
bool TVDBBTree::FindRightSeparator(int32_t sessionID, const TVDBKeyPath& path, int level,
                                   int* sepLevel, int* sepEntry) {
  for (int a = level - 1; a >= 0; --a) {
    const TVDBKeyPathLevel& at = path.Levels[static_cast<size_t>(a)];
    TLoaded page = Load(sessionID, at.PageNo);
    if (at.EntryNo < page.View.EntryCount() - 1) {
      *sepLevel = a;
      *sepEntry = at.EntryNo + 1;
      return true;
    }
  }
  return false;
}

// Frees post-order: child numbers are collected and the page handle goes out of scope before the
// recursion, and each page is removed only after all pages below it. The recursion depth equals
// the subtree's height.
void TVDBBTree::FreeSubtree(int32_t sessionID, int32_t pageNo) {
  std::vector<int32_t> children;
  {
    TLoaded page = Load(sessionID, pageNo);
    if (!page.View.IsLeaf())
      for (int i = 0; i < page.View.EntryCount(); ++i) children.push_back(page.View.ChildPageNo(i));
  }
  for (int32_t child : children) FreeSubtree(sessionID, child);
  FStore.RemoveIndexPage(sessionID, pageNo);
}

// Frees every page below the root. With keepRootPage the root becomes an empty leaf root under the
// same number. Otherwise it is removed too, and FRootPageNo becomes -1, so later CheckedRoot calls
// raise.
void TVDBBTree::FreeAllPages(int32_t sessionID, bool keepRootPage) {
  ++FChangeCount;
  const int32_t rootNo = CheckedRoot();
  std::vector<int32_t> children;
  {
    TLoaded root = Load(sessionID, rootNo);
    // The children are listed before InitAsRoot, which discards the root's entries.
    if (!root.View.IsLeaf())
      for (int i = 0; i < root.View.EntryCount(); ++i) children.push_back(root.View.ChildPageNo(i));
    if (keepRootPage) {
      root.View.InitAsRoot(true);
      root.Handle.MarkDirty();
    }
  }
  for (int32_t child : children) FreeSubtree(sessionID, child);
  if (!keepRootPage) {
    FStore.RemoveIndexPage(sessionID, rootNo);
    FRootPageNo = -1;
  }
}

}  // namespace vdb
