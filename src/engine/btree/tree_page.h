// TVDBBTreePage: a view over the data area of one tree page (page type 12): its header
// fields, its entries (key bytes, then a leaf reference or a child page number) and the
// shifting of entries. Holds no page of its own; any thread that holds the page.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/byte_order.h"
#include "engine/format.h"

namespace vdb {

class TVDBBTreePage {
 public:
  // `data` is the page's data area of `dataSize` bytes; `keySize` the tree's short key size
  // and `leafReferenceSize` the size of a leaf reference.
  TVDBBTreePage(uint8_t* data, int dataSize, int keySize, int leafReferenceSize)
      : FData(data), FDataSize(dataSize), FKeySize(keySize), FLeafRefSize(leafReferenceSize) {}

  // A non-root page of the given kind with no neighbours and no entries.
  void Init(bool isLeaf);
  // The root page of a tree: an empty leaf or node without neighbours.
  void InitAsRoot(bool isLeaf);

  bool IsRoot() const { return FData[format::kTreeIsRoot] != 0; }
  bool IsLeaf() const { return FData[format::kTreeIsLeaf] != 0; }
  int32_t LeftPageNo() const { return GetI32(FData + format::kTreeLeftPageNo); }
  int32_t RightPageNo() const { return GetI32(FData + format::kTreeRightPageNo); }
  int EntryCount() const { return GetU16(FData + format::kTreeEntryCount); }
  int StoredKeySize() const { return GetU16(FData + format::kTreeKeyPrefixSize); }

  void SetIsRoot(bool v) { FData[format::kTreeIsRoot] = v ? 1 : 0; }
  void SetIsLeaf(bool v) { FData[format::kTreeIsLeaf] = v ? 1 : 0; }
  void SetLeftPageNo(int32_t v) { PutI32(FData + format::kTreeLeftPageNo, v); }
  void SetRightPageNo(int32_t v) { PutI32(FData + format::kTreeRightPageNo, v); }
  void SetEntryCount(int v) { PutU16(FData + format::kTreeEntryCount, static_cast<uint16_t>(v)); }

  int KeySize() const { return FKeySize; }
  int ReferenceSize() const { return IsLeaf() ? FLeafRefSize : format::kTreeNodeReferenceSize; }
  int EntrySize() const { return FKeySize + ReferenceSize(); }
  // Most entries the page holds: one more would make it full.
  int Capacity() const { return (FDataSize - format::kTreePageHeaderSize) / EntrySize(); }
  // True when fewer entries are held than half the entry area can take.
  bool Underflows() const {
    return EntryCount() * EntrySize() < (FDataSize - format::kTreePageHeaderSize) / 2;
  }
  // True when the entries of this page and `count` more fit in one page.
  bool CanMergeWith(int count) const {
    return (EntryCount() + count) * EntrySize() + format::kTreePageHeaderSize < FDataSize;
  }

  uint8_t* Entry(int i) const { return FData + format::kTreePageHeaderSize + i * EntrySize(); }
  uint8_t* Key(int i) const { return Entry(i); }
  uint8_t* Reference(int i) const { return Entry(i) + FKeySize; }
  int32_t ChildPageNo(int i) const { return GetI32(Reference(i)); }
  void SetChildPageNo(int i, int32_t pageNo) { PutI32(Reference(i), pageNo); }

  // Inserts `count` entries (EntrySize bytes each) before entry `pos`.
  // REQUIRES: EntryCount() + count <= Capacity().
  void InsertEntries(int pos, const uint8_t* entries, int count);
  void InsertEntry(int pos, const uint8_t* entry) { InsertEntries(pos, entry, 1); }
  // Removes `count` entries from `pos` on.
  void RemoveEntries(int pos, int count);
  void RemoveEntry(int pos) { RemoveEntries(pos, 1); }
  // Clears the key of entry 0 of a node (never compared).
  void ZeroKey(int i);

  // Empty when the header is that of a tree page with these key sizes, else what is wrong.
  std::string CheckHeader() const;

 private:
  void InitHeader(bool isRoot, bool isLeaf);

  uint8_t* FData;
  int FDataSize;
  int FKeySize;
  int FLeafRefSize;
};

}  // namespace vdb
