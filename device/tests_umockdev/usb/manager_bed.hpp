#pragma once

// The USB manager over emulated sensors and the real libusb, with its two threads and a vault
// that records every call; and the suite's one wait.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/device/usb/client.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/testing/eventually.hpp"
#include "morvex/testing/usb/sensor_bed.hpp"
#include "morvex/testing/usb/sensor_maker.hpp"
#include "morvex/testing/usb/sensor_model.hpp"
#include "sim/recording_vault.hpp"

namespace usb_manager_bed {

using namespace std::chrono_literals;
using morvex::device::usb::manager;

// Asks every 5 ms, so that a test can tell how soon a change showed; the limit leaves room for a
// loaded machine.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    return morvex::testing::eventually(condition, limit, 5ms);
}

// The emulated sensors' device files that this process holds open.
inline std::size_t open_device_files() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        n += !error && target.string().find("/dev/bus/usb/") != std::string::npos ? 1 : 0;
    }
    return n;
}

// When each sensor's updates reached the vault.
struct update_clock {
    std::mutex mutex;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> times;
    void note(const std::string& serial) {
        std::lock_guard lock(mutex);
        times[serial].push_back(std::chrono::steady_clock::now());
    }
    std::vector<std::chrono::steady_clock::time_point> of(const std::string& serial) {
        std::lock_guard lock(mutex);
        return times[serial];
    }
};

// The settings a test changes; the others are fixed at values that detect and poll quickly.
struct manager_settings {
    std::chrono::milliseconds polling_interval = 100ms;
    std::chrono::milliseconds client_halvorn_timeout = 1000ms;
    std::chrono::milliseconds client_timeout = 50ms;
    bool kvn380_enable = false;
    std::chrono::milliseconds release_delay = manager::default_release_delay;
};

struct manager_bed {
    morvex::testing::usb::sensor_bed bed;
    morvex::device::sim::testing::recording_vault vault;
    std::shared_ptr<update_clock> update_times = std::make_shared<update_clock>();
    asio::thread_pool execution{1};
    asio::thread_pool detection{1};
    std::shared_ptr<manager> usb;

    // The manager comes after the plugged sensors: libusb must find the emulated bus.
    void start(const manager_settings& s = {}) {
        usb = std::make_shared<manager>(execution.get_executor(), detection.get_executor(), 10, 1ms, 3,
                                        s.polling_interval, s.client_halvorn_timeout, s.client_timeout, 100ms, 20ms,
                                        10ms, 8ms, 0us, s.kvn380_enable, 101325.0);
        usb->set_release_delay(s.release_delay);
        auto handle = vault.handle();
        handle.update_device = [record = handle.update_device, times = update_times](
                                   const std::string& serial, const std::string& interface, nlohmann::json patch,
                                   nlohmann::json exhaustive_patch, auto spent) {
            times->note(serial);
            record(serial, interface, std::move(patch), std::move(exhaustive_patch), std::move(spent));
        };
        ASSERT_TRUE(usb->init(handle));
        ASSERT_TRUE(usb->start());
    }
    ~manager_bed() {
        if (usb) {
            usb->stop();
        }
        execution.join();
        detection.join();
    }
    manager_bed() = default;
    manager_bed(const manager_bed&) = delete;
    manager_bed& operator=(const manager_bed&) = delete;

    // Holds the execution thread until opened (at the latest when the gate goes, so that a failed
    // assertion does not leave the bed's threads waiting). Made to wait until the thread is held,
    // or queued behind the work posted before it, to hold the thread once that work has run.
    struct execution_gate {
        std::promise<void> opening;
        bool opened = false;
        explicit execution_gate(asio::thread_pool& execution, bool wait_until_held = true) {
            auto held = std::make_shared<std::promise<void>>();
            auto reached = held->get_future();
            asio::post(execution, [held, closed = opening.get_future()] {
                held->set_value();
                closed.wait();
            });
            if (wait_until_held) {
                reached.wait();
            }
        }
        execution_gate(const execution_gate&) = delete;
        execution_gate& operator=(const execution_gate&) = delete;
        ~execution_gate() { open(); }
        void open() {
            if (!opened) {
                opened = true;
                opening.set_value();
            }
        }
    };

    template <typename T>
    T on_execution(std::function<T()> work) {
        std::promise<T> result;
        asio::post(execution, [&] { result.set_value(work()); });
        return result.get_future().get();
    }
    std::size_t client_count() {
        return on_execution<std::size_t>([&] { return usb->client_count(); });
    }
    std::shared_ptr<morvex::device::usb::client> client_of(const std::string& serial) {
        return on_execution<std::shared_ptr<morvex::device::usb::client>>([&] { return usb->find_client(serial); });
    }
    std::shared_ptr<morvex::common::recurrent_timer> timer_of(const std::string& serial) {
        return on_execution<std::shared_ptr<morvex::common::recurrent_timer>>(
            [&] { return usb->polling_timer(serial); });
    }
    std::size_t count(const std::string& kind, const std::string& serial) const {
        std::size_t n = 0;
        for (const auto& call : vault.calls_of(serial)) {
            n += call.kind == kind ? 1 : 0;
        }
        return n;
    }
};

}  // namespace usb_manager_bed
