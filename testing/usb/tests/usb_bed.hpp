#pragma once

// Emulated sensors and one USB context over the real libusb, made in that order (libusb must
// find the emulated bus when it starts).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libusb.h>

#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/usb/sensor_bed.hpp"
#include "morvex/testing/usb/sensor_model.hpp"

namespace usb_bed_test {

using namespace std::chrono_literals;
namespace pu = morvex::protocol::usb;
using morvex::testing::usb::fault;
using morvex::testing::usb::fault_kind;
using morvex::testing::usb::sensor_identity;
using morvex::testing::usb::sensor_model;

// The time-out of a request whose reply comes: long beside a round trip through the emulator on
// a loaded machine, and never waited for in full.
inline constexpr auto reply_wait = 5s;

// Whether the log holds a line of that level containing text.
inline bool logged(const morvex::testing::log_capture& log, const std::string& level, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.rfind("[" + level + "] ", 0) == 0 && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline std::shared_ptr<sensor_model> make_sensor(std::uint16_t vendor, std::uint16_t product, std::string serial) {
    sensor_identity id;
    id.vendor_id = vendor;
    id.product_id = product;
    id.serial = std::move(serial);
    auto model = std::make_shared<sensor_model>(id);
    model->set_chip_ids({30, 31});
    model->set_raw(0, {0x01, 0x02, 0x03, 0x04});
    model->set_raw(1, {0x05, 0x06});
    return model;
}

struct usb_bed {
    morvex::testing::usb::sensor_bed bed;
    std::shared_ptr<pu::context> ctx;

    ~usb_bed() {
        if (ctx) {
            ctx->clear_clients();
        }
    }

    // Starts libusb over what is plugged in so far.
    void start_libusb(std::chrono::milliseconds budget = 20ms) {
        ctx = std::make_shared<pu::context>(budget, 0us);
    }

    std::shared_ptr<pu::device_handle> device_of(std::uint16_t product_id) {
        for (auto& handle : pu::get_devices(ctx, {})) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(handle->usb_device(), &d) == 0 && d.idProduct == product_id) {
                return handle;
            }
        }
        return {};
    }

    // Runs passes until the condition holds; false when it did not within the limit, which
    // leaves room for a loaded machine. A pass with nothing in flight returns at once: then the
    // loop waits a little for what libusb's own thread brings (devices coming and going).
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            const bool waiting = ctx->in_flight_transfers() == 0;
            static_cast<void>(ctx->process_events());
            if (waiting) {
                std::this_thread::sleep_for(1ms);
            }
        }
        return true;
    }
};

}  // namespace usb_bed_test
