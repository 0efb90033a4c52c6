// The byte store under a compressed BLOB stream: a random-access sequence of stored bytes that
// can grow and be cut. The BLOB page storage of a table provides one over its pages; the memory
// store here serves the value cache and the tests. One thread at a time per store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vdb {

class TVDBByteStore {
 public:
  virtual ~TVDBByteStore() = default;

  virtual int64_t GetSize() const = 0;
  // Reads up to `Count` bytes at `Position` and returns how many were read: fewer only where the
  // store ends, 0 at or past the end.
  virtual size_t ReadAt(int64_t Position, void* Buffer, size_t Count) = 0;
  // Writes `Count` bytes at `Position`, growing the store (a gap reads as zero bytes); returns
  // how many were written. REQUIRES: Position >= 0.
  virtual size_t WriteAt(int64_t Position, const void* Buffer, size_t Count) = 0;
  // Cuts the store to `NewSize` bytes or grows it with zero bytes. REQUIRES: NewSize >= 0.
  virtual void SetSize(int64_t NewSize) = 0;
};

// A byte store held in one vector.
class TVDBMemoryByteStore final : public TVDBByteStore {
 public:
  TVDBMemoryByteStore() = default;
  explicit TVDBMemoryByteStore(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

  int64_t GetSize() const override { return static_cast<int64_t>(FBytes.size()); }
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override;
  size_t WriteAt(int64_t Position, const void* Buffer, size_t Count) override;
  void SetSize(int64_t NewSize) override;

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

}  // namespace vdb
