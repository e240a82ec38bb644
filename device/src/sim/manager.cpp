#include "morvex/device/sim/manager.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/device/sim/client.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::device::sim {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The grid of the manager's ticks: a fifth of their tick interval (1 ms at least). A client's
// ticks then follow its own start offset within a fifth of an interval, so the clients'
// emissions stay spread over the interval as their offsets spread them, instead of all falling
// on one tick of the manager and reaching the vault in one burst. The manager wakes only at the
// points of the grid where some client is due, so the grid's fineness costs no wake-up.
milliseconds owner_tick_period(milliseconds tick_interval) { return std::max(milliseconds(1), tick_interval / 5); }

using steady_time = std::chrono::steady_clock::time_point;

// The first point at or after due of the grid of period from start.
steady_time grid_point_at_or_after(steady_time due, steady_time start, milliseconds period) {
    if (due <= start) {
        return start;
    }
    const std::chrono::nanoseconds step = period;
    const auto points = (due - start + step - std::chrono::nanoseconds(1)) / step;
    return start + points * step;
}

// The first point of the grid after now, but not nearer to now than min_interval: where a
// repeating timer on that grid would wake next.
steady_time grid_point_after(steady_time now, steady_time start, milliseconds period, milliseconds min_interval) {
    const std::chrono::nanoseconds step = period;
    const auto grid = now < start ? start : start + ((now - start) / step + 1) * step;
    return std::max<steady_time>(grid, now + min_interval);
}

}  // namespace

struct manager::tick_timer {
    explicit tick_timer(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

manager::manager(const asio::any_io_executor& executor, std::size_t max_number_drifts, milliseconds min_interval,
                 milliseconds manager_interval, milliseconds tick_interval, milliseconds publish_interval,
                 const json& devices, double sea_level_pressure, unsigned long noise_harmonics, double noise_fast_ratio,
                 milliseconds noise_slow_period)
    : executor_(executor),
      max_number_drifts_(max_number_drifts),
      min_interval_(min_interval),
      tick_interval_(tick_interval),
      publish_interval_(publish_interval),
      sea_level_pressure_(sea_level_pressure),
      noise_harmonics_(noise_harmonics),
      noise_fast_ratio_(noise_fast_ratio),
      noise_slow_period_(noise_slow_period),
      devices_(devices),
      random_device_("default"),
      generator_(random_device_()),
      start_offset_(0, tick_interval.count()),
      starter_([](client& target, milliseconds offset) {
          return target.start_on_owner_ticks(std::chrono::steady_clock::now() + offset);
      }),
      sweep_period_(manager_interval),
      tick_timer_(std::make_unique<tick_timer>(executor)),
      tick_period_(owner_tick_period(tick_interval)) {}

manager::~manager() {
    running_ = false;
    teardown();
}

bool manager::init(handle::vault::manager vault) {
    if (initialized_) {
        return false;
    }
    vault_ = std::move(vault);
    initialized_ = true;
    MORVEX_LOG(info, "sim manager: initialized");
    return true;
}

void manager::set_client_starter(client_starter starter) { starter_ = std::move(starter); }

bool manager::start() {
    if (!initialized_) {
        MORVEX_LOG(warning, "sim manager is not initialized");
        return false;
    }
    if (running_) {
        return false;
    }
    running_ = true;
    // The first sweep is queued at once; the later ones follow on the grid of the sweep period.
    asio::post(executor_, [self = shared_from_this()] { self->begin_sweeps(); });
    MORVEX_LOG(info, "sim manager: started with {} configured device(s)", devices_.is_object() ? devices_.size() : 0);
    return true;
}

void manager::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    asio::post(executor_, [self = shared_from_this()] {
        self->teardown();
        MORVEX_LOG(info, "sim manager: stopped");
    });
}

void manager::begin_sweeps() {
    if (!running_ || sweeping_) {
        return;
    }
    sweeping_ = true;
    sweep_start_ = std::chrono::steady_clock::now();
    next_sweep_ = sweep_start_ + sweep_period_;
    reconcile();
    schedule_wake();
}

void manager::reconcile() {
    try {
        on_reconcile();
    } catch (const std::exception& error) {
        MORVEX_LOG(error, "sim manager: sweep failed: {}", error.what());
    }
}

void manager::on_reconcile() {
    if (!running_) {
        return;
    }
    remove_unconfigured();
    if (!devices_.is_object()) {
        return;
    }
    for (const auto& [serial, definition] : devices_.items()) {
        create_or_restart(serial, definition);
    }
}

void manager::remove_unconfigured() {
    std::vector<std::shared_ptr<client>> removed;
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (!devices_.is_object() || !devices_.contains(it->first)) {
            removed.push_back(it->second);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& gone : removed) {
        MORVEX_LOG(info, "sim manager: serial({}) is no longer configured, removing client", gone->serial());
        gone->stop();
    }
}

void manager::create_or_restart(const std::string& serial, const json& definition) {
    if (const auto found = clients_.find(serial); found != clients_.end()) {
        if (found->second->definition() == definition) {
            if (!found->second->is_running() && !start_client(*found->second)) {
                MORVEX_LOG(warning, "sim manager: failed to restart client with serial({})", serial);
            }
            return;
        }
        MORVEX_LOG(info, "sim manager: serial({}) definition changed, recreating client", serial);
        found->second->stop();
        clients_.erase(found);
    }
    std::shared_ptr<client> created;
    try {
        created = std::make_shared<client>(executor_, vault_, serial, definition, max_number_drifts_, min_interval_,
                                           tick_interval_, publish_interval_, sea_level_pressure_, noise_harmonics_,
                                           noise_fast_ratio_, noise_slow_period_);
    } catch (const std::exception& error) {
        // Only a definition that bypassed the start-up checks gets here; the next sweep tries again.
        MORVEX_LOG(warning, "sim manager: failed to create client with serial({}): {}", common::loggable_text(serial),
                   error.what());
        return;
    }
    clients_.emplace(serial, created);
    if (start_client(*created)) {
        MORVEX_LOG(info, "sim manager: added client serial({})", serial);
    } else {
        MORVEX_LOG(warning, "sim manager: failed to start client with serial({})", serial);
    }
}

bool manager::start_client(client& target) {
    // The sweep that starts it sets the timer once it is done.
    return starter_(target, milliseconds(start_offset_(generator_)));
}

std::optional<steady_time> manager::next_client_tick() {
    std::optional<steady_time> due;
    for (const auto& [serial, running] : clients_) {
        if (const auto when = running->next_due(); when && (!due || *when < *due)) {
            due = when;
        }
    }
    if (!due) {
        ticking_ = false;
        return std::nullopt;
    }
    if (!ticking_) {
        // The grid starts now, its first point one period on, as a repeating timer started now.
        grid_start_ = std::chrono::steady_clock::now();
        next_tick_ = grid_start_ + tick_period_;
        ticking_ = true;
    }
    return std::max(next_tick_, grid_point_at_or_after(*due, grid_start_, tick_period_));
}

void manager::schedule_wake() {
    const auto clients_at = next_client_tick();
    std::optional<steady_time> deadline;
    // A sweep does not wake the thread on its own while a client's tick follows within a
    // publish interval (and a point of the grid, which may not divide it): it runs on that tick.
    if (clients_at && (!sweeping_ || *clients_at <= next_sweep_ + publish_interval_ + tick_period_)) {
        deadline = clients_at;
    } else if (sweeping_) {
        deadline = next_sweep_;
    }
    if (!deadline) {
        tick_timer_->timer.cancel();
        armed_.reset();
        return;
    }
    if (armed_ && *armed_ <= *deadline) {
        return;  // the wait already set comes first; that wake looks again
    }
    armed_ = deadline;
    // Setting the expiry cancels a pending wait, whose aborted completion is then ignored.
    tick_timer_->timer.expires_at(*deadline);
    tick_timer_->timer.async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (const auto self = weak.lock()) {
            self->on_wake(error);
        }
    });
}

