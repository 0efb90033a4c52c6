// TVDBPage: one database page held in memory, its page number and its PageSize bytes (the
// 40-byte page header followed by the data area). Owned by the page cache; the disk page
// manager fills and writes it. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vdb {

class TVDBPage {
 public:
  explicit TVDBPage(int32_t pageNo = -1) : FPageNo(pageNo) {}
  TVDBPage(const TVDBPage&) = delete;
  TVDBPage& operator=(const TVDBPage&) = delete;

  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }

  bool HasBuffer() const { return !FPageBuffer.empty(); }
  // Allocates a zero-filled buffer of `size` bytes, replacing any previous one.
  void AllocateBuffer(size_t size) { FPageBuffer.assign(size, 0); }
  uint8_t* Buffer() { return FPageBuffer.data(); }
  const uint8_t* Buffer() const { return FPageBuffer.data(); }
  size_t BufferSize() const { return FPageBuffer.size(); }

  // Set when the page was just read from disk.
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool reloaded) { FReloaded = reloaded; }

  // False for the pages of direct-access chains, which are stored plain.
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool enabled) { FEncryptionEnabled = enabled; }

 private:
  int32_t FPageNo;
  std::vector<uint8_t> FPageBuffer;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
};

}  // namespace vdb
