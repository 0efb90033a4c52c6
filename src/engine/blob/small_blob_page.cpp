/*
 * Decodes and encodes the entry headers of a shared BLOB page, and appends, finds, reads and
 * removes entries in its data area. Every lookup goes through ForEachEntry, which reads the
 * headers one after another from offset 2 through EntryAt. FindEntry and EndOfEntries are
 * therefore linear scans, each checked against the page end. AddBlob writes at the end of the
 * entries and DeleteBlob moves the later entries down over the gap, so the entries stay packed
 * with no free space between them. BlobCount is the only record of how many there are.
 */
#include "engine/blob/small_blob_page.h"

#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/format.h"

namespace vdb {

// The entries start right after the 2-byte BlobCount field; kFirstEntry in the class repeats this
// value, so the two must agree.
static_assert(format::kSbpFirstEntry == 2);

TVDBBlobEntryHeader TVDBBlobEntryHeader::Decode(const uint8_t* p) {
  TVDBBlobEntryHeader h;
  h.ItemNo = GetU16(p + format::kBlobEntryItemNo);
  h.NumBlocks = GetI32(p + format::kBlobEntryNumBlocks);
  // Sizes are stored unsigned and cast to signed, so a damaged huge value comes out negative, and
  // EntryAt rejects it.
  h.DataSize = static_cast<int64_t>(GetU64(p + format::kBlobEntryDataSize));
  h.UncompressedSize = static_cast<int64_t>(GetU64(p + format::kBlobEntryUncompressedSize));
  return h;
}

void TVDBBlobEntryHeader::Encode(uint8_t* p) const {
  PutU16(p + format::kBlobEntryItemNo, ItemNo);
  PutI32(p + format::kBlobEntryNumBlocks, NumBlocks);
  PutU64(p + format::kBlobEntryDataSize, static_cast<uint64_t>(DataSize));
  PutU64(p + format::kBlobEntryUncompressedSize, static_cast<uint64_t>(UncompressedSize));
}

int TVDBSmallBlobPage::GetBlobCount() const { return GetU16(FData + format::kSbpBlobCount); }

void TVDBSmallBlobPage::SetBlobCount(int count) {
  PutU16(FData + format::kSbpBlobCount, static_cast<uint16_t>(count));
}

int TVDBSmallBlobPage::EntrySize(const TVDBBlobEntryHeader& h) {
  return format::kBlobEntryHeaderSize + static_cast<int>(h.DataSize);
}

TVDBBlobEntryHeader TVDBSmallBlobPage::EntryAt(int offset) const {
  // Checking that the header fits before Decode keeps the decode from reading past the data area.
  if (offset + format::kBlobEntryHeaderSize > FDataSize)
    throw EVDBException(FormatText("entry header at %d runs past the page end (BlobCount %d)",
                                   offset, GetBlobCount()),
                        errors::kDamagedBlobStorage);
  const TVDBBlobEntryHeader h = TVDBBlobEntryHeader::Decode(FData + offset);
  // DataSize is bounded by the bytes left after the header, so the walk's next offset never passes
  // FDataSize and the int cast in EntrySize stays in range. With FDataSize 100 and an entry at
  // offset 2, DataSize may be at most 76 (100 - 2 - 22).
  if (h.DataSize < 0 || h.DataSize > FDataSize - offset - format::kBlobEntryHeaderSize ||
      h.NumBlocks < 0 || h.UncompressedSize < 0)
    throw EVDBException(
        FormatText("entry %u at %d: DataSize %lld, NumBlocks %d, UncompressedSize %lld do not "
                   "fit the page",
                   h.ItemNo, offset, static_cast<long long>(h.DataSize), h.NumBlocks,
                   static_cast<long long>(h.UncompressedSize)),
        errors::kDamagedBlobStorage);
  return h;
}

// The offset just past the last entry, where AddBlob writes; on an empty page it is kFirstEntry.
int TVDBSmallBlobPage::EndOfEntries() const {
  int end = kFirstEntry;
  ForEachEntry([&](const TVDBBlobEntryHeader& h, int offset) { end = offset + EntrySize(h); });
  return end;
}

int64_t TVDBSmallBlobPage::AllocatedSpace() const { return EndOfEntries() - kFirstEntry; }

// Keeps the first match if two entries share an item number, but still walks every entry, so a
// damaged header later on still raises.
int TVDBSmallBlobPage::FindEntry(uint16_t itemNo) const {
  int found = -1;
  ForEachEntry([&](const TVDBBlobEntryHeader& h, int offset) {
    if (found < 0 && h.ItemNo == itemNo) found = offset;
  });
  return found;
}

uint16_t TVDBSmallBlobPage::AddBlob(const TVDBBlobEntryHeader& header, const uint8_t* bytes,
                                    int sizeInIndex) {
  const int count = GetBlobCount();
  const int end = EndOfEntries();
  // The sum is taken in 64 bits, so a large DataSize cannot overflow it.
  if (header.DataSize < 0 ||
      end + format::kBlobEntryHeaderSize + header.DataSize > static_cast<int64_t>(FDataSize))
    throw EVDBException(
        FormatText("Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%lld, "
                   "PageDataSize=%d, SizeInBlobPageIndex=%d",
                   count, end, static_cast<long long>(header.DataSize), FDataSize, sizeInIndex),
        errors::kBlobPageFull);
  // Item numbers 0xFFFF (a large value) and 255 (read as large when a header happens to fit)
  // are never given, so a small value written here is never taken for a large one.
  uint32_t itemNo = static_cast<uint32_t>(count);
  // The tries bound ends the search with an error instead of looping when every candidate is
  // taken.
  for (int tries = 0;; ++tries) {
    if (tries > 0xFFFF) throw EVDBException("Invalid blob field ID", errors::kInvalidBlobFieldID);
    if (itemNo >= format::kBlobIdLargeItemNo) itemNo = 0;
    // With BlobCount 3 and items 0, 1 and 3 in use, 3 is taken and 4 is given.
    if (itemNo != format::kBlobIdAmbiguousItemNo && FindEntry(static_cast<uint16_t>(itemNo)) < 0)
      break;
    ++itemNo;
  }
  TVDBBlobEntryHeader h = header;
  h.ItemNo = static_cast<uint16_t>(itemNo);
  // Writing at `end` makes the new entry last in page order.
  h.Encode(FData + end);
  // The copy is skipped for an empty value, so `bytes` is not touched then.
  if (h.DataSize > 0)
    std::memcpy(FData + end + format::kBlobEntryHeaderSize, bytes, static_cast<size_t>(h.DataSize));
  SetBlobCount(count + 1);
  return h.ItemNo;
}

bool TVDBSmallBlobPage::DeleteBlob(uint16_t itemNo, int64_t* size) {
  const int offset = FindEntry(itemNo);
  if (offset < 0) return false;
  const TVDBBlobEntryHeader h = EntryAt(offset);
  const int end = EndOfEntries();
  // memmove because the ranges overlap. Example: entries at 2 (30 bytes) and 32 (40 bytes), end
  // 72; deleting the first moves 40 bytes to offset 2, then zeroes 42..71.
  const int next = offset + EntrySize(h);
  std::memmove(FData + offset, FData + next, static_cast<size_t>(end - next));
  std::memset(FData + end - EntrySize(h), 0, static_cast<size_t>(EntrySize(h)));
  SetBlobCount(GetBlobCount() - 1);
  *size = h.DataSize;
  return true;
}

bool TVDBSmallBlobPage::ReadBlob(uint16_t itemNo, TVDBBlobEntryHeader* header,
                                 const uint8_t** bytes) const {
  // The returned pointer points into the page, so a DeleteBlob of an earlier entry moves the bytes
  // it names.
  const int offset = FindEntry(itemNo);
  if (offset < 0) return false;
  *header = EntryAt(offset);
  *bytes = FData + offset + format::kBlobEntryHeaderSize;
  return true;
}

}  // namespace vdb
