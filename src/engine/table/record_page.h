// TVDBSmallRecordPage: a view over the data area of one record page (page type 10). The data
// area starts with a slot bitmap of ceil(MaxRecordsOnPage / 8) bytes (bit i set: slot i holds
// a record) followed by MaxRecordsOnPage slots of the table's disk record size; the rest of the
// page is unused. Slot numbers are the PageItemNo of record ids. The view neither owns nor
// releases the page; the caller marks the page changed before calling a method that writes.
#pragma once

#include <cstdint>

namespace vdb {

// trunc((pageDataSize - 1) / (diskRecordSize + 0.125)): how many records a page holds.
int MaxRecordsOnPage(int pageDataSize, int diskRecordSize);

class TVDBSmallRecordPage {
 public:
  // Raises "Invalid number of records on page" (20140) when the bitmap and the slots do not fit
  // in the data area.
  TVDBSmallRecordPage(uint8_t* data, int dataSize, int maxRecordsOnPage, int recordSize);

  // Writes the record into the lowest free slot and returns it; raises "Cannot add record to
  // page. Page is full" (20141).
  int AddRecord(const uint8_t* diskRecord);
  // False when the slot held no record (nothing written).
  bool UpdateRecord(int slot, const uint8_t* diskRecord);
  bool DeleteRecord(int slot);
  bool GetRecordBuffer(int slot, uint8_t* diskRecord) const;

  bool IsSlotUsed(int slot) const;
  // Occupied slots; -1 when there is none.
  int GetFirstRecordID() const;
  int GetLastRecordID() const;
  int GetNextRecordID(int slot) const;
  int GetPriorRecordID(int slot) const;
  // The slot of the n-th (0-based) record on the page; -1 past the last.
  int GetRecordID(int n) const;
  // 1-based number of the record in slot `slot` among the page's records.
  int GetRecNoOnPage(int slot) const;
  int GetRecordCount() const;
  int MaxRecords() const { return FMaxRecords; }

 private:
  uint8_t* Slot(int slot) const { return FData + FBitmapSize + slot * FRecordSize; }
  void SetSlotUsed(int slot, bool used);

  uint8_t* FData;
  int FMaxRecords;
  int FRecordSize;
  int FBitmapSize;
};

}  // namespace vdb
