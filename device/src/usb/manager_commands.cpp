/*
 * Each command is a closure with copied arguments that post_command runs on the execution
 * executor. There it first resolves the client with ready_client and drops the command when none
 * is returned. The clients' boolean results are discarded, so a refusal shows only in the client's
 * own log. set_user_calibration also checks the points JSON there and picks the client overload
 * from the number of points.
 */
#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/protocol/definitions/point.hpp"

// The operations through which the WebSocket commands reach a ready sensor: each copies its
// arguments and posts; the delivery runs on the execution thread.

namespace morvex::device::usb {

using common::loggable_text;

// Returns nullptr both for an unknown serial number, logged as a warning, and for a client that is
// not ready, logged at debug level; callers treat both the same way and drop the command.
std::shared_ptr<client> manager::ready_client(const std::string& serial_number) const {
    const auto c = find_client(serial_number);
    if (!c) {
        MORVEX_LOG(warning, "no client found for serial_number({})", loggable_text(serial_number));
        return nullptr;
    }
    if (!c->ready()) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number));
        return nullptr;
    }
    return c;
}

template <typename Work>
void manager::post_command(Work work) {
    // The captured shared_from_this keeps the manager alive until the work runs, and mutable lets
    // the moved-in work be a non-const callable.
    asio::post(executor, [self = shared_from_this(), work = std::move(work)]() mutable {
        try {
            work(*self);
        } catch (const std::exception& e) {
            MORVEX_LOG(warning, "USB command failed: {}", loggable_text(e.what()));
        }
    });
}

void manager::set_asc_enabled(const std::string& serial_number, bool enabled) {
    post_command([serial_number, enabled](manager& m) {
        if (const auto c = m.ready_client(serial_number)) {
            MORVEX_LOG(info, "set asc enabled({}) for client polling for serial_number({})", enabled,
                       loggable_text(serial_number));
            // The command reaches the client only after the readiness check on the execution
            // thread, since the client can change state between posting and delivery.
            c->set_asc_enabled(enabled);
        }
    });
}

void manager::set_frc_value(const std::string& serial_number, std::int32_t value) {
    post_command([serial_number, value](manager& m) {
        if (const auto c = m.ready_client(serial_number)) {
            MORVEX_LOG(info, "set frc value({}) for client polling for serial_number({})", value,
                       loggable_text(serial_number));
            c->set_frc_value(value);
        }
    });
}

void manager::set_kz_value(const std::string& serial_number, std::int32_t ppm) {
    post_command([serial_number, ppm](manager& m) {
        if (const auto c = m.ready_client(serial_number)) {
            MORVEX_LOG(info, "set kz ppm({}) for client polling for serial_number({})", ppm,
                       loggable_text(serial_number));
            c->set_kz_value(ppm);
        }
    });
}

void manager::clear_all_user_calibration(const std::string& serial_number) {
    post_command([serial_number](manager& m) {
        if (const auto c = m.ready_client(serial_number)) {
            MORVEX_LOG(info, "clear all user calibration for serial_number({})", loggable_text(serial_number));
            c->clear_all_user_calibration();
        }
    });
}

void manager::set_user_calibration(const std::string& serial_number, const std::string& channel_name,
                                   const nlohmann::json& points, std::uint8_t unit) {
    // The JSON array is copied into the closure, so the caller's object may go away before
    // delivery.
    post_command([serial_number, channel_name, points, unit](manager& m) {
        const auto c = m.ready_client(serial_number);
        if (!c) {
            return;
        }
        // The points are checked after the readiness check, on the execution thread; invalid input
        // is dropped with a warning.
        if (!protocol::is_valid_points_json(points)) {
            MORVEX_LOG(warning, "invalid points format for channel({}) for serial_number({})",
                       loggable_text(channel_name), loggable_text(serial_number));
            return;
        }
        MORVEX_LOG(info, "set user calibration for channel({}) for serial_number({})", loggable_text(channel_name),
                   loggable_text(serial_number));
        // Converts element i only when the chosen overload needs it.
        const auto p = [&points](std::size_t i) { return protocol::point_from_json(points[i]); };
        switch (points.size()) {
        case 1:
            c->set_user_calibration(channel_name, unit, p(0));
            break;
        case 2:
            c->set_user_calibration(channel_name, unit, p(0), p(1));
            break;
        // Any size other than 1 or 2 takes the three-point overload, which reads elements 0 to 2.
        default:
            c->set_user_calibration(channel_name, unit, p(0), p(1), p(2));
            break;
        }
    });
}

}  // namespace morvex::device::usb
