/*
 * Declares the protocol client that a context builds through its create template, whose stored pre
 * and post hooks call pre_process_events and post_process_events on every pass. Commands that
 * exist once per sensor (the channel count and the four kvn settings) each wait in a single
 * pending_command slot. Per-channel reads and calibration writes wait in a deque per kind, and
 * each entry carries its own arguments, delay and request time. Each reply is handed to a
 * std::function member that the owner installs through the matching setter.
 */
#pragma once

// The protocol client of one USB sensor: commands wait in slots and due-time queues and are
// submitted by the pre hook of every event-processing pass, or at once when asked for with no
// delay inside that pass; replies reach the owner's callbacks, a failed request stops the client
// once its requests in flight are done, and failed device opens are retried up to a limit.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/common/utils/enter_leave_guard.hpp"
#include "morvex/protocol/definitions/point.hpp"

namespace morvex::protocol::usb {

class context;
class device_handle;
class sensor_transport;

// Instances come from context::create. Its factory receives the context's shared pointer, and its
// hooks capture the client's shared pointer, so the registered client stays alive while the
// context keeps it.
class client : public std::enable_shared_from_this<client> {
public:
    using clock = std::chrono::steady_clock;
    using milliseconds = std::chrono::milliseconds;

    using ready_callback_t = std::function<void()>;
    using unavailable_callback_t = std::function<void()>;
    using number_channels_callback_t = std::function<void(unsigned char count)>;
    using chip_id_callback_t = std::function<void(unsigned char channel, unsigned short chip_id)>;
    using bytes_callback_t = std::function<void(unsigned char channel, const std::vector<unsigned char>& bytes)>;
    using user_calibration_callback_t =
        std::function<void(unsigned char channel, bool supported, const point_array& points)>;
    using point_sent_callback_t = std::function<void(bool ok, unsigned char channel, unsigned char index)>;
    using coeff_sent_callback_t = std::function<void(unsigned char channel, unsigned char index)>;
    using flag_callback_t = std::function<void(bool enabled)>;
    using value_callback_t = std::function<void(int value)>;

    // request_timeout is kept for the sensor's requests. max_retry is the limit that retry_count_
    // counts failed device opens against.
    client(std::shared_ptr<context> ctx, milliseconds request_timeout, const std::string& serial_number,
           std::uint32_t max_retry);
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // device_ holds a sensor_transport, so the device handle given here ends up behind that
    // interface. A test's transport given to init_transport lands in the same place.
    bool init(std::shared_ptr<device_handle> device);
    // The same over a transport of the caller's (the seam that tests use).
    bool init_transport(std::shared_ptr<sensor_transport> transport);
    bool start();
    void stop();

    void pre_process_events();
    void post_process_events();

    // A later call before submission finds the same slot. One pending flag means at most one
    // channel-count request ever waits.
    void send_number_channels_command(milliseconds delay);
    // Each kind of per-channel command has its own deque, kept in call order. Entries for
    // different channels wait independently, each with its own delay and request time.
    void send_channel_chip_id_command(std::uint8_t channel, milliseconds delay);
    void send_channel_calibration_command(std::uint8_t channel, milliseconds delay);
    void send_channel_user_calibration_command(std::uint8_t channel, milliseconds delay);
    void send_channel_raw_command(std::uint8_t channel, milliseconds delay);
    // Point and coefficient writes queue with their full arguments. Several indices of one channel
    // can wait at once.
    void send_set_legacy_user_calibration_command(std::uint8_t channel, std::uint8_t index, double x, double y,
                                                  milliseconds delay);
    void send_set_user_calibration_points_command(std::uint8_t channel, std::uint8_t index, double x, double y,
                                                  milliseconds delay);
    void send_set_user_calibration_coeffs_command(std::uint8_t channel, std::uint8_t index, double coeff,
                                                  milliseconds delay);
    // Each kvn command has one slot and one stored value (asc_enabled_value_, frc_value_,
    // kz_value_), so at most one request of each kind waits at a time.
    void send_get_kvn140_asc_command(milliseconds delay);
    void send_set_kvn140_asc_command(bool enabled, milliseconds delay);
    void send_set_kvn140_frc_command(std::int32_t value, milliseconds delay);
    void send_set_kvn280_kz_command(std::int32_t value, milliseconds delay);

