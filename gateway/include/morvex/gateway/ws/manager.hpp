#pragma once

// The WebSocket side of the gateway: the table of connected clients, the dispatch of each
// connection's open, messages and close to the route that serves its path, and the broadcast
// of device events and values to every client.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/utils/run_guarded.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/commands/usb_device_manager.hpp"
#include "morvex/gateway/ws/commands/veskonet_device_manager.hpp"
#include "morvex/gateway/ws/route_handlers.hpp"
#include "morvex/gateway/ws/router.hpp"
#include "morvex/gateway/ws/utils/send_json.hpp"
#include "morvex/gateway/ws/websocket_service.hpp"

namespace morvex::gateway::ws {

namespace detail {

// Runs one posted task of the manager so that no exception reaches the executor's thread.
template <typename Work>
void run_guarded(const char* what, Work&& work) noexcept {
    common::run_guarded([what] { return fmt::format("ws: {}", what); }, std::forward<Work>(work));
}

}  // namespace detail

// Every change of its tables and every call into a route runs on its executor, one task at a
// time; the server's worker thread only posts. Always made with std::make_shared.
template <typename... RouteSets>
class manager : public std::enable_shared_from_this<manager<RouteSets...>> {
public:
    // An accepted client: its connection and the route that serves it.
    struct client {
        channel_ptr channel;
        const route_handlers* route = nullptr;
        // Serials whose add_event this client has received: a device it never heard of gets no
        // update or removal (a device removed between the replay and the join, for instance).
        std::set<std::string> devices;
        // Found closed by a broadcast: no further message is built or sent for it.
        bool closed = false;
    };

    manager(asio::any_io_executor executor, std::size_t max_number_drifts, std::chrono::milliseconds min_interval,
            std::chrono::milliseconds update_interval)
        : max_number_drifts(max_number_drifts),
          min_interval(min_interval),
          update_interval(update_interval),
          executor(std::move(executor)) {}

    ~manager() {
        // No owner is left to post with: the clients still open are closed from here.
        if (started) {
            started = false;
            for (auto& [key, entry] : clients) {
                entry.channel->close();
            }
        }
    }
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    // Once, before the HTTP server starts. usb and veskonet may be empty.
    bool init(std::shared_ptr<sleep::manager> sleep, std::shared_ptr<vault::manager> vault,
              std::shared_ptr<commands::usb_device_manager> usb,
              std::shared_ptr<commands::veskonet_device_manager> veskonet) {
        if (initialized) {
            MORVEX_LOG(warning, "WS manager is already initialized");
            return false;
        }
        sleep_manager = std::move(sleep);
        vault_manager = std::move(vault);
        usb_manager = std::move(usb);
        veskonet_manager = std::move(veskonet);

        const auto self = this->shared_from_this();
        const std::weak_ptr<manager> weak = self;
        update_timer = std::make_shared<common::recurrent_timer>(
            executor, "ws client update", max_number_drifts, min_interval, update_interval, false, [weak] {
                if (const auto owner = weak.lock()) {
                    owner->update();
                }
            });
        // Weak: the service is a member, and a strong owner here would keep the manager forever.
        service.on_open = [weak](const channel_ptr& channel, const websocket_request& request) {
            if (const auto owner = weak.lock()) {
                // Waiting work lives in the manager itself: it holds the manager weakly.
                owner->enqueue([weak, channel, path = request.path, params = request.params] {
                    if (const auto self = weak.lock()) {
                        detail::run_guarded("open", [&] { self->on_open(channel, path, params); });
                    }
                });
            }
        };
        service.on_message = [weak](const channel_ptr& channel, const std::string& message) {
            if (const auto owner = weak.lock()) {
                owner->enqueue([weak, channel, message] {
                    if (const auto self = weak.lock()) {
                        detail::run_guarded("receive", [&] { self->on_receive(channel, message); });
                    }
                });
            }
        };
        service.on_close = [weak](const channel_ptr& channel) {
            if (const auto owner = weak.lock()) {
                owner->enqueue([weak, channel] {
                    if (const auto self = weak.lock()) {
                        detail::run_guarded("close", [&] { self->on_close(channel); });
                    }
                });
            }
        };

        if (!router.init(routes, sleep_manager, vault_manager, usb_manager, veskonet_manager)) {
            MORVEX_LOG(warning, "failed to initialize WS routes");
            return false;
        }
        bool complete = true;
        for (const auto& [path, handlers] : routes) {
            complete = has_every_handler(path, handlers);
            if (!complete) {
                break;
            }
        }
        initialized = complete;
        return initialized;
    }

