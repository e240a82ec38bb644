/*
 * Validates the "devices" configuration object. Each serial must be known, name a supported model,
 * and carry a channels object whose keys are exactly that model's real channel keys. Each channel
 * needs finite min/mean/max/stddev in order, a whole-millisecond period that is a positive
 * multiple of the publish interval, and an optional well-formed wave. The checks stop at the first
 * failure, which is logged with the serial and key passed through loggable_text.
 */
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/chrono.h>
#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/device/sim/documents.hpp"
#include "morvex/device/sim/utils.hpp"
#include "morvex/protocol/utils/serial_rules.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::device::sim::utils {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// A configured number read as a double first, so that no value (1e30, NaN) reaches an integer
// conversion before its range is known.
double number_at(const json& object, const char* pointer) { return common::json::get_number(object, pointer, 0.0); }

// The whole milliseconds of a period; none when it does not fit a signed 64-bit count.
std::optional<milliseconds> whole_milliseconds(double value) {
    // The value is truncated first, so 1500.9 becomes 1500. The upper bound is exclusive because
    // 2^63 does not fit in int64, while -2^63 does. NaN and infinities fail std::isfinite.
    const double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return milliseconds(static_cast<std::int64_t>(whole));
}

bool is_valid_period(const json& channel, const std::string& serial, const std::string& key,
                     milliseconds publish_interval) {
    const double value = number_at(channel, "/period");
    const auto period = whole_milliseconds(value);
    // The modulo cannot divide by zero, because validate_devices rejects a publish interval below
    // 1 ms before any device is checked. With publish 1000 ms, a period of 3000 passes and 2500
    // fails.
    if (!period || *period < milliseconds(1) || *period % publish_interval != milliseconds(0)) {
        // The log shows the truncated double, since the integer conversion may have failed.
        const auto shown = std::chrono::duration<double, std::milli>(std::trunc(value));
        MORVEX_LOG(warning, "sim device({}) channel({}) period({}) must be a positive multiple of publish_interval({})",
                   common::loggable_text(serial), common::loggable_text(key), shown, publish_interval);
        return false;
    }
    return true;
}

bool is_valid_wave(const json& channel, const std::string& serial, const std::string& key) {
    const auto found = channel.find("wave");
    // A channel without "wave" is valid; the wave is optional.
    if (found == channel.end()) {
        return true;
    }
    const json& wave = *found;
    if (!wave.is_object()) {
        MORVEX_LOG(warning, "sim device({}) channel({}) has an invalid wave definition", common::loggable_text(serial),
                   common::loggable_text(key));
        return false;
    }
    if (!common::json::is_number(wave, {"/amplitude", "/period", "/phase"}, false)) {
        MORVEX_LOG(warning, "sim device({}) channel({}) has an incomplete wave definition", common::loggable_text(serial),
                   common::loggable_text(key));
        return false;
    }
    const double amplitude = number_at(wave, "/amplitude");
    const double period = number_at(wave, "/period");
    const double phase = number_at(wave, "/phase");
    // An amplitude of 0 is accepted, but the period must be strictly positive.
    if (!std::isfinite(amplitude) || !std::isfinite(period) || !std::isfinite(phase) || amplitude < 0.0 ||
        !(period > 0.0)) {
        MORVEX_LOG(warning, "sim device({}) channel({}) has an invalid wave definition", common::loggable_text(serial),
                   common::loggable_text(key));
        return false;
    }
    return true;
}

bool is_valid_channel(const json& channel, const std::string& serial, const std::string& key,
                      milliseconds publish_interval) {
    // The five numeric fields are checked through common::json::is_matching, and a failure is
    // reported as missing fields.
    if (!common::json::is_matching(channel, {}, {}, {"/min", "/max", "/mean", "/stddev", "/period"}, {}, {}, {},
                                   false, true)) {
        MORVEX_LOG(warning, "sim device({}) channel({}) is missing required fields", common::loggable_text(serial), common::loggable_text(key));
        return false;
    }
    const double min = number_at(channel, "/min");
    const double max = number_at(channel, "/max");
    const double mean = number_at(channel, "/mean");
    const double stddev = number_at(channel, "/stddev");
    // For example, min 0, max 10, mean 12 fails because the mean lies above max. A stddev of 0
    // passes.
    if (!is_valid_channel_parameters(min, max, mean, stddev)) {
        MORVEX_LOG(warning, "sim device({}) channel({}) has an invalid min({})/mean({})/max({})/stddev({})",
                   common::loggable_text(serial), common::loggable_text(key), min, mean, max, stddev);
        return false;
    }
    return is_valid_period(channel, serial, key, publish_interval) && is_valid_wave(channel, serial, key);
}

bool is_valid_device(const std::string& serial, const json& device, milliseconds publish_interval) {
    if (!protocol::is_known_serial(serial)) {
        MORVEX_LOG(warning, "sim device serial({}) is not a valid serial number", common::loggable_text(serial));
        return false;
    }
    // The model must be present as a string before it is read; the empty default of get_string is
    // never reached past this check.
    if (!common::json::is_string(device, {"/model"}, false)) {
        MORVEX_LOG(warning, "sim device({}) is missing a model", common::loggable_text(serial));
        return false;
    }
    const std::string model = common::json::get_string(device, "/model", "");
    if (!is_supported_model(model)) {
        MORVEX_LOG(warning, "sim device({}) has unsupported model({})", common::loggable_text(serial), common::loggable_text(model));
        return false;
    }
    if (!common::json::is_object(device, {"/channels"}, false)) {
        MORVEX_LOG(warning, "sim device({}) is missing a channels object", common::loggable_text(serial));
        return false;
    }
    const json& channels = device.at("channels");
    // Only real channels are configured; virtual channels are left out of the device definition.
    const auto keys = get_real_channel_keys(model);
    // Object keys are unique, so an equal count plus every real key being found means the channels
    // hold exactly those keys and nothing extra.
    if (channels.size() != keys.size()) {
        // The model is logged as-is because is_supported_model has already matched it against the
        // fixed table.
        MORVEX_LOG(warning, "sim device({}) channels count({}) does not match model({})'s real channel count({})",
                   common::loggable_text(serial), channels.size(), model, keys.size());
        return false;
    }
    for (const auto& key : keys) {
        const auto found = channels.find(key);
        if (found == channels.end()) {
            MORVEX_LOG(warning, "sim device({}) is missing channel({}) required by model({})", common::loggable_text(serial), key,
                       model);
            return false;
        }
        if (!is_valid_channel(*found, serial, key, publish_interval)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Exposed outside this file; all four values must be finite and satisfy min <= mean <= max and
// stddev >= 0.
bool is_valid_channel_parameters(double min, double max, double mean, double stddev) {
    return std::isfinite(min) && std::isfinite(max) && std::isfinite(mean) && std::isfinite(stddev) && min <= max &&
           min <= mean && mean <= max && stddev >= 0.0;
}

bool validate_devices(const json& devices, milliseconds publish_interval) {
    // An empty object passes, meaning no devices are simulated.
    if (!devices.is_object()) {
        MORVEX_LOG(warning, "sim devices config must be a JSON object");
        return false;
    }
    // This repeats the interval check for callers that reach validate_devices without
    // validate_config.
    if (publish_interval < milliseconds(1)) {
        MORVEX_LOG(warning, "sim publish_interval({}) must be positive", publish_interval.count());
        return false;
    }
    for (const auto& [serial, device] : devices.items()) {
        if (!is_valid_device(serial, device, publish_interval)) {
            return false;
        }
    }
    return true;
}

}  // namespace morvex::device::sim::utils
