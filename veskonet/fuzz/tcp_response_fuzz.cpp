// Feeds arbitrary bytes to the response reader as a hub's TCP stream, in the pieces the reader
// asks for, until the bytes run out or the reader finds a protocol error.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "morvex/veskonet/tcp/response_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    morvex::veskonet::tcp::response_reader reader("fuzz:0");
    auto& callbacks = reader.callbacks;
    callbacks.hello_response = [](const auto&, const auto&) {};
    callbacks.list_response = [](const auto&, const auto& headers, const auto& names, const auto& channels,
                                 const auto& calpoints) {
        if (headers.size() != names.size() || names.size() != channels.size() || channels.size() != calpoints.size()) {
            __builtin_trap();
        }
    };
    callbacks.data_response = [](const auto&, const auto& devices, const auto& channels) {
        if (devices.size() != channels.size()) {
            __builtin_trap();
        }
    };
    callbacks.subscribe_response = [](const auto&) {};
    callbacks.unsubscribe_response = [](const auto&) {};
    callbacks.device_connect = [](const auto&, const auto&, const auto&, const auto&, const auto&) {};
    callbacks.device_disconnect = [](const auto&) {};
    callbacks.pong = [] {};

    size_t at = 0;
    while (at < size) {
        auto want = reader.next_buffer();
        if (want.empty() || size - at < want.size()) {
            break;
        }
        std::copy(data + at, data + at + want.size(), want.begin());
        at += want.size();
        if (!reader.consume()) {
            break;
        }
    }
    return 0;
}
