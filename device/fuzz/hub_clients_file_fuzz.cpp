// Arbitrary bytes as the veskonet clients file: read as the manager reads it at start, then
// extended as it is when a hub is accepted.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/device/veskonet/clients_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json document;
    if (!morvex::common::json::parse(std::string(reinterpret_cast<const char*>(data), size), document, true)) {
        return 0;
    }
    const auto entries = morvex::device::veskonet::read_clients_document(document, "fuzz");
    if (entries) {
        for (const auto& entry : *entries) {
            if (entry.port == 0 || entry.host.empty()) {
                __builtin_trap();
            }
        }
    }
    bool added = false;
    if (morvex::device::veskonet::add_clients_to_document(document, {{"", "10.0.0.1", 10395}}, added)) {
        // The address is now named by some entry.
        if (!morvex::device::veskonet::read_clients_document(document, "fuzz")) {
            __builtin_trap();
        }
    }
    return 0;
}
