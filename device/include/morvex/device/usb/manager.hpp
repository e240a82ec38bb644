#pragma once

// Everything USB of the service: the USB context of the sensors, one device client per sensor
// serial number with its polling timer, and the timers of detection and libusb event handling.
// Its tables live on the execution executor; the detection executor lists the devices and reads
// their descriptors, over a libusb context of its own. Each executor must be backed by exactly
// one thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json_fwd.hpp>

#include "morvex/device/handle/vault.hpp"

namespace morvex::common {
class recurrent_timer;
}

namespace morvex::protocol::usb {
class context;
class device_handle;
}  // namespace morvex::protocol::usb

namespace morvex::device::usb {

class client;
struct usb_information;
struct detected_device;

class manager : public std::enable_shared_from_this<manager> {
public:
    using milliseconds = std::chrono::milliseconds;

    manager(const asio::any_io_executor& executor, const asio::any_io_executor& detection_executor,
            std::uint64_t max_number_drifts, milliseconds min_interval, std::uint32_t client_max_retry,
            milliseconds client_polling_interval, milliseconds client_halvorn_timeout, milliseconds client_timeout,
            milliseconds detection_interval, milliseconds detection_details_interval, milliseconds libusb_interval,
            milliseconds libusb_max_duration, std::chrono::microseconds libusb_events_processing_timeout,
            bool kvn380_enable, double sea_level_pressure);
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    bool init(handle::vault::manager vault);
    bool start();
    void stop();

    void set_enable_polling(bool enabled);
    void process_usb_events();
    void client_polling(const std::string& serial_number);
    void device_list_update();
    void device_list_details();

    // The WebSocket commands: each copies its arguments and posts the work to the executor.
    void set_asc_enabled(const std::string& serial_number, bool enabled);
    void set_frc_value(const std::string& serial_number, std::int32_t value);
    void set_kz_value(const std::string& serial_number, std::int32_t ppm);
    void clear_all_user_calibration(const std::string& serial_number);
    void set_user_calibration(const std::string& serial_number, const std::string& channel_name,
                              const nlohmann::json& points, std::uint8_t unit);

    // Execution thread only.
    std::size_t client_count() const { return usb_clients.size(); }
    std::shared_ptr<client> find_client(const std::string& serial_number) const;
    // The polling timer of a serial number, made once with its client and its drawn offset.
    std::shared_ptr<common::recurrent_timer> polling_timer(const std::string& serial_number) const;
    // Whether the "libusb events" pass waits for its next tick (it rests while it has nothing to do).
    bool events_armed() const { return events_timer_armed; }
    // A stopped client that detection has not started again for this long is released.
    static constexpr milliseconds default_release_delay{10000};
    // Before start only.
    void set_release_delay(milliseconds delay) { release_delay = delay; }

private:
    void examine_pending(const std::unordered_set<std::string>& skip_serials);
    void hand_over(std::vector<detected_device> detected);
    std::unordered_set<std::string> serials_to_skip() const;
    void examine(const usb_information& info, const std::string& serial_number,
                 std::shared_ptr<protocol::usb::device_handle> handle, std::set<std::string>& newly_seen);
    std::shared_ptr<client> ready_client(const std::string& serial_number) const;
    void note_idle(const std::string& serial_number, const client& c);
    void release_client(const std::string& serial_number);
    void make_timers(milliseconds detection_interval, milliseconds detection_details_interval);
    // A pass with nothing to do stops its timer; work for it starts the timer again on the grid
    // it had from start, so a pass comes when it would have come.
    void pause_idle_events();
    void wake_events();
    void wake_details();
    template <typename Work>
    void post_command(Work work);

    std::shared_ptr<protocol::usb::context> context;
    // Detection's own libusb context: a synchronous descriptor read handles the events of its
    // context, and in this one no sensor's transfer is ever in flight.
    std::shared_ptr<protocol::usb::context> detection_context;
    std::uint64_t max_number_drifts;
    milliseconds min_interval;
    std::uint32_t client_max_retry;
    milliseconds client_polling_interval;
    milliseconds client_halvorn_timeout;
    milliseconds client_timeout;
    milliseconds libusb_interval;
    bool kvn380_enable;
    double sea_level_pressure;
    milliseconds release_delay = default_release_delay;
    asio::any_io_executor executor;
    asio::any_io_executor detection_executor;
    handle::vault::manager vault;
    bool initialized = false;
    bool running = false;
    bool polling_enabled = false;
    // Execution thread: whether examined devices are still taken (until the stop has run).
    bool detecting = false;
    std::shared_ptr<common::recurrent_timer> detection_timer;
    std::shared_ptr<common::recurrent_timer> detection_details_timer;
    std::shared_ptr<common::recurrent_timer> events_timer;
    // Execution thread: the grid origin of the two timers above and whether each is waiting.
    std::chrono::steady_clock::time_point execution_timers_origin{};
    bool details_timer_armed = false;
    bool events_timer_armed = false;
    std::map<std::string, std::shared_ptr<client>> usb_clients;
    std::map<std::string, std::shared_ptr<common::recurrent_timer>> polling_timers;
    std::map<std::string, std::chrono::steady_clock::time_point> idle_since;
    std::random_device random_device{"default"};
    std::mt19937 random_engine;
    std::uniform_int_distribution<std::uint64_t> polling_offset;
    // Detection thread: listed devices waiting to be examined, each at most once.
    std::deque<std::shared_ptr<protocol::usb::device_handle>> pending_devices;
    // Execution thread: examined devices waiting for their client, at most one per serial number.
    std::vector<detected_device> detected_devices;
};

}  // namespace morvex::device::usb
