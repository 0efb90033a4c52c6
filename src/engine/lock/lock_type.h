// Table lock types and which of them may be held at once by different connections. The one
// table below decides both compatibility and strength: a type A is at least as strong as B
// when every type compatible with A is also compatible with B.
#pragma once

#include <array>
#include <cstdint>

namespace vdb {

// In this order; the first six are also the byte ranges of the table locks file.
enum TVDBLockType : uint8_t {
  ltIS,    // the table is open
  ltS,     // a read is in progress
  ltSIRW,  // a record is being edited outside a transaction
  ltXIRW,  // a record is being edited inside a transaction
  ltRW,    // the table's changes are being committed
  ltU,     // record lock bookkeeping
  ltX,     // exclusive use of the table
};

inline constexpr int kLockTypeCount = 7;

// Row: a lock another connection holds; column: the lock wanted; true: may be granted.
inline constexpr std::array<std::array<bool, kLockTypeCount>, kLockTypeCount> kLockCompatibility{{
    //  IS     S     SIRW   XIRW   RW     U      X
    {{true, true, true, true, true, true, false}},        // ltIS
    {{true, true, true, true, false, true, false}},       // ltS
    {{true, true, true, false, true, true, false}},       // ltSIRW
    {{true, true, false, false, false, true, false}},     // ltXIRW
    {{true, false, true, false, false, true, false}},     // ltRW
    {{true, true, true, true, true, true, false}},        // ltU
    {{false, false, false, false, false, false, false}},  // ltX
}};

constexpr bool IsLockCompatible(TVDBLockType held, TVDBLockType wanted) {
  return kLockCompatibility[held][wanted];
}

// Whether `a` is at least as strong as `b`.
constexpr bool IsLockAtLeastAsStrong(TVDBLockType a, TVDBLockType b) {
  for (int t = 0; t < kLockTypeCount; ++t) {
    const auto other = static_cast<TVDBLockType>(t);
    if (IsLockCompatible(a, other) && !IsLockCompatible(b, other)) return false;
  }
  return true;
}

const char* LockTypeName(TVDBLockType type);

}  // namespace vdb
