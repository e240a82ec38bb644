#pragma once

// A hub manager started on a test loop, for the manager's tests: settings chosen per test,
// discovery off unless asked for, its clients file in a temporary directory with HOME there too.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include "hub_fixture.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/device/veskonet/manager.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace morvex::device::veskonet::testing {

// What the vault holds after a sequence of calls: serial -> interface tag, by the vault's rules.
inline std::map<std::string, std::string> vault_state(const std::vector<vault_call>& calls) {
    std::map<std::string, std::string> held;
    for (const auto& call : calls) {
        if (call.kind == "add") {
            held[call.serial] = call.interface;
        } else if (call.kind == "remove" && held.count(call.serial) != 0 && held[call.serial] == call.interface) {
            held.erase(call.serial);
        }
    }
    return held;
}

struct manager_settings {
    std::chrono::milliseconds server_detection_interval{5000};
    // A sweep interval of an hour leaves the sweeps to the test, which calls them itself.
    std::chrono::milliseconds client_list_interval{100};
    std::uint32_t backoff_factor{2};
    std::chrono::milliseconds backoff_max{1000};
    bool enable_udp_scan{false};
    std::chrono::milliseconds ping_interval{50};
    std::chrono::milliseconds pong_timeout{500};
    std::chrono::milliseconds data_interval{30};
    // Written to the clients file before the start, when not empty.
    std::string clients_text;
};

struct running_manager {
    explicit running_manager(const manager_settings& settings = {}) {
        setenv("HOME", home.path().c_str(), 1);
        if (!settings.clients_text.empty()) {
            morvex::testing::write_text(clients_file().string(), settings.clients_text);
        }
        hub = std::make_shared<manager>(io.get_executor(), 10, std::chrono::milliseconds(1), 0,
                                        settings.server_detection_interval, settings.client_list_interval,
                                        settings.backoff_factor, settings.backoff_max, settings.ping_interval,
                                        settings.pong_timeout, settings.data_interval, settings.enable_udp_scan,
                                        clients_file().string(), true, 101325.0);
        hub->init(vault.handle());
        started = hub->start();
        settle(std::chrono::milliseconds(20));
    }
    ~running_manager() {
        hub->stop();
        settle(std::chrono::milliseconds(50));
    }
    running_manager(const running_manager&) = delete;
    running_manager& operator=(const running_manager&) = delete;

    std::filesystem::path clients_file() const { return home.path() / "clients.json"; }
    // Runs the loop for a while, whatever happens.
    void settle(std::chrono::milliseconds how_long, morvex::testing::hub_emulator* hubs = nullptr) {
        run_until(
            io, [] { return false; }, hubs, how_long);
    }
    // Queues a manual addition whose answer goes to replies as "<host> taken|refused[: text]".
    void add(const std::string& host, std::uint16_t port) {
        asio::post(io, [this, host, port] { add_now(host, port); });
    }
    // The same, on the loop's thread (inside a test's own task).
    void add_now(const std::string& host, std::uint16_t port) {
        hub->add_client(host, port, [this, host](bool taken, const std::string& text) {
            replies.push_back(host + (taken ? " taken" : " refused") + (text.empty() ? "" : ": " + text));
        });
    }
    std::string owner_of(const std::string& serial) const {
        const auto found = hub->owners().find(serial);
        return found == hub->owners().end() ? "" : found->second;
    }
    bool owner_ready(const std::string& serial) const {
        const auto key = owner_of(serial);
        const auto found = hub->clients().find(key);
        return found != hub->clients().end() && found->second->is_ready() && found->second->is_owner();
    }
    // The client of the key is ready and publishes (as owner).
    bool serving(const std::string& key) const {
        const auto found = client_of(key);
        return found != nullptr && found->is_ready() && found->is_owner();
    }
    std::size_t updates_of(const std::string& serial) const {
        const auto calls = vault.calls_of(serial);
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == "update"; }));
    }
    std::shared_ptr<client> client_of(const std::string& key) const {
        const auto found = hub->clients().find(key);
        return found == hub->clients().end() ? nullptr : found->second;
    }
    std::uint64_t attempts_of(const std::string& key) const {
        const auto found = hub->failed_attempts().find(key);
        return found == hub->failed_attempts().end() ? 0 : found->second;
    }

    morvex::testing::temp_directory home;
    asio::io_context io;
    recording_vault vault;
    std::shared_ptr<manager> hub;
    std::vector<std::string> replies;
    bool started{false};
};

// A loopback TCP port that refuses every connection: bound, never listening, held for the test.
struct refusing_port {
    refusing_port() : socket(io) {
        socket.open(asio::ip::tcp::v4());
        socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        port = socket.local_endpoint().port();
    }
    asio::io_context io;
    asio::ip::tcp::socket socket;
    std::uint16_t port{0};
};

inline std::string loopback_key(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

}  // namespace morvex::device::veskonet::testing
