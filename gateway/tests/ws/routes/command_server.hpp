#pragma once

// The 3.8.0 WebSocket route on a real listener, with a vault of a few USB sensors and recording
// fakes of the USB and veskonet device managers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "morvex/gateway/http/server/server.hpp"
#include "morvex/gateway/http/server/service.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0.hpp"

namespace morvex::gateway::ws::testing {

// Every call as one line: "set_frc_value(K140,400)".
class call_log {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class recording_usb : public commands::usb_device_manager {
public:
    void set_asc_enabled(const std::string& serial, bool enabled) override;
    void set_frc_value(const std::string& serial, int value) override;
    void set_kz_value(const std::string& serial, int ppm) override;
    void clear_all_user_calibration(const std::string& serial) override;
    void set_user_calibration(const std::string& serial, const std::string& channel, const nlohmann::json& points,
                              std::uint8_t unit) override;
    call_log log;
};

// Answers add_client from its own thread: "busy.example" is served elsewhere, "silent.example"
// answers late with nothing (as when no hub replies in time), "hold.example" keeps the callback
// for the test to run, any other host is taken.
class fake_veskonet : public commands::veskonet_device_manager {
public:
    ~fake_veskonet() override;
    asio::any_io_executor executor() const override;
    void add_client(const std::string& host, std::uint16_t port, add_client_result result) override;

    // Waits (bounded) until a "hold.example" callback is kept, and hands it over.
    add_client_result take_held();
    call_log log;

private:
    mutable asio::thread_pool pool_{1};
    std::mutex mutex_;
    add_client_result held_;
};

struct command_server {
    // config: the vault's configuration document.
    explicit command_server(nlohmann::json config = nlohmann::json::object());
    ~command_server();

    std::uint16_t port() const { return server.bound_port(); }

    asio::io_context vault_io;
    asio::io_context sleep_io;
    asio::thread_pool ws_pool{1};
    std::shared_ptr<vault::manager> vault;
    std::shared_ptr<sleep::manager> sleep;
    std::shared_ptr<recording_usb> usb = std::make_shared<recording_usb>();
    std::shared_ptr<fake_veskonet> veskonet = std::make_shared<fake_veskonet>();
    std::shared_ptr<manager<routes::v3_8_0>> ws;
    http::server::service http_service;
    http::server::server server;
};

}  // namespace morvex::gateway::ws::testing
