/*
 * Writes and checks the fixed header of a tree page and shifts its entries within the data area,
 * leaving page ownership to the caller. Entry sizes follow the page's leaf flag, so a page is
 * initialised as a leaf or a node before entries are inserted or removed.
 */
#include "engine/btree/tree_page.h"

#include <cstring>

#include "engine/base/exception.h"

namespace vdb {

void TVDBBTreePage::InitHeader(bool isRoot, bool isLeaf) {
  // Zeroing the whole header first leaves every field not set below at 0.
  std::memset(FData, 0, format::kTreePageHeaderSize);
  SetIsRoot(isRoot);
  SetIsLeaf(isLeaf);
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  FData[format::kTreeHasKeys] = 1;
  FData[format::kTreeHasSuffixes] = 0;
  // The stored key size is taken from this view's key size, so a page written here passes the key
  // size check in CheckHeader.
  PutU16(FData + format::kTreeKeyPrefixSize, static_cast<uint16_t>(FKeySize));
  SetEntryCount(0);
  PutU16(FData + format::kTreePagePrefixSize, 0);
}

void TVDBBTreePage::Init(bool isLeaf) { InitHeader(false, isLeaf); }

void TVDBBTreePage::InitAsRoot(bool isLeaf) { InitHeader(true, isLeaf); }

void TVDBBTreePage::InsertEntries(int pos, const uint8_t* entries, int count) {
  const int n = EntryCount();
  const size_t e = static_cast<size_t>(EntrySize());
  // Moves the n - pos entries from pos on up by count slots; memmove because the ranges overlap.
  // Example: n = 5, pos = 2, count = 1 moves entries 2..4 to 3..5, the new entry lands in slot 2
  // and EntryCount becomes 6.
  std::memmove(Entry(pos + count), Entry(pos), static_cast<size_t>(n - pos) * e);
  std::memcpy(Entry(pos), entries, static_cast<size_t>(count) * e);
  SetEntryCount(n + count);
}

void TVDBBTreePage::RemoveEntries(int pos, int count) {
  const int n = EntryCount();
  const size_t e = static_cast<size_t>(EntrySize());
  // Moves the entries after the removed block down over it; pos + count must not exceed
  // EntryCount.
  std::memmove(Entry(pos), Entry(pos + count), static_cast<size_t>(n - pos - count) * e);
  SetEntryCount(n - count);
}

void TVDBBTreePage::ZeroKey(int i) { std::memset(Key(i), 0, static_cast<size_t>(FKeySize)); }

std::string TVDBBTreePage::CheckHeader() const {
  // Returns the first mismatch found, checking in this order; an empty string means every check
  // passed.
  if (FData[format::kTreeIsRoot] > 1 || FData[format::kTreeIsLeaf] > 1)
    return "root or leaf flag is neither 0 nor 1";
  if (FData[format::kTreeHasKeys] != 1) return "HasKeys is not set";
  if (FData[format::kTreeHasSuffixes] != 0) return "HasSuffixes is set";
  if (GetU16(FData + format::kTreePagePrefixSize) != 0) return "PagePrefixSize is not 0";
  if (StoredKeySize() != FKeySize)
    return FormatText("KeyPrefixSize is %d, the tree's key size is %d", StoredKeySize(), FKeySize);
  if (EntryCount() > Capacity())
    return FormatText("EntryCount %d exceeds the %d entries a page holds", EntryCount(),
                      Capacity());
  return {};
}

}  // namespace vdb
