// Arbitrary bytes as a hub's TCP stream into a hub client that owns its hub: framed by the
// protocol layer and handed to the client's handlers, which publish to a vault that only
// applies the patches to what was added, so a bad document or patch shows.

#include <cstddef>
#include <cstdint>
#include <map>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "morvex/device/veskonet/client.hpp"
#include "morvex/veskonet/tcp/feed_reader.hpp"

namespace {

using morvex::device::veskonet::client;
using nlohmann::json;

morvex::device::handle::vault::manager checking_vault(std::shared_ptr<std::map<std::string, json>> stored) {
    morvex::device::handle::vault::manager handle;
    handle.default_unit = [](std::uint8_t unit) { return unit; };
    handle.add_device = [stored](const std::string& serial, const std::string&, const std::string&, const json& device,
                                 const json&, const json&, const json&) { (*stored)[serial] = device; };
    handle.remove_device = [stored](const std::string& serial, const std::string&) { stored->erase(serial); };
    // The patches go back as the vault gives them back, so that the next ones are written into them.
    handle.update_device = [stored](const std::string& serial, const std::string&, const json& patch,
                                    const json& exhaustive, const auto& spent) {
        const auto found = stored->find(serial);
        if (found != stored->end()) {
            found->second = found->second.patch(patch);  // throws, and so crashes, on a bad patch
        }
        if (spent != nullptr) {
            spent->give_back(json(patch), json(exhaustive));
        }
    };
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    asio::io_context io;
    auto stored = std::make_shared<std::map<std::string, json>>();
    auto hub = std::make_shared<client>(io.get_executor(), "127.0.0.1", 10395, 10, std::chrono::milliseconds(1),
                                        std::chrono::milliseconds(200), std::chrono::milliseconds(500),
                                        std::chrono::milliseconds(30), 101325.0);
    hub->init(checking_vault(stored));
    hub->set_hub_identified_callback([](const std::string&) { return client::owner_verdict; });
    hub->start_detached();

    morvex::veskonet::tcp::response_reader reader("fuzz:0");
    auto& callbacks = reader.callbacks;
    callbacks.hello_response = [&](const auto& hello, const auto& name) { hub->hello_response_callback(hello, name); };
    callbacks.list_response = [&](const auto& list, const auto& headers, const auto& names, const auto& channels,
                                  const auto& calpoints) {
        hub->list_response_callback(list, headers, names, channels, calpoints);
    };
    callbacks.data_response = [&](const auto& payload, const auto& devices, const auto& channels) {
        hub->data_response_callback(payload, devices, channels);
    };
    callbacks.subscribe_response = [&](const auto& response) { hub->subscribe_response_callback(response); };
    callbacks.device_connect = [&](const auto& payload, const auto& header, const auto& name, const auto& channels,
                                   const auto& calpoints) {
        hub->device_connect_callback(payload, header, name, channels, calpoints);
    };
    callbacks.device_disconnect = [&](const auto& payload) { hub->device_disconnect_callback(payload); };
    callbacks.pong = [&] { hub->pong_callback(); };

    morvex::veskonet::tcp::feed_reader(reader, data, size, [&] { return hub->is_started(); });
    hub->stop(false);
    return 0;
}
