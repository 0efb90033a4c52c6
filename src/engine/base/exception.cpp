/*
 * Builds engine error messages by appending the native error number zero-padded to five digits, so
 * 42 becomes " - Native error: 00042".
 */
#include "engine/base/exception.h"

#include <cstdarg>
#include <cstdio>

namespace vdb {

namespace {

std::string FullMessage(const std::string& message, int nativeError) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", nativeError);
  return message + " - Native error: " + number;
}

}  // namespace

EVDBException::EVDBException(const std::string& message, int nativeError)
    : std::runtime_error(FullMessage(message, nativeError)),
      FText(message),
      FNativeError(nativeError) {}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A copy of the arguments measures the text, since the first vsnprintf consumes its list; a size
  // of 0 or below gives an empty string.
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (size > 0) {
    result.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return result;
}

}  // namespace vdb
