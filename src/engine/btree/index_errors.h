// The errors the B+-tree indexes raise, each an EVDBException with its native error number.
// Kept in one place so that every text and number is written once. Any thread.
#pragma once

#include <string>

namespace vdb {

namespace index_error {
inline constexpr int kInternalNodeAtLeaf = 20020;
inline constexpr int kInvalidPosition = 20021;    // no number of its own in the error list
inline constexpr int kInvalidPageNumber = 20022;  // no number of its own in the error list
inline constexpr int kInternal = 20024;
inline constexpr int kPageEmpty = 20025;
inline constexpr int kCannotIndexBlob = 20043;
inline constexpr int kEmptyIndex = 20074;
inline constexpr int kRecNoTooLarge = 20075;
inline constexpr int kPageFull = 20106;
inline constexpr int kSubtractFromEmptyPage = 20112;
inline constexpr int kEntryNotFound = 20250;
inline constexpr int kUnknownDataType = 30050;
}  // namespace index_error

// "Internal index error": a node operation reached a leaf, or a tree page is malformed.
[[noreturn]] void RaiseInternalIndexError(int nativeError);
[[noreturn]] void RaiseIndexPageEmpty(int nativeError);
[[noreturn]] void RaiseInvalidPosition();
[[noreturn]] void RaiseInvalidIndexPageNumber();
[[noreturn]] void RaiseCannotIndexBlob(const std::string& fieldName);
[[noreturn]] void RaiseUnknownDataType(const std::string& fieldName);
[[noreturn]] void RaiseEmptyIndex();
[[noreturn]] void RaiseRecNoTooLarge();
[[noreturn]] void RaisePageFull();
[[noreturn]] void RaiseEntryNotFound();

}  // namespace vdb
