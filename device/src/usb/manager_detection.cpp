#include <algorithm>
#include <unordered_set>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/protocol/usb/identification.hpp"
#include "usb/detected_device.hpp"

// Detection: the device list and the examination of each listed device on the detection thread,
// then the creation or restart of the device clients on the execution thread.
//
// The examination reads string descriptors synchronously, each for up to a second. It runs on the
// detection thread over detection's own libusb context, so that a slow device delays neither the
// sensors' polling nor the completion of their transfers: a synchronous read handles the events
// of its context, and the sensors' transfers belong to the other one.

namespace morvex::device::usb {

using common::loggable_text;

namespace {

constexpr std::uint16_t kvn380_product_id = 0x0510;

const std::vector<std::uint16_t>& listed_vendor_ids() {
    static const std::vector<std::uint16_t> ids{protocol::usb::morvex_vendor_id, protocol::usb::halvorn_vendor_id};
    return ids;
}

// The same device in two libusb contexts.
bool same_device(const protocol::usb::device_handle& a, const protocol::usb::device_handle& b) {
    return a.bus_number() == b.bus_number() && a.address() == b.address();
}

}  // namespace

void manager::device_list_update() {
    MORVEX_ZONE_SCOPED;
    MORVEX_LOG(debug, "device list update");
    auto devices = protocol::usb::get_devices(context, listed_vendor_ids());
    if (devices.empty()) {
        return;
    }
    // Waiting devices mean an examination is already asked for: one at a time, so that each
    // examination carries the skip set of the execution thread as it stands after the previous
    // one was handed over. A second request answered before that hand-over would read a device
    // that is already served in full again.
    const bool examination_asked = !pending_devices.empty();
    // A device still waiting from an earlier listing keeps its place (libusb lists one device as
    // one object for as long as it is plugged).
    for (auto& device : devices) {
        const bool waiting = std::any_of(pending_devices.begin(), pending_devices.end(),
                                         [&](const auto& p) { return p->usb_device() == device->usb_device(); });
        if (!waiting) {
            pending_devices.push_back(std::move(device));
        }
    }
    if (examination_asked) {
        return;
    }
    // The serial numbers to skip are the execution thread's: ask it, then examine with its answer.
    asio::post(executor, [self = shared_from_this()] {
        if (!self->detecting) {
            // Stopped: nothing waits for an examination any more, and a restart asks afresh.
            asio::post(self->detection_executor, [self] { self->pending_devices.clear(); });
            return;
        }
        asio::post(self->detection_executor, [self, skip = self->serials_to_skip()] {
            common::run_guarded("USB device examination", [&] { self->examine_pending(skip); });
        });
    });
}

// The started clients, and those whose device waits to start them: their devices need no
// second examination.
std::unordered_set<std::string> manager::serials_to_skip() const {
    std::unordered_set<std::string> skip;
    for (const auto& [serial, c] : usb_clients) {
        if (c->started()) {
            skip.insert(serial);
        }
    }
    for (const auto& d : detected_devices) {
        skip.insert(d.serial_number);
    }
    return skip;
}

// Examines every waiting device once, in listing order, and hands what it found to the
// execution thread.
void manager::examine_pending(const std::unordered_set<std::string>& skip_serials) {
    MORVEX_ZONE_SCOPED;
    // Taken whole first: the next listing asks for an examination again, even if this one fails.
    auto waiting = std::move(pending_devices);
    pending_devices.clear();
    if (waiting.empty()) {
        return;
    }
    // The same devices as seen through detection's own context, found by bus and address.
    const auto probes = protocol::usb::get_devices(detection_context, listed_vendor_ids());
    std::vector<detected_device> detected;
    for (const auto& handle : waiting) {
        const auto probe =
            std::find_if(probes.begin(), probes.end(), [&](const auto& p) { return same_device(*p, *handle); });
        const bool examined =
            probe != probes.end() &&
            protocol::usb::device_details(
                *probe, skip_serials,
                [&](std::uint8_t bus, std::uint8_t address, std::uint8_t port,
                    const std::vector<std::uint8_t>& port_numbers, std::uint16_t vendor_id, std::uint16_t product_id,
                    const std::string& manufacturer, const std::string& product, std::uint8_t firmware_major,
                    std::uint8_t firmware_minor, const std::string& serial_number,
                    const std::shared_ptr<protocol::usb::device_handle>&) {
                    detected.push_back({{bus, address, port, port_numbers, vendor_id, product_id, manufacturer, product,
                                         firmware_major, firmware_minor},
                                        serial_number,
                                        handle});
                });
        if (!examined) {
            MORVEX_LOG(debug, "unable to extract device details");
        }
    }
    if (!detected.empty()) {
        asio::post(executor, [self = shared_from_this(), detected = std::move(detected)]() mutable {
            self->hand_over(std::move(detected));
        });
    }
}

// One device per serial number waits for its client: as with two devices that report the same
// serial number, the one examined first is taken.
void manager::hand_over(std::vector<detected_device> detected) {
    for (auto& d : detected) {
        const bool waiting = std::any_of(detected_devices.begin(), detected_devices.end(),
                                         [&](const auto& w) { return w.serial_number == d.serial_number; });
        if (!waiting) {
            detected_devices.push_back(std::move(d));
        }
    }
    if (!detected_devices.empty()) {
        wake_details();
    }
}

void manager::device_list_details() {
    MORVEX_ZONE_SCOPED;
    if (detected_devices.empty()) {
        // Nothing waits: the pass sleeps until the next hand-over.
        detection_details_timer->stop();
        details_timer_armed = false;
        return;
    }
    std::set<std::string> newly_seen;
    auto detected = std::move(detected_devices);
    detected_devices.clear();
    for (auto& d : detected) {
        examine(d.info, d.serial_number, std::move(d.handle), newly_seen);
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
        wake_events();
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
