// add_veskonet_client: a networked hub added by address, answered once the veskonet device
// manager knows whether it took the hub.

#include <cstdint>
#include <memory>
#include <string>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/checks.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/replies.hpp"
#include "morvex/gateway/ws/utils/send_json.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

using nlohmann::json;

constexpr int lowest_port = 1025;
constexpr int highest_port = 65535;
constexpr const char* no_text_refusal = "unable to connect";

// Runs on whichever thread the veskonet device manager answers on; the channel's send is
// thread-safe. A client gone in the meantime gets nothing.
void answer(const channel_ptr& channel, const std::string& name, const json& payload, bool taken,
            const std::string& text) {
    if (!channel->is_connected()) {
        return;
    }
    utils::send_json(*channel, taken ? success_reply(name, payload)
                                     : refusal_reply(text.empty() ? no_text_refusal : text, name, payload));
}

}  // namespace

std::optional<std::string> add_veskonet_client(const command& request, const managers& targets) {
    const json& payload = request.payload;
    if (!common::json::is_string(payload, {"/host"}, false)) {
        return "missing or invalid 'host' field";
    }
    const std::string host = payload.at("host").get<std::string>();
    if (host.empty()) {
        return "empty host provided";
    }
    // Only an address literal or a DNS name reaches the resolver and the hub list.
    if (!is_host_name_or_address(host)) {
        return "'host' must be an IP address or a DNS name";
    }
    int port = 0;
    switch (read_integer(payload, "/port", lowest_port, highest_port, port)) {
    case number_reading::not_a_number:
        return "missing or invalid 'port' field";
    case number_reading::out_of_range:
        return "'port' must be between 1025 and 65535";
    case number_reading::ok:
        break;
    }
    if (!targets.veskonet) {
        // No veskonet device manager in this service: no hub can be taken.
        answer(request.channel, request.name, payload, false, "");
        return std::nullopt;
    }
    asio::post(targets.veskonet->executor(),
               [veskonet = targets.veskonet, channel = request.channel, name = request.name, payload, host,
                port = static_cast<std::uint16_t>(port)] {
                   veskonet->add_client(host, port, [channel, name, payload](bool taken, const std::string& text) {
                       answer(channel, name, payload, taken, text);
                   });
               });
    return std::nullopt;
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