    // Each setter replaces the single stored callback of its kind. A callback never set stays an
    // empty std::function.
    void set_ready_callback(const ready_callback_t& callback);
    void set_unavailable_callback(const unavailable_callback_t& callback);
    void set_number_channel_recevied_callback(const number_channels_callback_t& callback);
    void set_channel_chip_id_received_callback(const chip_id_callback_t& callback);
    void set_channel_calibration_received_callback(const bytes_callback_t& callback);
    void set_channel_user_calibration_received_callback(const user_calibration_callback_t& callback);
    void set_channel_raw_received_callback(const bytes_callback_t& callback);
    void set_legacy_user_calibration_sent_callback(const point_sent_callback_t& callback);
    void set_user_calibration_points_sent_callback(const point_sent_callback_t& callback);
    void set_user_calibration_coeffs_sent_callback(const coeff_sent_callback_t& callback);
    void set_kvn140_get_asc_received_callback(const flag_callback_t& callback);
    void set_kvn140_set_asc_sent_callback(const flag_callback_t& callback);
    void set_kvn140_set_frc_sent_callback(const value_callback_t& callback);
    void set_kvn280_set_kz_sent_callback(const value_callback_t& callback);
    // With this set, a failed ASC read is reported here and the client goes on; without it, the
    // failure stops the client like any other.
    void set_kvn140_get_asc_failed_callback(const ready_callback_t& callback);

    bool is_initialized() const { return initialized_; }
    bool is_started() const { return started_; }
    std::uint32_t retry_count() const { return retry_count_; }
    // Commands waiting in slots and queues.
    std::size_t pending_commands() const;

    // The slot form of a command. The pending flag together with requested_at and delay tells a
    // pass whether and when the command is due.
    struct pending_command {
        bool pending = false;
        milliseconds delay{0};
        clock::time_point requested_at{};
    };
    // The queued form of a per-channel read. The channel is the only argument the request needs.
    struct channel_command {
        std::uint8_t channel = 0;
        milliseconds delay{0};
        clock::time_point requested_at{};
    };
    // The queued form of a point write, with both coordinates of the calibration point at the
    // given index.
    struct point_write_command {
        std::uint8_t channel = 0;
        std::uint8_t index = 0;
        double x = 0.0;
        double y = 0.0;
        milliseconds delay{0};
        clock::time_point requested_at{};
    };
    // The queued form of a coefficient write, which sends a single number instead of a point.
    struct coeff_write_command {
        std::uint8_t channel = 0;
        std::uint8_t index = 0;
        double coeff = 0.0;
        milliseconds delay{0};
        clock::time_point requested_at{};
    };

private:
    bool do_if_available(const std::function<void()>& action);
    void update_retry(bool ok);
    void record_slot(pending_command& slot, milliseconds delay, const std::function<void()>& action);
    template <typename Command, typename Submit>
    void record_queued(std::deque<Command>& queue, Command command, Submit submit);
    template <typename Command, typename Submit>
    bool run_queue(std::deque<Command>& queue, clock::time_point now, Submit submit);
    bool run_slot(pending_command& slot, clock::time_point now, const std::function<void()>& action);

    // Only raises stop_requested_; the client does not stop here. Stopping is left to later
    // processing, which the file's rule ties to the requests in flight being done.
    void request_stop() { stop_requested_ = true; }
    void process_delayed_close();
    void process_delayed_stop();
    void reset();
    void on_stop();
    std::shared_ptr<void> make_start_token();

