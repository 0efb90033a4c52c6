// Key descriptions of the B+-trees: how wide the keys and references of one tree are and how
// two of them compare. A page index orders signed 32-bit page numbers; a record index orders
// short keys built from a record's index columns and breaks ties by record id. Immutable once
// built; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/types/field_type.h"

namespace vdb {

// One part of a key: where it sits in the short key (stored in the tree), in the full key
// (every part at its whole memory width) and in the record buffer it is built from.
struct TVDBKeyPart {
  int OffsetInShortKeyBuffer = 0;
  int OffsetInFullKeyBuffer = 0;
  int OffsetInRecordBuffer = 0;
  int FieldNo = 0;
  int ShortSize = 0;  // marker byte + stored value bytes
  int FullSize = 0;   // marker byte + memory width
  int AddedSize = 0;  // 2 when the value is cut to MaxIndexedSize bytes, else 0
  TVDBBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;

  bool IsTruncated() const { return AddedSize != 0; }
};

class TVDBBTreeKeyRef {
 public:
  virtual ~TVDBBTreeKeyRef() = default;

  const std::vector<TVDBKeyPart>& Parts() const { return FParts; }
  int PartCount() const { return static_cast<int>(FParts.size()); }
  int ShortKeySize() const { return FShortKeySize; }
  int FullKeySize() const { return FFullKeySize; }
  int ReferenceSize() const { return FReferenceSize; }

  // Compares two short keys over their first `partCount` parts (all parts when negative).
  // When the result is 0 only because a cut-off part matched, *truncatedTie is set: the full
  // keys of both entries decide.
  virtual int CompareShortKeys(const uint8_t* a, const uint8_t* b, int partCount,
                               bool* truncatedTie) const = 0;
  // Compares two full keys (record keys only; page keys are never cut).
  virtual int CompareFullKeys(const uint8_t* a, const uint8_t* b) const = 0;
  // Orders two leaf references of equal keys.
  virtual int CompareReferences(const uint8_t* a, const uint8_t* b) const = 0;
  // True when leaf entries of equal keys are ordered and told apart by their reference
  // (record indexes); false when keys are unique and the reference is a payload (page
  // indexes).
  virtual bool ReferencesOrderEntries() const = 0;

 protected:
  std::vector<TVDBKeyPart> FParts;
  int FShortKeySize = 0;
  int FFullKeySize = 0;
  int FReferenceSize = 0;
};

// Page number keys of the record and BLOB page indexes: one signed 32-bit part, a 16-bit
// leaf reference.
class TVDBPageKeyRef : public TVDBBTreeKeyRef {
 public:
  TVDBPageKeyRef();
  int CompareShortKeys(const uint8_t* a, const uint8_t* b, int partCount,
                       bool* truncatedTie) const override;
  int CompareFullKeys(const uint8_t* a, const uint8_t* b) const override;
  int CompareReferences(const uint8_t* a, const uint8_t* b) const override;
  bool ReferencesOrderEntries() const override { return false; }
};

// What a record key needs to know about one index column and its field.
struct TVDBIndexColumnInfo {
  std::string FieldName;         // for messages
  int FieldNo = 0;               // position of the field (its bit in the null bitmap)
  int OffsetInRecordBuffer = 0;  // memory offset of the field, null bitmap included
  TVDBBaseFieldType DataType = bftUnknown;
  int FieldSize = 0;  // declared size in characters or bytes
  bool Descending = false;
  bool CaseInsensitive = false;
  int MaxIndexedSize = 20;
};

// Keys of a record index: one part per index column, 6-byte record id references.
class TVDBRecordKeyRef : public TVDBBTreeKeyRef {
 public:
  // Raises "Cannot index BLOB field ..." (20043) for a BLOB column and "Unknown DataType"
  // (30050) for a type that has no stored form.
  explicit TVDBRecordKeyRef(const std::vector<TVDBIndexColumnInfo>& columns);

  // Builds the short key (ShortKeySize bytes) or the full key (FullKeySize bytes) of a record
  // held in its memory form.
  void BuildShortKey(const uint8_t* recordBuffer, uint8_t* key) const;
  void BuildFullKey(const uint8_t* recordBuffer, uint8_t* key) const;

  int CompareShortKeys(const uint8_t* a, const uint8_t* b, int partCount,
                       bool* truncatedTie) const override;
  int CompareFullKeys(const uint8_t* a, const uint8_t* b) const override;
  int CompareReferences(const uint8_t* a, const uint8_t* b) const override;
  bool ReferencesOrderEntries() const override { return true; }

 private:
  void BuildKey(const uint8_t* recordBuffer, uint8_t* key, bool full) const;
};

}  // namespace vdb
