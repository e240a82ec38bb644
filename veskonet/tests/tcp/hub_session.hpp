/*
 * Drives a tcp::client the way its owner does: on connect it sends hello, on hello it sends list,
 * and on the list it queues every listed serial. It then subscribes to them one at a time, and
 * each subscribe answer triggers the next request until the queue is empty and ready is set. Every
 * callback appends what it got to a public field, so a test can run the io_context and then
 * inspect counts and contents. Clearing drive stops the chain after hello, list or a subscribe
 * answer, so a test can send requests itself. The emulated_device and emulated_hub helpers build
 * the JSON description handed to the hub emulator. The callbacks capture this, so the session must
 * stay at one address while the client may still call them.
 */
#pragma once

// A TCP client driven the way its owner drives it (hello, list, one subscribe at a time, then
// data), against emulated hubs, with every callback counted.

#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "morvex/testing/hub_emulator.hpp"
#include "morvex/veskonet/tcp/client.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::testing {

// A device of an emulated hub: float values 21.5, 22.5, ... in units 1, 2, ...
inline nlohmann::json emulated_device(const std::string& serial, std::size_t channels, bool calpoints,
                                      bool attached = true) {
    // calpoints selects flag 0x10, the same bit that makes the byte builders add calibration
    // points per channel.
    nlohmann::json device{{"serial", serial}, {"name", "probe " + serial}, {"flags", calpoints ? 0x10 : 0},
                          {"attached", attached}};
    device["chips"] = nlohmann::json::array();
    device["values"] = nlohmann::json::array();
    device["calpoints"] = nlohmann::json::array();
    for (std::size_t i = 0; i < channels; ++i) {
        device["chips"].push_back(10 + i);
        // Each value is {unit, 0, value}; with two channels this gives {1, 0, 21.5} and {2, 0,
        // 22.5}, with chips 10 and 11.
        device["values"].push_back({i + 1, 0, 21.5 + double(i)});
        device["calpoints"].push_back({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    }
    return device;
}

inline nlohmann::json emulated_hub(const std::string& id, const std::string& serial, nlohmann::json devices,
                                   nlohmann::json faults = nlohmann::json::object()) {
    // faults is passed to the emulator unchanged and defaults to an empty object.
    return {{"id", id}, {"serial", serial}, {"name", "Hub " + id}, {"devices", std::move(devices)},
            {"faults", std::move(faults)}};
}

struct hub_session {
    std::shared_ptr<tcp::client> client;
    bool drive{true};  // answer hello with list, and list with the subscriptions
    int connects{0};
    int disconnects{0};
    std::vector<std::string> hello_names;
    std::vector<std::string> hello_serials;
    std::vector<std::vector<std::string>> lists;       // device names per list response
    std::vector<std::size_t> list_calpoints;           // calibration blocks per list response
    std::vector<std::pair<std::string, int>> subscribe_answers;
    std::vector<std::string> pending;                  // still to subscribe
    bool ready{false};                                 // every listed device subscribed
    std::vector<std::vector<std::pair<std::string, float>>> data;  // serial and first value per device
    std::vector<std::string> device_connects;
    std::vector<std::string> device_disconnects;
    int pongs{0};

    hub_session(asio::io_context& io, std::uint16_t port, const std::string& host = "127.0.0.1")
        : client(std::make_shared<tcp::client>(io.get_executor(), host, port)) {
        client->set_connect_callback([this] {
            ++connects;
            // hello is sent straight from the connect callback, so each reconnect restarts the
            // whole chain.
            client->send_hello(1, 1);
        });
        client->set_disconnect_callback([this] {
            ++disconnects;
            client->stop();  // as the owner does, from inside the callback
        });
        client->set_hello_response_callback([this](const responses::hello_payload& p, const std::string& name) {
            hello_names.push_back(name);
            // The serial field is seven bytes with no guaranteed terminator; strnlen stops at the
            // first NUL or after seven bytes, so a full seven-character serial is not read past.
            hello_serials.push_back(std::string(p.serial.data(), strnlen(p.serial.data(), 7)));
            if (drive) {
                client->send_list();
            }
        });
        client->set_list_response_callback(
            [this](const auto&, const auto& headers, const auto& names, const auto&, const auto& calpoints) {
                lists.push_back(names);
                std::size_t blocks = 0;
                // Clearing first makes a later list replace the queue instead of adding to it.
                pending.clear();
                for (std::size_t i = 0; i < headers.size(); ++i) {
                    // Calibration blocks are summed over all devices of this list response.
                    blocks += calpoints[i].size();
                    pending.emplace_back(headers[i].serial.data(), strnlen(headers[i].serial.data(), 7));
                }
                list_calpoints.push_back(blocks);
                if (drive) {
                    // Sends the first subscribe; if the list was empty, this only sets ready.
                    subscribe_next();
                }
            });
        client->set_subscribe_response_callback([this](const responses::subscribe_payload& p) {
            subscribe_answers.emplace_back(std::string(p.serial.data(), strnlen(p.serial.data(), 7)), p.error);
            if (drive) {
                // Every answer, whatever its error value, moves on to the next serial, so at most
                // one subscribe from this chain is outstanding.
                subscribe_next();
            }
        });
        client->set_data_response_callback([this](const auto&, const auto& devices, const auto& channels) {
            std::vector<std::pair<std::string, float>> entry;
            for (std::size_t i = 0; i < devices.size(); ++i) {
                // -1 marks a device that came with no channel blocks.
                float first = -1;
                if (!channels[i].empty()) {
                    // The value field holds the float's bits as an integer; memcpy reinterprets
                    // them without numeric conversion.
                    const std::uint32_t bits = channels[i][0].value;
                    std::memcpy(&first, &bits, 4);
                }
                entry.emplace_back(std::string(devices[i].serial.data(), strnlen(devices[i].serial.data(), 7)), first);
            }
            data.push_back(entry);
        });
        client->set_device_connect_callback([this](const auto&, const auto& header, const auto&, const auto&,
                                                   const auto&) {
            device_connects.emplace_back(header.serial.data(), strnlen(header.serial.data(), 7));
        });
        client->set_device_disconnect_callback([this](const auto& p) {
            device_disconnects.emplace_back(p.serial.data(), strnlen(p.serial.data(), 7));
        });
        client->set_pong_callback([this] { ++pongs; });
    }

    // Pops the next queued serial and subscribes to it; an empty queue instead marks the session
    // ready.
    void subscribe_next() {
        if (pending.empty()) {
            ready = true;
            return;
        }
        // The serial is copied before erase, because erase invalidates a reference to the front
        // element.
        const std::string serial = pending.front();
        pending.erase(pending.begin());
        client->send_subscribe(serial);
    }
};

}  // namespace morvex::veskonet::testing
