// UTF-8 and UTF-16 conversions for wide text fields. Invalid input becomes U+FFFD. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vdb {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vdb
