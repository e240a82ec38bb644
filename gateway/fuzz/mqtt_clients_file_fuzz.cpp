// Arbitrary bytes as the MQTT clients file and as the HTTP add and removal requests: the checks
// must neither crash nor let through an entry whose settings would not reach the broker whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/mqtt/checks.hpp"
#include "morvex/gateway/mqtt/clients_file.hpp"

namespace {

namespace mqtt = morvex::gateway::mqtt;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Whatever passed a check comes out of the reader inside the limits.
void check_settings(const nlohmann::json& document) {
    for (const auto& settings : mqtt::utils::clients_from_json(document, mqtt::client_defaults{})) {
        std::string reason;
        require(mqtt::utils::is_client_name_valid(settings.name, reason));
        require(settings.port >= 1 && settings.port <= mqtt::max_port);
        require(settings.protocol_version >= 3 && settings.protocol_version <= 5);
        require(settings.keep_alive.count() == 0 ||
                (settings.keep_alive.count() >= mqtt::min_keep_alive_seconds &&
                 settings.keep_alive.count() <= mqtt::max_keep_alive_seconds));
        require(settings.reconnect_min_delay.count() >= 0);
        require(settings.reconnect_max_delay >= settings.reconnect_min_delay);
        require(settings.reconnect_max_delay.count() <= mqtt::max_reconnect_delay_ms);
        (void)morvex::common::json::dump(mqtt::to_json(settings), 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json document;
    if (!morvex::common::json::parse(std::string(reinterpret_cast<const char*>(data), size), document, true)) {
        return 0;
    }
    if (mqtt::utils::is_client_config_valid_with_defaults(document, mqtt::client_defaults{})) {
        check_settings(document);
    }
    if (mqtt::utils::is_client_config_valid(document)) {
        check_settings(document);
    }
    (void)mqtt::utils::is_client_names_valid(document);
    return 0;
}
