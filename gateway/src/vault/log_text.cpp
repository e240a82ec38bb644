#include "vault/log_text.hpp"

#include <fmt/format.h>

#include "morvex/common/json/document.hpp"

namespace morvex::gateway::vault {

std::string log_text(const std::string& text) {
    const auto kept = text.size() < log_text_limit ? text.size() : log_text_limit;
    std::string result;
    result.reserve(kept + 3);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            result += fmt::format("\\x{:02X}", byte);
        } else {
            result += text[i];
        }
    }
    if (kept < text.size()) {
        result += "...";
    }
    return result;
}

std::string log_document(const nlohmann::json& document) {
    auto text = common::json::dump(document);
    if (text.size() > log_document_limit) {
        text.resize(log_document_limit);
        text += "...";
    }
    return text;
}

}  // namespace morvex::gateway::vault