void manager::on_wake(const std::error_code& error) {
    if (error == asio::error::operation_aborted) {
        return;
    }
    armed_.reset();
    if (error) {
        MORVEX_LOG(warning, "timer(sim manager tick) error: {}", error.message());
        return;
    }
    if (!running_) {
        return;
    }
    common::run_guarded("sim manager tick", [this] {
        const auto now = std::chrono::steady_clock::now();
        if (const auto clients_at = next_client_tick(); clients_at && now >= *clients_at) {
            tick_clients();
        }
        if (sweeping_ && now >= next_sweep_) {
            next_sweep_ = grid_point_after(now, sweep_start_, sweep_period_, min_interval_);
            reconcile();
        }
        schedule_wake();
    });
}

void manager::tick_clients() {
    const auto steady_now = std::chrono::steady_clock::now();
    const auto wall_now = std::chrono::system_clock::now();
    for (const auto& [serial, running] : clients_) {
        if (!running->runs_on_owner_ticks()) {
            continue;
        }
        // One client that fails must not keep the others from their tick.
        try {
            running->on_owner_tick(steady_now, wall_now);
        } catch (const std::exception& error) {
            MORVEX_LOG(error, "sim client({}): tick failed: {}", common::loggable_text(serial), error.what());
        }
    }
    next_tick_ = grid_point_after(std::chrono::steady_clock::now(), grid_start_, tick_period_, min_interval_);
}

void manager::teardown() {
    sweeping_ = false;
    tick_timer_->timer.cancel();
    armed_.reset();
    ticking_ = false;
    for (const auto& [serial, running] : clients_) {
        running->stop();
    }
    clients_.clear();
}

}  // namespace morvex::device::sim
