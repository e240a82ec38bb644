#include "morvex/device/veskonet/serial_guard.hpp"

#include <memory>
#include <set>

#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::device::veskonet {

handle::vault::manager refuse_foreign_serials(handle::vault::manager inner,
                                              std::function<bool(const std::string&)> bound_elsewhere) {
    struct state {
        handle::vault::manager inner;
        std::function<bool(const std::string&)> bound_elsewhere;
        std::set<std::pair<std::string, std::string>> refused;
    };
    auto shared = std::make_shared<state>(state{std::move(inner), std::move(bound_elsewhere), {}});
    handle::vault::manager out;
    out.default_unit = shared->inner.default_unit;
    out.vault = shared->inner.vault;
    out.add_device = [shared](const std::string& serial, const std::string& interface, const std::string& model,
                              const nlohmann::json& device, const nlohmann::json& product,
                              const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
        const auto key = std::make_pair(serial, interface);
        if (morvex::veskonet::is_veskonet_interface(interface) && shared->bound_elsewhere &&
            shared->bound_elsewhere(serial)) {
            if (shared->refused.insert(key).second) {
                MORVEX_LOG(warning, "veskonet: device({}) on interface({}) is served by another interface - refused",
                           common::loggable_text(serial), common::loggable_text(interface));
            }
            return;
        }
        shared->refused.erase(key);
        shared->inner.add_device(serial, interface, model, device, product, exhaustive_device, exhaustive_product);
    };
    out.update_device = [shared](const std::string& serial, const std::string& interface,
                                 const nlohmann::json& patch, const nlohmann::json& exhaustive_patch) {
        if (shared->refused.count({serial, interface}) == 0) {
            shared->inner.update_device(serial, interface, patch, exhaustive_patch);
        }
    };
    out.remove_device = [shared](const std::string& serial, const std::string& interface) {
        if (shared->refused.erase({serial, interface}) == 0) {
            shared->inner.remove_device(serial, interface);
        }
    };
    return out;
}

}  // namespace morvex::device::veskonet
