#include <utility>

#include <asio/post.hpp>

#include "morvex/gateway/vault/manager.hpp"
#include "vault/guarded.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {

void manager::add_device(std::string serial, std::string interface, std::string model, nlohmann::json device,
                         nlohmann::json product, nlohmann::json exhaustive_device, nlohmann::json exhaustive_product) {
    asio::post(state_->executor,
               [self = shared_from_this(), serial = std::move(serial), interface = std::move(interface),
                model = std::move(model), device = std::move(device), product = std::move(product),
                exhaustive_device = std::move(exhaustive_device),
                exhaustive_product = std::move(exhaustive_product)]() mutable {
                   run_guarded("add device", [&] {
                       self->on_add_device(serial, interface, model, device, product, exhaustive_device,
                                           exhaustive_product);
                   });
               });
}

void manager::remove_device(std::string serial, std::string interface) {
    asio::post(state_->executor,
               [self = shared_from_this(), serial = std::move(serial), interface = std::move(interface)] {
                   run_guarded("remove device", [&] { self->on_remove_device(serial, interface); });
               });
}

void manager::update_device(std::string serial, std::string interface, nlohmann::json device_patch,
                            nlohmann::json exhaustive_device_patch) {
    asio::post(state_->executor, [self = shared_from_this(), serial = std::move(serial),
                                  interface = std::move(interface), device_patch = std::move(device_patch),
                                  exhaustive_device_patch = std::move(exhaustive_device_patch)] {
        run_guarded("update device",
                    [&] { self->on_update_device(serial, interface, device_patch, exhaustive_device_patch); });
    });
}

}  // namespace morvex::gateway::vault
