#pragma once

// Text from outside (request bodies, file contents, hub and USB strings) as it may appear in a
// log line: cut to a bounded length, with control bytes written as \xHH, so that no peer can
// flood the log or forge lines in it.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::common {

inline constexpr std::size_t loggable_text_limit = 64;

// At most `limit` bytes of text, never ending inside a UTF-8 sequence, followed by "..." when
// anything was cut; bytes below 0x20 and 0x7F are escaped.
std::string loggable_text(std::string_view text, std::size_t limit = loggable_text_limit);

}  // namespace morvex::common
