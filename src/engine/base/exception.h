// EVDBException, the error every engine layer raises: a message that ends with
// " - Native error: " and the five-digit native error number. printf-style formatting helper
// for the messages. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace vdb {

class EVDBException : public std::runtime_error {
 public:
  // `message` is the bare text; the native error suffix is appended here.
  EVDBException(const std::string& message, int nativeError);

  int NativeError() const noexcept { return FNativeError; }
  // The message without the native error suffix.
  const std::string& Text() const noexcept { return FText; }

 private:
  std::string FText;
  int FNativeError;
};

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vdb
