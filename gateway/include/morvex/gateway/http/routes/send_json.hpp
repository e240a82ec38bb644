#pragma once

// How every reply of the HTTP interface is written.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/http/server/context.hpp"

namespace morvex::gateway::http::routes {

// Sets the response to the document as JSON text with the status and returns the status. The
// text is indented by four spaces when the "pretty" parameter reads "true" in any letter case,
// compact otherwise; text that is not valid UTF-8 is replaced, never thrown on.
int send_json(const nlohmann::json& document, int status, const std::shared_ptr<server::context>& ctx);

}  // namespace morvex::gateway::http::routes
