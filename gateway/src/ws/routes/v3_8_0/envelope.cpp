/*
 * Checks an incoming text before any command is handled: it must parse as JSON and carry a string
 * "command" and an object "payload". On failure the function returns false and sets refusal to a
 * fixed message naming the first check that failed.
 */
#include "morvex/gateway/ws/routes/v3_8_0/envelope.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/json/document.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// The checks run in order, so only the first failure sets refusal, and refusal is left untouched
// on success. After a successful parse, document keeps the parsed text even when the command or
// payload check then fails.
bool read_envelope(const std::string& text, nlohmann::json& document, std::string& refusal) {
    // The parse logs the text's length and the error position, never the text.
    if (!common::json::parse(text, document, false)) {
        refusal = "unable to parse input json";
        return false;
    }
    if (!common::json::is_string(document, {"/command"}, false)) {
        refusal = "missing or invalid 'command' field";
        return false;
    }
    if (!common::json::is_object(document, {"/payload"}, false)) {
        refusal = "missing or invalid 'payload' field";
        return false;
    }
    return true;
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
