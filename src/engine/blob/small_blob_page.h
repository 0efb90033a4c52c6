// TVDBSmallBlobPage: a view over the data area of a shared BLOB page (layout in format.h):
// BlobCount, then entries back to back, each a 22-byte header and its stored bytes. The view
// neither owns nor releases the page; the caller marks the page changed before a call that
// writes. Every walk checks each entry header against the bytes that remain, so a damaged page
// raises kDamagedBlobStorage (the caller adds the page number) and is never read past its end.
#pragma once

#include <cstdint>

namespace vdb {

struct TVDBBlobEntryHeader {
  uint16_t ItemNo = 0;
  int32_t NumBlocks = 0;
  int64_t DataSize = 0;
  int64_t UncompressedSize = 0;

  static TVDBBlobEntryHeader Decode(const uint8_t* p);
  void Encode(uint8_t* p) const;
};

class TVDBSmallBlobPage {
 public:
  TVDBSmallBlobPage(uint8_t* data, int dataSize) : FData(data), FDataSize(dataSize) {}

  int GetBlobCount() const;
  void SetBlobCount(int count);
  // Bytes taken by the entries (headers and stored bytes), after the BlobCount field.
  int64_t AllocatedSpace() const;
  // The entry's offset in the data area, -1 when no entry has this item number.
  int FindEntry(uint16_t itemNo) const;

  // Appends an entry with the header's sizes and `bytes` and returns its item number: the
  // first from BlobCount on (0xFFFE wraps to 0) that no entry uses, never 255 or 0xFFFF.
  // `sizeInIndex` is what the BLOB page index lists for the page (for the message). Raises
  // "Cannot add blob. Page is full..." (20290) when the entry does not fit, "Invalid blob field
  // ID" (20172) when no item number is free.
  uint16_t AddBlob(const TVDBBlobEntryHeader& header, const uint8_t* bytes, int sizeInIndex);
  // Removes the entry, moving the following ones down; false when there is none. `size` gets
  // its stored size.
  bool DeleteBlob(uint16_t itemNo, int64_t* size);
  // The entry's header and a pointer to its stored bytes; false when there is none.
  bool ReadBlob(uint16_t itemNo, TVDBBlobEntryHeader* header, const uint8_t** bytes) const;
  // Calls `visit` for every entry in page order.
  template <typename Visit>
  void ForEachEntry(Visit visit) const {
    int offset = kFirstEntry;
    for (int i = 0; i < GetBlobCount(); ++i) {
      const TVDBBlobEntryHeader h = EntryAt(offset);
      visit(h, offset);
      offset += EntrySize(h);
    }
  }

 private:
  static constexpr int kFirstEntry = 2;
  // The header at `offset`, checked to lie with its bytes inside the data area.
  TVDBBlobEntryHeader EntryAt(int offset) const;
  static int EntrySize(const TVDBBlobEntryHeader& h);
  int EndOfEntries() const;

  uint8_t* FData;
  int FDataSize;
};

}  // namespace vdb
