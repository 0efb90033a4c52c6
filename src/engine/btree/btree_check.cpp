// Integrity check of TVDBBTree: walks every page from the root and checks the tree's
// invariants (see btree.h), naming the page and the condition of the first fault found.
#include <set>
#include <vector>

#include "engine/base/exception.h"
#include "engine/btree/btree.h"

namespace vdb {

namespace {

// For one level, the last page met from left to right and the RightPageNo it gave; -1 before any
// page.
struct TLevelState {
  int32_t LastPageNo = -1;
  int32_t LastRightPageNo = -1;
};

}  // namespace

// Walks depth first with children left to right, so each level's pages and all leaf entries are
// met in key order. CheckLinks and the leaf ordering check can then compare each page or entry
// with the one just before it. The walk stops at the first fault, kept in FError.
class TVDBBTreeChecker {
 public:
  TVDBBTreeChecker(TVDBBTree& tree, int32_t sessionID, TVDBIndexPageStore& store,
                   TVDBFullKeyReader* reader)
      : FTree(tree), FSession(sessionID), FStore(store), FReader(reader) {}

  bool Run(int32_t rootPageNo, std::string* error, TVDBBTreeStats* stats) {
    bool ok = CheckPage(rootPageNo, 0, nullptr, nullptr);
    // After the walk, the last page of each level must end its list; at depth 0 this means the
    // root has no right neighbour.
    for (size_t depth = 0; ok && depth < FLevels.size(); ++depth) {
      if (FLevels[depth].LastRightPageNo != -1)
        ok = Fail(FLevels[depth].LastPageNo,
                  FormatText("last page of level %d has RightPageNo %d", static_cast<int>(depth),
                             FLevels[depth].LastRightPageNo));
    }
    // Stats are returned even on failure, counting up to the fault.
    if (!ok && error) *error = FError;
    if (stats) *stats = FStats;
    return ok;
  }

 private:
  const TVDBBTreeKeyRef& KeyRef() const { return FTree.KeyRef(); }

  bool Fail(int32_t pageNo, const std::string& condition) {
    FError = FormatText("Index page %d: %s", pageNo, condition.c_str());
    return false;
  }

  // Orders two leaf entries as the tree does.
  int CompareEntries(const uint8_t* keyA, const uint8_t* refA, const uint8_t* keyB,
                     const uint8_t* refB) {
    bool tie = false;
    int r = KeyRef().CompareShortKeys(keyA, keyB, -1, &tie);
    // `tie` means the cut-off parts decided nothing. Without a reader, equality of the short keys
    // stands.
    if (r == 0 && tie && FReader) {
      std::vector<uint8_t> fullA(static_cast<size_t>(KeyRef().FullKeySize()));
      std::vector<uint8_t> fullB(fullA.size());
      FReader->ReadFullKey(FSession, refA, fullA.data());
      FReader->ReadFullKey(FSession, refB, fullB.data());
      r = KeyRef().CompareFullKeys(fullA.data(), fullB.data());
    }
    // Where references do not order entries, equal keys compare as 0, which the leaf check
    // reports, since keys must rise strictly.
    if (r == 0 && KeyRef().ReferencesOrderEntries()) r = KeyRef().CompareReferences(refA, refB);
    return r;
  }

  // Both bounds are inclusive: a key equal to a separator passes on either side, as invariant 3
  // allows.
  bool InBounds(const uint8_t* key, const uint8_t* lower, const uint8_t* upper) const {
    if (lower && KeyRef().CompareShortKeys(lower, key, -1, nullptr) > 0) return false;
    if (upper && KeyRef().CompareShortKeys(key, upper, -1, nullptr) > 0) return false;
    return true;
  }

  bool CheckLinks(int32_t pageNo, int depth, const TVDBBTreePage& view) {
    if (static_cast<int>(FLevels.size()) <= depth) FLevels.resize(static_cast<size_t>(depth) + 1);
    TLevelState& level = FLevels[static_cast<size_t>(depth)];
    // LastPageNo starts at -1, so the first page of a level must have LeftPageNo -1.
    if (view.LeftPageNo() != level.LastPageNo)
      return Fail(pageNo, FormatText("LeftPageNo is %d, the page before it on level %d is %d",
                                     view.LeftPageNo(), depth, level.LastPageNo));
    // The previous page's right link can be checked only now that the next page on the level is
    // known; Run checks the last one.
    if (level.LastPageNo != -1 && level.LastRightPageNo != pageNo)
      return Fail(level.LastPageNo, FormatText("RightPageNo is %d, the next page is %d",
                                               level.LastRightPageNo, pageNo));
    level.LastPageNo = pageNo;
    level.LastRightPageNo = view.RightPageNo();
    return true;
  }

