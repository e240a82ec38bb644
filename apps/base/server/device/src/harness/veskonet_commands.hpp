#pragma once

// The hub manager as the WebSocket commands reach it: add_veskonet_client lands on its add_client.

#include <memory>

#include "morvex/device/veskonet/manager.hpp"
#include "morvex/gateway/ws/commands/veskonet_device_manager.hpp"

namespace morvex::server::device {

class veskonet_commands final : public gateway::ws::commands::veskonet_device_manager {
public:
    explicit veskonet_commands(std::shared_ptr<morvex::device::veskonet::manager> target) : target_(std::move(target)) {}

    asio::any_io_executor executor() const override { return target_->executor(); }
    void add_client(const std::string& host, std::uint16_t port, add_client_result result) override {
        target_->add_client(host, port, std::move(result));
    }

private:
    std::shared_ptr<morvex::device::veskonet::manager> target_;
};

}  // namespace morvex::server::device
