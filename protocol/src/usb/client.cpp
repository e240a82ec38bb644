/*
 * Drives one USB sensor, known by its serial number, through a sensor_transport: init opens the
 * link, start enables commands, and stop or on_stop tears the state down. Requests for channel
 * counts, chip ids, calibration, raw data, calibration writes and kvn settings are recorded with a
 * delay, either in a single-entry slot per kind or in a deque kept sorted by due time.
 * pre_process_events opens an event window and sends what is due in a fixed order, each send
 * passing through device_guard_. Failed sends count toward max_retry_, which stops the client, and
 * a stop requested inside the window is applied by post_process_events.
 */
#include "morvex/protocol/usb/client.hpp"

#include <algorithm>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/device_handle.hpp"
#include "morvex/protocol/usb/sensor_transport.hpp"

namespace morvex::protocol::usb {

namespace {

// A command is due delay after the moment record_slot or record_queued stamped it.
template <typename Command>
client::clock::time_point due_time(const Command& c) {
    return c.requested_at + c.delay;
}

template <typename Command>
bool is_due(const Command& c, client::clock::time_point now) {
    return now >= due_time(c);
}

}  // namespace

client::client(std::shared_ptr<context> ctx, milliseconds request_timeout, const std::string& serial_number,
               std::uint32_t max_retry)
    : protocol_context_(std::move(ctx)),
      request_timeout_(request_timeout),
      serial_number_(serial_number),
      max_retry_(max_retry) {}

// The start token's weak reference no longer locks while the client is being destroyed, so
// teardown runs here directly.
client::~client() { on_stop(); }

bool client::init(std::shared_ptr<device_handle> device) {
    if (!device) {
        MORVEX_LOG(warning, "unable to init client with serial_number({}): handle is nullptr",
                   common::loggable_text(serial_number_));
        return false;
    }
    // Wraps the raw handle in a libusb transport and leaves the rest of setup to init_transport.
    return init_transport(make_libusb_transport(protocol_context_, std::move(device)));
}

bool client::init_transport(std::shared_ptr<sensor_transport> transport) {
    MORVEX_ZONE_SCOPED;
    if (!transport) {
        MORVEX_LOG(warning, "unable to init client with serial_number({}): handle is nullptr",
                   common::loggable_text(serial_number_));
        return false;
    }
    // A second init is refused until reset clears initialized_.
    if (initialized_) {
        MORVEX_LOG(warning, "client with serial_number({}) is already initialized: skipping...",
                   common::loggable_text(serial_number_));
        return false;
    }
    initialized_ = true;
    device_ = transport;
    // Every do_if_available call passes through this guard: enter opens the transport and leave
    // asks for its delayed close. The lambdas hold their own transport pointer, so the transport
    // lives as long as this guard does, even after device_ is reset.
    device_guard_ = common::enter_leave_guard([transport] { return transport->open(); },
                                              [transport] { transport->delayed_close(); });
    MORVEX_LOG(info, "client with serial_number({}) initialized", common::loggable_text(serial_number_));
    return true;
}

std::shared_ptr<void> client::make_start_token() {
    // The token's release runs on_stop, unless the client is already going away.
    std::weak_ptr<client> weak = weak_from_this();
    // A null pointer with a custom deleter: the deleter still runs when the last copy is released,
    // so releasing the token becomes a call to on_stop.
    return std::shared_ptr<void>(nullptr, [weak](void*) {
        if (auto self = weak.lock()) {
            self->on_stop();
        }
    });
}

bool client::start() {
    MORVEX_ZONE_SCOPED;
    if (!initialized_) {
        MORVEX_LOG(warning, "client with serial_number({}) is not initialized", common::loggable_text(serial_number_));
        return false;
    }
    if (started_) {
        MORVEX_LOG(warning, "client with serial_number({}) is already started: skipping...",
                   common::loggable_text(serial_number_));
        return false;
    }
    // started_ is set before ready_callback_ runs, so the callback can already record commands;
    // every send_* method checks started_.
    started_ = true;
    start_token_ = make_start_token();
    if (ready_callback_) {
        ready_callback_();
    }
    MORVEX_LOG(info, "client with serial_number({}) started", common::loggable_text(serial_number_));
    return true;
}

void client::stop() {
    MORVEX_ZONE_SCOPED;
    if (!started_) {
        return;
    }
    // Inside the event window the stop goes through request_stop, and process_delayed_stop
    // releases the token from post_process_events once stop_requested_ is set.
    if (in_event_window_) {
        request_stop();
        return;
    }
    // start_token_ is emptied before the last owner drops, so when the deleter runs on_stop and
    // reset moves start_token_ again, nothing is left to release twice.
    auto token = std::move(start_token_);
    start_token_.reset();
    token.reset();
}

void client::on_stop() {
    // reset clears started_, so a second call returns here and the unavailable callback fires once
    // per start.
    if (!started_) {
        return;
    }
    // reset comes first, so unavailable_callback_ runs with started_ already false and any send it
    // makes is ignored.
    reset();
    if (unavailable_callback_) {
        unavailable_callback_();
    }
    MORVEX_LOG(info, "client with serial_number({}) stopped", common::loggable_text(serial_number_));
}

void client::reset() {
    MORVEX_LOG(debug, "resetting client({})", common::loggable_text(serial_number_));
    // initialized_ becomes false below, so init or init_transport must run again before start.
    device_.reset();
    initialized_ = false;
    started_ = false;
    stop_requested_ = false;
    number_channels_slot_ = {};
    chip_id_queue_.clear();
    calibration_queue_.clear();
    user_calibration_queue_.clear();
    raw_queue_.clear();
    legacy_user_calibration_queue_.clear();
    user_calibration_points_queue_.clear();
    user_calibration_coeffs_queue_.clear();
    get_kvn140_asc_slot_ = {};
    set_kvn140_asc_slot_ = {};
    set_kvn140_frc_slot_ = {};
    set_kvn280_kz_slot_ = {};
    asc_enabled_value_ = false;
    frc_value_ = 0;
    kz_value_ = 0;
    legacy_reply_seen_ = false;
    retry_count_ = 0;
    auto token = std::move(start_token_);
    start_token_.reset();
    token.reset();
    // Replaces the guard with one holding no actions, dropping the old guard together with the
    // transport copies its lambdas held.
    device_guard_ = common::enter_leave_guard(nullptr, nullptr);
}

std::size_t client::pending_commands() const {
    // Each slot adds 0 or 1 through its pending flag and each queue adds its size: two pending
    // slots and three queued raw requests give 5.
    const auto slots = static_cast<std::size_t>(number_channels_slot_.pending) + get_kvn140_asc_slot_.pending +
                       set_kvn140_asc_slot_.pending + set_kvn140_frc_slot_.pending + set_kvn280_kz_slot_.pending;
    return slots + chip_id_queue_.size() + calibration_queue_.size() + user_calibration_queue_.size() +
           raw_queue_.size() + legacy_user_calibration_queue_.size() + user_calibration_points_queue_.size() +
           user_calibration_coeffs_queue_.size();
}

bool client::do_if_available(const std::function<void()>& action) {
    if (!action) {
        MORVEX_LOG(warning, "callback is nullptr");
        return false;
    }
    // A guard that refuses entry skips the action, and the caller counts that as a failure in
    // update_retry.
    if (!device_guard_.enter()) {
        return false;
    }
    action();
    device_guard_.leave();
    return true;
}

void client::update_retry(bool ok) {
    if (ok) {
        retry_count_ = 0;
        return;
    }
    // With max_retry_ 3, the first and second consecutive failures only log and the third calls
    // stop; with 0 or 1 the first failure stops. Any success resets the count.
    ++retry_count_;
    if (retry_count_ < max_retry_) {
        MORVEX_LOG(trace, "retry({}/{}) for client({})", retry_count_, max_retry_,
                   common::loggable_text(serial_number_));
        return;
    }
    MORVEX_LOG(warning, "max number of retries({}) has been reached for client({})", max_retry_,
               common::loggable_text(serial_number_));
    stop();
}

bool client::run_slot(pending_command& slot, clock::time_point now, const std::function<void()>& action) {
    // A slot that is not pending or not yet due counts as success, so the chain in
    // pre_process_events goes on.
    if (!slot.pending || !is_due(slot, now)) {
        return true;
    }
    const bool ok = do_if_available(action);
    update_retry(ok);
    return ok;
}

template <typename Command, typename Submit>
bool client::run_queue(std::deque<Command>& queue, clock::time_point now, Submit submit) {
    // Entries are sorted by due time, so the first entry not yet due ends the walk.
    while (!queue.empty() && is_due(queue.front(), now)) {
        const Command front = queue.front();
        const bool ok = do_if_available([front, &submit] { submit(front); });
        update_retry(ok);
        // The first failure returns false, leaving the rest of this queue and every later one for
        // the next window.
        if (!ok) {
            return false;
        }
    }
    return true;
}

void client::record_slot(pending_command& slot, milliseconds delay, const std::function<void()>& action) {
    slot.pending = true;
    slot.delay = delay;
    // A repeated request overwrites delay and time, so it moves the single pending send later
    // instead of adding one.
    slot.requested_at = clock::now();
    // Inside the event window a zero-delay request is sent at once instead of waiting for the next
    // pre_process_events.
    if (in_event_window_ && delay == milliseconds{0}) {
        update_retry(do_if_available(action));
    }
}

template <typename Command, typename Submit>
void client::record_queued(std::deque<Command>& queue, Command command, Submit submit) {
    const auto now = clock::now();
    command.requested_at = now;
    const auto due = due_time(command);
    // Before the first entry due at the same time or later: the latest request comes first.
    const auto at = std::lower_bound(queue.begin(), queue.end(), due,
                                     [](const Command& c, clock::time_point t) { return due_time(c) < t; });
    queue.insert(at, command);
    // The immediate send serves the queue's front, which is the new command only when nothing due
    // earlier is queued.
    if (in_event_window_ && is_due(queue.front(), now)) {
        const Command front = queue.front();
        update_retry(do_if_available([front, &submit] { submit(front); }));
    }
}

void client::pre_process_events() {
    MORVEX_ZONE_SCOPED;
    in_event_window_ = true;
    const auto now = clock::now();
    // The && chain stops at the first failure, so a failed send postpones every later slot and
    // queue in this order until the next window.
    const bool done =
        run_slot(number_channels_slot_, now, [this] { on_send_number_channels_command(); }) &&
        run_queue(chip_id_queue_, now, [this](const channel_command& c) { on_send_channel_chip_id_command(c.channel); }) &&
        run_queue(calibration_queue_, now,
                  [this](const channel_command& c) { on_send_channel_calibration_command(c.channel); }) &&
        run_queue(user_calibration_queue_, now,
                  [this](const channel_command& c) { on_send_channel_user_calibration_command(c.channel); }) &&
        run_queue(legacy_user_calibration_queue_, now,
                  [this](const point_write_command& c) {
                      on_send_set_legacy_user_calibration_command(c.channel, c.index, c.x, c.y);
                  }) &&
        run_queue(user_calibration_points_queue_, now,
                  [this](const point_write_command& c) {
                      on_send_set_user_calibration_points_command(c.channel, c.index, c.x, c.y);
                  }) &&
        run_queue(user_calibration_coeffs_queue_, now,
                  [this](const coeff_write_command& c) {
                      on_send_set_user_calibration_coeffs_command(c.channel, c.index, c.coeff);
                  }) &&
        run_queue(raw_queue_, now, [this](const channel_command& c) { on_send_channel_raw_command(c.channel); }) &&
        run_slot(set_kvn140_asc_slot_, now, [this] { on_send_set_kvn140_asc_command(asc_enabled_value_); }) &&
        run_slot(get_kvn140_asc_slot_, now, [this] { on_send_get_kvn140_asc_command(); }) &&
        run_slot(set_kvn140_frc_slot_, now, [this] { on_send_set_kvn140_frc_command(frc_value_); }) &&
        run_slot(set_kvn280_kz_slot_, now, [this] { on_send_set_kvn280_kz_command(kz_value_); });
    // The result only drives the short-circuit; each failure was already counted through
    // update_retry.
    static_cast<void>(done);
}

void client::post_process_events() {
    MORVEX_ZONE_SCOPED;
    in_event_window_ = false;
    // Delayed close runs before delayed stop because it needs started_ and device_, both of which
    // the stop clears through reset.
    process_delayed_close();
    process_delayed_stop();
}

void client::process_delayed_close() {
    if (started_ && device_) {
        device_->process_delayed_close();
    }
}

void client::process_delayed_stop() {
    // The flag is cleared first, then the token is released outside the event window; its deleter
    // runs on_stop.
    if (started_ && stop_requested_) {
        stop_requested_ = false;
        auto token = std::move(start_token_);
        start_token_.reset();
        token.reset();
    }
}

void client::send_number_channels_command(milliseconds delay) {
    if (started_) {
        record_slot(number_channels_slot_, delay, [this] { on_send_number_channels_command(); });
    }
}

void client::send_get_kvn140_asc_command(milliseconds delay) {
    if (started_) {
        record_slot(get_kvn140_asc_slot_, delay, [this] { on_send_get_kvn140_asc_command(); });
    }
}

void client::send_set_kvn140_asc_command(bool enabled, milliseconds delay) {
    if (started_) {
        // The value is kept in a member that the stored action reads at send time, so the last
        // value given before the slot runs is the one sent.
        asc_enabled_value_ = enabled;
        record_slot(set_kvn140_asc_slot_, delay, [this] { on_send_set_kvn140_asc_command(asc_enabled_value_); });
    }
}

void client::send_set_kvn140_frc_command(std::int32_t value, milliseconds delay) {
    if (started_) {
        frc_value_ = value;
        record_slot(set_kvn140_frc_slot_, delay, [this] { on_send_set_kvn140_frc_command(frc_value_); });
    }
}

void client::send_set_kvn280_kz_command(std::int32_t value, milliseconds delay) {
    if (started_) {
        kz_value_ = value;
        record_slot(set_kvn280_kz_slot_, delay, [this] { on_send_set_kvn280_kz_command(kz_value_); });
    }
}

void client::send_channel_chip_id_command(std::uint8_t channel, milliseconds delay) {
    if (started_) {
        // requested_at is left empty here; record_queued sets it.
        record_queued(chip_id_queue_, channel_command{channel, delay, {}},
                      [this](const channel_command& c) { on_send_channel_chip_id_command(c.channel); });
    }
}

void client::send_channel_calibration_command(std::uint8_t channel, milliseconds delay) {
    if (started_) {
        record_queued(calibration_queue_, channel_command{channel, delay, {}},
                      [this](const channel_command& c) { on_send_channel_calibration_command(c.channel); });
    }
}

void client::send_channel_user_calibration_command(std::uint8_t channel, milliseconds delay) {
    if (started_) {
        record_queued(user_calibration_queue_, channel_command{channel, delay, {}},
                      [this](const channel_command& c) { on_send_channel_user_calibration_command(c.channel); });
    }
}

void client::send_channel_raw_command(std::uint8_t channel, milliseconds delay) {
    if (started_) {
        record_queued(raw_queue_, channel_command{channel, delay, {}},
                      [this](const channel_command& c) { on_send_channel_raw_command(c.channel); });
    }
}

void client::send_set_legacy_user_calibration_command(std::uint8_t channel, std::uint8_t index, double x, double y,
                                                      milliseconds delay) {
    if (started_) {
        // Queued rather than slotted, so writes for several channels or indices wait side by side,
        // each with the values it was recorded with.
        record_queued(legacy_user_calibration_queue_, point_write_command{channel, index, x, y, delay, {}},
                      [this](const point_write_command& c) {
                          on_send_set_legacy_user_calibration_command(c.channel, c.index, c.x, c.y);
                      });
    }
}

void client::send_set_user_calibration_points_command(std::uint8_t channel, std::uint8_t index, double x, double y,
                                                      milliseconds delay) {
    if (started_) {
        record_queued(user_calibration_points_queue_, point_write_command{channel, index, x, y, delay, {}},
                      [this](const point_write_command& c) {
                          on_send_set_user_calibration_points_command(c.channel, c.index, c.x, c.y);
                      });
    }
}

void client::send_set_user_calibration_coeffs_command(std::uint8_t channel, std::uint8_t index, double coeff,
                                                      milliseconds delay) {
    if (started_) {
        record_queued(user_calibration_coeffs_queue_, coeff_write_command{channel, index, coeff, delay, {}},
                      [this](const coeff_write_command& c) {
                          on_send_set_user_calibration_coeffs_command(c.channel, c.index, c.coeff);
                      });
    }
}

}  // namespace morvex::protocol::usb
