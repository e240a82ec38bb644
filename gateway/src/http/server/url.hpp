#pragma once

// Request targets: percent-decoding and query parameters.

#include <map>
#include <string>

namespace morvex::gateway::http::server {

// "%41" becomes "A"; a "%" not followed by two hexadecimal digits stays as it is. With
// plus_as_space, "+" becomes a space (query text).
std::string percent_decode(const std::string& text, bool plus_as_space);

// The target cut at the first "?" or "#" (path) and the text between "?" and "#" (query).
void split_target(const std::string& target, std::string& raw_path, std::string& query);

// Adds every "name=value" pair of the query, both decoded; a name without "=" has the value "".
// A name that occurs twice keeps its first value.
void parse_query(const std::string& query, std::map<std::string, std::string>& params);

}  // namespace morvex::gateway::http::server
