#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {

bool parse(const std::string& text, nlohmann::json& out, bool quiet) {
    try {
        out = nlohmann::json::parse(text, nullptr, true, false);
        return true;
    } catch (const nlohmann::json::parse_error& error) {
        // The text may hold a password, and so may the library's message: length and place only.
        if (!quiet) {
            MORVEX_LOG(warning, "failed to parse json from str of length({}) with error at byte({})", text.size(),
                       error.byte);
        }
    } catch (...) {
        if (!quiet) {
            MORVEX_LOG(warning, "an unexpected exception was thrown");
        }
    }
    return false;
}

std::string dump(const nlohmann::json& document, int indent) {
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace morvex::common::json
