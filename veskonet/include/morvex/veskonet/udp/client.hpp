#pragma once

// Discovery of veskonet servers by UDP broadcast: a fixed probe to the broadcast address of every
// IPv4 network of the host, and one receive always pending for the replies, which are reported
// when they come from a probed network. Runs on the executor given to the constructor (one
// thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "morvex/common/utils/scope_guard.hpp"
#include "morvex/veskonet/utils/broadcast.hpp"

namespace morvex::veskonet::udp {

class client : public std::enable_shared_from_this<client> {
public:
    // host (sender's address), port (the configured one), name, serial, number of devices.
    using discovery_callback = std::function<void(const std::string&, std::uint16_t, const std::string&,
                                                  const std::string&, std::uint8_t)>;

    // Pause before receiving again after a receive error.
    static constexpr std::chrono::milliseconds default_receive_retry_delay{1000};

    // Opens, binds (any address, a port the system chooses) and sets broadcast on the socket;
    // throws the asio error of the step that fails.
    client(asio::any_io_executor executor, std::uint32_t port);
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Stores the callback once; false (warning) for a second call or an empty callback.
    bool init(discovery_callback callback);
    // Arms the receive loop; refused (warning) before init or while started.
    void start();
    // One probe to each probed network's broadcast address; refused (warning) unless started.
    void discover();
    // Ends the receive loop; the socket stays bound, so a later start receives on the same port.
    void stop();

    // The local port that replies come back to.
    std::uint16_t local_port() const;

private:
    void send_broadcast();
    void start_receive();
    void response_received(const asio::error_code& error, std::size_t bytes, const asio::ip::udp::endpoint& sender,
                           const std::vector<std::uint8_t>& buffer);
    void handle_reply(std::size_t bytes, const asio::ip::udp::endpoint& sender,
                      const std::vector<std::uint8_t>& buffer);
    bool from_probed_network(const asio::ip::address& sender) const;

    std::uint32_t port_;
    bool initialized_{false};
    bool started_{false};
    common::scope_guard receive_guard_{nullptr, nullptr};
    asio::ip::udp::socket socket_;
    asio::steady_timer retry_timer_;
    discovery_callback callback_;
    std::vector<utils::broadcast_interface> probed_;
};

}  // namespace morvex::veskonet::udp
