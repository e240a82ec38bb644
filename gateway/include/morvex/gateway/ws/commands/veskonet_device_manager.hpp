#pragma once

// What WebSocket clients may ask of the veskonet device manager: to add a hub by address.

#include <cstdint>
#include <functional>
#include <string>

#include <asio/any_io_executor.hpp>

namespace morvex::gateway::ws::commands {

class veskonet_device_manager {
public:
    // (taken, text): whether the hub is served under this address, and why not when it is not
    // (empty when nothing more is known).
    using add_client_result = std::function<void(bool taken, const std::string& text)>;

    virtual ~veskonet_device_manager() = default;

    // The executor on which add_client must be called.
    virtual asio::any_io_executor executor() const = 0;
    // Calls result exactly once, at once or later, from the manager's own thread.
    virtual void add_client(const std::string& host, std::uint16_t port, add_client_result result) = 0;
};

}  // namespace morvex::gateway::ws::commands
