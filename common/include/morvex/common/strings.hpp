#pragma once

// Byte-string helpers: ASCII only, "." as the decimal point whatever the locale.

#include <string>

namespace morvex::common {

// The bytes after the last occurrence of separator; the whole text when it does not occur.
std::string after_last(const std::string& text, const std::string& separator);

}  // namespace morvex::common
