// Tables with one BLOB field on the in-memory fault-injecting file system, and helpers that
// write, read and inspect values through the cursor streams, for the BLOB storage tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/blob/blob_manager.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/local_blob_stream.h"
#include "engine/table/table_check.h"
#include "engine/table/table_data.h"
#include "table/table_fixture.h"

namespace vdb::test {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Words from a small vocabulary: compresses like text.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "note ", "keeps ", "every ", "word ", "of ",
                                       "a ",   "page ", "and ",   "its ",   "ink. "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    const char* w = kWords[rng() % 11];
    for (; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
  }
  return v;
}

inline TVDBFieldDefs BlobFields(uint8_t algorithm, int mode, int32_t blockSize) {
  TVDBFieldDefs fields;
  fields.Add(TVDBFieldDef("N", aftInteger));
  TVDBFieldDef blob("B", aftBlob);
  blob.BLOBCompressionAlgorithm = algorithm;
  blob.BLOBCompressionMode = static_cast<uint8_t>(mode);
  blob.BLOBBlockSize = blockSize;
  fields.Add(blob);
  return fields;
}

constexpr int kBlobField = 1;

// Writes `value` as the cursor record's pending value in pieces of `piece` bytes.
inline void WriteValue(TVDBTableCursor& c, const std::vector<uint8_t>& value,
                       size_t piece = SIZE_MAX, TVDBBLOBOpenMode mode = bomWrite) {
  TVDBLocalBLOBStream s(*c.Table, c, kBlobField, mode);
  if (mode == bomReadWrite) s.Seek(0, soEnd);
  for (size_t at = 0; at < value.size(); at += std::min(piece, value.size() - at))
    s.Write(value.data() + at, std::min(piece, value.size() - at));
  s.Close();
}

inline std::vector<uint8_t> ReadValue(TVDBTableCursor& c) {
  TVDBLocalBLOBStream s(*c.Table, c, kBlobField, bomRead);
  std::vector<uint8_t> out(static_cast<size_t>(s.GetSize()));
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = s.Read(out.data() + done, out.size() - done);
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

inline void InsertWithValue(TVDBTableCursor& c, int n, const std::vector<uint8_t>& value,
                            size_t piece = SIZE_MAX) {
  c.Table->InitRecordForInsert(c);
  c.Table->Fields().SetFieldValue(c.RecordBuffer.data(), 0,
                                  TVDBVariant::Integer(bftSignedInt32, n));
  WriteValue(c, value, piece);
  c.Table->InsertRecord(c);
}

inline TVDBPageItemID BlobIDOf(TVDBTableCursor& c) {
  return c.Table->Blobs().BlobID(c.RecordBuffer.data(), kBlobField);
}

// The stored bytes of the cursor record's value.
inline std::vector<uint8_t> StoredBytes(TVDBTableCursor& c) {
  TVDBBLOBDescriptor d;
  auto store = c.Table->Blobs().OpenStored(c.SessionID, BlobIDOf(c), kBlobField, &d);
  std::vector<uint8_t> bytes(static_cast<size_t>(store->GetSize()));
  if (!bytes.empty()) store->ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// The structure, table and BLOB checks find no fault and note nothing.
inline void ExpectCheckClean(TVDBDiskPageManager& pm) {
  TVDBCheckReport report = CheckDatabaseStructure(pm);
  CheckTables(pm, report);
  for (const std::string& f : report.Faults) ADD_FAILURE() << f;
  for (const std::string& n : report.Notes) ADD_FAILURE() << n;
}

}  // namespace vdb::test
