#pragma once

// The outer shape of a command message: {"command": string, "payload": object, ...}.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {

// Parses text into document and checks its shape. False with the refusal text in refusal when
// the text is not JSON (or nests too deep), "command" is not a string or "payload" not an object.
bool read_envelope(const std::string& text, nlohmann::json& document, std::string& refusal);

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
