// Unique suffixes for the names of temporary objects (tables renamed aside, scratch database
// components): a random version-4 UUID in braces, upper-case hex, e.g.
// "{0F8E2C1A-9B3D-4E6F-A1B2-C3D4E5F60718}". Any thread.
#pragma once

#include <string>

namespace vdb {

// A new random UUID text of 38 characters, braces included.
std::string NewGuidText();

// Whether `text` has the form NewGuidText makes (braces, hex digits and dashes in place).
bool IsGuidText(const std::string& text);

}  // namespace vdb
