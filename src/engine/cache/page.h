// TVDBPage: one database page held in memory by the page cache - the page's bytes (40-byte
// page header and data area) and the cache's bookkeeping (use count, dirty flag, owning list
// and session). Header fields are read and written through the accessors below, in the file's
// little-endian layout. Pages belong to the page cache; only the thread holding the database's
// in-process lock may touch them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/format.h"

namespace vdb {

class TVDBSortedPageList;

// The table state at which one session last saw a page current (multi-user coherence).
// The stamp names its table and the generation of the session's entry for it, so that an equal
// TableState of another table, or of the same table after it was emptied, vouches for nothing.
struct TVDBPageTableStateInfo {
  int32_t SessionID = -1;
  int32_t TableID = -1;
  uint32_t Generation = 0;
  int32_t TableState = -1;
  bool IsTableStateValueAssigned = false;
};

class TVDBPage {
 public:
  // A page without a buffer; the page store allocates it when it reads or initialises the page.
  explicit TVDBPage(int32_t pageNo = -1) : FPageNo(pageNo) {}
  TVDBPage(const TVDBPage&) = delete;
  TVDBPage& operator=(const TVDBPage&) = delete;

  // Allocates a zero-filled buffer of `size` bytes, replacing any previous one.
  void AllocateBuffer(size_t size) { FPageBuffer.assign(size, 0); }
  bool HasBuffer() const { return !FPageBuffer.empty(); }
  size_t BufferSize() const { return FPageBuffer.size(); }
  // Writes a freshly initialised page header (signature, State 0, type 0, no next page,
  // ObjectID -1, RecordID (-1, 0)) and zeroes the data area.
  // REQUIRES: HasBuffer().
  void InitPage();

  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }
  int PageSize() const { return static_cast<int>(FPageBuffer.size()); }
  int PageDataSize() const { return PageSize() - format::kPageHeaderSize; }
  uint8_t* Buffer() { return FPageBuffer.data(); }
  const uint8_t* Buffer() const { return FPageBuffer.data(); }
  uint8_t* Data() { return FPageBuffer.data() + format::kPageHeaderSize; }
  const uint8_t* Data() const { return FPageBuffer.data() + format::kPageHeaderSize; }

  // Page header fields.
  int32_t State() const { return GetI32(Buffer() + format::kPgState); }
  void SetState(int32_t state) { PutI32(Buffer() + format::kPgState, state); }
  uint16_t PageType() const { return GetU16(Buffer() + format::kPgPageType); }
  void SetPageType(uint16_t type) { PutU16(Buffer() + format::kPgPageType, type); }
  int32_t NextPageNo() const { return GetI32(Buffer() + format::kPgNextPageNo); }
  void SetNextPageNo(int32_t pageNo) { PutI32(Buffer() + format::kPgNextPageNo, pageNo); }
  uint32_t Crc32() const { return GetU32(Buffer() + format::kPgCRC32); }
  void SetCrc32(uint32_t crc) { PutU32(Buffer() + format::kPgCRC32, crc); }
  uint8_t CipherType() const { return Buffer()[format::kPgCipherType]; }
  void SetCipherType(uint8_t cipher) { Buffer()[format::kPgCipherType] = cipher; }
  int32_t ObjectID() const { return GetI32(Buffer() + format::kPgObjectID); }
  void SetObjectID(int32_t id) { PutI32(Buffer() + format::kPgObjectID, id); }
  int32_t RecordPageNo() const { return GetI32(Buffer() + format::kPgRecordIDPageNo); }
  uint16_t RecordPageItemNo() const { return GetU16(Buffer() + format::kPgRecordIDPageItemNo); }
  void SetRecordID(int32_t pageNo, uint16_t itemNo) {
    PutI32(Buffer() + format::kPgRecordIDPageNo, pageNo);
    PutU16(Buffer() + format::kPgRecordIDPageItemNo, itemNo);
  }

  // Cache bookkeeping.
  bool IsDirty() const { return FIsDirty; }
  // Marks the page changed; it is written at its session's next commit.
  void SetDirty() { FIsDirty = true; }
  void SetClean() { FIsDirty = false; }
  int UseCount() const { return FUseCount; }
  bool InUse() const { return FUseCount > 0; }
  int32_t SessionID() const { return FSessionID; }
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool reloaded) { FReloaded = reloaded; }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  // The session's stamp, or nullptr.
  const TVDBPageTableStateInfo* TableStateFor(int32_t SessionID) const {
    for (const auto& stamp : FTableStates)
      if (stamp.SessionID == SessionID) return &stamp;
    return nullptr;
  }
  TVDBPageTableStateInfo& TableStateSlot(int32_t SessionID) {
    for (auto& stamp : FTableStates)
      if (stamp.SessionID == SessionID) return stamp;
    FTableStates.push_back({});
    FTableStates.back().SessionID = SessionID;
    return FTableStates.back();
  }
  // A copy read afresh from the file carries no stamps.
  void ClearTableStates() { FTableStates.clear(); }
  void SetEncryptionEnabled(bool enabled) { FEncryptionEnabled = enabled; }

 private:
  friend class TVDBPageManager;
  friend class TVDBSortedPageList;

  int32_t FPageNo;
  std::vector<uint8_t> FPageBuffer;
  bool FIsDirty = false;
  int FUseCount = 0;
  TVDBSortedPageList* FParentList = nullptr;
  int32_t FSessionID = -1;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  // Set when a commit of another session replaced this page on disk while it was in use; the
  // copy is dropped as soon as its last user releases it.
  bool FStale = false;
  std::vector<TVDBPageTableStateInfo> FTableStates;
  // Neighbours in the use order of the list holding the page.
  TVDBPage* FLessRecent = nullptr;
  TVDBPage* FMoreRecent = nullptr;
};

}  // namespace vdb
