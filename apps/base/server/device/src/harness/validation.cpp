#include "harness/validation.hpp"

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/device/sim/utils.hpp"

namespace morvex::server::device {

namespace {

using std::chrono::milliseconds;

// One check: whether the record fails it, and the message that then says why.
struct check {
    bool (*fails)(const config&);
    std::string (*message)(const config&);
};

// The harness's own checks, in the order they are reported.
const check checks[] = {
    {[](const config& c) { return static_cast<unsigned>(c.mqtt_clients_qos) > 2U; },
     [](const config& c) {
         return fmt::format("mqtt clients qos({}) is invalid, must be 0, 1, or 2: skipping...", c.mqtt_clients_qos);
     }},
    {[](const config& c) { return c.usb_detection_interval < milliseconds(100); },
     [](const config& c) {
         return fmt::format("usb detection interval({}) is too small minimum is 100ms: skipping...",
                            c.usb_detection_interval);
     }},
    {[](const config& c) { return c.usb_client_halvorn_timeout < milliseconds(1000); },
     [](const config& c) {
         return fmt::format("usb client halvorn timeout({}) is too small minimum is 1000ms: skipping...",
                            c.usb_client_halvorn_timeout);
     }},
    {[](const config& c) { return c.timer_max_number_drifts == 0; },
     [](const config&) { return std::string("max number drifts is less than 1: skipping..."); }},
    {[](const config& c) { return c.timer_min_interval < milliseconds(1); },
     [](const config&) { return std::string("min interval is less than 1ms: skipping..."); }},
    {[](const config& c) { return c.usb_client_timeout < milliseconds(10); },
     [](const config& c) {
         return fmt::format("usb client timeout({}) is too small, minimum is 10ms: skipping...", c.usb_client_timeout);
     }},
    {[](const config& c) { return c.usb_client_polling_interval < milliseconds(100); },
     [](const config& c) {
         return fmt::format("usb client polling interval({}) is too small, minimum is 100ms: skipping...",
                            c.usb_client_polling_interval);
     }},
    // A port is never wrapped or left unbound while the server reports itself started.
    {[](const config& c) { return c.http_port < 1 || c.http_port > 65535; },
     [](const config& c) {
         return fmt::format("http port({}) is invalid, must be 1 to 65535: skipping...", c.http_port);
     }},
};

// Settings that are a timer's period or wait: a zero must never reach a timer.
struct timer_setting {
    const char* label;
    milliseconds config::*field;
};

const timer_setting timer_settings[] = {
    {"sleep update interval", &config::sleep_update_interval},
    {"mqtt update interval", &config::mqtt_update_interval},
    {"mqtt clients defaults reconnect min delay", &config::mqtt_clients_defaults_reconnect_min_delay},
    {"mqtt clients defaults reconnect max delay", &config::mqtt_clients_defaults_reconnect_max_delay},
    {"veskonet server detection interval", &config::veskonet_server_detection_interval},
    {"veskonet client list interval", &config::veskonet_client_list_interval},
    {"veskonet ping interval", &config::veskonet_ping_interval},
    {"veskonet data interval", &config::veskonet_data_interval},
    {"usb detection details interval", &config::usb_detection_details_interval},
    {"usb libusb interval", &config::usb_libusb_interval},
    {"sim manager interval", &config::sim_manager_interval},
    {"sim tick interval", &config::sim_tick_interval},
    {"sim publish interval", &config::sim_publish_interval},
};

std::optional<std::string> first_short_timer_setting(const config& record) {
    for (const auto& s : timer_settings) {
        const milliseconds value = record.*s.field;
        if (value < milliseconds(1)) {
            return fmt::format("{}({}) is too small, minimum is 1ms: skipping...", s.label, value);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> first_invalid_setting(const config& record) {
    for (const auto& c : checks) {
        if (c.fails(record)) {
            return c.message(record);
        }
    }
    if (auto message = first_short_timer_setting(record)) {
        return message;
    }
    // The components' own checks of their settings follow, each logging its reason first. The
    // simulator's runs whether or not the simulator is enabled.
    if (!::morvex::device::sim::utils::validate_config(record.sim_manager_interval, record.sim_tick_interval,
                                                       record.sim_publish_interval, record.sim_noise_slow_period,
                                                       record.sim_devices, record.sim_noise_fast_ratio)) {
        return std::string("sim configuration is invalid: skipping...");
    }
    return std::nullopt;
}

std::vector<std::string> doubtful_settings(const config& record) {
    std::vector<std::string> messages;
    // The events pass runs as configured; one that may last its whole period leaves the execution
    // thread little time for the polling ticks, detection and commands between passes.
    if (record.usb_libusb_max_duration >= record.usb_libusb_interval) {
        messages.push_back(
            fmt::format("usb libusb max duration({}) is not below the usb libusb interval({}), which "
                        "should bound it: a pass of libusb events may take the whole interval",
                        record.usb_libusb_max_duration, record.usb_libusb_interval));
    }
    return messages;
}

bool validate(const config& record) {
    if (const auto message = first_invalid_setting(record)) {
        MORVEX_LOG(warning, "{}", *message);
        return false;
    }
    for (const auto& message : doubtful_settings(record)) {
        MORVEX_LOG(warning, "{}", message);
    }
    return true;
}

}  // namespace morvex::server::device