    void on_send_number_channels_command();
    void on_send_channel_chip_id_command(std::uint8_t channel);
    void on_send_channel_calibration_command(std::uint8_t channel);
    void on_send_channel_user_calibration_command(std::uint8_t channel);
    void on_send_channel_raw_command(std::uint8_t channel);
    void on_send_set_legacy_user_calibration_command(std::uint8_t channel, std::uint8_t index, double x, double y);
    void on_send_set_user_calibration_points_command(std::uint8_t channel, std::uint8_t index, double x, double y);
    void on_send_set_user_calibration_coeffs_command(std::uint8_t channel, std::uint8_t index, double coeff);
    void on_send_get_kvn140_asc_command();
    void on_send_set_kvn140_asc_command(bool enabled);
    void on_send_set_kvn140_frc_command(std::int32_t value);
    void on_send_set_kvn280_kz_command(std::int32_t value);
    // Stops the client when a request was not submitted.
    void submitted(bool ok);

    // Held strongly, while the context holds this client through its hook lambdas. The two stay
    // alive together until context::remove or clear_clients drops the context's side.
    std::shared_ptr<context> protocol_context_;
    milliseconds request_timeout_;
    std::string serial_number_;
    std::uint32_t max_retry_;
    // Empty until init or init_transport supplies a transport. Every request of the client goes
    // through this object.
    std::shared_ptr<sensor_transport> device_;
    bool initialized_ = false;
    bool started_ = false;
    bool stop_requested_ = false;
    // Marks the span between the pre and post hooks of a pass. A command with no delay asked for
    // inside that span is the one submitted at once.
    bool in_event_window_ = false;
    std::shared_ptr<void> start_token_;
    // The slot of the channel-count command. Like the kvn slots, it holds no arguments, since the
    // request needs none.
    pending_command number_channels_slot_;
    std::deque<channel_command> chip_id_queue_;
    std::deque<channel_command> calibration_queue_;
    std::deque<channel_command> user_calibration_queue_;
    std::deque<channel_command> raw_queue_;
    std::deque<point_write_command> legacy_user_calibration_queue_;
    std::deque<point_write_command> user_calibration_points_queue_;
    std::deque<coeff_write_command> user_calibration_coeffs_queue_;
    bool legacy_reply_seen_ = false;
    pending_command get_kvn140_asc_slot_;
    pending_command set_kvn140_asc_slot_;
    pending_command set_kvn140_frc_slot_;
    pending_command set_kvn280_kz_slot_;
    // The argument of the waiting ASC write, kept beside set_kvn140_asc_slot_ because a
    // pending_command has no room for values. frc_value_ and kz_value_ do the same for their
    // slots.
    bool asc_enabled_value_ = false;
    std::int32_t frc_value_ = 0;
    std::int32_t kz_value_ = 0;
    // Failed device opens so far, compared against max_retry_. It is also exposed through
    // retry_count().
    std::uint32_t retry_count_ = 0;
    common::enter_leave_guard device_guard_{nullptr, nullptr};

    // Default-constructed, so each callback stays empty until its setter runs.
    ready_callback_t ready_callback_;
    unavailable_callback_t unavailable_callback_;
    number_channels_callback_t number_channel_recevied_callback_;
    chip_id_callback_t channel_chip_id_received_callback_;
    bytes_callback_t channel_calibration_received_callback_;
    user_calibration_callback_t channel_user_calibration_received_callback_;
    bytes_callback_t channel_raw_received_callback_;
    point_sent_callback_t legacy_user_calibration_sent_callback_;
    point_sent_callback_t user_calibration_points_sent_callback_;
    coeff_sent_callback_t user_calibration_coeffs_sent_callback_;
    flag_callback_t kvn140_get_asc_received_callback_;
    flag_callback_t kvn140_set_asc_sent_callback_;
    value_callback_t kvn140_set_frc_sent_callback_;
    value_callback_t kvn280_set_kz_sent_callback_;
    // Whether this is empty decides the path of a failed ASC read. When set, the failure is
    // reported here and the client goes on; when empty, the failure stops the client.
    ready_callback_t kvn140_get_asc_failed_callback_;
};

}  // namespace morvex::protocol::usb
