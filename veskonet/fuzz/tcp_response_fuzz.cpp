// Feeds arbitrary bytes to the response reader as a hub's TCP stream, in the pieces the reader
// asks for, until the bytes run out or the reader finds a protocol error. Every response it
// hands over is whole: a device's channel blocks number what the device announced, in the list
// or device connect response that described it last.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "morvex/veskonet/tcp/feed_reader.hpp"
#include "morvex/veskonet/utils/fields.hpp"

namespace {

using morvex::veskonet::utils::from_serial_field;

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    morvex::veskonet::tcp::response_reader reader("fuzz:0");
    // The channel count each device announced last, as the callbacks saw it.
    std::map<std::string, std::size_t> announced;
    auto& callbacks = reader.callbacks;
    callbacks.hello_response = [](const auto&, const auto&) {};
    callbacks.list_response = [&](const auto&, const auto& headers, const auto& names, const auto& channels,
                                  const auto& calpoints) {
        require(headers.size() == names.size() && names.size() == channels.size() &&
                channels.size() == calpoints.size());
        for (std::size_t i = 0; i < headers.size(); ++i) {
            require(channels[i].size() == headers[i].channel_count);
            require(calpoints[i].empty() || calpoints[i].size() == channels[i].size());
            announced[from_serial_field(headers[i].serial)] = channels[i].size();
        }
    };
    callbacks.data_response = [&](const auto&, const auto& devices, const auto& channels) {
        require(devices.size() == channels.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const auto found = announced.find(from_serial_field(devices[i].serial));
            require(found != announced.end() && channels[i].size() == found->second);
        }
    };
    callbacks.subscribe_response = [](const auto&) {};
    callbacks.unsubscribe_response = [](const auto&) {};
    callbacks.device_connect = [&](const auto&, const auto& header, const auto&, const auto& channels,
                                   const auto& calpoints) {
        require(channels.size() == header.channel_count);
        require(calpoints.empty() || calpoints.size() == channels.size());
        announced[from_serial_field(header.serial)] = channels.size();
    };
    callbacks.device_disconnect = [](const auto&) {};
    callbacks.pong = [] {};

    morvex::veskonet::tcp::feed_reader(reader, data, size);
    return 0;
}
