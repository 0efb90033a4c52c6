/*
 * Reads and writes fixed-size records in the slots of one record page, using a bitmap at the start
 * of the page data that marks which slots hold records, and computes how many slots fit on a page.
 * Every lookup tests bits through IsSlotUsed, so a slot is free exactly when its bit is clear and
 * slot order is bitmap order. Writes go straight into the caller's page buffer.
 */
#include "engine/table/record_page.h"

#include <bit>
#include <cstring>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

int MaxRecordsOnPage(int pageDataSize, int diskRecordSize) {
  // Integer form of trunc((D - 1) / (R + 0.125)): (8 * (D - 1)) / (8 * R + 1).
  if (diskRecordSize <= 0 || pageDataSize <= 1) return 0;
  // Each record costs its bytes plus one bitmap bit; multiplying by 8 keeps this in integers.
  // Example: 4096 and 100 give 32760 / 801 = 40 slots, which need 5 bitmap bytes plus 4000 bytes.
  return static_cast<int>((8LL * (pageDataSize - 1)) / (8LL * diskRecordSize + 1));
}

TVDBSmallRecordPage::TVDBSmallRecordPage(uint8_t* data, int dataSize, int maxRecordsOnPage,
                                         int recordSize)
    : FData(data),
      FMaxRecords(maxRecordsOnPage),
      FRecordSize(recordSize),
      FBitmapSize((maxRecordsOnPage + 7) / 8) {
  // The 64-bit sum keeps a large slot count times record size from overflowing int before the
  // comparison.
  if (maxRecordsOnPage <= 0 || recordSize <= 0 ||
      static_cast<int64_t>(FBitmapSize) + static_cast<int64_t>(maxRecordsOnPage) * recordSize >
          dataSize)
    throw EVDBException("Invalid number of records on page", errors::kInvalidRecordsOnPage);
}

bool TVDBSmallRecordPage::IsSlotUsed(int slot) const {
  // Slot numbers outside 0 .. FMaxRecords - 1 read as unused, so callers given a bad slot get
  // false or -1.
  return slot >= 0 && slot < FMaxRecords && ((FData[slot / 8] >> (slot % 8)) & 1);
}

void TVDBSmallRecordPage::SetSlotUsed(int slot, bool used) {
  const auto bit = static_cast<uint8_t>(1u << (slot % 8));
  if (used)
    FData[slot / 8] |= bit;
  else
    FData[slot / 8] &= static_cast<uint8_t>(~bit);
}

int TVDBSmallRecordPage::AddRecord(const uint8_t* diskRecord) {
  for (int byte = 0; byte < FBitmapSize; ++byte) {
    // A byte of 0xFF means eight used slots, skipped with one test.
    if (FData[byte] == 0xFF) continue;
    for (int bit = 0; bit < 8; ++bit) {
      const int slot = byte * 8 + bit;
      // Bits past the last slot in the final byte are never used.
      if (slot >= FMaxRecords) break;
      if (!IsSlotUsed(slot)) {
        std::memcpy(Slot(slot), diskRecord, static_cast<size_t>(FRecordSize));
        SetSlotUsed(slot, true);
        return slot;
      }
    }
  }
  throw EVDBException("Cannot add record to page. Page is full", errors::kRecordPageFull);
}

bool TVDBSmallRecordPage::UpdateRecord(int slot, const uint8_t* diskRecord) {
  if (!IsSlotUsed(slot)) return false;
  std::memcpy(Slot(slot), diskRecord, static_cast<size_t>(FRecordSize));
  return true;
}

bool TVDBSmallRecordPage::DeleteRecord(int slot) {
  if (!IsSlotUsed(slot)) return false;
  SetSlotUsed(slot, false);
  // Clearing the bit is enough to free the slot; the slot's bytes are zeroed as well.
  std::memset(Slot(slot), 0, static_cast<size_t>(FRecordSize));
  return true;
}

bool TVDBSmallRecordPage::GetRecordBuffer(int slot, uint8_t* diskRecord) const {
  if (!IsSlotUsed(slot)) return false;
  std::memcpy(diskRecord, Slot(slot), static_cast<size_t>(FRecordSize));
  return true;
}

int TVDBSmallRecordPage::GetFirstRecordID() const { return GetNextRecordID(-1); }

int TVDBSmallRecordPage::GetLastRecordID() const { return GetPriorRecordID(FMaxRecords); }

int TVDBSmallRecordPage::GetNextRecordID(int slot) const {
  for (int s = slot + 1; s < FMaxRecords; ++s)
    if (IsSlotUsed(s)) return s;
  return -1;
}

int TVDBSmallRecordPage::GetPriorRecordID(int slot) const {
  // A start above FMaxRecords is clamped, so GetLastRecordID, which passes FMaxRecords, begins at
  // the last slot.
  for (int s = (slot > FMaxRecords ? FMaxRecords : slot) - 1; s >= 0; --s)
    if (IsSlotUsed(s)) return s;
  return -1;
}

int TVDBSmallRecordPage::GetRecordID(int n) const {
  for (int s = 0; s < FMaxRecords; ++s)
    if (IsSlotUsed(s) && n-- == 0) return s;
  return -1;
}

int TVDBSmallRecordPage::GetRecNoOnPage(int slot) const {
  int n = 0;
  // Example: with used slots 0, 2 and 5, slot 5 has two used slots before it, giving 3.
  for (int s = 0; s < slot && s < FMaxRecords; ++s) n += IsSlotUsed(s) ? 1 : 0;
  return n + 1;
}

// Example: 13 slots take 2 bitmap bytes, and the last byte is masked with 0x1F so that only its 5
// slot bits count.
int TVDBSmallRecordPage::GetRecordCount() const {
  int n = 0;
  for (int byte = 0; byte < FBitmapSize; ++byte) {
    uint8_t b = FData[byte];
    // Bits past the last slot carry no records.
    if (byte == FBitmapSize - 1 && FMaxRecords % 8 != 0)
      b &= static_cast<uint8_t>((1u << (FMaxRecords % 8)) - 1);
    n += std::popcount(b);
  }
  return n;
}

}  // namespace vdb
