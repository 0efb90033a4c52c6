// TVDBBTree: the one page-based B+-tree of the engine, on tree pages (type 12) taken from a
// TVDBIndexPageStore under a session. Record and page indexes are built on it.
//
// Invariants (checked by CheckIntegrity):
//  1. Every leaf is at the same depth; the root keeps its page number for the life of the
//     tree (splits and shrinking happen below it).
//  2. Leaf entries, read leaf after leaf along RightPageNo, are in strictly increasing order of
//     (key, reference) for record indexes and of key for page indexes.
//  3. Node entry i >= 1 holds a separator: every key below child i is >= it, every key below
//     children 0 .. i-1 is <= it. A separator may be smaller than the smallest key left below
//     it (deleting a leaf's first entry leaves it). Entry 0's key is zero and never compared.
//  4. The pages of each level form a doubly linked list in key order (LeftPageNo/RightPageNo),
//     -1 at both ends; the root has no neighbours.
//  5. Only the root may be empty; a node root holds at least two entries.
//
// Insertion descends from the root, recording the path, inserts into the leaf and splits
// full pages upward (a full root moves its entries into two new children and becomes their
// node). Deletion removes the leaf entry and merges an under-filled page into a neighbour
// when both fit in one page, fixing the separators above; a node root left with one child
// takes over that child's entries.
//
// A page is marked changed before its bytes change, so that when an operation fails half way
// every page it touched is among the session's changes, which the caller discards; the file
// and the shared cache keep the last committed tree.
//
// No locks of its own: callers serialise access per table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/btree/index_page_store.h"
#include "engine/btree/key_path.h"
#include "engine/btree/key_ref.h"
#include "engine/btree/tree_page.h"

namespace vdb {

// Reads the full key of the record a leaf reference names, to settle ties between keys whose
// cut-off parts are equal.
class TVDBFullKeyReader {
 public:
  virtual ~TVDBFullKeyReader() = default;
  virtual void ReadFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) = 0;
};

// What to look for: a short key, optionally its full key and a reference, compared over the
// first PartCount parts (all when negative; prefix searches give fewer).
struct TVDBBTreeSearchKey {
  const uint8_t* Key = nullptr;
  const uint8_t* FullKey = nullptr;
  const uint8_t* Reference = nullptr;
  int PartCount = -1;
};

struct TVDBBTreeStats {
  int Depth = 0;
  int64_t PageCount = 0;
  int64_t LeafCount = 0;
  int64_t EntryCount = 0;
};

class TVDBBTree {
 public:
  TVDBBTree(TVDBIndexPageStore& store, const TVDBBTreeKeyRef& keyRef);
  TVDBBTree(const TVDBBTree&) = delete;
  TVDBBTree& operator=(const TVDBBTree&) = delete;

  // Root page of the tree, -1 when none was created or opened.
  int32_t RootPageNo() const { return FRootPageNo; }
  // Allocates an empty root leaf and returns its page number.
  int32_t CreateTree(int32_t sessionID);
  void OpenTree(int32_t rootPageNo) {
    FRootPageNo = rootPageNo;
    ++FChangeCount;
  }
  // Moves on with every change this object makes to the tree (and with OpenTree): a path
  // kept from a search is current while the count is unchanged.
  uint64_t ChangeCount() const { return FChangeCount; }
  void SetFullKeyReader(TVDBFullKeyReader* reader) { FFullKeyReader = reader; }

