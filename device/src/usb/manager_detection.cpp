#include <algorithm>
#include <unordered_set>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/protocol/usb/identification.hpp"

// Detection: the device list on the detection thread, then the examination of each listed
// device on the execution thread, which creates or restarts the device clients.

namespace morvex::device::usb {

using common::loggable_text;

namespace {

constexpr std::uint16_t kvn380_product_id = 0x0510;

// The examination reads string descriptors synchronously on the execution thread: each read and
// the whole pass are kept within a quarter of the polling period, so that a device that does
// not answer delays the other sensors' readings by less than one period.
std::chrono::milliseconds read_bound(std::chrono::milliseconds polling_interval) {
    return std::max(polling_interval / 4, std::chrono::milliseconds{10});
}

}  // namespace

void manager::device_list_update() {
    MORVEX_ZONE_SCOPED;
    MORVEX_LOG(debug, "device list update");
    auto devices = protocol::usb::get_devices(context, {protocol::usb::morvex_vendor_id,
                                                        protocol::usb::halvorn_vendor_id});
    if (devices.empty()) {
        return;
    }
    asio::post(executor, [self = shared_from_this(), devices = std::move(devices)] {
        for (const auto& device : devices) {
            self->pending_devices.push_back(device);
        }
    });
}

void manager::device_list_details() {
    MORVEX_ZONE_SCOPED;
    if (pending_devices.empty()) {
        return;
    }
    std::unordered_set<std::string> started;
    for (const auto& [serial, c] : usb_clients) {
        if (c->started()) {
            started.insert(serial);
        }
    }
    std::set<std::string> newly_seen;
    const auto bound = read_bound(client_polling_interval);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pending_devices.empty()) {
        // What is left waits for the next pass once the budget is spent.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        const auto handle = pending_devices.front();
        const bool examined = protocol::usb::device_details(
            handle, started,
            [this, &newly_seen](std::uint8_t bus, std::uint8_t address, std::uint8_t port,
                                const std::vector<std::uint8_t>& port_numbers, std::uint16_t vendor_id,
                                std::uint16_t product_id, const std::string& manufacturer, const std::string& product,
                                std::uint8_t firmware_major, std::uint8_t firmware_minor,
                                const std::string& serial_number, std::shared_ptr<protocol::usb::device_handle> h) {
                const usb_information info{bus,        address,      port,    port_numbers,   vendor_id,
                                           product_id, manufacturer, product, firmware_major, firmware_minor};
                examine(info, serial_number, std::move(h), newly_seen);
            },
            static_cast<unsigned>(bound.count()));
        if (!examined) {
            MORVEX_LOG(debug, "unable to extract device details");
        }
        pending_devices.pop_front();
    }
    if (!newly_seen.empty()) {
        std::string shown;
        for (const auto& serial : newly_seen) {
            shown += fmt::format("{}\"{}\"", shown.empty() ? "" : ", ", loggable_text(serial));
        }
        MORVEX_LOG(info, "newly seen USB serial numbers({})", "{" + shown + "}");
    }
}

void manager::examine(const usb_information& info, const std::string& serial_number,
                      std::shared_ptr<protocol::usb::device_handle> handle, std::set<std::string>& newly_seen) {
    MORVEX_ZONE_SCOPED;
    if (info.product_id == kvn380_product_id && !kvn380_enable) {
        MORVEX_LOG(debug, "KVN380 found but not enabled: skipping...");
        return;
    }
    if (!usb_clients.contains(serial_number)) {
        newly_seen.insert(serial_number);
        const bool halvorn = protocol::usb::is_halvorn_device(info.vendor_id, info.product_id);
        const auto timeout = halvorn ? client_halvorn_timeout : client_timeout;
        usb_clients.emplace(serial_number,
                            std::make_shared<client>(vault, context, timeout, client_polling_interval, serial_number,
                                                     halvorn, client_max_retry, sea_level_pressure));
        const auto offset = std::chrono::milliseconds(polling_offset(random_engine));
        MORVEX_LOG(debug, "client with serial_number({}) will start polling offset in {}ms",
                   loggable_text(serial_number), offset.count());
        auto timer = std::make_shared<common::recurrent_timer>(
            executor, fmt::format("usb_client_{}", loggable_text(serial_number)), max_number_drifts,
            client_polling_interval, min_interval, false, [this, serial_number] { client_polling(serial_number); });
        const auto [entry, inserted] = polling_timers.emplace(serial_number, std::move(timer));
        entry->second->start_later(std::chrono::steady_clock::now() + offset);
    }
    const auto& c = usb_clients.at(serial_number);
    if (c->started()) {
        return;
    }
    idle_since.erase(serial_number);
    if (!c->start(std::move(handle), info)) {
        MORVEX_LOG(warning, "unable to start client with serial_number({})", loggable_text(serial_number));
    }
}

}  // namespace morvex::device::usb
