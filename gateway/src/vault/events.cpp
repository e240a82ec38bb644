/*
 * Entry points for device additions, removals and updates, callable from any thread: additions and
 * removals become guarded closures, updates go into the queue where they may merge, and the first
 * push into an unscheduled queue posts drain onto the vault's executor. drain runs a taken batch
 * in order, logs merge counts, and posts itself again while events keep arriving.
 */
#include <chrono>
#include <utility>

#include <asio/post.hpp>

#include "morvex/common/log/log.hpp"
#include "morvex/device/handle/spent_patches.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "vault/guarded.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {

// Events wait in the vault's own queue (where updates of one device merge) and one drain task
// at a time runs them on the executor, a batch per task: other work posted to the executor,
// such as the replay for a broker client that has just connected, waits for one batch at most.
void manager::add_device(std::string serial, std::string interface, std::string model, nlohmann::json device,
                         nlohmann::json product, nlohmann::json exhaustive_device, nlohmann::json exhaustive_product) {
    enqueue([self = shared_from_this(), serial = std::move(serial), interface = std::move(interface),
             model = std::move(model), device = std::move(device), product = std::move(product),
             exhaustive_device = std::move(exhaustive_device),
             exhaustive_product = std::move(exhaustive_product)]() mutable {
        // Each event is guarded on its own, so one that throws leaves the rest of the batch
        // running.
        run_guarded("add device", [&] {
            self->on_add_device(serial, interface, model, device, product, exhaustive_device, exhaustive_product);
        });
    });
}

void manager::remove_device(std::string serial, std::string interface) {
    enqueue([self = shared_from_this(), serial = std::move(serial), interface = std::move(interface)] {
        run_guarded("remove device", [&] { self->on_remove_device(serial, interface); });
    });
}

void manager::update_device(std::string serial, std::string interface, nlohmann::json device_patch,
                            nlohmann::json exhaustive_device_patch,
                            std::shared_ptr<device::handle::spent_patches> spent) {
    if (state_->events.push_update(std::move(serial), std::move(interface), std::move(device_patch),
                                   std::move(exhaustive_device_patch), std::move(spent))) {
        post_drain();
    }
}

void manager::enqueue(std::function<void()> run) {
    if (state_->events.push(std::move(run))) {
        post_drain();
    }
}

void manager::post_drain() {
    asio::post(state_->executor, [self = shared_from_this()] { self->drain(); });
}

void manager::drain() {
    // The batch is taken before it runs, so events pushed meanwhile wait for the next drain.
    auto batch = state_->events.take();
    for (auto& event : batch) {
        // Additions and removals carry their own guard.
        if (event.run) {
            event.run();
            continue;
        }
        auto& update = *event.update;
        run_guarded("update device", [&] {
            if (update.merged) {
                on_merged_update(update.serial, update.interface, *update.merged);
            } else {
                on_update_device(update.serial, update.interface, update.device_patch, update.exhaustive_device_patch);
                // Only an update applied as it came returns its patches, moved out, to spent; a
                // merged one gave them up when taken apart.
                if (update.spent != nullptr) {
                    update.spent->give_back(std::move(update.device_patch), std::move(update.exhaustive_device_patch));
                }
            }
        });
    }
    if (const auto merged = state_->events.merged_to_report(std::chrono::steady_clock::now()); merged > 0) {
        MORVEX_LOG(info, "vault: merged {} device updates into newer ones while they waited", merged);
    }
    // With nothing waiting, reschedule leaves the queue unscheduled, so the next push posts the
    // drain.
    if (state_->events.reschedule()) {
        post_drain();
    }
}

}  // namespace morvex::gateway::vault