  // Inserts (key, reference). `fullKey` may be null when no key part is ever cut.
  // `descended`, when given, is the path a FindEntry of the same key took on the unchanged
  // tree; it spares the descent. It is used only when its leaf still brackets the key (the
  // key lies between two of its entries, or past an end that has no sibling); otherwise the
  // tree is descended as usual.
  void InsertLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* fullKey,
                       const uint8_t* reference, const TVDBKeyPath* descended = nullptr);
  // Removes the entry with this key and reference (for page indexes: this key); false when
  // there is none.
  bool DeleteLeafEntry(int32_t sessionID, const uint8_t* key, const uint8_t* fullKey,
                       const uint8_t* reference);

  // Positions on the entry equal to `key` (with its reference when given; else the first of
  // equal keys). False, with the position just after where it would be, when absent.
  // `descended`, when given, receives the path of the descent (for InsertLeafEntry).
  bool FindEntry(int32_t sessionID, const TVDBBTreeSearchKey& key, TVDBKeyPath& position,
                 TVDBKeyPath* descended = nullptr);
  // Positions on the first entry (scEqual, scGreater, scGreaterEqual) or the last entry
  // (scLower, scLowerEqual) that meets the condition; false, at EOF or BOF, when none does.
  bool FindByCondition(int32_t sessionID, TVDBSearchCondition condition,
                       const TVDBBTreeSearchKey& key, TVDBKeyPath& position);
  // First/last entry; false (at EOF/BOF) on an empty tree.
  bool GetFirstPosition(int32_t sessionID, TVDBKeyPath& position);
  bool GetLastPosition(int32_t sessionID, TVDBKeyPath& position);
  // Steps along the leaves; false at the end (position becomes EOF or BOF).
  bool GetNextPosition(int32_t sessionID, TVDBKeyPath& position);
  bool GetPriorPosition(int32_t sessionID, TVDBKeyPath& position);

  // Copies the key and/or reference of the entry at a position (either may be null).
  void ReadEntry(int32_t sessionID, const TVDBKeyPath& position, uint8_t* key, uint8_t* reference);
  // Calls `found(key, reference)` for the entries of leaf `leafPageNo` from entry `from` on,
  // towards the end (`step` 1) or the start (`step` -1), with one load of the page, until
  // `found` answers true; returns whether it did.
  bool FindInLeaf(int32_t sessionID, int32_t leafPageNo, int from, int step,
                  const std::function<bool(const uint8_t* key, const uint8_t* reference)>& found);
  // Rewrites the leaf reference of the entry at a position (page indexes' amounts).
  void UpdateReference(int32_t sessionID, const TVDBKeyPath& position, const uint8_t* reference);

  // 1-based number of the entry at a position in key order (walks the leaves to its left).
  int64_t GetRecNo(int32_t sessionID, const TVDBKeyPath& position);
  // Positions on entry number `recNo`; raises on an empty tree or past the last entry.
  void SetRecNo(int32_t sessionID, int64_t recNo, TVDBKeyPath& position);
  int64_t GetEntryCount(int32_t sessionID);

  // Frees every page of the tree; keeps the root as an empty leaf when asked to.
  void FreeAllPages(int32_t sessionID, bool keepRootPage);

  // Walks the whole tree and checks the invariants above; on a fault returns false with a
  // message naming the page and the condition.
  bool CheckIntegrity(int32_t sessionID, std::string* error, TVDBBTreeStats* stats = nullptr);

  const TVDBBTreeKeyRef& KeyRef() const { return FKeyRef; }
  int LeafEntrySize() const { return FKeyRef.ShortKeySize() + FKeyRef.ReferenceSize(); }
  int NodeEntrySize() const { return FKeyRef.ShortKeySize() + format::kTreeNodeReferenceSize; }

 private:
  enum class TDescend { FirstAtLeast, LastAtMost, Entry };

  struct TLoaded {
    TVDBIndexPage Handle;
    TVDBBTreePage View;
  };

  TLoaded Load(int32_t sessionID, int32_t pageNo);
  TLoaded Add(int32_t sessionID);
  int32_t CheckedRoot() const;

  // Comparisons of a search key with a stored key or leaf entry.
  int CompareWithSeparator(const TVDBBTreeSearchKey& key, const uint8_t* separator) const;
  int CompareWithEntry(int32_t sessionID, const TVDBBTreeSearchKey& key, const uint8_t* entryKey,
                       const uint8_t* entryReference);
  // First entry of a leaf not below (lower) or above (upper) the search key.
  int LeafLowerBound(int32_t sessionID, const TVDBBTreePage& leaf, const TVDBBTreeSearchKey& key);
  int LeafUpperBound(int32_t sessionID, const TVDBBTreePage& leaf, const TVDBBTreeSearchKey& key);
  int ChooseChild(int32_t sessionID, const TVDBBTreePage& node, const TVDBBTreeSearchKey& key,
                  TDescend mode);
  // Reads the smallest entry below a page into `key`/`reference`.
  void ReadSubtreeMinimum(int32_t sessionID, int32_t pageNo, std::vector<uint8_t>& key,
                          std::vector<uint8_t>& reference);
  // Descends from the root to a leaf, filling the path; the leaf level's EntryNo is left 0.
  void Descend(int32_t sessionID, const TVDBBTreeSearchKey& key, TDescend mode, TVDBKeyPath& path);

  // Modification (btree_insert.cpp, btree_delete.cpp).
  void InsertIntoLevel(int32_t sessionID, TVDBKeyPath& path, int level, int pos,
                       const uint8_t* entry);
  void SplitRoot(int32_t sessionID, TLoaded& root, std::vector<uint8_t>& entries, int count);
  void RebalanceAfterDelete(int32_t sessionID, TVDBKeyPath& path, int level);
  void DeleteNodeEntry(int32_t sessionID, TVDBKeyPath& path, int level, bool mergeWithLeft);
  void MergeIntoLeft(int32_t sessionID, TVDBKeyPath& path, int level, TLoaded& page, TLoaded& left);
  void MergeIntoRight(int32_t sessionID, TVDBKeyPath& path, int level, TLoaded& page,
                      TLoaded& right);
  void CollapseRoot(int32_t sessionID);
  // The separator that bounds the page at `level` of the path from below: the key of the
  // nearest path entry above it that is not entry 0. False when the page is leftmost.
  bool FindSeparatorAbove(int32_t sessionID, const TVDBKeyPath& path, int level,
                          std::vector<uint8_t>& key);
  void SetSeparatorAbove(int32_t sessionID, const TVDBKeyPath& path, int level, const uint8_t* key);
  // The level and entry of the separator of the page's right neighbour (the entry after the
  // first path entry above `level` that is not last). False when the page is rightmost.
  bool FindRightSeparator(int32_t sessionID, const TVDBKeyPath& path, int level, int* sepLevel,
                          int* sepEntry);
  void FreeSubtree(int32_t sessionID, int32_t pageNo);

  // Positions (btree_search.cpp).
  bool SettleForward(int32_t sessionID, TVDBKeyPath& path, int pos);
  bool SettleBackward(int32_t sessionID, TVDBKeyPath& path, int pos);
  void SetLeafPosition(TVDBKeyPath& path, int32_t pageNo, int entryNo, int entryCount);

  TVDBIndexPageStore& FStore;
  const TVDBBTreeKeyRef& FKeyRef;
  TVDBFullKeyReader* FFullKeyReader = nullptr;
  int32_t FRootPageNo = -1;
  uint64_t FChangeCount = 0;
  std::vector<uint8_t> FScratchFullKey;
};

}  // namespace vdb
