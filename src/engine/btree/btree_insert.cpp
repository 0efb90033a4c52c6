// Insertion side of TVDBBTree: leaf insertion and page splits.
#include <cstring>
#include <vector>

#include "engine/base/exception.h"
#include "engine/btree/btree.h"
#include "engine/btree/index_errors.h"

namespace vdb {

// Inserts a leaf entry of short key plus reference after any equal entries. A path from an earlier
// descent is reused when it still fits, to save a second descent. Overfull pages split upward.
void TVDBBTree::InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* fullKey,
                                const uint8_t* reference, const TVDBKeyPath* descended) {
  ++FChangeCount;
  TVDBBTreeSearchKey searchKey{key, fullKey, reference, -1};
  TVDBKeyPath path;
  int pos = -1;
  // A saved path is only considered while it starts at the current root page.
  if (descended && descended->Count > 0 && descended->Levels[0].PageNo == FRootPageNo) {
    path = *descended;
    TLoaded leaf = Load(sessionID, path.Leaf().PageNo);
    if (leaf.View.IsLeaf()) {
      const int at = LeafUpperBound(sessionID, leaf.View, searchKey);
      const int count = leaf.View.EntryCount();
      // The saved leaf is used only when the slot lies strictly inside its key range. Example: at
      // == 0 with a left neighbour could mean the key belongs at the end of an earlier leaf, so
      // the tree is descended again.
      if ((at > 0 || leaf.View.LeftPageNo() < 0) && (at < count || leaf.View.RightPageNo() < 0))
        pos = at;
    }
  }
  if (pos < 0) {
    Descend(sessionID, searchKey, TDescend::Entry, path);
    TLoaded leaf = Load(sessionID, path.Leaf().PageNo);
    // The upper bound puts the new entry after all entries that compare equal to it.
    pos = LeafUpperBound(sessionID, leaf.View, searchKey);
  }
  std::vector<uint8_t> entry(static_cast<size_t>(LeafEntrySize()));
  std::memcpy(entry.data(), key, static_cast<size_t>(FKeyRef.ShortKeySize()));
  std::memcpy(entry.data() + FKeyRef.ShortKeySize(), reference,
              static_cast<size_t>(FKeyRef.ReferenceSize()));
  InsertIntoLevel(sessionID, path, path.Count - 1, pos, entry.data());
}

// Inserts `entry` before entry `pos` of the page at `level` of the path; a page that
// overflows is split and the new page's separator inserted one level up.
void TVDBBTree::InsertIntoLevel(int32_t sessionID, TVDBKeyPath& path, int level, int pos,
                                const uint8_t* entry) {
  TLoaded page = Load(sessionID, path.Levels[static_cast<size_t>(level)].PageNo);
  TVDBBTreePage& view = page.View;
  // A page with room takes the entry in place, and no split is needed.
  if (view.EntryCount() < view.Capacity()) {
    page.Handle.MarkDirty();
    view.InsertEntry(pos, entry);
    return;
  }
  // Gather the n + 1 entries, then hand them out to two pages.
  const int entrySize = view.EntrySize();
  // Example: a full page of 8 plus the new entry gives count 9.
  const int count = view.EntryCount() + 1;
  std::vector<uint8_t> entries(static_cast<size_t>(count * entrySize));
  const size_t before = static_cast<size_t>(pos * entrySize);
  std::memcpy(entries.data(), view.Entry(0), before);
  std::memcpy(entries.data() + before, entry, static_cast<size_t>(entrySize));
  std::memcpy(entries.data() + before + entrySize, view.Entry(pos),
              static_cast<size_t>((count - 1 - pos) * entrySize));

  // The root cannot move to a new page number, so it splits by growing the tree a level instead.
  if (view.IsRoot()) {
    SplitRoot(sessionID, page, entries, count);
    return;
  }

  // With count 9, keep is 4: the old page keeps 4 entries and the new page gets 5.
  const int keep = count / 2;
  TLoaded added = Add(sessionID);
  added.View.Init(view.IsLeaf());
  added.View.InsertEntries(0, entries.data() + keep * entrySize, count - keep);
  page.Handle.MarkDirty();
  view.SetEntryCount(0);
  view.InsertEntries(0, entries.data(), keep);

  // The new page is linked in between the split page and its old right neighbour, keeping the
  // sibling chain in key order.
  const int32_t oldRight = view.RightPageNo();
  added.View.SetLeftPageNo(page.Handle.PageNo());
  added.View.SetRightPageNo(oldRight);
  view.SetRightPageNo(added.Handle.PageNo());
  if (oldRight >= 0) {
    TLoaded right = Load(sessionID, oldRight);
    right.View.SetLeftPageNo(added.Handle.PageNo());
    right.Handle.MarkDirty();
  }

  std::vector<uint8_t> separator(static_cast<size_t>(NodeEntrySize()));
  // The separator is the new page's first key with its page number, in the node entry layout of
  // key then child page.
  std::memcpy(separator.data(), added.View.Key(0), static_cast<size_t>(FKeyRef.ShortKeySize()));
  PutI32(separator.data() + FKeyRef.ShortKeySize(), added.Handle.PageNo());
  // This is zeroed only after the key was copied into the separator, because node entry 0 carries
  // no key.
  if (!added.View.IsLeaf()) added.View.ZeroKey(0);
  page.Handle.Release();
  added.Handle.Release();

  // The root was handled above, so a non-root page at level 0 means the path does not match the
  // tree.
  if (level == 0) RaiseInternalIndexError(index_error::kInternal);
  const int parentEntry = path.Levels[static_cast<size_t>(level - 1)].EntryNo;
  // The parent's path entry points at the split page, so the new child goes right after it.
  InsertIntoLevel(sessionID, path, level - 1, parentEntry + 1, separator.data());
}

// The root's entries move into two new pages and the root becomes their node, so the tree
// grows by one level while the root keeps its page number.
void TVDBBTree::SplitRoot(int32_t sessionID, TLoaded& root, std::vector<uint8_t>& entries,
                          int count) {
  const bool isLeaf = root.View.IsLeaf();
  const int entrySize = root.View.EntrySize();
  // With count 9, the left page gets 4 entries and the right page gets 5.
  const int leftCount = count / 2;
  TLoaded left = Add(sessionID);
  TLoaded right = Add(sessionID);
  left.View.Init(isLeaf);
  right.View.Init(isLeaf);
  left.View.InsertEntries(0, entries.data(), leftCount);
  right.View.InsertEntries(0, entries.data() + leftCount * entrySize, count - leftCount);
  left.View.SetRightPageNo(right.Handle.PageNo());
  right.View.SetLeftPageNo(left.Handle.PageNo());

  // The buffer starts zeroed, so the first node entry has an empty key, as entry 0 of a node
  // always has, and only its child page is set.
  std::vector<uint8_t> node(static_cast<size_t>(2 * NodeEntrySize()), 0);
  PutI32(node.data() + FKeyRef.ShortKeySize(), left.Handle.PageNo());
  uint8_t* second = node.data() + NodeEntrySize();
  std::memcpy(second, right.View.Key(0), static_cast<size_t>(FKeyRef.ShortKeySize()));
  PutI32(second + FKeyRef.ShortKeySize(), right.Handle.PageNo());
  if (!isLeaf) right.View.ZeroKey(0);

  root.Handle.MarkDirty();
  // The root is reset as a node root and then takes exactly two children.
  root.View.InitAsRoot(false);
  root.View.InsertEntries(0, node.data(), 2);
}

}  // namespace vdb
