/*
 * Drives one connection to a hub through connect, hello, list, a subscribe for each device and
 * then ready. Each step is guarded by a timer that stops the client if the step stalls. TCP
 * callbacks reach the client through weak, guarded wrappers, so a client that has been freed
 * ignores them. On hello, hub_identified_callback returns an owner, standby or rejected verdict;
 * only an owner publishes to the vault, and stop withdraws its devices unless it is handing over.
 * init must run on a client held by a shared_ptr, and before start.
 */
#include "morvex/device/veskonet/client.hpp"

#include <exception>

#include <fmt/format.h>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/veskonet/tcp/client.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::device::veskonet {

namespace {

using morvex::common::loggable_text;
using std::chrono::milliseconds;

// Runs a handler of the client when the client still exists; no exception leaves it.
template <typename Function>
auto guarded(std::weak_ptr<client> weak, Function function) {
    // The weak lock makes a handler that arrives after the client is destroyed do nothing.
    return [weak = std::move(weak), function](const auto&... args) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            function(*self, args...);
        } catch (const std::exception& error) {
            MORVEX_LOG(error, "veskonet client({}): handler failed: {}", self->key(), error.what());
        }
    };
}

}  // namespace

client::client(asio::any_io_executor executor, const std::string& host, std::uint16_t port,
               std::uint64_t max_number_drifts, milliseconds min_interval, milliseconds ping_interval,
               milliseconds max_pong_response_timeout, milliseconds data_interval, double sea_level_pressure)
    : executor_(executor),
      host_(host),
      port_(port),
      ping_interval_(ping_interval),
      max_pong_response_timeout_(max_pong_response_timeout),
      data_interval_(data_interval),
      sea_level_pressure_(sea_level_pressure),
      key_(fmt::format("{}:{}", host, port)),
      tcp_client_(std::make_shared<morvex::veskonet::tcp::client>(executor, host, port)),
      pong_timer_(executor),
      step_timer_(executor),
      ping_timer_(std::make_shared<common::recurrent_timer>(executor, "veskonet ping timeout", max_number_drifts,
                                                            ping_interval, min_interval, false,
                                                            [this] { on_send_ping(); })),
      data_timer_(std::make_shared<common::recurrent_timer>(executor, "veskonet data", max_number_drifts,
                                                            data_interval, min_interval, false,
                                                            [this] { on_data_tick(); })) {
    // The first ping tick finds the previous deadline passed.
    pong_timer_.expires_at(std::chrono::steady_clock::time_point{});
}

client::~client() {
    stop(false);
    ping_timer_->stop();
    data_timer_->stop();
}

// A second call returns false and leaves the first vault in place.
bool client::init(handle::vault::manager vault) {
    if (initialized_) {
        return false;
    }
    vault_ = std::move(vault);
    init_callbacks();
    initialized_ = true;
    return true;
}

void client::init_callbacks() {
    // The connection holds the client weakly: a client that its manager dropped is freed.
    const std::weak_ptr<client> weak = weak_from_this();
    // weak_from_this is empty unless a shared_ptr owns the client, which is why init must be
    // called after make_shared.
    if (weak.expired()) {
        throw std::bad_weak_ptr();
    }
    auto& tcp = *tcp_client_;
    tcp.set_connect_callback(guarded(weak, [](client& self) { self.connect_callback(); }));
    tcp.set_disconnect_callback(guarded(weak, [](client& self) { self.disconnect_callback(); }));
    tcp.set_hello_response_callback(guarded(weak, [](client& self, const auto& hello, const auto& name) {
        self.hello_response_callback(hello, name);
    }));
    tcp.set_list_response_callback(guarded(weak, [](client& self, const auto& list, const auto& headers,
                                                    const auto& names, const auto& channels, const auto& calpoints) {
        self.list_response_callback(list, headers, names, channels, calpoints);
    }));
    tcp.set_subscribe_response_callback(
        guarded(weak, [](client& self, const auto& response) { self.subscribe_response_callback(response); }));
    tcp.set_device_connect_callback(guarded(weak, [](client& self, const auto& payload, const auto& header,
                                                     const auto& name, const auto& channels, const auto& calpoints) {
        self.device_connect_callback(payload, header, name, channels, calpoints);
    }));
    tcp.set_device_disconnect_callback(
        guarded(weak, [](client& self, const auto& payload) { self.device_disconnect_callback(payload); }));
    tcp.set_data_response_callback(
        guarded(weak, [](client& self, const auto& data, const auto& devices, const auto& channels) {
            self.data_response_callback(data, devices, channels);
        }));
    tcp.set_pong_callback(guarded(weak, [](client& self) { self.pong_callback(); }));
}

