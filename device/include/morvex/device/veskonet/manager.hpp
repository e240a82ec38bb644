#pragma once

// The networked hubs of the service: learns hub addresses from UDP discovery, the clients file
// and manual additions, runs one hub client per address, lets exactly one address serve a hub
// that answers at several, restarts dropped clients with a back-off and persists the addresses
// of the hubs it accepted. All of its tables live on its executor (one thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "morvex/device/handle/vault.hpp"

namespace morvex::common {
class recurrent_timer;
}
namespace morvex::veskonet::udp {
class client;
}

namespace morvex::device::veskonet {

class client;

struct suppressed_address {
    std::string hub_serial;
    std::string host;
    std::uint16_t port{0};
};

// Always made with std::make_shared. The constructor, init, start and stop run on the caller's
// thread and queue their work; everything else runs on the executor.
class manager : public std::enable_shared_from_this<manager> {
public:
    using reply_function = std::function<void(bool, const std::string&)>;
    using milliseconds = std::chrono::milliseconds;

    // Clients at most; further addresses are refused with a warning.
    static constexpr std::size_t default_max_clients = 64;
    // How long after a probe a discovery answer is taken.
    static constexpr milliseconds default_discovery_window{3000};
    // How long a connection stays ready before its retry count starts again.
    static constexpr milliseconds default_stable_after{10000};
    // Restarts after which a discovered address that never identified a hub is dropped.
    static constexpr std::uint64_t default_unidentified_retries = 5;
    static constexpr milliseconds manual_add_timeout{5000};

    manager(asio::any_io_executor executor, std::uint64_t max_number_drifts, milliseconds min_interval,
            std::uint32_t udp_port, milliseconds server_detection_interval, milliseconds client_list_interval,
            std::uint32_t reconnect_backoff_factor, milliseconds reconnect_backoff_max, milliseconds ping_interval,
            milliseconds max_pong_response_timeout, milliseconds data_interval, bool enable_udp_scan,
            const std::string& clients_file, bool system_wide, double sea_level_pressure);
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    bool init(handle::vault::manager vault);
    bool start();
    void stop();
    // On the executor: dials a hub by address and answers once (see the reply function).
    void add_client(const std::string& host, std::uint16_t port, reply_function reply);

    const asio::any_io_executor& executor() const { return executor_; }

    // Settings for tests, before start.
    void set_manual_add_timeout(milliseconds timeout) { add_timeout_ = timeout; }

    // The discovery answer handler (on the executor); public for tests and fuzzers.
    void on_discovered(const std::string& host, std::uint16_t port, const std::string& serial);
    // One sweep (on the executor).
    void client_list_update();

    // Tables, for tests and diagnostics (on the executor).
    const std::map<std::string, std::shared_ptr<client>>& clients() const { return clients_; }
    const std::map<std::string, std::string>& owners() const { return owners_; }
    const std::map<std::string, std::string>& standby() const { return standby_; }
    const std::map<std::string, suppressed_address>& suppressed() const { return suppressed_; }
    const std::map<std::string, std::uint64_t>& failed_attempts() const { return failed_attempts_; }
    bool discovery_enabled() const;

    unsigned arbitrate_hub(const std::string& hub_serial, const std::string& key);
    void promote_pending_owner(const std::string& hub_serial);
    void release_stale_hub_ownership();
    void reconsider_suppressed_addresses();

private:
    struct pending_answer;

    std::shared_ptr<client> make_client(const std::string& host, std::uint16_t port, const std::string& origin);
    void forget_client(const std::string& key);
    void forget_now(const std::string& key, const std::shared_ptr<client>& which);
    unsigned on_identified(const std::string& key, const std::weak_ptr<client>& which, const std::string& serial);
    void on_ready(const std::string& key, const std::weak_ptr<client>& which);
    void on_stopped(const std::string& key);
    void drop_claims_of(const std::string& key, const std::string& serial);
    void suppress(const std::string& key, const std::string& serial);
    void give_up_claim(const std::string& serial);
    void answer_pending(const std::string& key, const std::string& serial, bool accepted);
    bool load_clients_from(const std::filesystem::path& path);
    void persist_clients();
    void on_start();
    void on_stop();
    void server_detection();
    // Runs the task on the executor after the current one; the task holds the manager.
    void queue(std::function<void(manager&)> task);

    asio::any_io_executor executor_;
    std::uint64_t max_number_drifts_;
    milliseconds min_interval_;
    milliseconds client_list_interval_;
    std::uint32_t reconnect_backoff_factor_;
    milliseconds reconnect_backoff_max_;
    milliseconds ping_interval_;
    milliseconds max_pong_response_timeout_;
    milliseconds data_interval_;
    bool enable_udp_scan_;
    double sea_level_pressure_;
    std::filesystem::path primary_clients_file_;
    std::filesystem::path secondary_clients_file_;
    milliseconds add_timeout_{manual_add_timeout};

    handle::vault::manager vault_;
    bool initialized_{false};
    // Set by the caller's thread, read by the timers on the executor.
    std::atomic<bool> started_{false};
    std::shared_ptr<morvex::veskonet::udp::client> udp_client_;
    std::shared_ptr<common::recurrent_timer> server_detection_timer_;
    std::shared_ptr<common::recurrent_timer> client_list_timer_;
    std::chrono::steady_clock::time_point last_probe_{};

    std::map<std::string, std::shared_ptr<client>> clients_;
    std::map<std::string, std::string> owners_;
    std::map<std::string, std::string> standby_;
    std::map<std::string, suppressed_address> suppressed_;
    std::map<std::string, std::uint64_t> failed_attempts_;
    std::map<std::string, std::chrono::steady_clock::time_point> next_attempt_;
    std::map<std::string, std::uint64_t> unready_sweeps_;
    // Keys whose hub was accepted (persisted), the serial each key last identified, when each
    // ready client became ready, and where each key came from.
    std::set<std::string> accepted_;
    std::map<std::string, std::string> key_serials_;
    std::map<std::string, std::chrono::steady_clock::time_point> ready_since_;
    std::map<std::string, std::string> origins_;
    std::map<std::string, std::vector<std::shared_ptr<pending_answer>>> pending_answers_;
    // After a hand-over: hub serial -> (new owner's key, devices only the old owner had shown);
    // those the new owner has still not seen a whole sweep interval later are removed.
    std::map<std::string, std::pair<std::string, std::set<std::string>>> handover_leftovers_;
    // Hub serials whose leftovers have waited through one sweep already.
    std::set<std::string> handover_leftovers_waited_;
    void remove_handover_leftovers();
};

}  // namespace morvex::device::veskonet
