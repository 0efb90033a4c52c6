// B+-tree index pages (page type 12): layout of the data area of a tree page and the limits of
// tree keys. Header only; any thread.
//
// Tree page data area (D = page data size):
//   offset  size  field
//   0       1     IsRoot (1 on the root page)
//   1       1     IsLeaf (1 on leaf pages, 0 on node pages)
//   2       4     LeftPageNo (signed, previous page of the same level, -1 for none)
//   6       4     RightPageNo (signed, next page of the same level, -1 for none)
//   10      1     HasKeys (1 on every tree page)
//   11      1     HasSuffixes (always 0)
//   12      2     KeyPrefixSize (unsigned, key bytes stored in each entry)
//   14      2     EntryCount (unsigned)
//   16      2     PagePrefixSize (unsigned, always 0)
//   18+P          entries: KeyPrefixSize key bytes, then the reference: in a leaf the leaf
//                 reference (6-byte record id or 2-byte page amount), in a node a signed
//                 32-bit child page number. Entry 0 of a node carries an all-zero key.
// A page is full when (EntryCount + 1) * EntrySize + 18 + PagePrefixSize > D.
#pragma once

#include <cstdint>

namespace vdb::format {

inline constexpr int kTreeIsRoot = 0;
inline constexpr int kTreeIsLeaf = 1;
inline constexpr int kTreeLeftPageNo = 2;
inline constexpr int kTreeRightPageNo = 6;
inline constexpr int kTreeHasKeys = 10;
inline constexpr int kTreeHasSuffixes = 11;
inline constexpr int kTreeKeyPrefixSize = 12;
inline constexpr int kTreeEntryCount = 14;
inline constexpr int kTreePagePrefixSize = 16;
inline constexpr int kTreePageHeaderSize = 18;
// Size of the suffix pointer that ends an entry when HasSuffixes is set (never written).
inline constexpr int kTreeSuffixPointerSize = 6;

// Reference sizes: child page number in nodes, record id in record index leaves, page amount
// in page index leaves.
inline constexpr int kTreeNodeReferenceSize = 4;
inline constexpr int kRecordReferenceSize = 6;
inline constexpr int kPageReferenceSize = 2;

// Record keys: each part starts with a NULL marker byte; a value cut to MaxIndexedSize bytes is
// followed by this many zero bytes.
inline constexpr uint8_t kKeyPartNotNull = 0x00;
inline constexpr uint8_t kKeyPartNull = 0x01;
inline constexpr int kKeyPartMarkerSize = 1;
inline constexpr int kTruncatedPartAddedSize = 2;
inline constexpr int kDefaultMaxIndexedSize = 20;

// Deepest search path; 4096-byte pages never come near it.
inline constexpr int kMaxKeyPathLevels = 32;

}  // namespace vdb::format
