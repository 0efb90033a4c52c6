// The fixed records at the start of a database file - TVDBDBHeader, TVDBCryptoHeader (from
// crypto/), TVDBLockedBytes - and the page header of every page, with their conversion to and from
// the little-endian bytes laid out in format.h. Pure data; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "engine/crypto/crypto_header.h"
#include "engine/format.h"

namespace vdb {

struct TVDBDBHeader {
  std::array<uint8_t, format::kSignatureSize> Signature{};
  int16_t HeaderSize = format::kDBHeaderSize;
  double Version = format::kVersion;
  uint16_t PageSize = format::kDefaultPageSize;
  uint16_t PageCountInExtent = format::kDefaultPageCountInExtent;
  int32_t TotalPageCount = 0;
  int32_t LastUsedPageNo = -1;
  int32_t State = 0;
  uint8_t WriteChangesState = format::kWriteChangesDone;
  uint8_t Encrypted = 0;  // any non-zero value means encrypted

  using Bytes = std::array<uint8_t, format::kDBHeaderSize>;
  Bytes Encode() const;
  static TVDBDBHeader Decode(const uint8_t* bytes);
  // A header of a new file: our signature and version, everything else as given.
  static TVDBDBHeader Fresh(uint16_t pageSize, uint16_t pageCountInExtent, bool encrypted);
};

struct TVDBLockedBytes {
  int16_t LockedByteSize = format::kLockedByteSize;
  uint64_t FileId = 0;  // written only when LockedByteSize leaves room for it
  bool HasFileId() const {
    return LockedByteSize >= format::kLockedFileId + format::kLockedFileIdSize;
  }

  using Bytes = std::array<uint8_t, format::kLockedByteSize>;
  Bytes Encode() const;
};

// The page header fields (the first 40 bytes of a page buffer).
struct TVDBDiskPageHeader {
  int32_t State = 0;
  uint16_t PageType = format::ptUnknown;
  int32_t NextPageNo = -1;
  uint32_t CRC32 = 0;
  uint8_t CRCType = 0;
  uint8_t HashType = 0;
  uint8_t Cipherype = 0;
  uint8_t MACType = 0;
  int32_t ObjectID = -1;
  int32_t RecordIDPageNo = -1;
  uint16_t RecordIDPageItemNo = 0;

  static TVDBDiskPageHeader Decode(const uint8_t* page);
  // Writes the fields and the "VESK" signature; the reserved bytes become zero.
  void Encode(uint8_t* page) const;
};

// Fills a whole page buffer as a freshly initialised page: a default header, data area zero.
void InitializePageBuffer(uint8_t* page, int pageSize);

}  // namespace vdb
