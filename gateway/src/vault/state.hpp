#pragma once

// What the vault holds: its stores, model counts, bindings, default units and hook lists.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/common/threadsafe.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/event_queue.hpp"

namespace morvex::gateway::vault {

// Where each operation of a document's last in-place patch went: the next patch of the same
// paths goes to the same values without walking the document again. Writing values in place
// moves no value that a plan points at (operations never lie inside one another), so a plan
// holds until its document is written any other way.
struct write_plan {
    std::vector<std::string> paths;
    std::vector<nlohmann::json*> targets;
};

// A store of documents whose version moves on every write, so that a reader can tell whether
// what it built from an earlier copy is still current. Versions come from one process-wide
// counter: no two states of any store of any vault share a number.
class store : public common::threadsafe<nlohmann::json> {
public:
    store(nlohmann::json value, std::string name)
        : threadsafe(std::move(value), std::move(name)), version_(next_version()) {}

    // Every write goes through these; the version moves while the mutex is held.
    // lock_in_place() only for values written where a plan of their document says, or where the
    // plan remembered afterwards says; a write through lock() or with() may move anything, so
    // it drops every plan.
    auto lock_in_place() {
        auto held = threadsafe::lock();
        version_.store(next_version(), std::memory_order_release);
        return held;
    }
    auto lock() {
        auto held = lock_in_place();
        plans_.clear();
        return held;
    }
    auto lock() const { return threadsafe::lock(); }
    template <typename Action>
    decltype(auto) with(Action&& action) {
        return threadsafe::with([&](nlohmann::json& value) -> decltype(auto) {
            plans_.clear();
            version_.store(next_version(), std::memory_order_release);
            return std::forward<Action>(action)(value);
        });
    }

    // Only with the mutex held; only the vault's thread, the one writer, uses them.
    const write_plan* plan_of(const std::string& key) const {
        const auto found = plans_.find(key);
        return found == plans_.end() ? nullptr : &found->second;
    }
    void remember_plan(const std::string& key, write_plan plan) { plans_.insert_or_assign(key, std::move(plan)); }
    void forget_plan(const std::string& key) { plans_.erase(key); }
    template <typename Action>
    decltype(auto) with(Action&& action) const {
        return threadsafe::with(std::forward<Action>(action));
    }

    // Runs reader on the value and the versions of its documents with the mutex held; the
    // version of what it saw.
    template <typename Reader>
    std::uint64_t read(Reader&& reader) const {
        return threadsafe::with([&](const nlohmann::json& value) {
            std::forward<Reader>(reader)(value, document_versions_);
            return version_.load(std::memory_order_acquire);
        });
    }

    // Gives the document under key a new version; only with the mutex held (through lock()),
    // after the document has changed.
    void touch_locked(const std::string& key) { document_versions_[key] = next_version(); }

    // Read before taking a copy: the copy is at least as new as this version.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }

private:
    static std::uint64_t next_version() {
        static std::atomic<std::uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::atomic<std::uint64_t> version_;
    manager::document_versions document_versions_;
    std::unordered_map<std::string, write_plan> plans_;
};
using model_count = common::threadsafe<std::map<std::string, std::size_t>>;
using string_map = common::threadsafe<std::map<std::string, std::string>>;

struct manager::state {
    state(asio::any_io_executor executor_, std::string name_, nlohmann::json config_)
        : executor(std::move(executor_)), name(std::move(name_)), config(std::move(config_)) {
        for (auto& unit : default_units) {
            unit.store(0xFF);
        }
    }

    asio::any_io_executor executor;
    std::string name;
    nlohmann::json config;
    bool initialized = false;
    event_queue events;

    store usb_devices{nlohmann::json::object(), "vault usb devices"};
    store lumivane_devices{nlohmann::json::object(), "vault lumivane devices"};
    store exhaustive_usb_devices{nlohmann::json::object(), "vault exhaustive usb devices"};
    store exhaustive_lumivane_devices{nlohmann::json::object(), "vault exhaustive lumivane devices"};
    store usb_products{nlohmann::json::object(), "vault usb products"};
    store lumivane_products{nlohmann::json::object(), "vault lumivane products"};
    store exhaustive_usb_products{nlohmann::json::object(), "vault exhaustive usb products"};
    store exhaustive_lumivane_products{nlohmann::json::object(), "vault exhaustive lumivane products"};
    store exhaustive_lumivane_hub_devices{nlohmann::json::object(), "vault exhaustive lumivane hub devices"};
    store exhaustive_lumivane_hub_products{nlohmann::json::object(), "vault exhaustive lumivane hub products"};

    model_count usb_model_count{{}, "vault usb model count"};
    model_count lumivane_model_count{{}, "vault lumivane model count"};
    model_count lumivane_hub_model_count{{}, "vault lumivane hub model count"};

    string_map serial_to_model{{}, "vault serial to model"};
    string_map device_interface{{}, "vault device interface"};
    string_map exhaustive_device_interface{{}, "vault exhaustive device interface"};

    // Temperature (category 1) first, light intensity (category 10) last.
    std::array<std::atomic<std::uint8_t>, 10> default_units;

    // The handles of the first successful init: their builders serve the replays too.
    mqtt::handle::manager mqtt;
    ws::handle::manager ws;

    std::vector<std::function<void(const nlohmann::json&, const nlohmann::json&)>> on_add_device_callbacks;
    std::vector<std::function<void(const nlohmann::json&)>> on_remove_device_callbacks;
    std::vector<std::function<void(const nlohmann::json&)>> on_update_device_callbacks;
    std::vector<std::function<void(const nlohmann::json&, const nlohmann::json&)>> on_add_exhaustive_device_callbacks;
    std::vector<std::function<void(const nlohmann::json&)>> on_remove_exhaustive_device_callbacks;
    std::vector<std::function<void(const nlohmann::json&, const nlohmann::json&)>>
        on_update_exhaustive_device_callbacks;
    std::vector<std::function<void(const send_function&)>> on_ws_client_connected_callbacks;
};

}  // namespace morvex::gateway::vault
