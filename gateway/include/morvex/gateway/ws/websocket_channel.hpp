#pragma once

// One WebSocket connection as the WebSocket service sees it.

#include <cstdint>
#include <string>

namespace morvex::gateway::ws {

class websocket_channel {
public:
    virtual ~websocket_channel() = default;

    // Unique for the life of the process, never reused.
    virtual std::uint64_t id() const = 0;
    // Queues one text message; safe from any thread. False when the channel is not connected,
    // or when the message would pass the channel's output cap (the channel is then closed).
    virtual bool send(const std::string& text) = 0;
    // True from the upgrade until a close starts, from either side.
    virtual bool is_connected() const = 0;
    // Starts the closing handshake (code 1000); safe from any thread and to repeat.
    virtual void close() = 0;
};

}  // namespace morvex::gateway::ws
