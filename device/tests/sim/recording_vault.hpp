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
            self->record({"add", serial, interface, model,
                          nlohmann::json::array({device, product, exhaustive_device, exhaustive_product}), {}});
        };
        h.update_device = [self](const std::string& serial, const std::string& interface, const nlohmann::json& patch,
                                 const nlohmann::json& exhaustive_patch) {
            self->record({"update", serial, interface, "", {}, nlohmann::json::array({patch, exhaustive_patch})});
        };
        h.remove_device = [self](const std::string& serial, const std::string& interface) {
            self->record({"remove", serial, interface, "", {}, {}});
        };
        h.vault = self;
        return h;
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
        void record(vault_call call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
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
