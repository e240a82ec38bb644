/*
 * Builds the device's vendor requests on top of submit_control_transfer and turns each reply into
 * a typed callback. Every request goes through the local submit, so each is a vendor IN transfer
 * with index 0 and failure logging on, and the channel or setting travels in the setup value. Each
 * public function returns whether its transfer was submitted. When it returns false the callback
 * is not called; otherwise the callback runs once from transfer_callback. set_kvn280_kz chains two
 * transfers and sends the value only after an unlock request succeeds.
 */
#include "morvex/protocol/usb/requests.hpp"

#include <span>

#include "morvex/protocol/usb/transfer.hpp"

namespace morvex::protocol::usb::request {

namespace {

using payload_view = std::span<const std::uint8_t>;

// Fixes the parts shared by every request here, so callers vary only the request code and the
// setup value.
bool submit(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t code,
            std::uint16_t value, control_transfer_callback callback) {
    return submit_control_transfer(ctx, device, timeout, vendor_request_in, code, value, 0, std::move(callback), true);
}

// The first payload byte of a good reply, or nothing.
std::pair<bool, std::uint8_t> first_byte(bool transfer_ok, bool reply_valid, payload_view payload) {
    // Success needs a completed transfer, a valid reply and at least one byte, but the byte is
    // passed on whenever a valid reply has one: a failed transfer with a valid reply starting with
    // 5 gives {false, 5}, and a valid empty reply gives {false, 0}.
    const bool has_byte = reply_valid && !payload.empty();
    return {transfer_ok && has_byte, has_byte ? payload.front() : std::uint8_t{0}};
}

// Used where a transfer completed but gave no usable points; zero_points below is used only when
// the transfer itself failed.
point_array unset_points() { return {make_invalid_point(), make_invalid_point(), make_invalid_point()}; }

point_array zero_points() { return {point{0.0, 0.0}, point{0.0, 0.0}, point{0.0, 0.0}}; }

}  // namespace

// The count is the first payload byte, so it is at most 255.
bool number_channels(const context_ptr& ctx, const device_ptr& device, milliseconds timeout,
                     number_channels_callback callback) {
    return submit(ctx, device, timeout, number_channels_code, 0,
                  [callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view payload) {
                      const auto [good, count] = first_byte(transfer_ok, reply_valid, payload);
                      callback(good, count);
                  });
}

// The channel goes out as the setup value and is captured so the callback can tell replies for
// different channels apart.
bool chip_id(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
             chip_id_callback callback) {
    return submit(ctx, device, timeout, chip_id_code, channel,
                  [channel, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view payload) {
                      const auto [good, chip] = first_byte(transfer_ok, reply_valid, payload);
                      callback(good, channel, chip);
                  });
}

namespace {

// Shared by raw and calibration. The payload is copied only when the reply is valid, so an invalid
// reply reaches the callback as an empty vector. A valid reply after a failed transfer still
// passes its bytes, with false as the flag.
bool bytes_request(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t code,
                   std::uint8_t channel, bytes_callback callback) {
    return submit(ctx, device, timeout, code, channel,
                  [channel, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view payload) {
                      const std::vector<std::uint8_t> bytes =
                          reply_valid ? std::vector<std::uint8_t>(payload.begin(), payload.end())
                                      : std::vector<std::uint8_t>{};
                      callback(transfer_ok && reply_valid, channel, bytes);
                  });
}

}  // namespace

bool raw(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
         bytes_callback callback) {
    return bytes_request(ctx, device, timeout, raw_code, channel, std::move(callback));
}

bool calibration(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
                 bytes_callback callback) {
    return bytes_request(ctx, device, timeout, calibration_code, channel, std::move(callback));
}

bool user_calibration(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::uint8_t channel,
                      user_calibration_callback callback) {
    // The first flag reports the transfer and the second whether points were read. A failed
    // transfer gives false, false and zero points. A completed transfer whose reply is invalid, or
    // whose bytes points_from_bytes rejects, gives true, false and unset points.
    return submit(ctx, device, timeout, user_calibration_code, channel,
                  [channel, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view payload) {
                      if (!transfer_ok) {
                          callback(false, false, channel, zero_points());
                          return;
                      }
                      if (!reply_valid) {
                          callback(true, false, channel, unset_points());
                          return;
                      }
                      auto points = unset_points();
                      const std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
                      if (points_from_bytes(bytes, points)) {
                          callback(true, true, channel, points);
                      } else {
                          // Fresh unset points, not whatever points_from_bytes left in points
                          // before it failed.
                          callback(true, false, channel, unset_points());
                      }
                  });
}

bool set_kvn140_frc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::int32_t value,
                    value_callback callback) {
    // Only the low 16 bits go out as the setup value, while the callback gets the full value
    // passed in; for example 70000 is sent as 4464.
    return submit(ctx, device, timeout, set_kvn140_frc_code, static_cast<std::uint16_t>(value & 0xFFFF),
                  [value, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view) {
                      callback(transfer_ok && reply_valid, value);
                  });
}

bool set_kvn140_asc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, bool enabled,
                    flag_callback callback) {
    // The flag is sent as setup value 1 or 0, and the callback echoes the requested flag, not
    // anything read back.
    return submit(ctx, device, timeout, set_kvn140_asc_code, enabled ? 1 : 0,
                  [enabled, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view) {
                      callback(transfer_ok && reply_valid, enabled);
                  });
}

bool get_kvn140_asc(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, flag_callback callback) {
    return submit(ctx, device, timeout, get_kvn140_asc_code, 0,
                  [callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view payload) {
                      // The reply must carry exactly one byte, read as enabled when non-zero. The
                      // reported success is the transfer status alone, so a failed transfer with a
                      // valid one-byte reply gives false together with the flag read.
                      if (reply_valid && payload.size() == 1) {
                          callback(transfer_ok, payload.front() != 0);
                      } else {
                          callback(false, false);
                      }
                  });
}

// Drops trailing decimal digits until the value fits in 16 bits: 1234567 becomes 123456 and then
// 12345, while 65535 or less is sent as it is.
std::uint16_t reduce_kz_value(std::int32_t value) {
    while (value > 65535) {
        value /= 10;
    }
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

bool set_kvn280_kz(const context_ptr& ctx, const device_ptr& device, milliseconds timeout, std::int32_t value,
                   value_callback callback) {
    // The returned flag covers only this unlock transfer, which sends kvn280_kz_unlock_code with
    // kvn280_kz_guard_value. The captured ctx, device and timeout let its completion submit the
    // set request.
    return submit(
        ctx, device, timeout, kvn280_kz_unlock_code, kvn280_kz_guard_value,
        [ctx, device, timeout, value, callback = std::move(callback)](bool transfer_ok, bool reply_valid, payload_view) {
            if (!transfer_ok || !reply_valid) {
                callback(false, value);
                return;
            }
            // The callback is copied into the inner lambda so the outer copy can still report a
            // failed submission. submit_control_transfer never calls the callback when it returns
            // false, so the callback fires once on each path.
            const bool submitted =
                submit(ctx, device, timeout, set_kvn280_kz_code, reduce_kz_value(value),
                       [value, callback](bool ok, bool valid, payload_view) { callback(ok && valid, value); });
            if (!submitted) {
                callback(false, value);
            }
        });
}

}  // namespace morvex::protocol::usb::request
