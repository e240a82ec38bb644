/*
 * Writes a user calibration point (x and y, 16 bytes) or a single coefficient (8 bytes) to a
 * device channel as a chain of vendor control transfers. Each public call fills a write_step and
 * hands it to write, which checks the index, after which send_chunk submits two payload bytes per
 * transfer and submits the next pair only from the previous pair's completion. When the last pair
 * succeeds a save request goes out carrying channel and index, and the caller's callback gets true
 * only if that save completes with a valid reply.
 */
#include "morvex/protocol/usb/calibration_writes.hpp"

#include <bit>
#include <span>
#include <vector>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/usb/transfer.hpp"

namespace morvex::protocol::usb::request {

namespace {

using buffer_ptr = std::shared_ptr<const std::vector<std::uint8_t>>;
using payload_view = std::span<const std::uint8_t>;

// Chooses the request code, whether the save value gets the 0x80 bit, and the level and wording of
// failure logs.
enum class family { legacy, points, coeffs };

// Everything one step of a write carries.
struct write_step {
    std::shared_ptr<context> ctx;
    std::shared_ptr<device_handle> device;
    std::chrono::milliseconds timeout;
    std::uint8_t channel;
    std::uint8_t index;
    // Null when built by the entry points; write fills it, and because every completion lambda
    // copies the whole step, the payload stays alive until the chain ends.
    buffer_ptr buffer;
    family kind;
    // Passed through to submit_control_transfer; only the legacy entry point lets the caller
    // choose it.
    bool log_failures;
};

std::uint8_t request_code(family kind) {
    // points and coeffs share one request code; save_value tells them apart by the 0x80 bit.
    return kind == family::legacy ? legacy_user_calibration_code : user_calibration_write_code;
}

void append_le_double(std::vector<std::uint8_t>& out, double value) {
    // bit_cast keeps the IEEE bits, and the shifts emit the lowest byte first whatever the host
    // byte order: 1.0 is 0x3FF0000000000000 and yields 00 00 00 00 00 00 F0 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

void log_invalid_index(family kind, std::uint8_t index) {
    switch (kind) {
    case family::legacy:
        MORVEX_LOG(debug, "invalid point index({}) for set_legacy_user_calibration", index);
        break;
    case family::points:
        MORVEX_LOG(warning, "invalid point index({}) for set_user_calibration_points", index);
        break;
    case family::coeffs:
        MORVEX_LOG(warning, "invalid coeff index({}) for set_user_calibration_coeffs", index);
        break;
    }
}

void log_send_failure(const write_step& s, std::size_t offset) {
    switch (s.kind) {
    case family::legacy:
        MORVEX_LOG(debug, "unable to send user calibration points for i({})", offset);
        break;
    case family::points:
        MORVEX_LOG(warning, "unable to send coeff user calibration points for i({})", offset);
        break;
    case family::coeffs:
        MORVEX_LOG(warning, "unable to send user calibration coeff for channel({}) and coeff_id({})", s.channel,
                   s.index);
        break;
    }
}

void log_save_failure(const write_step& s) {
    switch (s.kind) {
    case family::legacy:
        MORVEX_LOG(debug, "unable to save user calibration points for channel({}) and point_index({})", s.channel,
                   s.index);
        break;
    case family::points:
        MORVEX_LOG(warning, "unable to save user coeff calibration points for channel({}) and point_index({})",
                   s.channel, s.index);
        break;
    case family::coeffs:
        MORVEX_LOG(warning, "unable to save user calibration coeff for channel({}) and coeff_id({})", s.channel,
                   s.index);
        break;
    }
}

std::uint16_t save_value(const write_step& s) {
    // Channel fills the high byte and index the low one, with 0x80 added for coefficients: channel
    // 2, index 1 gives 0x0201 for points and 0x0281 for coefficients.
    const std::uint8_t low = s.kind == family::coeffs ? static_cast<std::uint8_t>(s.index | 0x80) : s.index;
    return static_cast<std::uint16_t>((s.channel << 8) | low);
}

// Sends the chunk at offset and, from its completion, the next ones; the data stage's outcome
// goes to done.
bool send_chunk(const write_step& s, std::size_t offset, std::function<void(bool)> done) {
    const auto& bytes = *s.buffer;
    // Needs two bytes from offset; an empty payload fails here at offset 0 without calling done.
    if (offset + 1 >= bytes.size()) {
        log_send_failure(s, offset);
        return false;
    }
    // The earlier byte goes into the high half of the value and the offset is sent as the index
    // argument, so a 16-byte point goes out at offsets 0, 2, ..., 14.
    const auto value = static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
    return submit_control_transfer(
        s.ctx, s.device, s.timeout, vendor_request_in, request_code(s.kind), value, static_cast<std::uint16_t>(offset),
        [s, offset, done](bool transfer_ok, bool reply_valid, payload_view) {
            if (!transfer_ok || !reply_valid) {
                log_send_failure(s, offset);
                done(false);
                return;
            }
            // For 16 bytes last is 14: completions below 14 chain on to the next pair, and the
            // completion at 14 reports success to done.
            const std::size_t last = s.buffer->size() - 2;
            if (offset < last) {
                // Submitting from inside this completion keeps at most one data transfer in
                // flight; if the next pair cannot be submitted, the chain ends with done(false).
                if (!send_chunk(s, offset + 2, done)) {
                    log_send_failure(s, offset);
                    done(false);
                }
                return;
            }
            done(true);
        },
        s.log_failures);
}

bool write(write_step s, std::vector<std::uint8_t> payload, write_callback callback) {
    // Only indices 0 to 2 are accepted.
    if (s.index > 2) {
        log_invalid_index(s.kind, s.index);
        return false;
    }
    // Raised to at least min_write_timeout, which then holds for every transfer of the chain, save
    // included.
    s.timeout = std::max(s.timeout, min_write_timeout);
    s.buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
    // Runs once the data stage ends and submits the save request only if every pair went out.
    auto save = [s, callback](bool data_ok) {
        if (!data_ok) {
            log_save_failure(s);
            callback(false);
            return;
        }
        const bool submitted = submit_control_transfer(
            s.ctx, s.device, s.timeout, vendor_request_in, request_code(s.kind), save_value(s), save_index,
            [s, callback](bool transfer_ok, bool reply_valid, payload_view) {
                if (transfer_ok && reply_valid) {
                    callback(true);
                    return;
                }
                log_save_failure(s);
                callback(false);
            },
            s.log_failures);
        if (!submitted) {
            log_save_failure(s);
            callback(false);
        }
    };
    // The return value covers only the first submission; if that fails the callback is never
    // called, while every later outcome reaches the caller through callback.
    return send_chunk(s, 0, save);
}

std::vector<std::uint8_t> point_bytes(double x, double y) {
    std::vector<std::uint8_t> bytes;
    append_le_double(bytes, x);
    append_le_double(bytes, y);
    return bytes;
}

}  // namespace

bool set_legacy_user_calibration(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                 double y, write_callback callback, bool log_failures) {
    return write({ctx, device, timeout, channel, index, nullptr, family::legacy, log_failures}, point_bytes(x, y),
                 std::move(callback));
}

bool set_user_calibration_points(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index, double x,
                                 double y, write_callback callback) {
    return write({ctx, device, timeout, channel, index, nullptr, family::points, true}, point_bytes(x, y),
                 std::move(callback));
}

bool set_user_calibration_coeffs(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                                 std::chrono::milliseconds timeout, std::uint8_t channel, std::uint8_t index,
                                 double coeff, write_callback callback) {
    std::vector<std::uint8_t> bytes;
    append_le_double(bytes, coeff);
    return write({ctx, device, timeout, channel, index, nullptr, family::coeffs, true}, std::move(bytes),
                 std::move(callback));
}

}  // namespace morvex::protocol::usb::request
