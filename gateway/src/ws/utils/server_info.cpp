/*
 * Builds the server_info message from config, info and features, and checks its shape. It also
 * makes copies of a configuration with every "password" member at any depth, inside objects and
 * arrays, replaced by "****".
 */
#include "morvex/gateway/ws/utils/server_info.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::gateway::ws::utils {
namespace {

using nlohmann::json;

constexpr const char* password_key = "password";
constexpr const char* password_mask = "****";

// A password member is replaced whatever its type, even an object, and its contents are not
// visited. For example, {"a":[{"password":"x"}]} becomes {"a":[{"password":"****"}]}.
void mask_passwords(json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == password_key) {
                member = password_mask;
            } else {
                mask_passwords(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            mask_passwords(element);
        }
    }
}

}  // namespace

// config is placed in the message as given. Masking is a separate step through
// masked_configuration.
json server_info(const json& config, const json& info, const json& features) {
    json message = json::object();
    message["type"] = "server_info";
    message["config"] = config;
    message["info"] = info;
    message["features"] = features;
    return message;
}

bool server_info_is_valid(const json& message, bool quiet) {
    if (!common::json::is_matching(message, {}, {}, {}, {"/config", "/features", "/info"}, {}, {}, false, quiet)) {
        return false;
    }
    const std::string type = common::json::get_string(message, "/type", "");
    if (type == "server_info") {
        return true;
    }
    if (!quiet) {
        MORVEX_LOG(warning, "server_info_is_valid: /type expected 'server_info', got '{}'", type);
    }
    return false;
}

json masked_configuration(const json& config) {
    json copy = config;
    mask_passwords(copy);
    return copy;
}

}  // namespace morvex::gateway::ws::utils
