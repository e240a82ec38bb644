#pragma once

// Owns the simulated devices: one client per entry of the sim devices config, kept in line with
// it by a periodic sweep that creates the missing clients and starts again those not running,
// each after a random offset of up to one tick interval. One timer of the manager ticks every
// client on a grid of a fifth of the tick interval, so that many devices cost a few wake-ups per
// interval rather than one each, while their emissions keep the spread of their offsets. The
// timer wakes only at the grid points where some client is due to emit, and the sweep runs on
// the first of them after it is due, so that the simulator's thread wakes no more often than
// its clients emit (the sweep wakes it alone only when no client's tick follows soon).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"

namespace morvex::device::sim {

class client;

// Always made with std::make_shared; init, start and stop run on the caller's thread, the sweep
// and every client on the executor.
class manager : public std::enable_shared_from_this<manager> {
public:
    // How one client is started, its first tick the given offset from now: on the manager's
    // ticks from that time on (client::start_on_owner_ticks) unless replaced.
    using client_starter = std::function<bool(client&, std::chrono::milliseconds offset)>;

    manager(const asio::any_io_executor& executor, std::size_t max_number_drifts,
            std::chrono::milliseconds min_interval, std::chrono::milliseconds manager_interval,
            std::chrono::milliseconds tick_interval, std::chrono::milliseconds publish_interval,
            const nlohmann::json& devices, double sea_level_pressure, unsigned long noise_harmonics,
            double noise_fast_ratio, std::chrono::milliseconds noise_slow_period);
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    // Stores the handle every client gets a copy of; false when already initialised.
    bool init(handle::vault::manager vault);
    // Starts the sweeps, the first of which is queued at once; false before init or when
    // running.
    bool start();
    // Queues the stop of the sweep and of every client; does nothing when not running.
    void stop();

    // Replaces how clients are started; call before start. Lets a test watch the offsets or
    // refuse a start.
    void set_client_starter(client_starter starter);

private:
    // Runs the first sweep and sets the timer for what follows.
    void begin_sweeps();
    // One sweep, a failure of which is logged.
    void reconcile();
    void on_reconcile();
    void remove_unconfigured();
    void create_or_restart(const std::string& serial, const nlohmann::json& definition);
    bool start_client(client& target);
    void teardown();
    // Ticks every client that runs on the manager's ticks.
    void tick_clients();
    // The first grid point at which a client running on the manager's ticks is due; nothing
    // (and the grid dropped) when none runs on them.
    std::optional<std::chrono::steady_clock::time_point> next_client_tick();
    // Sets the timer to the next client tick or sweep; stops it when neither is to come.
    void schedule_wake();
    void on_wake(const std::error_code& error);

    asio::any_io_executor executor_;
    std::size_t max_number_drifts_;
    std::chrono::milliseconds min_interval_;
    std::chrono::milliseconds tick_interval_;
    std::chrono::milliseconds publish_interval_;
    double sea_level_pressure_;
    unsigned long noise_harmonics_;
    double noise_fast_ratio_;
    std::chrono::milliseconds noise_slow_period_;
    nlohmann::json devices_;
    handle::vault::manager vault_;
    bool initialized_ = false;
    std::atomic<bool> running_{false};
    std::map<std::string, std::shared_ptr<client>> clients_;
    std::random_device random_device_;
    std::mt19937 generator_;
    std::uniform_int_distribution<long> start_offset_;
    client_starter starter_;
    // The sweeps, on a grid of sweep_period_ from sweep_start_ while sweeping_; next_sweep_ is
    // the next one due.
    std::chrono::milliseconds sweep_period_;
    bool sweeping_ = false;
    std::chrono::steady_clock::time_point sweep_start_{};
    std::chrono::steady_clock::time_point next_sweep_{};
    // The manager's one timer, for the sweeps and the clients' ticks; armed_ is the deadline it
    // waits for. The ticks lie on a grid of tick_period_ from grid_start_, set while ticking_,
    // on which next_tick_ is the earliest point the timer may wake at (as a repeating timer
    // would, missed points skipped).
    struct tick_timer;
    std::unique_ptr<tick_timer> tick_timer_;
    std::chrono::milliseconds tick_period_;
    bool ticking_ = false;
    std::chrono::steady_clock::time_point grid_start_{};
    std::chrono::steady_clock::time_point next_tick_{};
    std::optional<std::chrono::steady_clock::time_point> armed_;
};

}  // namespace morvex::device::sim