  bool CheckPage(int32_t pageNo, int depth, const uint8_t* lower, const uint8_t* upper) {
    // Bounds the recursion, so a cycle of child pointers fails here if the visited check has not
    // caught it.
    if (depth >= format::kMaxKeyPathLevels)
      return Fail(pageNo, FormatText("tree deeper than %d levels", format::kMaxKeyPathLevels));
    // A page listed under two parents, or reached through a cycle, fails before it is loaded.
    if (!FVisited.insert(pageNo).second) return Fail(pageNo, "page reached twice");
    TVDBIndexPage handle;
    // A read error becomes a fault message naming the page rather than an exception out of the
    // check.
    try {
      handle = FStore.GetIndexPage(FSession, pageNo);
    } catch (const EVDBException& e) {
      return Fail(pageNo, std::string("cannot be read: ") + e.what());
    }
    TVDBBTreePage view(handle.Data(), FStore.PageDataSize(), KeyRef().ShortKeySize(),
                       KeyRef().ReferenceSize());
    const std::string headerFault = view.CheckHeader();
    if (!headerFault.empty()) return Fail(pageNo, headerFault);
    ++FStats.PageCount;
    if (view.IsRoot() != (depth == 0))
      return Fail(pageNo, depth == 0 ? "root page without IsRoot" : "IsRoot set below the root");
    if (!CheckLinks(pageNo, depth, view)) return false;
    const int count = view.EntryCount();
    const int keySize = KeyRef().ShortKeySize();

    if (view.IsLeaf()) {
      // The first leaf met fixes the depth every other leaf must have.
      if (FLeafDepth < 0) FLeafDepth = depth;
      if (FLeafDepth != depth)
        return Fail(pageNo,
                    FormatText("leaf at depth %d, other leaves at depth %d", depth, FLeafDepth));
      // Only the root may be an empty leaf; that is an empty tree.
      if (depth > 0 && count == 0) return Fail(pageNo, "empty leaf below the root");
      ++FStats.LeafCount;
      FStats.EntryCount += count;
      FStats.Depth = depth + 1;
      for (int i = 0; i < count; ++i) {
        if (!InBounds(view.Key(i), lower, upper))
          return Fail(pageNo, FormatText("entry %d lies outside its separators", i));
        // FPrevKey carries over from one leaf to the next, so the order is also checked across
        // leaf boundaries.
        if (!FPrevKey.empty() &&
            CompareEntries(FPrevKey.data(), FPrevRef.data(), view.Key(i), view.Reference(i)) >= 0)
          return Fail(pageNo, FormatText("entry %d is not above the entry before it", i));
        FPrevKey.assign(view.Key(i), view.Key(i) + keySize);
        FPrevRef.assign(view.Reference(i), view.Reference(i) + KeyRef().ReferenceSize());
      }
      return true;
    }

    // A node root needs two entries and other nodes at least one, as invariant 5 requires.
    if (count < (depth == 0 ? 2 : 1))
      return Fail(pageNo, FormatText("node with %d entries", count));
    for (int b = 0; b < keySize; ++b)
      if (view.Key(0)[b] != 0) return Fail(pageNo, "key of entry 0 is not zero");
    std::vector<std::vector<uint8_t>> keys;
    std::vector<int32_t> children;
    for (int i = 0; i < count; ++i) {
      keys.emplace_back(view.Key(i), view.Key(i) + keySize);
      children.push_back(view.ChildPageNo(i));
      // Entry 0 is skipped, since its key is zero and never compared.
      if (i >= 1 && !InBounds(view.Key(i), lower, upper))
        return Fail(pageNo, FormatText("separator %d lies outside the separators above", i));
      // Starts at 2 because separator 1 has no separator before it; equal neighbours pass.
      if (i >= 2 && KeyRef().CompareShortKeys(view.Key(i - 1), view.Key(i), -1, nullptr) > 0)
        return Fail(pageNo, FormatText("separator %d is below separator %d", i, i - 1));
    }
    // Keys and children were copied out first, so the page can be released before descending and
    // the walk holds only the page it is checking.
    handle.Release();
    for (int i = 0; i < count; ++i) {
      // Child i lies between separator i and separator i+1; child 0 and the last child take the
      // parent's bounds. With separators [0, 10, 20] and bounds (5, 30), the children get (5, 10),
      // (10, 20) and (20, 30).
      const uint8_t* childLower = i == 0 ? lower : keys[static_cast<size_t>(i)].data();
      const uint8_t* childUpper = i + 1 < count ? keys[static_cast<size_t>(i) + 1].data() : upper;
      if (!CheckPage(children[static_cast<size_t>(i)], depth + 1, childLower, childUpper))
        return false;
    }
    return true;
  }

  TVDBBTree& FTree;
  int32_t FSession;
  TVDBIndexPageStore& FStore;
  TVDBFullKeyReader* FReader;
  std::vector<TLevelState> FLevels;
  std::set<int32_t> FVisited;
  std::vector<uint8_t> FPrevKey;
  std::vector<uint8_t> FPrevRef;
  int FLeafDepth = -1;
  TVDBBTreeStats FStats;
  std::string FError;
};

bool TVDBBTree::CheckIntegrity(int32_t sessionID, std::string* error, TVDBBTreeStats* stats) {
  // The checker uses the tree's own full-key reader, so ties are settled the same way the tree
  // settles them.
  TVDBBTreeChecker checker(*this, sessionID, FStore, FFullKeyReader);
  return checker.Run(CheckedRoot(), error, stats);
}

}  // namespace vdb
