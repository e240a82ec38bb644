/*
 * Writes a JSON document as the response body with the given status and returns that status.
 */
#include "morvex/gateway/http/routes/send_json.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::gateway::http::routes {

int send_json(const nlohmann::json& document, int status, const std::shared_ptr<server::context>& ctx) {
    // pretty=true in any letter case gives 4-space indentation; any other value gives compact
    // output.
    const bool pretty = common::to_lower(ctx->request.param("pretty")) == "true";
    ctx->response.content_type = "application/json";
    ctx->response.body = common::json::dump(document, pretty ? 4 : -1);
    // shared_body is reset, so the body just written is the only one left set.
    ctx->response.shared_body.reset();
    ctx->response.status = status;
    return ctx->response.status;
}

}  // namespace morvex::gateway::http::routes
