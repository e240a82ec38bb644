/*
 * Submits asynchronous libusb control transfers and routes their completion back to a callback.
 * submit_control_transfer opens the device, allocates a transfer_handle and writes the setup bytes
 * into a buffer with room for the reply. It then hands libusb a heap transfer_user_data that keeps
 * the context, device, transfer and buffer alive. transfer_callback takes that data back, updates
 * the context's counters, schedules the device close, and reports the status, the reply's validity
 * and its payload. The context counts allocated transfers through transfer_handle and submitted
 * ones through transfer_submitted and transfer_completed.
 */
#include "morvex/protocol/usb/transfer.hpp"

#include <vector>

#include <libusb.h>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/reply_frame.hpp"

namespace morvex::protocol::usb {

namespace {

constexpr std::uint8_t user_calibration_request = 0x20;
// One buffer holds the setup bytes followed by room for the longest vendor reply, which libusb
// fills in place after the setup.
constexpr std::size_t buffer_size = setup_packet_size + vendor_reply_length;

// Everything a transfer in flight needs, attached to it as libusb's user data.
struct transfer_user_data {
    std::shared_ptr<context> ctx;
    std::shared_ptr<device_handle> device;
    // Holding the transfer here keeps the libusb transfer allocated until this data is destroyed.
    std::shared_ptr<transfer_handle> transfer;
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    control_transfer_callback callback;
    // Gates only log_transfer_failure; the stall trace for user calibration is logged regardless.
    bool log_failures;
};

void log_open_failure(const device_handle& device, std::uint8_t request) {
    if (device.usb_device() != nullptr) {
        MORVEX_LOG(warning, "failed to open device handle for b_request({}) on bus({}) address({}): skipping...",
                   request, device.bus_number(), device.address());
    } else {
        MORVEX_LOG(warning, "failed to open device handle for b_request({}): skipping...", request);
    }
}

// Time-outs get their own message and other statuses share one; bus and address are added only
// when the handle has a USB device.
void log_transfer_failure(const device_handle& device, libusb_transfer_status status, std::uint8_t request) {
    const bool has_device = device.usb_device() != nullptr;
    if (status == LIBUSB_TRANSFER_TIMED_OUT) {
        if (has_device) {
            MORVEX_LOG(warning, "Transfer timed out for b_request({}) on bus({}) address({})", request,
                       device.bus_number(), device.address());
        } else {
            MORVEX_LOG(warning, "Transfer timed out for b_request({})", request);
        }
        return;
    }
    const char* name = libusb_error_name(status);
    if (has_device) {
        MORVEX_LOG(warning, "Transfer failed with error_name({}) for b_request({}) on bus({}) address({})", name, request,
                   device.bus_number(), device.address());
    } else {
        MORVEX_LOG(warning, "Transfer failed with error_name({}) for b_request({})", name, request);
    }
}

// Writes the eight setup bytes with each 16-bit field little-endian, so value 0x1234 becomes 0x34
// then 0x12. wLength is always vendor_reply_length, so every request asks for the longest reply.
void write_setup(std::vector<std::uint8_t>& buffer, std::uint8_t request_type, std::uint8_t request,
                 std::uint16_t value, std::uint16_t index) {
    buffer[0] = request_type;
    buffer[1] = request;
    buffer[2] = static_cast<std::uint8_t>(value & 0xFF);
    buffer[3] = static_cast<std::uint8_t>(value >> 8);
    buffer[4] = static_cast<std::uint8_t>(index & 0xFF);
    buffer[5] = static_cast<std::uint8_t>(index >> 8);
    buffer[6] = static_cast<std::uint8_t>(vendor_reply_length & 0xFF);
    buffer[7] = static_cast<std::uint8_t>(vendor_reply_length >> 8);
}

}  // namespace

// The active count is raised before allocation and lowered either on failure or by the deleter
// when the transfer is freed. It therefore matches the transfers allocated and not yet freed.
transfer_handle::transfer_handle(std::shared_ptr<context> ctx, int iso_packets) : context_(std::move(ctx)) {
    context_->increment_active_transfers();
    libusb_transfer* raw = libusb_alloc_transfer(iso_packets);
    if (raw == nullptr) {
        // Nothing was allocated, so nothing stays counted.
        context_->decrement_active_transfers();
        return;
    }
    // The deleter owns a copy of the context pointer, so the context outlives every transfer
    // counted against it.
    transfer_ = std::shared_ptr<libusb_transfer>(raw, [c = context_](libusb_transfer* t) {
        if (t != nullptr) {
            libusb_free_transfer(t);
            c->decrement_active_transfers();
        }
    });
}

bool submit_control_transfer(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                             std::chrono::milliseconds timeout, std::uint8_t request_type, std::uint8_t request,
                             std::uint16_t value, std::uint16_t index, control_transfer_callback callback,
                             bool log_failures) {
    // Rejected before the device is opened, so nothing needs closing.
    if (!callback) {
        MORVEX_LOG(info, "callback is null: skipping...");
        return false;
    }
    // Each path past a successful open below calls delayed_close once, either directly on failure
    // or in transfer_callback after completion.
    if (!device || !device->open()) {
        if (device) {
            log_open_failure(*device, request);
        } else {
            MORVEX_LOG(warning, "failed to open device handle for b_request({}): skipping...", request);
        }
        return false;
    }
    auto transfer = std::make_shared<transfer_handle>(ctx, 0);
    if (!*transfer) {
        MORVEX_LOG(warning, "failed to allocate control transfer for b_request({})", request);
        device->delayed_close();
        return false;
    }
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(buffer_size, 0);
    write_setup(*buffer, request_type, request, value, index);
    // Owned by libusb from here until transfer_callback wraps it in a shared_ptr; on a failed
    // submit it is deleted here instead.
    auto* user_data = new transfer_user_data{ctx, device, transfer, buffer, std::move(callback), log_failures};
    libusb_fill_control_transfer(transfer->get(), device->usb_handle(), buffer->data(), transfer_callback, user_data,
                                 static_cast<unsigned int>(timeout.count()));
    // Covers the setup bytes plus the reply area, the whole buffer.
    transfer->get()->length = static_cast<int>(buffer_size);
    const int result = libusb_submit_transfer(transfer->get());
    if (result < 0) {
        MORVEX_LOG(warning, "failed to submit control transfer with error_name({})", libusb_error_name(result));
        delete user_data;
        // With user_data gone this is the last reference, so the libusb transfer is freed and the
        // active count lowered.
        transfer.reset();
        device->delayed_close();
        return false;
    }
    // Counted and tracked only after libusb accepted the transfer; transfer_callback undoes both.
    ctx->transfer_submitted();
    ctx->track(transfer->get());
    return true;
}

void transfer_callback(libusb_transfer* transfer) {
    // Takes ownership of the transfer_user_data allocated in submit_control_transfer.
    std::shared_ptr<transfer_user_data> data(static_cast<transfer_user_data*>(transfer->user_data));
    if (!data) {
        MORVEX_LOG(warning, "transfer user data is null: skipping...");
        return;
    }
    data->ctx->transfer_completed();
    data->ctx->untrack(transfer);
    // Freed only when the pass ends, never inside libusb's event handling.
    struct defer_on_leave {
        std::shared_ptr<transfer_user_data>& data;
        ~defer_on_leave() {
            auto ctx = data->ctx;
            ctx->defer_destruction(std::move(data));
        }
    } defer{data};

    const auto status = transfer->status;
    // The request code is read back from the setup bytes in the buffer.
    const std::uint8_t request = (*data->buffer)[1];
    auto& device = *data->device;
    // Scheduled before any callback runs, on every path that has user data.
    device.delayed_close();

    if (status != LIBUSB_TRANSFER_COMPLETED) {
        // A stall on user_calibration_request is treated as the device lacking the request. It is
        // reported as a completed transfer with an invalid reply and no payload, and is never
        // logged as a failure.
        if (request == user_calibration_request && status == LIBUSB_TRANSFER_STALL) {
            if (device.usb_device() != nullptr) {
                MORVEX_LOG(trace,
                           "transfer stalled for get_user_calibration_points on bus({}) address({}): not supported by "
                           "device",
                           device.bus_number(), device.address());
            } else {
                MORVEX_LOG(trace, "transfer stalled for get_user_calibration_points: not supported by device");
            }
            data->callback(true, false, {});
            return;
        }
        // A cancelled transfer is the owner's stop, not the device failing.
        if (data->log_failures && status != LIBUSB_TRANSFER_CANCELLED) {
            log_transfer_failure(device, status, request);
        }
    }
    // Transfers that did not complete still reach the callback, with their reply checked like any
    // other. The length is clamped to 0 through vendor_reply_length, so the reply span stays
    // inside the buffer.
    const auto length = static_cast<std::size_t>(std::max(0, std::min(transfer->actual_length, int{vendor_reply_length})));
    const std::span<const std::uint8_t> reply(data->buffer->data() + setup_packet_size, length);
    const bool valid = is_valid_reply(request, reply);
    const auto payload = reply_payload(request, reply);
    data->callback(status == LIBUSB_TRANSFER_COMPLETED, valid, payload);
}

}  // namespace morvex::protocol::usb
