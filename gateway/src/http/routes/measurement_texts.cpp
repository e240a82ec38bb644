#include "http/routes/measurement_texts.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"

namespace morvex::gateway::http::routes::detail {

std::string measurement_texts::array_of(const nlohmann::json& devices,
                                        const vault::manager::document_versions& versions) {
    if (!devices.is_object()) {
        return common::json::dump(vault::get_measurements(devices));
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    std::string out = "[";
    bool first = true;
    for (const auto& [serial, device] : devices.items()) {
        const auto version = versions.find(serial);
        const std::uint64_t current = version == versions.end() ? 0 : version->second;
        auto found = kept_.find(serial);
        if (current == 0 || found == kept_.end() || found->second.version != current) {
            nlohmann::json entry;
            if (!vault::extract_measurement(device, entry)) {
                MORVEX_LOG(warning, "unable to extract the measurement from serial({})", common::loggable_text(serial));
                continue;
            }
            kept fresh{current, common::json::dump(entry)};
            if (current == 0) {
                // No version to tell a later change by: used once, never kept.
                out += first ? "" : ",";
                out += fresh.text;
                first = false;
                continue;
            }
            found = kept_.insert_or_assign(serial, std::move(fresh)).first;
        }
        out += first ? "" : ",";
        out += found->second.text;
        first = false;
    }
    out += "]";
    // Devices that went away leave their texts behind: drop them once they outnumber the rest.
    if (kept_.size() > 2 * devices.size() + 16) {
        for (auto it = kept_.begin(); it != kept_.end();) {
            it = devices.contains(it->first) ? std::next(it) : kept_.erase(it);
        }
    }
    return out;
}

}  // namespace morvex::gateway::http::routes::detail
