/*
 * Keeps one hub client per host:port key and arbitrates which address serves each hub. Addresses
 * come from the clients files when the manager starts, from UDP discovery answers, and from manual
 * additions. Each address becomes a client through make_client, and that client's callbacks report
 * back to the manager by key. The public calls start, stop and forget_client post their work to
 * the executor through queue. init must succeed before start, and stop clears every per-key map,
 * so a later start begins again from the files.
 */
#include "morvex/device/veskonet/manager.hpp"

#include <exception>

#include <asio/post.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/device/veskonet/backoff.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/clients_file.hpp"
#include "manager_detail.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/device/veskonet/addresses.hpp"
#include "morvex/veskonet/udp/client.hpp"

namespace morvex::device::veskonet {

using common::loggable_text;

std::string client_key(const std::string& host, std::uint16_t port) { return fmt::format("{}:{}", host, port); }

void manager::queue(std::function<void(manager&)> task) {
    // The posted handler holds a shared_ptr to the manager, so the manager outlives the task.
    // Because of shared_from_this, the manager must already be owned by a shared_ptr.
    asio::post(executor_, [self = shared_from_this(), task = std::move(task)] {
        try {
            // An exception thrown by the task is logged and swallowed here, so it never reaches
            // the executor's run loop.
            task(*self);
        } catch (const std::exception& error) {
            MORVEX_LOG(error, "veskonet manager: task failed: {}", error.what());
        }
    });
}

// The primary clients file follows system_wide and the secondary file follows its opposite. The
// timer callbacks capture a raw this, which is why the destructor stops both timers.
manager::manager(asio::any_io_executor executor, std::uint64_t max_number_drifts, milliseconds min_interval,
                 std::uint32_t udp_port, milliseconds server_detection_interval, milliseconds client_list_interval,
                 std::uint32_t reconnect_backoff_factor, milliseconds reconnect_backoff_max, milliseconds ping_interval,
                 milliseconds max_pong_response_timeout, milliseconds data_interval, bool enable_udp_scan,
                 const std::string& clients_file, bool system_wide, double sea_level_pressure)
    : executor_(executor),
      max_number_drifts_(max_number_drifts),
      min_interval_(min_interval),
      client_list_interval_(client_list_interval),
      reconnect_backoff_factor_(reconnect_backoff_factor),
      reconnect_backoff_max_(reconnect_backoff_max),
      ping_interval_(ping_interval),
      max_pong_response_timeout_(max_pong_response_timeout),
      data_interval_(data_interval),
      enable_udp_scan_(enable_udp_scan),
      sea_level_pressure_(sea_level_pressure),
      primary_clients_file_(get_veskonet_clients_file(clients_file, system_wide)),
      secondary_clients_file_(get_veskonet_clients_file(clients_file, !system_wide)) {
    // When both paths resolve to the same file, the secondary path is emptied, and
    // load_clients_from then returns at once for it.
    if (secondary_clients_file_ == primary_clients_file_) {
        secondary_clients_file_.clear();
    }
    try {
        // If opening the socket throws, udp_client_ stays null and discovery_enabled returns false
        // from then on.
        udp_client_ = std::make_shared<morvex::veskonet::udp::client>(executor, udp_port);
    } catch (const std::exception& error) {
        // The service runs on without discovery; hubs still come from the file and by hand.
        MORVEX_LOG(warning, "veskonet manager: cannot open the discovery socket ({}): discovery disabled",
                   error.what());
    }
    server_detection_timer_ = std::make_shared<common::recurrent_timer>(
        executor, "veskonet server detection", max_number_drifts, server_detection_interval, min_interval, true,
        [this] { server_detection(); });
    // The client list timer is made only for a positive interval.
    if (client_list_interval.count() > 0) {
        client_list_timer_ = std::make_shared<common::recurrent_timer>(executor, "veskonet client list",
                                                                       max_number_drifts, client_list_interval,
                                                                       min_interval, false,
                                                                       [this] { client_list_update(); });
    }
}

manager::~manager() {
    // Its owner stops it first; when not, nothing can be queued any more, and the timers, whose
    // callbacks point here, must not tick again.
    started_ = false;
    server_detection_timer_->stop();
    if (client_list_timer_) {
        client_list_timer_->stop();
    }
}

// Discovery needs both the configuration flag and a socket that opened.
bool manager::discovery_enabled() const { return enable_udp_scan_ && udp_client_ != nullptr; }

bool manager::init(handle::vault::manager vault) {
    vault_ = std::move(vault);
    if (initialized_) {
        MORVEX_LOG(warning, "veskonet manager is already initialized");
        return false;
    }
    if (udp_client_) {
        // The discovery callback holds only a weak pointer, so answers that arrive after the
        // manager is gone are dropped. The unnamed string and byte arguments are ignored.
        udp_client_->init([weak = weak_from_this()](const std::string& host, std::uint16_t port, const std::string&,
                                                    const std::string& serial, std::uint8_t) {
            if (const auto self = weak.lock()) {
                self->on_discovered(host, port, serial);
            }
        });
    }
    initialized_ = true;
    return true;
}

bool manager::start() {
    if (!initialized_) {
        MORVEX_LOG(warning, "veskonet manager is not initialized");
        return false;
    }
    if (started_) {
        MORVEX_LOG(warning, "veskonet manager is already running");
        return false;
    }
    // Start is refused when check_backoff reports a problem with the client list interval or the
    // backoff settings.
    if (const auto problem = check_backoff(client_list_interval_, reconnect_backoff_factor_, reconnect_backoff_max_)) {
        MORVEX_LOG(warning, "veskonet manager: {}: skipping...", *problem);
        return false;
    }
    // started_ is set before on_start is queued. A stop right after start therefore queues on_stop
    // behind on_start on the same executor.
    started_ = true;
    // Timers and the discovery socket are touched on the executor only.
    queue([](manager& self) { self.on_start(); });
    return true;
}

void manager::on_start() {
    // The primary file loads first, so when both files list the same key, the secondary entry is
    // skipped as already loaded.
    load_clients_from(primary_clients_file_);
    load_clients_from(secondary_clients_file_);
    // Without discovery, neither the socket nor the probe timer is started; clients come only from
    // the files and from manual additions.
    if (discovery_enabled()) {
        udp_client_->start();
        server_detection_timer_->start();
    }
    client_list_timer_->start();
    MORVEX_LOG(info, "veskonet manager started - discovery({})", discovery_enabled());
}

void manager::stop() {
    if (!started_) {
        return;
    }
    // started_ is cleared at once rather than on the executor. on_stopped tasks and add_client
    // calls that come after this see it and do nothing.
    started_ = false;
    queue([](manager& self) { self.on_stop(); });
}

void manager::on_stop() {
    server_detection_timer_->stop();
    client_list_timer_->stop();
    if (udp_client_) {
        udp_client_->stop();
    }
    // The loop runs over a copy, so clients_ may change while the clients stop.
    const auto running = clients_;
    for (const auto& [key, hub] : running) {
        hub->stop(false);
    }
    // Each pending manual addition is answered false with empty text. finish cancels the answer's
    // timer, and that timer's handler returns when it sees the answer already given.
    for (auto& [key, answers] : pending_answers_) {
        for (const auto& answer : answers) {
            answer->finish(false, "");
        }
    }
    pending_answers_.clear();
    clients_.clear();
    owners_.clear();
    suppressed_.clear();
    standby_.clear();
    unready_sweeps_.clear();
    failed_attempts_.clear();
    next_attempt_.clear();
    accepted_.clear();
    key_serials_.clear();
    ready_since_.clear();
    origins_.clear();
    handover_leftovers_.clear();
    MORVEX_LOG(info, "veskonet manager stopped");
}

void manager::server_detection() {
    if (discovery_enabled()) {
        // The probe time is recorded before the probe is sent; on_discovered measures its window
        // from this time.
        last_probe_ = std::chrono::steady_clock::now();
        udp_client_->discover();
    }
}

void manager::on_discovered(const std::string& host, std::uint16_t port, const std::string& serial) {
    // An answer that arrives more than default_discovery_window after the latest probe is dropped,
    // because it answers no probe of ours.
    if (std::chrono::steady_clock::now() - last_probe_ > default_discovery_window) {
        MORVEX_LOG(trace, "veskonet manager: ignoring an answer from ({}) that follows no probe of ours",
                   loggable_text(host));
        return;
    }
    if (serial.empty()) {
        return;
    }
    const auto key = client_key(host, port);
    // A key that is already dialled is never made twice. Seeing it in a scan clears its reconnect
    // backoff, so its next attempt is not delayed.
    if (clients_.count(key) != 0) {
        if (failed_attempts_.count(key) != 0 || next_attempt_.count(key) != 0) {
            MORVEX_LOG(debug, "veskonet manager: key({}) seen again in scan - resetting reconnect backoff", key);
            failed_attempts_.erase(key);
            next_attempt_.erase(key);
        }
        return;
    }
    // Suppressed keys have lost the arbitration for their hub. Discovery never redials them; only
    // add_client or forgetting the owner lifts the suppression.
    if (const auto found = suppressed_.find(key); found != suppressed_.end()) {
        MORVEX_LOG(trace, "veskonet manager: ignoring key({}), hub({}) is already served elsewhere", key,
                   loggable_text(found->second.hub_serial));
        return;
    }
    if (const auto owner = owners_.find(serial); owner != owners_.end()) {
        const auto incumbent = clients_.find(owner->second);
        // The new address is weighed only against a ready owner. If the owner is missing or not
        // ready, the code falls through and dials the new address.
        if (incumbent != clients_.end() && incumbent->second->is_ready()) {
            const bool direct_owner =
                is_direct_link(incumbent->second->peer_address(), incumbent->second->local_address());
            // is_preferred_address ranks the new host, together with whether it is link-local,
            // against the incumbent's host and whether the incumbent has a direct link. The new
            // address is skipped unless it wins.
            if (!is_preferred_address(host, is_link_local(host), incumbent->second->host(), direct_owner)) {
                MORVEX_LOG(trace, "veskonet manager: ignoring key({}), hub({}) is served by preferred key({})", key,
                           loggable_text(serial), owner->second);
                return;
            }
        }
    }
    MORVEX_LOG(info, "veskonet manager: discovered new server key({})", key);
    make_client(host, port, "new server");
}

std::shared_ptr<client> manager::make_client(const std::string& host, std::uint16_t port, const std::string& origin) {
    const auto key = client_key(host, port);
    const auto existing = clients_.find(key);
    // The limit applies only to new keys; replacing a client under an existing key is allowed even
    // at default_max_clients.
    if (existing == clients_.end() && clients_.size() >= default_max_clients) {
        MORVEX_LOG(warning, "veskonet manager: {} clients already - refusing {} client key({})", clients_.size(),
                   origin, key);
        return {};
    }
    auto made = std::make_shared<client>(executor_, host, port, max_number_drifts_, min_interval_, ping_interval_,
                                         max_pong_response_timeout_, data_interval_, sea_level_pressure_);
    if (!made->init(vault_)) {
        MORVEX_LOG(warning, "veskonet manager: failed to init {} client key({})", origin, key);
        return {};
    }
    const std::weak_ptr<manager> weak_manager = weak_from_this();
    const std::weak_ptr<client> which = made;
    // Each callback captures the key and weak pointers. Events from a client that has been
    // replaced or forgotten fail the identity check and are ignored.
    made->set_connected_callback([weak_manager, which, key, origin] {
        const auto self = weak_manager.lock();
        const auto hub = which.lock();
        if (!self || !hub || self->clients_.count(key) == 0 || self->clients_.at(key) != hub) {
            return;
        }
        MORVEX_LOG(info, "veskonet manager: {} client key({}) connected - persisting", origin, key);
        // persist_clients rewrites the whole file from the accepted keys, not only this key.
        self->persist_clients();
    });
    made->set_hub_identified_callback([weak_manager, which, key](const std::string& serial) -> unsigned {
        const auto self = weak_manager.lock();
        // When the manager is gone, identification is answered with client::rejected.
        return self ? self->on_identified(key, which, serial) : client::rejected;
    });
    made->set_stopped_callback([weak_manager, key] {
        if (const auto self = weak_manager.lock()) {
            self->on_stopped(key);
        }
    });
    made->set_ready_callback([weak_manager, which, key] {
        if (const auto self = weak_manager.lock()) {
            self->on_ready(key, which);
        }
    });
    if (existing != clients_.end()) {
        // One client per key: the old one stops before the new one takes its place.
        MORVEX_LOG(info, "veskonet manager: replacing client key({})", key);
        const auto old = existing->second;
        // The old client leaves clients_ before it stops, so its callbacks already fail the
        // identity check against the key.
        clients_.erase(existing);
        old->stop(false);
    }
    if (!made->start()) {
        MORVEX_LOG(warning, "veskonet manager: failed to start {} client key({})", origin, key);
        return {};
    }
    // The client is registered only after a successful start. origins_ keeps the origin text for
    // this key.
    clients_[key] = made;
    origins_[key] = origin;
    return made;
}

void manager::forget_client(const std::string& key) {
    const auto found = clients_.find(key);
    if (found == clients_.end()) {
        return;
    }
    // The current client is captured, so forget_now removes the key only if that same client still
    // holds it.
    queue([key, which = found->second](manager& self) { self.forget_now(key, which); });
}

void manager::forget_now(const std::string& key, const std::shared_ptr<client>& which) {
    const auto found = clients_.find(key);
    // A newer client made under the same key in the meantime stays.
    if (found == clients_.end() || found->second != which) {
        return;
    }
    clients_.erase(found);
    failed_attempts_.erase(key);
    next_attempt_.erase(key);
    ready_since_.erase(key);
    origins_.erase(key);
    key_serials_.erase(key);
    // Standby entries that point at this key are removed.
    for (auto it = standby_.begin(); it != standby_.end();) {
        it = it->second == key ? standby_.erase(it) : std::next(it);
    }
    for (auto it = owners_.begin(); it != owners_.end();) {
        if (it->second != key) {
            ++it;
            continue;
        }
        const std::string serial = it->first;
        it = owners_.erase(it);
        // For each serial this key owned, its unready sweep count goes, and so does every
        // suppressed address of that hub, which lets discovery dial those addresses again.
        unready_sweeps_.erase(serial);
        for (auto s = suppressed_.begin(); s != suppressed_.end();) {
            s = s->second.hub_serial == serial ? suppressed_.erase(s) : std::next(s);
        }
    }
    MORVEX_LOG(info, "veskonet manager: forgot client key({})", key);
}

void manager::on_stopped(const std::string& key) {
    queue([key](manager& self) {
        if (!self.started_) {
            return;
        }
        MORVEX_LOG(debug, "veskonet manager: key({}) dropped - reconsidering the other addresses", key);
        self.ready_since_.erase(key);
        // A dropped key clears its ready time, and the suppressed addresses are reconsidered.
        // Nothing happens once the manager has stopped.
        self.reconsider_suppressed_addresses();
    });
}

void manager::on_ready(const std::string& key, const std::weak_ptr<client>& which) {
    const auto hub = which.lock();
    const auto found = clients_.find(key);
    if (!hub || found == clients_.end() || found->second != hub) {
        return;
    }
    // ready_since_ records when this client became ready. A client that does not own its hub lets
    // promote_pending_owner consider the hub's serial.
    ready_since_[key] = std::chrono::steady_clock::now();
    if (!hub->is_owner()) {
        promote_pending_owner(hub->hub_serial());
    }
}

void manager::persist_clients() {
    std::vector<persisted_client> entries;
    for (const auto& [key, hub] : clients_) {
        if (accepted_.count(key) != 0) {
            entries.push_back({key, hub->host(), hub->port()});
        }
    }
    // Only accepted keys are written. When none are accepted, the file is left as it was rather
    // than emptied.
    if (!entries.empty()) {
        persist_clients_file(primary_clients_file_, entries);
    }
}

bool manager::load_clients_from(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    nlohmann::json document;
    // Returns false for an empty path, an unreadable file (a missing file is not logged as a
    // failure), or a document that does not parse as a clients list. Otherwise it returns true,
    // even when single entries fail.
    if (!common::json::read_file(path, document, common::log_failures::except_missing)) {
        return false;
    }
    const auto entries = read_clients_document(document, path.string());
    if (!entries) {
        return false;
    }
    for (const auto& entry : *entries) {
        // Entries are matched by what they dial, whatever the user named them.
        const auto key = client_key(entry.host, entry.port);
        if (clients_.count(key) != 0) {
            MORVEX_LOG(info, "veskonet manager: persisted client key({}) already loaded, skipping", key);
            continue;
        }
        if (const auto found = suppressed_.find(key); found != suppressed_.end()) {
            MORVEX_LOG(info, "veskonet manager: skipping persisted key({}), hub({}) is already served elsewhere", key,
                       loggable_text(found->second.hub_serial));
            continue;
        }
        // Only an entry whose client was made and started is marked as accepted.
        if (make_client(entry.host, entry.port, "persisted")) {
            // A persisted address counts as accepted: it is in the file already.
            accepted_.insert(key);
            MORVEX_LOG(info, "veskonet manager: loaded persisted client key({}) from file({}) - link_local({})", key,
                       path.string(), is_link_local(entry.host));
        }
    }
    return true;
}

}  // namespace morvex::device::veskonet
