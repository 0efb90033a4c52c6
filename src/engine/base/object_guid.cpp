/*
 * Makes and checks brace-wrapped, upper-case UUID texts. NewGuidText draws 16 bytes from one
 * generator that all callers share, guarded by a mutex, sets the version and variant bits and
 * prints the bytes. IsGuidText checks only the shape of a text.
 */
#include "engine/base/object_guid.h"

#include <cctype>
#include <cstdint>
#include <mutex>
#include <random>

namespace vdb {

namespace {

constexpr size_t kGuidLength = 38;

// With '{' at 0 and groups of 8, 4, 4, 4 and 12 hex digits, the dashes fall at 9, 14, 19 and 24.
bool IsDashAt(size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

}  // namespace

std::string NewGuidText() {
  static std::mutex lock;
  static std::mt19937_64 random{[] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }()};
  uint8_t bytes[16];
  {
    // The engine is shared by every thread, so each pair of 64-bit draws is serialised.
    std::lock_guard guard(lock);
    for (int i = 0; i < 16; i += 8) {
      const uint64_t r = random();
      for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text + "}";
}

bool IsGuidText(const std::string& text) {
  if (text.size() != kGuidLength || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (IsDashAt(i) ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

}  // namespace vdb
