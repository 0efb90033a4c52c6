// TVDBValueBytes: the bytes of one field value. Values up to kInlineSize bytes (every number,
// date and time, and short text) live inside the object, so reading a field allocates nothing;
// longer ones go to the heap. The interface is the part of std::vector<uint8_t> the engine uses.
// Plain value; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vdb {

class TVDBValueBytes {
 public:
  static constexpr size_t kInlineSize = 48;

  TVDBValueBytes() = default;
  TVDBValueBytes(const uint8_t* first, const uint8_t* last) { assign(first, last); }
  TVDBValueBytes(const TVDBValueBytes& other) { assign(other.data(), other.data() + other.FSize); }
  TVDBValueBytes(TVDBValueBytes&& other) noexcept { MoveFrom(other); }
  TVDBValueBytes& operator=(const TVDBValueBytes& other) {
    if (this != &other) assign(other.data(), other.data() + other.FSize);
    return *this;
  }
  TVDBValueBytes& operator=(TVDBValueBytes&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  ~TVDBValueBytes() = default;

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  uint8_t* data() { return FHeap ? FHeap.get() : FInline; }
  const uint8_t* data() const { return FHeap ? FHeap.get() : FInline; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + FSize; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + FSize; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }
  std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }

  void reserve(size_t capacity) {
    if (capacity <= Capacity()) return;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
    if (FSize != 0) std::memcpy(bigger.get(), data(), FSize);
    FHeap = std::move(bigger);
    FHeapCapacity = capacity;
  }
  // New bytes are zero.
  void resize(size_t size) {
    reserve(size);
    if (size > FSize) std::memset(data() + FSize, 0, size - FSize);
    FSize = size;
  }
  // REQUIRES: the range does not lie inside this object's bytes.
  template <typename It>
  void assign(It first, It last) {
    const auto count = static_cast<size_t>(std::distance(first, last));
    FSize = 0;
    reserve(count);
    std::copy(first, last, data());
    FSize = count;
  }
  void push_back(uint8_t byte) {
    if (FSize == Capacity()) reserve(std::max<size_t>(2 * Capacity(), 16));
    data()[FSize++] = byte;
  }

  friend bool operator==(const TVDBValueBytes& a, const TVDBValueBytes& b) {
    return a.FSize == b.FSize && (a.FSize == 0 || std::memcmp(a.data(), b.data(), a.FSize) == 0);
  }

 private:
  size_t Capacity() const { return FHeap ? FHeapCapacity : kInlineSize; }
  void MoveFrom(TVDBValueBytes& other) {
    if (other.FHeap) {
      FHeap = std::move(other.FHeap);
      FHeapCapacity = other.FHeapCapacity;
    } else {
      FHeap.reset();
      if (other.FSize != 0) std::memcpy(FInline, other.FInline, other.FSize);
    }
    FSize = other.FSize;
    other.FSize = 0;
  }

  size_t FSize = 0;
  std::unique_ptr<uint8_t[]> FHeap;
  size_t FHeapCapacity = 0;
  uint8_t FInline[kInlineSize];
};

}  // namespace vdb
