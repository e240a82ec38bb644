#pragma once

// A vault handle made of recording functions: every call a device source makes, with copies of
// its arguments, in order, readable from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"

namespace morvex::device::sim::testing {

struct vault_call {
    std::string kind;  // "add", "update" or "remove"
    std::string serial;
    std::string interface;
    std::string model;               // add only
    nlohmann::json documents;        // add: device, product, exhaustive device, exhaustive product
    nlohmann::json patches;          // update: patch, exhaustive patch
    const void* storage = nullptr;   // update: where the device patch's operations were stored
};

class recording_vault {
public:
    handle::vault::manager handle() {
        handle::vault::manager h;
        auto self = state_;
        h.default_unit = [](std::uint8_t unit) { return unit; };
        h.add_device = [self](const std::string& serial, const std::string& interface, const std::string& model,
                              const nlohmann::json& device, const nlohmann::json& product,
                              const nlohmann::json& exhaustive_device, const nlohmann::json& exhaustive_product) {
            self->record({"add",
                          serial,
                          interface,
                          model,
                          nlohmann::json::array({device, product, exhaustive_device, exhaustive_product}),
                          {},
                          nullptr});
        };
        h.update_device = [self](const std::string& serial, const std::string& interface, const nlohmann::json& patch,
                                 const nlohmann::json& exhaustive_patch, const auto& spent) {
            self->record({"update",
                          serial,
                          interface,
                          "",
                          {},
                          nlohmann::json::array({patch, exhaustive_patch}),
                          patch.is_array() ? &patch.get_ref<const nlohmann::json::array_t&>() : nullptr});
            self->give_back(patch, exhaustive_patch, spent);
        };
        h.remove_device = [self](const std::string& serial, const std::string& interface) {
            self->record({"remove", serial, interface, "", {}, {}, nullptr});
        };
        h.vault = self;
        return h;
    }

    // Hands every update's patches back to the source as the vault does once they have applied,
    // after changing them as the vault may (its values traded for the stored ones).
    void give_back_with(std::function<void(nlohmann::json& patch, nlohmann::json& exhaustive_patch)> change) {
        std::lock_guard lock(state_->mutex);
        state_->change = std::move(change);
    }
    // The storage of each device patch given back, in order.
    std::vector<const void*> given_back_storage() const {
        std::lock_guard lock(state_->mutex);
        return state_->given_back;
    }

    std::vector<vault_call> calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    std::vector<vault_call> calls_of(const std::string& serial) const {
        std::vector<vault_call> result;
        for (auto& call : calls()) {
            if (call.serial == serial) {
                result.push_back(call);
            }
        }
        return result;
    }
    std::size_t size() const { return calls().size(); }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->calls.clear();
    }

private:
    struct state {
        mutable std::mutex mutex;
        std::vector<vault_call> calls;
        std::function<void(nlohmann::json&, nlohmann::json&)> change;
        std::vector<const void*> given_back;
        void record(vault_call call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        void give_back(const nlohmann::json& patch, const nlohmann::json& exhaustive_patch,
                       const std::shared_ptr<handle::spent_patches>& spent) {
            std::lock_guard lock(mutex);
            if (!change || spent == nullptr) {
                return;
            }
            nlohmann::json device = patch;
            nlohmann::json exhaustive = exhaustive_patch;
            change(device, exhaustive);
            given_back.push_back(device.is_array() ? &device.get_ref<const nlohmann::json::array_t&>() : nullptr);
            spent->give_back(std::move(device), std::move(exhaustive));
        }
    };
    std::shared_ptr<state> state_ = std::make_shared<state>();
};

// Runs the context until the condition holds or the limit passes; the condition's last answer.
template <typename Context>
bool run_until(Context& context, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        context.run_for(std::chrono::milliseconds(5));
        context.restart();
    }
    return true;
}

}  // namespace morvex::device::sim::testing
