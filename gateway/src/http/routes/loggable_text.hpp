#pragma once

#include <string>

namespace morvex::gateway::http::routes::detail {

// Text from a client as a log line may show it: at most 64 bytes, then "..."; control bytes,
// backslashes and bytes above 0x7E written as \xNN.
std::string loggable_text(const std::string& text);

}  // namespace morvex::gateway::http::routes::detail
