/*
 * Bounds device-sourced text and dumped JSON for log lines.
 */
#include "vault/log_text.hpp"

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::gateway::vault {

std::string log_text(const std::string& text) { return common::loggable_text(text, log_text_limit); }

std::string log_document(const nlohmann::json& document) {
    auto text = common::json::dump(document);
    if (text.size() > log_document_limit) {
        // A cut document gets "..." appended, so it may run three bytes past the limit.
        text.resize(log_document_limit);
        text += "...";
    }
    return text;
}

}  // namespace morvex::gateway::vault
