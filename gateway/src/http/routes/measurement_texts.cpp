/*
 * Builds the compact measurements array from per-device texts cached by serial and document
 * version. take runs under the store's lock and records each device in store order: its cached
 * text when the version matches, otherwise a copy of its document. array_of runs after that lock
 * is released. It extracts and serialises only the copied documents, caches the new texts and
 * joins everything into one array. Both methods lock the class's own mutex around the cache.
 */
#include "http/routes/measurement_texts.hpp"

#include <utility>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"

namespace morvex::gateway::http::routes::detail {

measurement_texts::taken measurement_texts::take(const nlohmann::json& devices,
                                                 const vault::manager::document_versions& versions) const {
    taken out;
    // A store that is not an object is copied whole, and array_of then takes the full
    // vault::get_measurements path for it.
    if (!devices.is_object()) {
        out.whole = devices;
        return out;
    }
    out.devices.reserve(devices.size());
    const std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [serial, device] : devices.items()) {
        taken::device entry;
        entry.serial = serial;
        const auto version = versions.find(serial);
        // A serial missing from versions gets version 0, which never matches a kept text and is
        // never kept.
        entry.version = version == versions.end() ? 0 : version->second;
        const auto found = kept_.find(serial);
        // Reuse needs a non-zero version equal to the kept one; in every other case the document
        // is copied.
        if (entry.version != 0 && found != kept_.end() && found->second.version == entry.version) {
            entry.kept = found->second.entry;
        } else {
            entry.document = device;
        }
        out.devices.push_back(std::move(entry));
    }
    return out;
}

std::string measurement_texts::array_of(taken from) {
    if (from.whole) {
        return common::json::dump(vault::get_measurements(*from.whole));
    }
    std::string out = "[";
    bool first = true;
    const auto add = [&](const std::string& entry) {
        // A comma goes before every entry but the first, so skipped devices leave no empty slots
        // in the array.
        out += first ? "" : ",";
        out += entry;
        first = false;
    };
    const std::lock_guard<std::mutex> hold(mutex_);
    for (auto& device : from.devices) {
        if (device.kept) {
            add(*device.kept);
            continue;
        }
        nlohmann::json entry;
        // A device with no extractable entry is left out of the array, and any older kept text for
        // it stays in place.
        if (!vault::extract_measurement(*device.document, entry)) {
            MORVEX_LOG(warning, "unable to extract the measurement from serial({})",
                       common::loggable_text(device.serial));
            continue;
        }
        auto written = std::make_shared<const std::string>(common::json::dump(entry));
        add(*written);
        // A document without a version cannot tell a later change: used once, never kept.
        if (device.version != 0) {
            kept_.insert_or_assign(device.serial, kept{device.version, std::move(written)});
        }
    }
    out += "]";
    // Devices that went away leave their texts behind: drop them once they outnumber the rest.
    if (kept_.size() > 2 * from.devices.size() + 16) {
        // Example: with 10 devices in the store, pruning starts once more than 36 texts are kept.
        // Only the serials still in this store survive, and they are moved without copying their
        // texts.
        std::unordered_map<std::string, kept> current;
        for (auto& device : from.devices) {
            if (const auto found = kept_.find(device.serial); found != kept_.end()) {
                current.insert(kept_.extract(found));
            }
        }
        kept_.swap(current);
    }
    return out;
}

}  // namespace morvex::gateway::http::routes::detail