bool client::start() {
    if (!initialized_) {
        MORVEX_LOG(warning, "veskonet client({}): is not initialized", key_);
        return false;
    }
    if (started_) {
        MORVEX_LOG(warning, "veskonet client({}): already started", key_);
        return false;
    }
    started_ = true;
    // The connecting step is armed before the TCP start, so a connect that never completes stops
    // the client after step_timeout_.
    arm_step("connecting");
    tcp_client_->start();
    MORVEX_LOG(info, "veskonet client({}): started", key_);
    return true;
}

// Marks the client as started without connecting. arm_step then only advances the generation, so
// no step timeout fires.
void client::start_detached() {
    started_ = true;
    detached_ = true;
}

std::string client::peer_address() const { return tcp_client_->peer_address(); }
std::string client::local_address() const { return tcp_client_->local_address(); }

void client::arm_step(const char* step) {
    // Every arm or cancel advances the generation. A timer handler that was already queued when
    // cancel ran sees a stale generation and does nothing.
    const auto generation = ++step_generation_;
    if (detached_) {
        return;
    }
    step_timer_.expires_after(step_timeout_);
    step_timer_.async_wait([weak = weak_from_this(), generation, step](const std::error_code& error) {
        const auto self = weak.lock();
        if (error || !self || self->step_generation_ != generation || !self->started_) {
            return;
        }
        MORVEX_LOG(warning, "veskonet client({}): {} took longer than {}ms - stopping", self->key_, step,
                   self->step_timeout_.count());
        self->stop(false);
    });
}

void client::cancel_step() {
    ++step_generation_;
    step_timer_.cancel();
}

void client::connect_callback() {
    if (!started_) {
        // A connection that completes after the client stopped is closed at once.
        tcp_client_->stop();
        return;
    }
    MORVEX_LOG(debug, "veskonet client({}): connected - peer({}) local({}) - sending hello", key_, peer_address(),
               local_address());
    arm_step("hello");
    tcp_client_->send_hello(1, 1);
    // The client may have stopped during send_hello, so started_ is checked again before the ping
    // timer starts.
    if (!started_) {
        return;
    }
    ping_timer_->start();
    if (connected_callback_) {
        connected_callback_();
    }
}

