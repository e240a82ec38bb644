#pragma once

// Text from device sources (serials, models, tags) as a log line shows it: cut to a bounded
// length, control bytes written as \xHH.

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::vault {

inline constexpr std::size_t log_text_limit = 64;

std::string log_text(const std::string& text);

inline constexpr std::size_t log_document_limit = 512;

// A document's compact text, invalid UTF-8 replaced, cut after log_document_limit bytes.
std::string log_document(const nlohmann::json& document);

}  // namespace morvex::gateway::vault
