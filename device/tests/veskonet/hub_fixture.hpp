/*
 * Builds the emulator's JSON configuration and drives a test's event loop. emulated_device objects
 * go into emulated_hub, and config_of wraps a list of hubs under "hubs" and serialises it for the
 * emulator. run_until alternates pumping the emulator, testing the condition and running the loop
 * briefly, so the emulator's output is read before each check.
 */
#pragma once

// Shared pieces of the hub tests: emulated hubs and devices in the emulator's JSON, an event
// loop run until a condition holds (reading the emulator meanwhile), and documents with their
// timestamps taken out.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "../sim/recording_vault.hpp"
#include "morvex/testing/hub_emulator.hpp"

namespace morvex::device::veskonet::testing {

using nlohmann::json;
using sim::testing::recording_vault;
using sim::testing::vault_call;

inline json emulated_device(const std::string& serial, const std::string& name, std::vector<int> chips,
                            json values = json::array(), int flags = 0, json calpoints = json::array()) {
    // Every device gets firmware {2, 7} and port 3; only serial, name, chips, values, flags and
    // calpoints vary per call.
    return json{{"serial", serial}, {"name", name},     {"chips", chips},        {"values", values},
                {"flags", flags},   {"calpoints", calpoints}, {"firmware", {2, 7}}, {"port", 3}};
}

inline json emulated_hub(const std::string& id, const std::string& serial, std::vector<json> devices,
                         json faults = json::object(), const std::string& listen = "127.0.0.1") {
    // The display name comes from the id, so id "a" gives "Hub a".
    return json{{"id", id},         {"serial", serial},         {"name", "Hub " + id}, {"listen", listen},
                {"version", {3, 4, 5}}, {"devices", std::move(devices)}, {"faults", std::move(faults)}};
}

inline std::string config_of(std::vector<json> hubs) { return json{{"hubs", std::move(hubs)}}.dump(); }

inline bool run_until(asio::io_context& io, const std::function<bool()>& condition,
                      morvex::testing::hub_emulator* hubs = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (hubs != nullptr) {
            hubs->pump();
        }
        if (condition()) {
            return true;
        }
        // The condition is tested before the deadline, so a condition that holds when the limit
        // runs out still returns true.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        io.run_for(std::chrono::milliseconds(5));
        // run_for stops the context when it runs out of work, and later runs return at once until
        // restart, so each slice is followed by one.
        io.restart();
    }
}

// The document with every "timestamp" member replaced by "T".
inline json without_timestamps(json document) {
    if (document.is_object()) {
        for (auto& [key, value] : document.items()) {
            value = key == "timestamp" ? json("T") : without_timestamps(value);
        }
    } else if (document.is_array()) {
        for (auto& value : document) {
            value = without_timestamps(value);
        }
    }
    return document;
}

inline std::vector<std::string> call_summary(const std::vector<vault_call>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls) {
        // Each call becomes one "kind serial interface" line, e.g. "add DEV0001 <interface>", so a
        // failed assertion can print the sequence readably.
        out.push_back(call.kind + " " + call.serial + " " + call.interface);
    }
    return out;
}

}  // namespace morvex::device::veskonet::testing