void client::hello_response_callback(const responses::hello_payload& hello, const std::string& name) {
    if (!started_) {
        return;
    }
    const std::string serial = morvex::veskonet::utils::from_serial_field(hello.serial);
    hub_protocol_ = hello.protocol;
    hub_version_maj_ = hello.version_maj;
    hub_version_min_ = hello.version_min;
    hub_version_rev_ = hello.version_rev;
    hub_name_ = name;
    MORVEX_LOG(info,
               "veskonet client({}): hello response - protocol({}) version_maj({}) version_min({}) version_rev({})  "
               "serial({}) name({})",
               key_, unsigned{hub_protocol_}, unsigned{hub_version_maj_}, unsigned{hub_version_min_},
               unsigned{hub_version_rev_}, loggable_text(serial), loggable_text(hub_name_));
    if (identified_ && serial != hub_serial_) {
        // The hub at this address changed identity: what was published for the old one goes.
        MORVEX_LOG(warning, "veskonet client({}): hub serial changed from ({}) to ({}) - stopping", key_,
                   loggable_text(hub_serial_), loggable_text(serial));
        stop(false);
        return;
    }
    hub_serial_ = serial;
    unsigned verdict = rejected;
    if (hub_identified_callback_) {
        verdict = hub_identified_callback_(hub_serial_);
    } else {
        // Without a callback, the client owns the hub by default.
        verdict = owner_verdict;
    }
    // The callback may stop or forget this client, so started_ is checked again.
    if (!started_) {
        return;
    }
    if (verdict == rejected) {
        MORVEX_LOG(info, "veskonet client({}): rejected for hub({}) - stopping", key_, loggable_text(hub_serial_));
        stop(false);
        return;
    }
    identified_ = true;
    published_tag_ = morvex::veskonet::make_veskonet_interface(hub_serial_);
    if (verdict == owner_verdict) {
        owner_ = true;
    } else {
        owner_ = false;
        MORVEX_LOG(info, "veskonet client({}): standing by for hub({})", key_, loggable_text(hub_serial_));
    }
    if (!ready_) {
        arm_step("list");
    }
    tcp_client_->send_list();
}

void client::list_response_callback(const responses::list_payload&,
                                    const std::vector<responses::list_device_header_block_payload>& headers,
                                    const std::vector<std::string>& names,
                                    const std::vector<std::vector<responses::list_channel_block_payload>>&,
                                    const std::vector<std::vector<responses::list_calpoints_payload>>&) {
    if (!started_ || !identified_) {
        return;
    }
    std::vector<std::string> found;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string serial = morvex::veskonet::utils::from_serial_field(headers[i].serial);
        // Skips empty serials and devices already in connected_, whatever their flag.
        if (serial.empty() || connected_.count(serial) != 0) {
            continue;
        }
        // names may be shorter than headers; a missing name is logged as empty.
        const std::string name = i < names.size() ? names[i] : std::string();
        MORVEX_LOG(info, "veskonet client({}): found serial({}) name({})", key_, loggable_text(serial),
                   loggable_text(name));
        found.push_back(serial);
    }
    subscribe_all(found);
}

void client::subscribe_all(const std::vector<std::string>& serials) {
    // Duplicates collapse in the set. Only one subscribe is in flight at a time, and each response
    // sends the next one.
    pending_subscriptions_.insert(serials.begin(), serials.end());
    subscribe_next();
}

void client::subscribe_next() {
    if (!pending_subscriptions_.empty()) {
        const std::string serial = *pending_subscriptions_.begin();
        pending_subscriptions_.erase(pending_subscriptions_.begin());
        if (!ready_) {
            arm_step("subscribe");
        }
        tcp_client_->send_subscribe(serial);
        return;
    }
    // Once the queue is empty, only the first drain makes the client ready; later list refreshes
    // stop here.
    if (ready_) {
        return;
    }
    become_ready();
}

void client::become_ready() {
    ready_ = true;
    cancel_step();
    // The step timer is cancelled before the data timer starts. The ready callback runs last,
    // after any publishing.
    data_timer_->start();
    if (owner_) {
        publish_all();
    } else {
        MORVEX_LOG(debug, "veskonet client({}): ready as standby for hub({}) - publishing nothing", key_,
                   loggable_text(hub_serial_));
    }
    if (ready_callback_) {
        ready_callback_();
    }
}

void client::subscribe_response_callback(const responses::subscribe_payload&) {
    if (started_ && identified_) {
        subscribe_next();
    }
}

void client::update_list() {
    if (started_) {
        tcp_client_->send_list();
    }
}

