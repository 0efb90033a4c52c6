// The system's 8-bit code page, used for passwords, table and field names and 8-bit strings:
// Windows-1251 when the locale's language is Russian, else Windows-1252. The locale is read
// from LC_ALL, LC_CTYPE and LANG (the first one set wins). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vdb {

// 1251 or 1252; the one place that decides the code page.
int SystemCodePage();

// UTF-8 text to bytes of the code page (1251 or 1252); characters the code page lacks
// become '?'.
std::string ToCodePage(std::string_view utf8, int codePage);
// Bytes of the code page (1251 or 1252) to UTF-8 text.
std::string FromCodePage(std::string_view bytes, int codePage);

// The code point of one byte of the code page (1251 or 1252); bytes the code page leaves
// undefined give the C1 control of the same value, so distinct bytes give distinct code points.
char32_t CodePageCodePoint(unsigned char byte, int codePage);

std::string ToSystemCodePage(std::string_view utf8);
std::string FromSystemCodePage(std::string_view bytes);

}  // namespace vdb
