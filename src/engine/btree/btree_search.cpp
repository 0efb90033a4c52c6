// Reading side of TVDBBTree: page access, comparisons, descent, searches, navigation and
// record numbers.
#include <cstring>

#include "engine/base/exception.h"
#include "engine/btree/btree.h"
#include "engine/btree/index_errors.h"

namespace vdb {

TVDBBTree::TVDBBTree(TVDBIndexPageStore& store, const TVDBBTreeKeyRef& keyRef)
    : FStore(store), FKeyRef(keyRef) {}

// Every loaded page has its header checked. A bad header throws with the page number, so callers
// only ever see pages that passed CheckHeader.
TVDBBTree::TLoaded TVDBBTree::Load(int32_t sessionID, int32_t pageNo) {
  if (pageNo < 0) RaiseInvalidIndexPageNumber();
  TVDBIndexPage handle = FStore.GetIndexPage(sessionID, pageNo);
  TVDBBTreePage view(handle.Data(), FStore.PageDataSize(), FKeyRef.ShortKeySize(),
                     FKeyRef.ReferenceSize());
  const std::string fault = view.CheckHeader();
  if (!fault.empty())
    throw EVDBException(FormatText("Internal index error. Page %d: %s", pageNo, fault.c_str()),
                        index_error::kInternal);
  return TLoaded{std::move(handle), view};
}

// A new page is not header-checked, and callers must Init it. It is marked dirty at once, so it
// reaches the session's changes even if the caller writes nothing more.
TVDBBTree::TLoaded TVDBBTree::Add(int32_t sessionID) {
  TVDBIndexPage handle = FStore.AddIndexPage(sessionID);
  TVDBBTreePage view(handle.Data(), FStore.PageDataSize(), FKeyRef.ShortKeySize(),
                     FKeyRef.ReferenceSize());
  handle.MarkDirty();
  return TLoaded{std::move(handle), view};
}

int32_t TVDBBTree::CheckedRoot() const {
  if (FRootPageNo < 0) RaiseInvalidIndexPageNumber();
  return FRootPageNo;
}

// A new tree is a single empty leaf that is also the root.
int32_t TVDBBTree::CreateTree(int32_t sessionID) {
  ++FChangeCount;
  TLoaded root = Add(sessionID);
  root.View.InitAsRoot(true);
  FRootPageNo = root.Handle.PageNo();
  return FRootPageNo;
}

// ---- Comparisons ------------------------------------------------------------------------

int TVDBBTree::CompareWithSeparator(const TVDBBTreeSearchKey& key, const uint8_t* separator) const {
  // Separators are compared on short keys only; no full key or reference is consulted.
  return FKeyRef.CompareShortKeys(key.Key, separator, key.PartCount, nullptr);
}

// Compares in up to three stages. The short keys decide first. When they tie only through
// truncation, the full keys read through the entry's reference decide. When the result is still
// equal and references order entries, the references decide.
int TVDBBTree::CompareWithEntry(int32_t sessionID, const TVDBBTreeSearchKey& key,
                                const uint8_t* entryKey, const uint8_t* entryReference) {
  bool truncatedTie = false;
  int r = FKeyRef.CompareShortKeys(key.Key, entryKey, key.PartCount, &truncatedTie);
  // A negative PartCount means all parts. A partial key stops at the short-key comparison.
  const bool wholeKey = key.PartCount < 0 || key.PartCount >= FKeyRef.PartCount();
  if (r == 0 && truncatedTie && wholeKey && key.FullKey && FFullKeyReader) {
    // A member buffer holds the full key read for the entry, so repeated comparisons reuse one
    // allocation.
    FScratchFullKey.resize(static_cast<size_t>(FKeyRef.FullKeySize()));
    FFullKeyReader->ReadFullKey(sessionID, entryReference, FScratchFullKey.data());
    r = FKeyRef.CompareFullKeys(key.FullKey, FScratchFullKey.data());
  }
  if (r == 0 && wholeKey && key.Reference && FKeyRef.ReferencesOrderEntries())
    r = FKeyRef.CompareReferences(key.Reference, entryReference);
  return r;
}

// Returns the first entry not less than the key. Example: for entries [5, 7, 7, 9] and key 7 it
// returns 1, while LeafUpperBound returns 3, the first entry greater than the key.
int TVDBBTree::LeafLowerBound(int32_t sessionID, const TVDBBTreePage& leaf,
                              const TVDBBTreeSearchKey& key) {
  int lo = 0;
  int hi = leaf.EntryCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareWithEntry(sessionID, key, leaf.Key(mid), leaf.Reference(mid)) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int TVDBBTree::LeafUpperBound(int32_t sessionID, const TVDBBTreePage& leaf,
                              const TVDBBTreeSearchKey& key) {
  int lo = 0;
  int hi = leaf.EntryCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareWithEntry(sessionID, key, leaf.Key(mid), leaf.Reference(mid)) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// ---- Descent ----------------------------------------------------------------------------

void TVDBBTree::ReadSubtreeMinimum(int32_t sessionID, int32_t pageNo, std::vector<uint8_t>& key,
                                   std::vector<uint8_t>& reference) {
  for (int depth = 0; depth < format::kMaxKeyPathLevels; ++depth) {
    TLoaded page = Load(sessionID, pageNo);
    if (page.View.EntryCount() == 0)
      throw EVDBException(
          FormatText("Internal index error. Page %d: empty page below the root", pageNo),
          index_error::kInternal);
    if (page.View.IsLeaf()) {
      key.assign(page.View.Key(0), page.View.Key(0) + FKeyRef.ShortKeySize());
      reference.assign(page.View.Reference(0), page.View.Reference(0) + FKeyRef.ReferenceSize());
      return;
    }
    pageNo = page.View.ChildPageNo(0);
  }
  RaiseInternalIndexError(index_error::kInternal);
}

// Child i covers keys from separator i up to separator i+1; entry 0 has no lower separator.
// Example: for keys [-, 10, 20, 20, 30] and key 20, the first search gives below = 1 and the
// second gives atMost = 3.
int TVDBBTree::ChooseChild(int32_t sessionID, const TVDBBTreePage& node,
                           const TVDBBTreeSearchKey& key, TDescend mode) {
  const int n = node.EntryCount();
  // lower: first separator >= key; upper: first separator > key (entry 0 is never compared).
  int lo = 1, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareWithSeparator(key, node.Key(mid)) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int below = lo - 1;  // last child whose separator is below the key
  hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareWithSeparator(key, node.Key(mid)) >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int atMost = lo - 1;  // last child whose separator is at most the key
  // FirstAtLeast takes the leftmost child that may hold the key, since equal keys can end a child
  // whose successor's separator equals them. LastAtMost takes the rightmost.
  if (mode == TDescend::FirstAtLeast || below == atMost) return below;
  if (mode == TDescend::LastAtMost) return atMost;
  // Separators equal to the key: the children between them hold equal keys ordered by the
  // rest of the entry, so the smallest entry of each candidate child decides.
  std::vector<uint8_t> minKey, minRef;
  // This binary search finds the last candidate child whose smallest entry is at most the search
  // key. Falling back to below covers the case where none qualify.
  int result = below;
  lo = below + 1;
  hi = atMost;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    ReadSubtreeMinimum(sessionID, node.ChildPageNo(mid), minKey, minRef);
    if (CompareWithEntry(sessionID, key, minKey.data(), minRef.data()) >= 0) {
      result = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return result;
}

// Fills the path from the root down, recording each page, its entry count and the child entry
// taken. The leaf level keeps EntryNo 0 for callers to set. The depth limit stops a cycle of page
// links from looping forever.
void TVDBBTree::Descend(int32_t sessionID, const TVDBBTreeSearchKey& key, TDescend mode,
                        TVDBKeyPath& path) {
  path.Count = 0;
  int32_t pageNo = CheckedRoot();
  for (;;) {
    if (path.Count >= format::kMaxKeyPathLevels)
      throw EVDBException(
          FormatText("Internal index error. Page %d: search path deeper than %d levels", pageNo,
                     format::kMaxKeyPathLevels),
          index_error::kInternal);
    TLoaded page = Load(sessionID, pageNo);
    TVDBKeyPathLevel& level = path.Levels[static_cast<size_t>(path.Count++)];
    level.PageNo = pageNo;
    level.EntryCount = page.View.EntryCount();
    level.EntryNo = 0;
    if (page.View.IsLeaf()) break;
    if (level.EntryCount == 0)
      throw EVDBException(FormatText("Internal index error. Page %d: empty node", pageNo),
                          index_error::kInternal);
    level.EntryNo = ChooseChild(sessionID, page.View, key, mode);
    pageNo = page.View.ChildPageNo(level.EntryNo);
  }
  path.ItemNo = path.Count - 1;
}

// ---- Positions --------------------------------------------------------------------------

void TVDBBTree::SetLeafPosition(TVDBKeyPath& path, int32_t pageNo, int entryNo, int entryCount) {
  if (path.Count == 0 || path.Leaf().PageNo != pageNo) {
    // Stepping sideways leaves the upper levels behind; only the leaf level is kept.
    path.Count = 1;
    path.ItemNo = 0;
  }
  TVDBKeyPathLevel& leaf = path.Leaf();
  leaf.PageNo = pageNo;
  leaf.EntryNo = entryNo;
  leaf.EntryCount = entryCount;
  path.PositionType = kppOnKey;
}

// From slot pos, moves right past the end of each leaf, skipping empty ones, until it reaches an
// entry. At the chain's end it marks EOF with EntryNo equal to that leaf's count and returns
// false.
bool TVDBBTree::SettleForward(int32_t sessionID, TVDBKeyPath& path, int pos) {
  int32_t pageNo = path.Leaf().PageNo;
  TLoaded page = Load(sessionID, pageNo);
  while (pos >= page.View.EntryCount()) {
    const int32_t right = page.View.RightPageNo();
    if (right < 0) {
      path.Leaf().EntryNo = page.View.EntryCount();
      path.PositionType = kppEOF;
      return false;
    }
    page = Load(sessionID, right);
    pageNo = right;
    pos = 0;
  }
  SetLeafPosition(path, pageNo, pos, page.View.EntryCount());
  return true;
}

bool TVDBBTree::SettleBackward(int32_t sessionID, TVDBKeyPath& path, int pos) {
  int32_t pageNo = path.Leaf().PageNo;
  TLoaded page = Load(sessionID, pageNo);
  // A slot past the end is clamped to the last entry. An empty leaf gives -1, which steps left.
  if (pos >= page.View.EntryCount()) pos = page.View.EntryCount() - 1;
  while (pos < 0) {
    const int32_t left = page.View.LeftPageNo();
    if (left < 0) {
      path.Leaf().EntryNo = 0;
      path.PositionType = kppBOF;
      return false;
    }
    page = Load(sessionID, left);
    pageNo = left;
    pos = page.View.EntryCount() - 1;
  }
  SetLeafPosition(path, pageNo, pos, page.View.EntryCount());
  return true;
}

// Positions on the entry equal to the key and returns true. Otherwise it returns false and marks
// the position before the next greater entry, or EOF. With descended, the search path is handed
// back for InsertLeafEntry to reuse.
bool TVDBBTree::FindEntry(int32_t sessionID, const TVDBBTreeSearchKey& key, TVDBKeyPath& position,
                          TVDBKeyPath* descended) {
  // Unique keys, or a key with its reference, lead to the one leaf that can hold the entry.
  const bool exact = key.Reference || !FKeyRef.ReferencesOrderEntries();
  Descend(sessionID, key, exact ? TDescend::Entry : TDescend::FirstAtLeast, position);
  // This is copied before any sideways step cuts the position back to its leaf level.
  if (descended) *descended = position;
  int pos;
  {
    TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
    pos = LeafLowerBound(sessionID, leaf.View, key);
  }
  // Keys whose cut-off parts tie may run on over several leaves; look on while the leaf
  // holds only smaller entries.
  for (;;) {
    if (!SettleForward(sessionID, position, pos)) return false;
    TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
    const int entry = position.Leaf().EntryNo;
    const int r =
        CompareWithEntry(sessionID, key, leaf.View.Key(entry), leaf.View.Reference(entry));
    if (r == 0) return true;
    // A larger entry means the key is absent. With an exact descent, only this leaf could have
    // held it.
    if (r < 0 || exact) {
      position.PositionType = kppBeforeKey;
      return false;
    }
    // A leaf holding only smaller entries yields pos equal to its count, and the loop settles into
    // the next leaf.
    pos = LeafLowerBound(sessionID, leaf.View, key);
    if (pos < leaf.View.EntryCount()) {
      SetLeafPosition(position, leaf.Handle.PageNo(), pos, leaf.View.EntryCount());
      const bool equal =
          CompareWithEntry(sessionID, key, leaf.View.Key(pos), leaf.View.Reference(pos)) == 0;
      if (!equal) position.PositionType = kppBeforeKey;
      return equal;
    }
  }
}

bool TVDBBTree::FindByCondition(int32_t sessionID, TVDBSearchCondition condition,
                                const TVDBBTreeSearchKey& key, TVDBKeyPath& position) {
  switch (condition) {
    case scNone:
      return GetFirstPosition(sessionID, position);
    case scEqual:
      return FindEntry(sessionID, key, position);
    case scGreaterEqual:
    // Lower bound minus one is the last entry less than the key. Example: for [5, 7, 7, 9] and key
    // 7, scLower lands on 5 and scGreaterEqual on the first 7.
    case scLower: {
      Descend(sessionID, key, TDescend::FirstAtLeast, position);
      int pos;
      {
        TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
        pos = LeafLowerBound(sessionID, leaf.View, key);
      }
      return condition == scGreaterEqual ? SettleForward(sessionID, position, pos)
                                         : SettleBackward(sessionID, position, pos - 1);
    }
    case scGreater:
    case scLowerEqual: {
      // Upper bound minus one is the last entry at most the key, and the upper bound itself is the
      // first entry greater than it.
      Descend(sessionID, key, TDescend::LastAtMost, position);
      int pos;
      {
        TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
        pos = LeafUpperBound(sessionID, leaf.View, key);
      }
      return condition == scGreater ? SettleForward(sessionID, position, pos)
                                    : SettleBackward(sessionID, position, pos - 1);
    }
  }
  return false;
}

// Takes child 0 at every level down to the leftmost leaf. SettleForward then skips empty leaves,
// and returns false with EOF when the tree holds no entries.
bool TVDBBTree::GetFirstPosition(int32_t sessionID, TVDBKeyPath& position) {
  position.Count = 0;
  int32_t pageNo = CheckedRoot();
  for (;;) {
    if (position.Count >= format::kMaxKeyPathLevels)
      RaiseInternalIndexError(index_error::kInternal);
    TLoaded page = Load(sessionID, pageNo);
    TVDBKeyPathLevel& level = position.Levels[static_cast<size_t>(position.Count++)];
    level = {pageNo, 0, page.View.EntryCount()};
    if (page.View.IsLeaf()) break;
    pageNo = page.View.ChildPageNo(0);
  }
  position.ItemNo = position.Count - 1;
  return SettleForward(sessionID, position, 0);
}

bool TVDBBTree::GetLastPosition(int32_t sessionID, TVDBKeyPath& position) {
  position.Count = 0;
  int32_t pageNo = CheckedRoot();
  int last = 0;
  for (;;) {
    if (position.Count >= format::kMaxKeyPathLevels)
      RaiseInternalIndexError(index_error::kInternal);
    TLoaded page = Load(sessionID, pageNo);
    last = page.View.EntryCount() - 1;
    TVDBKeyPathLevel& level = position.Levels[static_cast<size_t>(position.Count++)];
    // On an empty leaf, last is -1, so EntryNo is stored as 0 and SettleBackward is given -1,
    // which steps left or reports BOF.
    level = {pageNo, last < 0 ? 0 : last, page.View.EntryCount()};
    if (page.View.IsLeaf()) break;
    if (last < 0) RaiseInternalIndexError(index_error::kInternal);
    pageNo = page.View.ChildPageNo(last);
  }
  position.ItemNo = position.Count - 1;
  return SettleBackward(sessionID, position, last);
}

bool TVDBBTree::GetNextPosition(int32_t sessionID, TVDBKeyPath& position) {
  if (position.PositionType == kppUnknown || position.Count == 0) RaiseInvalidPosition();
  if (position.PositionType == kppEOF) return false;
  if (position.PositionType == kppBOF) return GetFirstPosition(sessionID, position);
  // A before-key position already points at the next entry, so it steps 0.
  const int step = position.PositionType == kppBeforeKey ? 0 : 1;
  return SettleForward(sessionID, position, position.Leaf().EntryNo + step);
}

bool TVDBBTree::GetPriorPosition(int32_t sessionID, TVDBKeyPath& position) {
  if (position.PositionType == kppUnknown || position.Count == 0) RaiseInvalidPosition();
  if (position.PositionType == kppBOF) return false;
  if (position.PositionType == kppEOF) return GetLastPosition(sessionID, position);
  // An after-key position already points at the previous entry, so it steps 0.
  const int step = position.PositionType == kppAfterKey ? 0 : 1;
  return SettleBackward(sessionID, position, position.Leaf().EntryNo - step);
}

void TVDBBTree::ReadEntry(int32_t sessionID, const TVDBKeyPath& position, uint8_t* key,
                          uint8_t* reference) {
  if (!position.IsOnKey()) RaiseInvalidPosition();
  TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
  const int entry = position.Leaf().EntryNo;
  if (!leaf.View.IsLeaf() || entry < 0 || entry >= leaf.View.EntryCount()) RaiseInvalidPosition();
  // A null key or reference skips that copy.
  if (key) std::memcpy(key, leaf.View.Key(entry), static_cast<size_t>(FKeyRef.ShortKeySize()));
  if (reference)
    std::memcpy(reference, leaf.View.Reference(entry),
                static_cast<size_t>(FKeyRef.ReferenceSize()));
}

// Scans entries of one leaf from `from`, moving by `step`, until `found` returns true or the scan
// leaves the leaf's range. It never crosses into sibling leaves.
bool TVDBBTree::FindInLeaf(
    int32_t sessionID, int32_t leafPageNo, int from, int step,
    const std::function<bool(const uint8_t* key, const uint8_t* reference)>& found) {
  TLoaded leaf = Load(sessionID, leafPageNo);
  if (!leaf.View.IsLeaf()) RaiseInvalidPosition();
  for (int entry = from; entry >= 0 && entry < leaf.View.EntryCount(); entry += step) {
    if (found(leaf.View.Key(entry), leaf.View.Reference(entry))) return true;
  }
  return false;
}

void TVDBBTree::UpdateReference(int32_t sessionID, const TVDBKeyPath& position,
                                const uint8_t* reference) {
  // The entries stay where they are, so kept positions stay current: no change counted.
  if (!position.IsOnKey()) RaiseInvalidPosition();
  TLoaded leaf = Load(sessionID, position.Leaf().PageNo);
  const int entry = position.Leaf().EntryNo;
  if (!leaf.View.IsLeaf() || entry < 0 || entry >= leaf.View.EntryCount()) RaiseInvalidPosition();
  std::memcpy(leaf.View.Reference(entry), reference, static_cast<size_t>(FKeyRef.ReferenceSize()));
  leaf.Handle.MarkDirty();
}

// ---- Record numbers ---------------------------------------------------------------------

int64_t TVDBBTree::GetRecNo(int32_t sessionID, const TVDBKeyPath& position) {
  if (!position.IsOnKey()) RaiseInvalidPosition();
  int64_t recNo = position.Leaf().EntryNo + 1;
  TLoaded page = Load(sessionID, position.Leaf().PageNo);
  for (int32_t left = page.View.LeftPageNo(); left >= 0;) {
    TLoaded leftPage = Load(sessionID, left);
    recNo += leftPage.View.EntryCount();
    left = leftPage.View.LeftPageNo();
  }
  return recNo;
}

void TVDBBTree::SetRecNo(int32_t sessionID, int64_t recNo, TVDBKeyPath& position) {
  // An empty index raises before recNo is checked.
  if (!GetFirstPosition(sessionID, position)) RaiseEmptyIndex();
  if (recNo < 1) RaiseInvalidPosition();
  int32_t pageNo = position.Leaf().PageNo;
  TLoaded page = Load(sessionID, pageNo);
  // Example: recNo 6 over leaves of 4 and 3 entries. 6 exceeds 4, so it becomes 2 on the second
  // leaf, which is slot 1. Empty leaves subtract nothing and are passed over.
  while (recNo > page.View.EntryCount()) {
    recNo -= page.View.EntryCount();
    const int32_t right = page.View.RightPageNo();
    if (right < 0) RaiseRecNoTooLarge();
    page = Load(sessionID, right);
    pageNo = right;
  }
  SetLeafPosition(position, pageNo, static_cast<int>(recNo - 1), page.View.EntryCount());
}

// Counts entries by walking the whole leaf chain from the first leaf holding an entry. An empty
// tree returns 0.
int64_t TVDBBTree::GetEntryCount(int32_t sessionID) {
  TVDBKeyPath position;
  if (!GetFirstPosition(sessionID, position)) return 0;
  int64_t count = 0;
  for (int32_t pageNo = position.Leaf().PageNo; pageNo >= 0;) {
    TLoaded page = Load(sessionID, pageNo);
    count += page.View.EntryCount();
    pageNo = page.View.RightPageNo();
  }
  return count;
}

}  // namespace vdb