    bool start() {
        if (!initialized) {
            MORVEX_LOG(warning, "WS manager is not initialized");
            return false;
        }
        if (started) {
            MORVEX_LOG(warning, "WS manager is already started");
            return false;
        }
        // The update timer runs only while some client is connected (from its join to the last
        // close): without one its tick has nothing to do.
        started = true;
        MORVEX_LOG(info, "ws manager started");
        return true;
    }

    // Returns before any client is closed: the closing runs as a task on the executor.
    void stop() {
        if (!started) {
            return;
        }
        started = false;
        stop_executor();
        MORVEX_LOG(info, "ws manager stopped");
    }

    // After stop, once the executor's pool has been joined: forgets the managers it was given,
    // so that the vault, whose hooks hold this manager, and this manager do not keep each other.
    void detach() {
        {
            // Work that came after the executor's last task never runs: let go of its channels.
            std::lock_guard<std::mutex> hold(waiting_mutex);
            waiting.clear();
            waiting_updates.clear();
        }
        router.detach();
        sleep_manager.reset();
        vault_manager.reset();
        usb_manager.reset();
        veskonet_manager.reset();
    }

    // Posts a broadcast of the message to every accepted client; from any thread.
    // Once many broadcasts wait, an update_value of a device whose earlier update_value still
    // waits (nothing else queued since) takes its place: it carries every channel's newest
    // value, so what waits stays bounded when the clients cannot take every update.
    void send_message(const nlohmann::json& message) { queue_message(nlohmann::json(message)); }
    // The same, taking the message over: a message built for this broadcast is not copied.
    void send_message(nlohmann::json&& message) { queue_message(std::move(message)); }

    // Whether any client is in the table or joining it; from any thread. Without one, nothing
    // needs to be built for broadcast: a joining client gets the stored devices in its replay.
    bool has_clients() const { return listeners.load() != 0; }

    // The clients in the table, by key; for diagnostics and tests (executor only).
    const std::map<std::string, client>& client_table() const { return clients; }

private:
    std::size_t max_number_drifts;
    std::chrono::milliseconds min_interval;
    std::chrono::milliseconds update_interval;
    bool initialized = false;
    // Written by start and stop, read by the executor's tasks too.
    std::atomic<bool> started{false};
    asio::any_io_executor executor;

public:
    // What the HTTP server calls for upgrades, messages and closes.
    websocket_service service;

private:
    std::shared_ptr<sleep::manager> sleep_manager;
    std::shared_ptr<vault::manager> vault_manager;
    std::shared_ptr<commands::usb_device_manager> usb_manager;
    std::shared_ptr<commands::veskonet_device_manager> veskonet_manager;
    std::shared_ptr<common::recurrent_timer> update_timer;
    // Executor only: whether the update timer waits for its next tick.
    bool update_timer_armed = false;
    route_table routes;
    ws::router<RouteSets...> router;
    // Keyed by the decimal text of the channel id; visited in text order.
    std::map<std::string, client> clients;
    // The clients of the table still open, counting one from just before its replay; written
    // by the executor.
    std::atomic<std::size_t> listeners{0};

    // Broadcasts and the server's opens, messages and closes, in the order they came, run by one
    // drain task at a time.
    struct waiting_work {
        nlohmann::json message;  // a broadcast, unless run is set
        std::function<void()> run;
    };
    static constexpr std::size_t merge_from = 1024;
    std::mutex waiting_mutex;
    std::vector<waiting_work> waiting;
    // The position in waiting of each device's update_value that a newer one may replace.
    std::map<std::string, std::size_t, std::less<>> waiting_updates;
    bool drain_posted = false;

