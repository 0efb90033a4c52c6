// TVDBInternalDBDirectAccessFile: a page chain whose pages are created through the page cache
// with encryption switched off and are afterwards read and written only with raw page-region
// operations on the file, byte ranges at a time, outside the cache and any transaction. Its
// bytes serve as targets of operating-system byte locks (connection slots, table locks).
// Positions are content positions: 0 is the first byte after the chain header. Called with
// the database's in-process lock held.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chain/chain_format.h"

namespace vdb {

class TVDBDiskPageManager;

class TVDBInternalDBDirectAccessFile {
 public:
  TVDBInternalDBDirectAccessFile(TVDBDiskPageManager* PageManager, uint16_t PageTypeID);
  TVDBInternalDBDirectAccessFile(const TVDBInternalDBDirectAccessFile&) = delete;
  TVDBInternalDBDirectAccessFile& operator=(const TVDBInternalDBDirectAccessFile&) = delete;

  // Allocates, in the schema session, a chain holding `Size` content bytes (left zero); the
  // pages reach the file when the schema session commits. Returns the first page number.
  int32_t CreateFile(int32_t Size);
  // Walks the chain on disk and remembers its pages and its stored size.
  void OpenFile(int32_t StartPageNo);
  // Frees every page of the chain at the schema session's next commit.
  void DeleteFile(int32_t StartPageNo);
  int32_t GetSize() const { return FSize; }
  int32_t StartPageNo() const { return FStartPageNo; }
  const std::vector<int32_t>& PageNumbers() const { return FPages; }

  void ReadBuffer(void* Buffer, int32_t Count, int32_t Position);
  void WriteBuffer(const void* Buffer, int32_t Count, int32_t Position);

  // Byte 0 of the first page serialises changes to the content.
  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t ByteNo);
  bool UnlockByte(int32_t ByteNo);
  bool IsByteLocked(int32_t ByteNo);
  // Locks (unlocks) a range of content bytes with one lock per page it touches; a range that
  // cannot be locked whole is left unlocked.
  bool LockRegion(int32_t ByteNo, int32_t ByteCount);
  bool UnlockRegion(int32_t ByteNo, int32_t ByteCount);
  // True as soon as one byte of the range is locked by anybody.
  bool IsRegionLocked(int32_t ByteNo, int32_t ByteCount);

 private:
  // The page and the offset within it of content position `Position`.
  void Locate(int32_t Position, int32_t* pageNo, int32_t* offset) const;
  void CheckOpen() const;

  TVDBDiskPageManager* FPageManager;
  uint16_t FPageTypeID;
  int32_t FStartPageNo = -1;
  int32_t FSize = 0;
  std::vector<int32_t> FPages;
};

}  // namespace vdb
