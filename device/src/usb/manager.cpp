#include "morvex/device/usb/manager.hpp"

#include <algorithm>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "usb/detected_device.hpp"

// Construction, init, start and stop, the timers, the polling gate and the polling tick.

namespace morvex::device::usb {

using common::loggable_text;

namespace {

// Beyond the longest request time-out, for libusb to report the end of the last transfer.
constexpr std::chrono::milliseconds shutdown_margin{1000};

}  // namespace

manager::manager(const asio::any_io_executor& executor, const asio::any_io_executor& detection_executor,
                 std::uint64_t max_number_drifts, milliseconds min_interval, std::uint32_t client_max_retry,
                 milliseconds client_polling_interval, milliseconds client_halvorn_timeout, milliseconds client_timeout,
                 milliseconds detection_interval, milliseconds detection_details_interval, milliseconds libusb_interval,
                 milliseconds libusb_max_duration, std::chrono::microseconds libusb_events_processing_timeout,
                 bool kvn380_enable, double sea_level_pressure)
    : context(std::make_shared<protocol::usb::context>(libusb_max_duration, libusb_events_processing_timeout)),
      detection_context(
          std::make_shared<protocol::usb::context>(libusb_max_duration, libusb_events_processing_timeout)),
      max_number_drifts(max_number_drifts),
      min_interval(min_interval),
      client_max_retry(client_max_retry),
      client_polling_interval(client_polling_interval),
      client_halvorn_timeout(client_halvorn_timeout),
      client_timeout(client_timeout),
      libusb_interval(libusb_interval),
      kvn380_enable(kvn380_enable),
      sea_level_pressure(sea_level_pressure),
      executor(executor),
      detection_executor(detection_executor),
      random_engine(random_device()),
      polling_offset(0, static_cast<std::uint64_t>(client_polling_interval.count())) {
    make_timers(detection_interval, detection_details_interval);
}

void manager::make_timers(milliseconds detection_interval, milliseconds detection_details_interval) {
    detection_timer = std::make_shared<common::recurrent_timer>(detection_executor, "libusb detection",
                                                                max_number_drifts, detection_interval, min_interval,
                                                                false, [this] { device_list_update(); });
    detection_details_timer = std::make_shared<common::recurrent_timer>(
        executor, "libusb detection details", max_number_drifts, detection_details_interval, min_interval, false,
        [this] { device_list_details(); });
    events_timer = std::make_shared<common::recurrent_timer>(executor, "libusb events", max_number_drifts,
                                                             libusb_interval, min_interval, false,
                                                             [this] { process_usb_events(); });
}

manager::~manager() {
    stop();
    // Every protocol client holds the context: the registry is emptied once nothing runs a pass.
    if (context) {
        context->clear_clients();
    }
}

bool manager::init(handle::vault::manager handle) {
    if (initialized) {
        return false;
    }
    vault = std::move(handle);
    initialized = true;
    return true;
}

bool manager::start() {
    MORVEX_ZONE_SCOPED;
    if (!initialized) {
        MORVEX_LOG(warning, "USB manager is not initialized");
        return false;
    }
    if (running) {
        MORVEX_LOG(warning, "USB manager is already running");
        return false;
    }
    running = true;
    detecting = true;
    set_enable_polling(true);
    detection_timer->start();
    // The execution timers and their flags belong to the execution thread: a first tick that
    // rests its timer must find the flag already set.
    asio::post(executor, [self = shared_from_this()] {
        self->execution_timers_origin = std::chrono::steady_clock::now();
        self->details_timer_armed = self->detection_details_timer->start_later(self->execution_timers_origin);
        self->events_timer_armed = self->events_timer->start_later(self->execution_timers_origin);
    });
    return true;
}

void manager::stop() {
    MORVEX_ZONE_SCOPED;
    if (!running) {
        return;
    }
    running = false;
    asio::post(executor, [self = shared_from_this()] {
        self->set_enable_polling(false);
        self->detecting = false;
        self->detection_details_timer->stop();
        self->events_timer->stop();
        self->details_timer_armed = false;
        self->events_timer_armed = false;
        for (auto& [serial, c] : self->usb_clients) {
            c->stop();
        }
        self->usb_clients.clear();
        for (auto& [serial, timer] : self->polling_timers) {
            timer->stop();
        }
        self->polling_timers.clear();
        self->idle_since.clear();
        self->detected_devices.clear();
        // A transfer in flight holds the context and its sensor's handle until it completes, and
        // no pass handles events any more: it is cancelled and its completion handled now, so
        // that the context, and libusb with it, goes with the manager. One that is not cancelled
        // ends at its own time-out.
        static_cast<void>(
            self->context->shut_down(std::max(self->client_timeout, self->client_halvorn_timeout) + shutdown_margin));
        MORVEX_LOG(info, "USB manager executor stopped");
    });
    asio::post(detection_executor, [self = shared_from_this()] {
        self->detection_timer->stop();
        MORVEX_LOG(info, "USB manager detection executor stopped");
    });
    MORVEX_LOG(info, "USB manager stopped");
}

void manager::set_enable_polling(bool enabled) {
    MORVEX_LOG(debug, "set enable polling to {}", enabled);
    polling_enabled = enabled;
}

void manager::process_usb_events() {
    MORVEX_ZONE_SCOPED;
    static_cast<void>(context->process_events());
    pause_idle_events();
}

// Without a protocol client nothing can submit a transfer, and without a transfer libusb has
// no event for this context: the passes would find nothing until a client is made.
void manager::pause_idle_events() {
    if (context->client_count() != 0 || context->in_flight_transfers() != 0 || context->active_transfers() != 0) {
        return;
    }
    events_timer->stop();
    events_timer_armed = false;
}

void manager::wake_events() {
    if (!detecting || events_timer_armed) {
        return;
    }
    events_timer_armed = events_timer->start_later(execution_timers_origin);
}

void manager::wake_details() {
    if (!detecting || details_timer_armed) {
        return;
    }
    details_timer_armed = detection_details_timer->start_later(execution_timers_origin);
}

std::shared_ptr<client> manager::find_client(const std::string& serial_number) const {
    const auto found = usb_clients.find(serial_number);
    return found == usb_clients.end() ? nullptr : found->second;
}

std::shared_ptr<common::recurrent_timer> manager::polling_timer(const std::string& serial_number) const {
    const auto found = polling_timers.find(serial_number);
    return found == polling_timers.end() ? nullptr : found->second;
}

void manager::client_polling(const std::string& serial_number) {
    MORVEX_ZONE_SCOPED;
    if (!polling_enabled) {
        MORVEX_LOG(trace, "client polling for serial_number({}) is disabled", loggable_text(serial_number));
        return;
    }
    const auto c = find_client(serial_number);
    if (!c) {
        MORVEX_LOG(warning, "no client found for serial_number({})", loggable_text(serial_number));
        return;
    }
    if (!c->ready()) {
        MORVEX_LOG(debug, "client with serial_number({}) is not ready: skipping...", loggable_text(serial_number));
        note_idle(serial_number, *c);
        return;
    }
    MORVEX_LOG(debug, "client polling for serial_number({})", loggable_text(serial_number));
    c->get_data();
    c->get_asc_enabled();
}

// A client whose sensor went away stays for a while, so that a replug finds it; after that it
// is released with its timer, once its protocol client has nothing in flight any more.
void manager::note_idle(const std::string& serial_number, const client& c) {
    if (c.started()) {
        idle_since.erase(serial_number);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto [entry, inserted] = idle_since.try_emplace(serial_number, now);
    if (inserted || now - entry->second < release_delay || c.protocol_started()) {
        return;
    }
    // Not inside the timer's own tick: the timer goes away with the client.
    asio::post(executor, [self = shared_from_this(), serial_number] { self->release_client(serial_number); });
}

void manager::release_client(const std::string& serial_number) {
    const auto c = find_client(serial_number);
    if (!c || c->started() || c->protocol_started()) {
        return;
    }
    if (const auto timer = polling_timers.find(serial_number); timer != polling_timers.end()) {
        timer->second->stop();
        polling_timers.erase(timer);
    }
    usb_clients.erase(serial_number);
    idle_since.erase(serial_number);
    MORVEX_LOG(debug, "client with serial_number({}) released", loggable_text(serial_number));
}

}  // namespace morvex::device::usb
