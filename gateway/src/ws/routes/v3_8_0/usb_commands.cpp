// The commands for one USB sensor that need no more than its serial number and its family.

#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/checks.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"
#include "morvex/protocol/utils/model_rules.hpp"
#include "ws/routes/v3_8_0/usb_target.hpp"

namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0 {
namespace {

using nlohmann::json;

// The checks that set_kvn_asc, set_kvn_frc and set_kvn_kz share: a serial of a USB device in
// the vault whose product belongs to the family that the command serves.
std::optional<std::string> check_kvn_device(const command& request, const managers& targets,
                                            bool (*supports)(const std::string&), const char* function,
                                            std::string& serial) {
    // Called before any check, so a request that is later refused still calls stay_awake.
    if (targets.sleep) {
        targets.sleep->stay_awake();
    }
    // read_serial's refusal is returned unchanged, which ends the checks before the vault is
    // consulted.
    if (auto refusal = read_serial(request.payload, serial)) {
        return refusal;
    }
    // Without a vault the device list is an empty object, so every serial then ends in the
    // not-found refusal.
    const json devices = targets.vault ? targets.vault->usb_devices() : json::object();
    // Looked up as a key: a serial may hold "/" or "~".
    const auto device = devices.is_object() ? devices.find(serial) : devices.end();
    if (device == devices.end()) {
        return "unable to find serial(" + serial + ")";
    }
    // A device without /info/product is tested with an empty product name, and the family test
    // alone decides the result.
    if (!supports(common::json::get_string(*device, "/info/product", ""))) {
        // Here function is the short feature name, so the text reads, for example, "does not
        // support frc".
        return "device with serial(" + serial + ") does not support " + function;
    }
    return std::nullopt;
}

// For example, range_refusal("value", 400, 2000) gives "'value' must be between 400 and 2000".
std::string range_refusal(const char* name, int low, int high) {
    return "'" + std::string(name) + "' must be between " + std::to_string(low) + " and " + std::to_string(high);
}

}  // namespace

// Returns true whenever a USB manager exists, and the caller then hands the command over.
// Otherwise it logs at debug level and returns false. Every caller still returns no refusal in
// that case, so the client sees the command accepted.
bool has_usb_target(const managers& targets, const std::string& command_name, const std::string& serial) {
    if (targets.usb) {
        return true;
    }
    // As for a sensor that is not present: nothing to hand the command to.
    MORVEX_LOG(debug, "ws: no usb device manager for serial_number({}): {} dropped", common::loggable_text(serial),
               command_name);
    return false;
}

// Checks run in this order: the device and its family, then a boolean enabled field. A refused
// request never reaches the manager.
std::optional<std::string> set_kvn_asc(const command& request, const managers& targets) {
    std::string serial;
    if (auto refusal = check_kvn_device(request, targets, protocol::has_asc_support, "asc", serial)) {
        return refusal;
    }
    if (!common::json::is_boolean(request.payload, {"/enabled"}, false)) {
        return "missing or invalid 'enabled' field";
    }
    if (has_usb_target(targets, request.name, serial)) {
        targets.usb->set_asc_enabled(serial, request.payload.at("enabled").get<bool>());
    }
    return std::nullopt;
}

std::optional<std::string> set_kvn_frc(const command& request, const managers& targets) {
    constexpr int low = 400;
    constexpr int high = 2000;
    std::string serial;
    if (auto refusal = check_kvn_device(request, targets, protocol::has_frc_support, "frc", serial)) {
        return refusal;
    }
    int value = 0;
    // read_integer reports a missing or non-numeric field apart from an out-of-bounds one. For
    // example, a value of 2500 gives the range refusal text for 400 and 2000.
    switch (read_integer(request.payload, "/value", low, high, value)) {
    case number_reading::not_a_number:
        return "missing or invalid 'value' field";
    case number_reading::out_of_range:
        return range_refusal("value", low, high);
    case number_reading::ok:
        break;
    }
    if (has_usb_target(targets, request.name, serial)) {
        targets.usb->set_frc_value(serial, value);
    }
    return std::nullopt;
}

// The same steps as set_kvn_frc, with the number read from /ppm and bounded by 0 and 220000.
std::optional<std::string> set_kvn_kz(const command& request, const managers& targets) {
    constexpr int low = 0;
    constexpr int high = 220000;
    std::string serial;
    if (auto refusal = check_kvn_device(request, targets, protocol::has_kz_support, "kz", serial)) {
        return refusal;
    }
    int ppm = 0;
    switch (read_integer(request.payload, "/ppm", low, high, ppm)) {
    case number_reading::not_a_number:
        return "missing or invalid 'ppm' field";
    case number_reading::out_of_range:
        return range_refusal("ppm", low, high);
    case number_reading::ok:
        break;
    }
    if (has_usb_target(targets, request.name, serial)) {
        targets.usb->set_kz_value(serial, ppm);
    }
    return std::nullopt;
}

// Unlike the kvn commands, this looks the serial up in the exhaustive device list and has no
// family check, so any serial listed there can be cleared.
std::optional<std::string> clear_all_user_calibration(const command& request, const managers& targets) {
    if (targets.sleep) {
        targets.sleep->stay_awake();
    }
    std::string serial;
    if (auto refusal = read_serial(request.payload, serial)) {
        return refusal;
    }
    const json devices = targets.vault ? targets.vault->exhaustive_usb_devices() : json::object();
    if (!devices.is_object() || !devices.contains(serial)) {
        return "unable to find serial(" + serial + ")";
    }
    if (has_usb_target(targets, request.name, serial)) {
        targets.usb->clear_all_user_calibration(serial);
    }
    return std::nullopt;
}

}  // namespace morvex::gateway::ws::routes::endpoints_ws_v3_8_0
