#pragma once

// A WebSocket connection that records what is sent to it, for tests without a socket.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "morvex/gateway/ws/websocket_channel.hpp"

namespace morvex::gateway::ws::testing {

class fake_channel : public websocket_channel {
public:
    explicit fake_channel(std::uint64_t id) : id_(id) {}

    std::uint64_t id() const override { return id_; }
    bool send(const std::string& text) override {
        std::lock_guard lock(mutex_);
        if (!connected_) {
            refused_.push_back(text);
            return false;
        }
        sent_.push_back(text);
        if (send_order != nullptr) {
            send_order->push_back(id_);
        }
        return true;
    }
    bool is_connected() const override { return connected_; }
    void close() override {
        connected_ = false;
        ++closes_;
    }

    // As when the peer went away and the server has not reported it yet.
    void drop() { connected_ = false; }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::string> refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }
    int closes() const { return closes_; }

    // When set, each accepted send appends the channel's id (guarded by the caller's thread).
    std::vector<std::uint64_t>* send_order = nullptr;

private:
    const std::uint64_t id_;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
    std::vector<std::string> refused_;
    std::atomic<bool> connected_{true};
    std::atomic<int> closes_{0};
};

}  // namespace morvex::gateway::ws::testing
