/*
 * Converts the fixed records at the start of a database file, and the header of each page, between
 * their structs and raw bytes. Every field sits at its offset from format.h, and the byte_order.h
 * Put/Get helpers write or read it. Decode and Encode are mirror images of each other.
 */
#include "engine/file/db_header.h"

#include <cstring>

#include "engine/base/byte_order.h"

namespace vdb {

using namespace format;

// The array starts zero-filled, so bytes between fields stay zero. Version is stored as a double.
TVDBDBHeader::Bytes TVDBDBHeader::Encode() const {
  Bytes b{};
  std::memcpy(&b[kHdrSignature], Signature.data(), kSignatureSize);
  PutI16(&b[kHdrHeaderSize], HeaderSize);
  PutDouble(&b[kHdrVersion], Version);
  PutU16(&b[kHdrPageSize], PageSize);
  PutU16(&b[kHdrPageCountInExtent], PageCountInExtent);
  PutI32(&b[kHdrTotalPageCount], TotalPageCount);
  PutI32(&b[kHdrLastUsedPageNo], LastUsedPageNo);
  PutI32(&b[kHdrState], State);
  b[kHdrWriteChangesState] = WriteChangesState;
  b[kHdrEncrypted] = Encrypted;
  return b;
}

// Nothing is checked: no signature, no HeaderSize. The buffer must hold bytes up to the last field
// offset.
TVDBDBHeader TVDBDBHeader::Decode(const uint8_t* b) {
  TVDBDBHeader h;
  std::memcpy(h.Signature.data(), &b[kHdrSignature], kSignatureSize);
  h.HeaderSize = GetI16(&b[kHdrHeaderSize]);
  h.Version = GetDouble(&b[kHdrVersion]);
  h.PageSize = GetU16(&b[kHdrPageSize]);
  h.PageCountInExtent = GetU16(&b[kHdrPageCountInExtent]);
  h.TotalPageCount = GetI32(&b[kHdrTotalPageCount]);
  h.LastUsedPageNo = GetI32(&b[kHdrLastUsedPageNo]);
  h.State = GetI32(&b[kHdrState]);
  h.WriteChangesState = b[kHdrWriteChangesState];
  h.Encrypted = b[kHdrEncrypted];
  return h;
}

// Every other field keeps its member default: TotalPageCount 0, LastUsedPageNo -1, HeaderSize
// kDBHeaderSize.
TVDBDBHeader TVDBDBHeader::Fresh(uint16_t pageSize, uint16_t pageCountInExtent, bool encrypted) {
  TVDBDBHeader h;
  std::memcpy(h.Signature.data(), kSignature, kSignatureSize);
  h.PageSize = pageSize;
  h.PageCountInExtent = pageCountInExtent;
  h.Encrypted = encrypted ? kEncryptedTrue : 0;
  return h;
}

// When LockedByteSize is too small for the id, its bytes stay zero.
TVDBLockedBytes::Bytes TVDBLockedBytes::Encode() const {
  Bytes b{};
  PutI16(&b[kLockedByteSizeField], LockedByteSize);
  if (HasFileId()) PutU64(&b[kLockedFileId], FileId);
  return b;
}

// The signature and reserved bytes are not read or checked.
TVDBDiskPageHeader TVDBDiskPageHeader::Decode(const uint8_t* p) {
  TVDBDiskPageHeader h;
  h.State = GetI32(&p[kPgState]);
  h.PageType = GetU16(&p[kPgPageType]);
  h.NextPageNo = GetI32(&p[kPgNextPageNo]);
  h.CRC32 = GetU32(&p[kPgCRC32]);
  h.CRCType = p[kPgCRCType];
  h.HashType = p[kPgHashType];
  h.Cipherype = p[kPgCipherType];
  h.MACType = p[kPgMACType];
  h.ObjectID = GetI32(&p[kPgObjectID]);
  h.RecordIDPageNo = GetI32(&p[kPgRecordIDPageNo]);
  h.RecordIDPageItemNo = GetU16(&p[kPgRecordIDPageItemNo]);
  return h;
}

void TVDBDiskPageHeader::Encode(uint8_t* p) const {
  std::memcpy(&p[kPgSignature], kPageSignature, kPageSignatureSize);
  PutI32(&p[kPgState], State);
  PutU16(&p[kPgPageType], PageType);
  PutI32(&p[kPgNextPageNo], NextPageNo);
  PutU32(&p[kPgCRC32], CRC32);
  p[kPgCRCType] = CRCType;
  p[kPgHashType] = HashType;
  p[kPgCipherType] = Cipherype;
  p[kPgMACType] = MACType;
  PutI32(&p[kPgObjectID], ObjectID);
  PutI32(&p[kPgRecordIDPageNo], RecordIDPageNo);
  PutU16(&p[kPgRecordIDPageItemNo], RecordIDPageItemNo);
  std::memset(&p[kPgReserved], 0, kPgReservedSize);
}

// The result is a page with State 0, PageType ptUnknown, and NextPageNo and ObjectID set to -1.
// pageSize must be at least the header size.
void InitializePageBuffer(uint8_t* page, int pageSize) {
  std::memset(page, 0, static_cast<size_t>(pageSize));
  TVDBDiskPageHeader().Encode(page);
}

}  // namespace vdb
