#pragma once

// Asynchronous vendor control transfers on endpoint 0, device to host, with a 64-byte data stage
// whose reply frame is checked before its payload is handed on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

struct libusb_transfer;

namespace morvex::protocol::usb {

class context;
class device_handle;

inline constexpr std::uint8_t vendor_request_in = 0xC0;
inline constexpr std::uint16_t vendor_reply_length = 64;
inline constexpr std::size_t setup_packet_size = 8;

// The completion of one transfer: whether it completed, whether its frame is valid, the payload
// (empty unless valid).
using control_transfer_callback =
    std::function<void(bool transfer_ok, bool reply_valid, std::span<const std::uint8_t> payload)>;

// One allocated libusb transfer, counted by the context from allocation to release. Empty when
// the allocation failed (and then not counted).
class transfer_handle {
public:
    transfer_handle(std::shared_ptr<context> ctx, int iso_packets);

    libusb_transfer* get() const { return transfer_.get(); }
    explicit operator bool() const { return transfer_ != nullptr; }

private:
    std::shared_ptr<context> context_;
    std::shared_ptr<libusb_transfer> transfer_;
};

// Submits one control transfer. True: the callback will be called once, later, while libusb
// handles events. False: the failure is logged and the callback is never called.
bool submit_control_transfer(const std::shared_ptr<context>& ctx, const std::shared_ptr<device_handle>& device,
                             std::chrono::milliseconds timeout, std::uint8_t request_type, std::uint8_t request,
                             std::uint16_t value, std::uint16_t index, control_transfer_callback callback,
                             bool log_failures);

// The completion handed to libusb with every transfer.
void transfer_callback(libusb_transfer* transfer);

}  // namespace morvex::protocol::usb
