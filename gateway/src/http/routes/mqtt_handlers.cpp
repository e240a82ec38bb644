/*
 * Implements the MQTT client add and remove handlers shared by the versioned route sets. Each
 * handler asks the sleep manager to stay awake, then parses the body through parse_body and
 * validates it. It hands the change to the MQTT manager and answers through accepted or refused,
 * whose JSON shape follows the reply_style. Every path ends in send_json, so the returned value is
 * the HTTP status that was sent.
 */
#include "http/routes/mqtt_handlers.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"
#include "morvex/gateway/mqtt/checks.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "morvex/gateway/sleep/manager.hpp"

namespace morvex::gateway::http::routes::detail {
namespace {

using nlohmann::json;

int accepted(const std::shared_ptr<server::context>& ctx, reply_style style) {
    const json reply = style == reply_style::success ? json{{"success", true}} : json{{"message", "success"}};
    return send_json(reply, 200, ctx);
}

int refused(const std::shared_ptr<server::context>& ctx, reply_style style, int status, const char* text) {
    const json reply =
        style == reply_style::success ? json{{"success", false}, {"reason", text}} : json{{"message", text}};
    return send_json(reply, status, ctx);
}

// The body as a document; the refusal's status when it is empty or no JSON (0 when parsed). The
// body may hold passwords: a parse failure is logged by its length and position only.
int parse_body(const std::shared_ptr<server::context>& ctx, reply_style style, json& document) {
    const auto& body = ctx->request.body;
    // An empty body is refused before parsing, with a reason text of its own and status 400.
    if (body.empty()) {
        MORVEX_LOG(warning, "invalid empty Json input");
        return refused(ctx, style, 400, "empty input");
    }
    if (!common::json::parse(body, document, false)) {
        MORVEX_LOG(warning, "unable to parse input json");
        return refused(ctx, style, 400, "unable to parse input json");
    }
    // Zero means the document is filled. Any other value is the status of a refusal that has
    // already been sent, and callers return it as it is.
    return 0;
}

}  // namespace

int add_mqtt_client(const std::shared_ptr<server::context>& ctx, const std::shared_ptr<sleep::manager>& sleep,
                    const std::shared_ptr<mqtt::manager>& mqtt, reply_style style) {
    if (sleep) {
        sleep->stay_awake_coalesced();
    }
    json document;
    if (const int status = parse_body(ctx, style, document); status != 0) {
        return status;
    }
    // A null MQTT manager is refused with 400 as invalid input, the same as a configuration that
    // fails the partial-client check.
    if (!mqtt || !mqtt->is_partial_client_config_valid(document)) {
        MORVEX_LOG(warning, "invalid mqtt clients JSON format");
        return refused(ctx, style, 400, "invalid Json input");
    }
    // The input passed the check but the manager did not add the client, so this is reported as
    // 500 rather than 400.
    if (!mqtt->add_client(document, true)) {
        return refused(ctx, style, 500, "failed to add mqtt client");
    }
    return accepted(ctx, style);
}

int remove_mqtt_client(const std::shared_ptr<server::context>& ctx, const std::shared_ptr<sleep::manager>& sleep,
                       const std::shared_ptr<mqtt::manager>& mqtt, reply_style style) {
    if (sleep) {
        sleep->stay_awake_coalesced();
    }
    json document;
    if (const int status = parse_body(ctx, style, document); status != 0) {
        return status;
    }
    // Names are checked without the manager, so a malformed body gets 400 even when no MQTT
    // manager is held.
    if (!mqtt::utils::is_client_names_valid(document)) {
        MORVEX_LOG(warning, "invalid mqtt client names JSON format");
        return refused(ctx, style, 400, "invalid Json input");
    }
    // With no MQTT manager the request is still accepted and nothing is removed. Each name under
    // /mqtt/clients is removed in turn, and the reply is success whatever each removal returns.
    if (mqtt) {
        for (const auto& name : common::json::get_strings(document, "/mqtt/clients", {})) {
            mqtt->remove_client(name, true);
        }
    }
    return accepted(ctx, style);
}

}  // namespace morvex::gateway::http::routes::detail
