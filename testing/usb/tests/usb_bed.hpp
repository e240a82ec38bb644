#pragma once

// Emulated sensors and one USB context over the real libusb, made in that order (libusb must
// find the emulated bus when it starts).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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

    // Runs passes until the condition holds; false when it never did.
    bool run_until(const std::function<bool()>& done, int max_passes = 400) {
        for (int i = 0; i < max_passes; ++i) {
            if (done()) {
                return true;
            }
            static_cast<void>(ctx->process_events());
        }
        return done();
    }
};

}  // namespace usb_bed_test