    void queue_message(nlohmann::json message) {
        const device_event event = device_event_of(message);
        std::lock_guard<std::mutex> hold(waiting_mutex);
        if (event.type == device_event::kind::update) {
            const auto open = waiting_updates.find(event.serial);
            if (open != waiting_updates.end() && waiting.size() >= merge_from) {
                waiting[open->second].message = std::move(message);
                return;
            }
            waiting_updates.insert_or_assign(event.serial, waiting.size());
        } else {
            waiting_updates.clear();
        }
        waiting.push_back(waiting_work{std::move(message), {}});
        post_drain_locked();
    }

    void enqueue(std::function<void()> run) {
        std::lock_guard<std::mutex> hold(waiting_mutex);
        waiting_updates.clear();
        waiting.push_back(waiting_work{nullptr, std::move(run)});
        post_drain_locked();
    }

    void post_drain_locked() {
        if (drain_posted) {
            return;
        }
        drain_posted = true;
        asio::post(executor, [self = this->shared_from_this()] { self->drain_waiting(); });
    }

    void drain_waiting() {
        std::vector<waiting_work> batch;
        {
            std::lock_guard<std::mutex> hold(waiting_mutex);
            batch.swap(waiting);
            waiting_updates.clear();
            drain_posted = false;
        }
        for (auto& work : batch) {
            if (work.run) {
                work.run();
            } else {
                detail::run_guarded("broadcast", [&] { broadcast(work.message); });
            }
        }
    }

    static std::string key_of(const websocket_channel& channel) { return std::to_string(channel.id()); }

    static bool has_every_handler(const std::string& path, const route_handlers& handlers) {
        bool complete = true;
        const auto check = [&](bool present, const char* name) {
            if (!present) {
                MORVEX_LOG(warning, "ws: route({}) missing {} handler", path, name);
                complete = false;
            }
        };
        check(static_cast<bool>(handlers.on_open), "on_open");
        check(static_cast<bool>(handlers.on_receive), "on_receive");
        check(static_cast<bool>(handlers.on_close), "on_close");
        check(static_cast<bool>(handlers.on_send), "on_send");
        check(static_cast<bool>(handlers.on_send_triage), "on_send_triage");
        return complete;
    }

    void on_open(const channel_ptr& channel, const std::string& path, const query_params& params) {
        const std::string key = key_of(*channel);
        const auto route = routes.find(path);
        if (route == routes.end()) {
            MORVEX_LOG(warning, "ws: client({}) unknown path({}), closing", key, common::loggable_text(path));
            channel->close();
            return;
        }
        if (!route->second.on_open(channel, path, params)) {
            MORVEX_LOG(warning, "ws: client({}) rejected by route({}), closing", key, path);
            channel->close();
            return;
        }
        MORVEX_LOG(info, "ws: client({}) connected", key);
        // The stored devices go out in this very task, before the client joins the broadcast
        // list: no update or removal of a device can reach it before that device's add_event.
        client joined{channel, &route->second, {}};
        // Counted before the replay reads the stores: an update stored after the replay read
        // them finds a listener and is broadcast, so the client misses none.
        ++listeners;
        if (vault_manager) {
            vault_manager->process_on_ws_client_connected_callbacks([&joined](const nlohmann::json& message) {
                utils::send_json(*joined.channel, message);
                track_device(joined, device_event_of(message));
            });
        }
        clients[key] = std::move(joined);
        if (sleep_manager) {
            sleep_manager->stay_awake();
        }
        arm_update_timer();
    }

    void on_receive(const channel_ptr& channel, const std::string& message) {
        const std::string key = key_of(*channel);
        const auto entry = clients.find(key);
        if (entry == clients.end()) {
            MORVEX_LOG(warning, "ws: on_receive: unknown client({})", key);
            return;
        }
        entry->second.route->on_receive(channel, message);
    }

    void on_close(const channel_ptr& channel) {
        const std::string key = key_of(*channel);
        const auto entry = clients.find(key);
        if (entry == clients.end()) {
            MORVEX_LOG(warning, "ws: on_close: unknown client({})", key);
            return;
        }
        const route_handlers* route = entry->second.route;
        if (!entry->second.closed) {
            --listeners;
        }
        clients.erase(entry);
        MORVEX_LOG(info, "ws: client({}) disconnected", key);
        route->on_close(channel);
        if (clients.empty()) {
            disarm_update_timer();
        }
    }

