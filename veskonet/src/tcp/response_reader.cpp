/*
 * Reads the hub's response stream as a chain of steps. Each step calls expect to name the buffer
 * it wants filled and the method to run next, and consume runs the pending step. Every response
 * starts with a one-byte code that dispatch routes to its handler. Each handler returns to
 * expect_header once it has delivered its response. A false return from any step means the stream
 * can no longer be followed. A table keyed by serial records subscription, connection and channel
 * count, and data responses depend on it to know how many blocks follow.
 */
#include "morvex/veskonet/tcp/response_reader.hpp"

#include <utility>

#include "morvex/common/log/log.hpp"

namespace morvex::veskonet::tcp {

// The header read is armed at construction, so the first consume dispatches on a code byte.
response_reader::response_reader(std::string name) : name_(std::move(name)) { expect_header(); }

bool response_reader::consume() {
    // The step normally calls expect, which replaces next_ with its successor.
    const step current = next_;
    return (this->*current)();
}

void response_reader::reset() {
    // Drops the device table and any response in progress; the next byte is read as a code again.
    devices_.clear();
    expect_header();
}

void response_reader::expect(void* where, std::size_t size, step next) {
    want_ = std::span<std::uint8_t>(static_cast<std::uint8_t*>(where), size);
    next_ = next;
}

void response_reader::expect_header() {
    header_code_ = 0;
    expect(&header_code_, 1, &response_reader::dispatch);
}

bool response_reader::dispatch() {
    switch (header_code_) {
    case 0:
        return start_hello();
    case 1:
        return start_list();
    case 2:
        return start_subscribe();
    case 3:
        return start_unsubscribe();
    case 4:
        return start_data();
    case 5:
        return start_device_connect();
    case 6:
        return start_device_disconnect();
    case 7:
        return deliver_pong();
    // An unknown code gives no length to skip, so the stream is abandoned.
    default:
        MORVEX_LOG(warning, "tcp client({}): unknown header code: {}", name_, static_cast<unsigned>(header_code_));
        return false;
    }
}

void response_reader::log_protocol_error(const std::string& what) {
    MORVEX_LOG(warning, "tcp client({}): protocol error: {}", name_, what);
}

response_reader::device_state* response_reader::device(const std::string& serial, bool create) {
    const auto found = devices_.find(serial);
    if (found != devices_.end()) {
        return &found->second;
    }
    if (!create) {
        return nullptr;
    }
    if (devices_.size() >= max_devices) {
        // Devices known only by a channel count from an old list are the first to go.
        std::erase_if(devices_, [](const auto& entry) { return !entry.second.subscribed && !entry.second.connected; });
    }
    // The table still has no room after evicting, so the failure is logged and callers return
    // false.
    if (devices_.size() >= max_devices) {
        log_protocol_error(fmt::format("more than {} devices", max_devices));
        return nullptr;
    }
    return &devices_[serial];
}

bool response_reader::set_channel_count(const std::string& serial, std::uint8_t count) {
    device_state* state = device(serial, true);
    if (state == nullptr) {
        return false;
    }
    state->has_count = true;
    state->channel_count = count;
    return true;
}

// This count has to agree with the devices on_data_device_block accepts, because it decides how
// many device blocks a data response has.
std::size_t response_reader::framed_device_count() const {
    std::size_t count = 0;
    for (const auto& [serial, state] : devices_) {
        count += (state.subscribed && state.connected) ? 1 : 0;
    }
    return count;
}

std::set<std::string> response_reader::subscribed() const {
    std::set<std::string> result;
    for (const auto& [serial, state] : devices_) {
        if (state.subscribed) {
            result.insert(serial);
        }
    }
    return result;
}

std::set<std::string> response_reader::connected_devices() const {
    std::set<std::string> result;
    for (const auto& [serial, state] : devices_) {
        if (state.connected) {
            result.insert(serial);
        }
    }
    return result;
}

// Only devices whose count has come from a list response or a connect event are reported.
std::map<std::string, std::uint8_t> response_reader::channel_counts() const {
    std::map<std::string, std::uint8_t> result;
    for (const auto& [serial, state] : devices_) {
        if (state.has_count) {
            result.emplace(serial, state.channel_count);
        }
    }
    return result;
}

}  // namespace morvex::veskonet::tcp
