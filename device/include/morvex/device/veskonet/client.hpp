#pragma once

// One hub at one address: connects, identifies the hub, lists and subscribes its devices one at
// a time, keeps the link alive with pings, asks for data on its timer and, while it owns the
// hub, keeps the hub and its devices in the vault. Everything runs on one executor (one thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json_fwd.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/device/veskonet/device_record.hpp"
#include "morvex/veskonet/utils/records.hpp"

namespace morvex::common {
class recurrent_timer;
}
namespace morvex::veskonet::tcp {
class client;
}

namespace morvex::device::veskonet {

namespace responses = morvex::veskonet::responses;

// Always made with std::make_shared; used on its executor only.
class client : public std::enable_shared_from_this<client> {
public:
    // How long connecting, the hello, the list and each subscription may take.
    static constexpr std::chrono::milliseconds default_step_timeout{5000};
    // The verdicts that the hub-identified callback returns.
    static constexpr unsigned rejected = 0;
    static constexpr unsigned owner_verdict = 1;
    static constexpr unsigned standby_verdict = 2;

    client(asio::any_io_executor executor, const std::string& host, std::uint16_t port, std::uint64_t max_number_drifts,
           std::chrono::milliseconds min_interval, std::chrono::milliseconds ping_interval,
           std::chrono::milliseconds max_pong_response_timeout, std::chrono::milliseconds data_interval,
           double sea_level_pressure);
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Stores the handle and registers the connection's callbacks; false when already done.
    bool init(handle::vault::manager vault);
    void set_connected_callback(std::function<void()> callback) { connected_callback_ = std::move(callback); }
    void set_hub_identified_callback(std::function<unsigned(const std::string&)> callback) {
        hub_identified_callback_ = std::move(callback);
    }
    void set_stopped_callback(std::function<void()> callback) { stopped_callback_ = std::move(callback); }
    void set_ready_callback(std::function<void()> callback) { ready_callback_ = std::move(callback); }
    void set_step_timeout(std::chrono::milliseconds timeout) { step_timeout_ = timeout; }

    bool start();
    // Withdraws what it published as owner unless handing over, closes, forgets the hub.
    void stop(bool handing_over);
    void update_list();
    void set_owner(bool owner) { owner_ = owner; }
    // Withdraws what it published as owner and is owner no more.
    void release_ownership();
    // Adds the hub and every connected device to the vault.
    void publish_all();

    bool is_started() const { return started_; }
    bool is_ready() const { return ready_; }
    bool is_owner() const { return owner_; }
    bool is_identified() const { return identified_; }
    const std::string& hub_serial() const { return hub_serial_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& key() const { return key_; }
    std::string peer_address() const;
    std::string local_address() const;
    std::vector<std::string> connected_serials() const;
    bool is_connected(const std::string& serial) const;
    const std::map<std::string, device_record>& devices() const { return devices_; }

    // The documents of one attached device and of the hub (device, exhaustive device; product,
    // exhaustive product).
    void device_to_json(const std::string& serial, nlohmann::json& device, nlohmann::json& exhaustive_device) const;
    void product_to_json(const std::string& serial, nlohmann::json& product, nlohmann::json& exhaustive_product) const;
    void lumivane_device_to_json(nlohmann::json& device, nlohmann::json& exhaustive_device) const;
    void lumivane_product_to_json(nlohmann::json& product, nlohmann::json& exhaustive_product) const;
    // The value patches of one device from its record's current values, written into the
    // patches the vault gave back for it when it has (device_record::spent).
    void device_to_json_patch(const std::string& serial, nlohmann::json& patch, nlohmann::json& exhaustive_patch) const;

    // The connection's handlers, public so that tests and fuzzers can drive a client without a
    // socket.
    void connect_callback();
    void disconnect_callback();
    void hello_response_callback(const responses::hello_payload& hello, const std::string& name);
    void list_response_callback(const responses::list_payload& list,
                                const std::vector<responses::list_device_header_block_payload>& headers,
                                const std::vector<std::string>& names,
                                const std::vector<std::vector<responses::list_channel_block_payload>>& channels,
                                const std::vector<std::vector<responses::list_calpoints_payload>>& calpoints);
    void subscribe_response_callback(const responses::subscribe_payload& response);
    void device_connect_callback(const responses::device_connect_payload& payload,
                                 const responses::device_header_block_payload& header, const std::string& name,
                                 const std::vector<responses::device_channel_block_payload>& channels,
                                 const std::vector<responses::device_calpoints_payload>& calpoints);
    void device_disconnect_callback(const responses::device_disconnect_payload& payload);
    void data_response_callback(const responses::data_payload& data,
                                const std::vector<responses::data_device_block_payload>& devices,
                                const std::vector<std::vector<responses::data_channel_block_payload>>& channels);
    void pong_callback();
    // For clients driven without a socket: marks it started as a connection would.
    void start_detached();

private:
    void init_callbacks();
    void subscribe_all(const std::vector<std::string>& serials);
    void subscribe_next();
    void become_ready();
    void on_send_ping();
    void on_data_tick();
    void arm_step(const char* step);
    void cancel_step();
    void withdraw_all();
    // Adds the hub itself to the vault; a hub without a serial is left out.
    void publish_hub();
    void build_record(device_record& record, const std::string& serial) const;
    // The record of an attached device, or null with a warning: the one reader of the builders.
    const device_record* record_of(const std::string& serial) const;
    void reset();

    asio::any_io_executor executor_;
    std::string host_;
    std::uint16_t port_;
    std::chrono::milliseconds ping_interval_;
    std::chrono::milliseconds max_pong_response_timeout_;
    std::chrono::milliseconds data_interval_;
    double sea_level_pressure_;
    std::string key_;
    std::shared_ptr<morvex::veskonet::tcp::client> tcp_client_;
    asio::steady_timer pong_timer_;
    asio::steady_timer step_timer_;
    std::chrono::milliseconds step_timeout_{default_step_timeout};
    std::uint64_t step_generation_{0};
    // One data request at a time: a tick while a response is awaited sends nothing, so a hub or
    // a service that falls behind never has requests pile up ahead of its pongs. A response that
    // never comes is asked for again after the pong deadline.
    bool data_awaited_{false};
    std::chrono::steady_clock::time_point data_asked_at_{};
    std::shared_ptr<common::recurrent_timer> ping_timer_;
    std::shared_ptr<common::recurrent_timer> data_timer_;
    handle::vault::manager vault_;

    bool initialized_{false};
    bool started_{false};
    bool ready_{false};
    // Not owner until a verdict says so.
    bool owner_{false};
    bool identified_{false};
    bool detached_{false};

    std::function<void()> connected_callback_;
    std::function<unsigned(const std::string&)> hub_identified_callback_;
    std::function<void()> stopped_callback_;
    std::function<void()> ready_callback_;

    std::uint8_t hub_protocol_{0};
    std::uint8_t hub_version_maj_{0};
    std::uint8_t hub_version_min_{0};
    std::uint8_t hub_version_rev_{0};
    std::string hub_serial_;
    std::string hub_name_;
    // The tag the devices were added with, kept for their withdrawal.
    std::string published_tag_;

    std::set<std::string> pending_subscriptions_;
    std::map<std::string, bool> connected_;
    std::map<std::string, device_record> devices_;
};

}  // namespace morvex::device::veskonet