    // The message is serialised once per route at most: a triage sees only the message, so its
    // answer holds for every client of that route, and those clients get the same bytes.
    void broadcast(const nlohmann::json& message) {
        struct triaged {
            const route_handlers* route;
            std::optional<std::string> text;  // empty: the route let the message not pass
        };
        std::vector<triaged> done;
        const device_event event = device_event_of(message);
        for (auto& [key, entry] : clients) {
            if (entry.closed) {
                continue;
            }
            if (!entry.channel->is_connected()) {
                // Closed (at its output cap, for instance): it leaves the send path at once, said
                // once, and stays in the table until its close is reported. At debug: any local
                // client can have its connection closed as often as it likes.
                MORVEX_LOG(debug, "ws: client({}) is not connected, skipping send", key);
                entry.closed = true;
                --listeners;
                continue;
            }
            if (!track_device(entry, event)) {
                MORVEX_LOG(debug, "ws: client({}) has no add_event for serial({}), skipping send", key,
                           common::loggable_text(event.serial));
                continue;
            }
            entry.route->on_send(message);
            const route_handlers* route = entry.route;
            auto found =
                std::find_if(done.begin(), done.end(), [route](const triaged& t) { return t.route == route; });
            if (found == done.end()) {
                found = done.insert(done.end(), triaged{entry.route, triage(*entry.route, message)});
            }
            if (!found->text) {
                MORVEX_LOG(warning, "ws: client({}) triage rejected send: {}", key, common::json::dump(message));
                continue;
            }
            entry.channel->send(*found->text);
        }
    }

    // The device a broadcast is about, for the add_event / update_value / remove_event messages.
    struct device_event {
        enum class kind { none, add, update, remove } type = kind::none;
        std::string serial;
    };

    static device_event device_event_of(const nlohmann::json& message) {
        if (!message.is_object()) {
            return {};
        }
        const auto type = message.find("type");
        const auto serial = message.find("serial");
        if (type == message.end() || !type->is_string() || serial == message.end() || !serial->is_string()) {
            return {};
        }
        const auto& name = type->get_ref<const std::string&>();
        const auto kind = name == "add_event"      ? device_event::kind::add
                          : name == "update_value" ? device_event::kind::update
                          : name == "remove_event" ? device_event::kind::remove
                                                   : device_event::kind::none;
        return {kind, serial->get<std::string>()};
    }

    // Keeps the client's device set up to date with the event; false when the client must not
    // get it, as it never received that device's add_event.
    static bool track_device(client& entry, const device_event& event) {
        switch (event.type) {
            case device_event::kind::add:
                entry.devices.insert(event.serial);
                return true;
            case device_event::kind::update:
                return entry.devices.count(event.serial) != 0;
            case device_event::kind::remove:
                return entry.devices.erase(event.serial) != 0;
            case device_event::kind::none:
                break;
        }
        return true;
    }

    // What a route makes of a broadcast: its text, or nothing when it lets it not pass. The
    // route's answer is written as it stands: comparing it with the message first would cost
    // as much as writing it.
    static std::optional<std::string> triage(const route_handlers& route, const nlohmann::json& message) {
        nlohmann::json out;
        if (!route.on_send_triage(message, out)) {
            return std::nullopt;
        }
        return common::json::dump(out);
    }

    void update() {
        if (clients.empty()) {
            disarm_update_timer();
            return;
        }
        if (sleep_manager) {
            sleep_manager->stay_awake();
        }
    }

    // A stop clears started before it posts the closing, which disarms: once that has run, no
    // task arms the timer again, and the executor's pool runs out of work.
    void arm_update_timer() {
        if (update_timer_armed || !started || !update_timer) {
            return;
        }
        update_timer_armed = update_timer->start();
        if (!update_timer_armed) {
            MORVEX_LOG(warning, "failed to start ws update timer");
        }
    }

    void disarm_update_timer() {
        if (update_timer) {
            update_timer->stop();
        }
        update_timer_armed = false;
    }

    void stop_executor() {
        const auto self = this->shared_from_this();
        asio::post(executor, [self] { detail::run_guarded("close all", [&] { self->close_all(); }); });
    }

    void close_all() {
        disarm_update_timer();
        for (const auto& [key, entry] : clients) {
            entry.channel->close();
        }
        MORVEX_LOG(info, "ws manager clients closed");
    }
};

}  // namespace morvex::gateway::ws