void client::on_data_tick() {
    if (!started_ || !ready_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A new data request is sent only when none is outstanding or the last one was sent at least
    // max_pong_response_timeout_ ago. For example, with a 3000 ms timeout and 1000 ms ticks, a
    // request that gets no answer is repeated on the third tick.
    if (data_awaited_ && now - data_asked_at_ < max_pong_response_timeout_) {
        return;
    }
    data_awaited_ = true;
    data_asked_at_ = now;
    tcp_client_->send_data();
}

void client::on_send_ping() {
    if (!started_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The pong timer's expiry marks an outstanding ping. A pong only cancels the wait, so the next
    // ping is still held back until the old deadline passes.
    if (now < pong_timer_.expiry()) {
        MORVEX_LOG(debug, "waiting for timeout to finish before sending new ping");
        return;
    }
    pong_timer_.expires_at(now + max_pong_response_timeout_);
    pong_timer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
        const auto self = weak.lock();
        if (error || !self || !self->started_) {
            return;
        }
        MORVEX_LOG(warning, "veskonet client({}): pong timeout ({}ms) reached - stopping", self->key_,
                   self->max_pong_response_timeout_.count());
        self->stop(false);
    });
    tcp_client_->send_ping();
}

// The cancelled wait completes with an error and returns without stopping.
void client::pong_callback() { pong_timer_.cancel(); }

void client::disconnect_callback() {
    MORVEX_LOG(info, "veskonet client({}): disconnected", key_);
    stop(false);
}

void client::withdraw_all() {
    // Only devices flagged as connected are removed, under the tag used when publishing.
    for (const auto& [serial, record] : devices_) {
        if (is_connected(serial)) {
            vault_.remove_device(serial, published_tag_);
        }
    }
    // A hub without a serial was never added itself (publish_all).
    if (ready_ && !hub_serial_.empty()) {
        const auto hub_tag = morvex::veskonet::make_lumivane_interface(host_, port_);
        MORVEX_LOG(debug, "veskonet client({}): withdrawing hub({}) from interface({})", key_,
                   loggable_text(hub_serial_), hub_tag);
        vault_.remove_device(hub_serial_, hub_tag);
    }
}

void client::release_ownership() {
    // Withdraws only when the vault's remove_device function is set. The owner flag is cleared
    // even when nothing is withdrawn.
    if (owner_ && identified_ && vault_.remove_device) {
        withdraw_all();
    }
    owner_ = false;
}

void client::stop(bool handing_over) {
    // started_ makes repeated calls do nothing. It is cleared first, so callbacks that fire during
    // the teardown see a stopped client.
    if (!started_) {
        return;
    }
    started_ = false;
    cancel_step();
    pong_timer_.cancel();
    ping_timer_->stop();
    data_timer_->stop();
    // During a hand-over the vault entries stay in place for the successor.
    if (!handing_over && owner_ && identified_ && vault_.remove_device) {
        withdraw_all();
    }
    tcp_client_->stop();
    // reset keeps host, port, key and the timers. The stopped callback runs after the state is
    // cleared.
    reset();
    MORVEX_LOG(info, "veskonet client({}): stopped", key_);
    if (stopped_callback_) {
        stopped_callback_();
    }
}

void client::reset() {
    started_ = false;
    ready_ = false;
    owner_ = false;
    identified_ = false;
    detached_ = false;
    data_awaited_ = false;
    hub_serial_.clear();
    hub_name_.clear();
    published_tag_.clear();
    hub_protocol_ = hub_version_maj_ = hub_version_min_ = hub_version_rev_ = 0;
    pending_subscriptions_.clear();
    connected_.clear();
    devices_.clear();
}

std::vector<std::string> client::connected_serials() const {
    std::vector<std::string> out;
    // connected_ maps each serial to a flag, and only serials whose flag is set are returned.
    for (const auto& [serial, flag] : connected_) {
        if (flag) {
            out.push_back(serial);
        }
    }
    return out;
}

bool client::is_connected(const std::string& serial) const {
    const auto found = connected_.find(serial);
    return found != connected_.end() && found->second;
}

}  // namespace morvex::device::veskonet
