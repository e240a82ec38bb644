/*
 * Guards the commands that read or change a CO2 sensor's settings before they reach the protocol
 * client. Each method first drops the call with a log line when the client is not ready or the
 * sensor lacks the feature. The two value setters also drop values outside fixed inclusive ranges.
 * kz_sent logs the value once a KZ write has gone through.
 */
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/usb/client.hpp"
#include "morvex/protocol/usb/requests.hpp"

// The CO2 sensor commands: the ASC state, a forced recalibration and the KZ value.

namespace morvex::device::usb {

using common::loggable_text;
using std::chrono::milliseconds;

namespace {

// Inclusive bounds: 400 and 2000 are sent, while 399 and 2001 are dropped with a warning.
constexpr std::int32_t frc_min = 400;
constexpr std::int32_t frc_max = 2000;
constexpr std::int32_t kz_min = 0;
// The upper bound does not fit 16 bits, so a value that passes here can still reach the sensor
// reduced, as kz_sent reports.
constexpr std::int32_t kz_max = 220000;

}  // namespace

void client::get_asc_enabled() {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return;
    }
    if (!has_asc_) {
        MORVEX_LOG(trace, "client with serial_number({}) has no asc support: skipping...",
                   loggable_text(serial_number_));
        return;
    }
    // A disabled ASC poll returns without any log, unlike the two guards above it.
    if (!asc_polling_) {
        return;
    }
    protocol_client_->send_get_kvn140_asc_command(milliseconds{0});
}

// Any bool is accepted once the client is ready and has ASC, because there is no range to check.
void client::set_asc_enabled(bool enabled) {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return;
    }
    if (!has_asc_) {
        MORVEX_LOG(warning, "client with serial_number({}) has no asc support: skipping...",
                   loggable_text(serial_number_));
        return;
    }
    protocol_client_->send_set_kvn140_asc_command(enabled, milliseconds{0});
}

void client::set_frc_value(std::int32_t value) {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return;
    }
    if (!has_frc_) {
        MORVEX_LOG(warning, "client with serial_number({}) has no frc support: skipping...",
                   loggable_text(serial_number_));
        return;
    }
    // For example, 350 fails the first test and 2500 the second; both log the range and send
    // nothing.
    if (value < frc_min || value > frc_max) {
        MORVEX_LOG(warning, "client with serial_number({}) frc value({}) out of range [{}, {}]: skipping...",
                   loggable_text(serial_number_), value, frc_min, frc_max);
        return;
    }
    protocol_client_->send_set_kvn140_frc_command(value, milliseconds{0});
}

void client::set_kz_value(std::int32_t value) {
    if (!ready_) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number_));
        return;
    }
    if (!has_kz_) {
        MORVEX_LOG(warning, "client with serial_number({}) has no kz support: skipping...",
                   loggable_text(serial_number_));
        return;
    }
    if (value < kz_min || value > kz_max) {
        MORVEX_LOG(warning, "client with serial_number({}) kz ppm({}) out of range [{}, {}]: skipping...",
                   loggable_text(serial_number_), value, kz_min, kz_max);
        return;
    }
    // KZ goes out as a kvn280 command, while the ASC and FRC commands here are kvn140 ones.
    protocol_client_->send_set_kvn280_kz_command(value, milliseconds{0});
}

// The sensor takes a 16-bit argument: a larger value reaches it reduced, which the log says.
void client::kz_sent(std::int32_t value) {
    const std::int32_t sent = protocol::usb::request::reduce_kz_value(value);
    // If reduce_kz_value changed the value, both the sent and the requested value are logged;
    // otherwise only the requested one is.
    if (sent != value) {
        MORVEX_LOG(info, "kvn280 kz({}) has been set for serial({}): requested kz({}) reduced to fit 16 bits",
                   sent, loggable_text(serial_number_), value);
        return;
    }
    MORVEX_LOG(info, "kvn280 kz({}) has been set for serial({})", value, loggable_text(serial_number_));
}

}  // namespace morvex::device::usb
