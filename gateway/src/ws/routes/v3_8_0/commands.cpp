/*
 * Dispatches v3.8.0 WS commands. on_receive reads the envelope, looks up the command name in a
 * fixed table, and runs the matching handler with the channel, name, payload and managers. Each
 * failure sends one reply on the same channel: an envelope refusal, an unknown-command reply, or
 * the refusal the handler returned.
 */
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "morvex/gateway/ws/routes/v3_8_0/envelope.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/replies.hpp"
#include "morvex/gateway/ws/utils/send_json.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

struct command_entry {
    std::string_view name;
    handler run;
};

// Compared in this order, exactly (case-sensitive).
constexpr command_entry command_table[] = {
    {"set_kvn_asc", set_kvn_asc},
    {"set_kvn_frc", set_kvn_frc},
    {"set_kvn_kz", set_kvn_kz},
    {"set_user_calibration", set_user_calibration},
    {"clear_all_user_calibration", clear_all_user_calibration},
    {"add_veskonet_client", add_veskonet_client},
};

}  // namespace

// The table is scanned linearly, and a name not in it yields null.
handler find_handler(const std::string& name) {
    for (const auto& entry : command_table) {
        if (entry.name == name) {
            return entry.run;
        }
    }
    return nullptr;
}

void on_receive(const channel_ptr& channel, const std::string& message, const managers& targets) {
    nlohmann::json envelope;
    std::string refusal;
    if (!read_envelope(message, envelope, refusal)) {
        utils::send_json(*channel, envelope_refusal(refusal));
        return;
    }
    // These lookups rely on a successful read_envelope; at() throws if command or payload is
    // absent.
    const std::string name = envelope.at("command").get<std::string>();
    const nlohmann::json& payload = envelope.at("payload");
    const handler run = find_handler(name);
    if (run == nullptr) {
        utils::send_json(*channel, unknown_command_reply(name, payload));
        return;
    }
    // When the handler returns no refusal, on_receive itself sends nothing further.
    if (const auto refused = run(command{channel, name, payload}, targets)) {
        utils::send_json(*channel, refusal_reply(*refused, name, payload));
    }
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
