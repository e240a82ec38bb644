#pragma once

// Text from outside (device strings, product names) as it may appear in a log line: cut to a
// bounded length, with control bytes written as \xHH.

#include <cstddef>
#include <string>

namespace morvex::protocol::detail {

inline constexpr std::size_t loggable_text_limit = 64;

std::string loggable_text(const std::string& text);

}  // namespace morvex::protocol::detail
