#include "morvex/device/veskonet/serial_guard.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/testing/log_capture.hpp"

namespace morvex::device::veskonet {
namespace {

using nlohmann::json;

// The calls that reach the vault, in the order in which they reach it (the order of its queue).
struct queued_call {
    std::string kind;
    std::string serial;
    std::string interface;
};

struct queue_recorder {
    handle::vault::manager handle() {
        handle::vault::manager out;
        out.default_unit = [](std::uint8_t unit) { return unit; };
        out.add_device = [this](const std::string& serial, const std::string& interface, const std::string&,
                                const json&, const json&, const json&, const json&) { push("add", serial, interface); };
        out.update_device = [this](const std::string& serial, const std::string& interface, const json&, const json&,
                                   const auto&) { push("update", serial, interface); };
        out.remove_device = [this](const std::string& serial, const std::string& interface) {
            push("remove", serial, interface);
        };
        return out;
    }
    void push(const char* kind, const std::string& serial, const std::string& interface) {
        const std::lock_guard lock(mutex);
        calls.push_back({kind, serial, interface});
    }
    std::mutex mutex;
    std::vector<queued_call> calls;
};

// The vault's binding rule applied to the queue: an addition binds its serial (evicting whoever
// held it), an update or removal from another interface than the bound one is refused. Counts
// the hub additions that evicted the USB family and the refusals the vault would log.
struct binding_outcome {
    int usb_evicted{0};
    int refused_by_vault{0};
    std::map<std::string, std::string> bound;
};

binding_outcome apply(const std::vector<queued_call>& calls) {
    binding_outcome out;
    for (const auto& call : calls) {
        auto& bound = out.bound[call.serial];
        if (call.kind == "add") {
            if (bound == "usbvesko" && call.interface != bound) {
                ++out.usb_evicted;
            }
            bound = call.interface;
        } else if (bound != call.interface) {
            ++out.refused_by_vault;
        } else if (call.kind == "remove") {
            bound.clear();
        }
    }
    return out;
}

void add(const handle::vault::manager& handle, const std::string& serial, const std::string& interface) {
    handle.add_device(serial, interface, "USB-KVN280/v1", json::object(), json::object(), json::object(),
                      json::object());
}

void update(const handle::vault::manager& handle, const std::string& serial, const std::string& interface) {
    handle.update_device(serial, interface, json::array(), json::array(), nullptr);
}

constexpr const char* usb_tag = "usbvesko";
constexpr const char* hub_tag = "veskonet:HUB0001";

TEST(serial_guard, whatever_the_order_a_hub_device_never_displaces_the_usb_family_and_is_not_heard_after) {
    struct step {
        const char* side;  // "usb" or "hub"
        const char* kind;
    };
    struct scenario {
        const char* name;
        std::vector<step> steps;
        // What reaches the vault, as "kind interface" lines.
        std::vector<std::string> queued;
        bool warned;
    };
    const std::vector<scenario> scenarios{
        {"usb first: the hub's device is refused, with its updates and removal",
         {{"usb", "add"}, {"hub", "add"}, {"hub", "update"}, {"hub", "remove"}},
         {"add usbvesko"},
         true},
        {"hub first: the usb addition evicts it, the hub's later calls are dropped",
         {{"hub", "add"}, {"hub", "update"}, {"usb", "add"}, {"hub", "update"}, {"hub", "remove"}},
         {"add veskonet:HUB0001", "update veskonet:HUB0001", "add usbvesko"},
         true},
        {"usb gone: the hub's device is added again",
         {{"usb", "add"}, {"hub", "add"}, {"usb", "remove"}, {"hub", "add"}, {"hub", "update"}},
         {"add usbvesko", "remove usbvesko", "add veskonet:HUB0001", "update veskonet:HUB0001"},
         true},
        {"no usb sensor: the hub's calls pass",
         {{"hub", "add"}, {"hub", "update"}, {"hub", "remove"}, {"usb", "add"}},
         {"add veskonet:HUB0001", "update veskonet:HUB0001", "remove veskonet:HUB0001", "add usbvesko"},
         false},
    };
    for (const auto& c : scenarios) {
        SCOPED_TRACE(c.name);
        morvex::testing::log_capture log;
        queue_recorder recorder;
        const auto guarded = refuse_foreign_serials(recorder.handle());
        for (const auto& s : c.steps) {
            const bool usb = std::string(s.side) == "usb";
            const auto& handle = usb ? guarded.usb : guarded.hubs;
            const std::string tag = usb ? usb_tag : hub_tag;
            const std::string kind = s.kind;
            if (kind == "add") {
                add(handle, "234567", tag);
            } else if (kind == "update") {
                update(handle, "234567", tag);
            } else {
                handle.remove_device("234567", tag);
            }
        }
        std::vector<std::string> queued;
        for (const auto& call : recorder.calls) {
            queued.push_back(call.kind + " " + call.interface);
        }
        EXPECT_EQ(queued, c.queued);
        const auto outcome = apply(recorder.calls);
        EXPECT_EQ(outcome.usb_evicted, 0);
        EXPECT_EQ(outcome.refused_by_vault, 0);
        EXPECT_EQ(log.contains("veskonet: device(234567) on interface(veskonet:HUB0001) is served by another "
                               "interface - refused"),
                  c.warned);
    }
}

TEST(serial_guard, the_hub_handle_passes_the_hub_itself_and_other_serials_untouched) {
    queue_recorder recorder;
    const auto guarded = refuse_foreign_serials(recorder.handle());
    add(guarded.usb, "HUB0001", usb_tag);
    add(guarded.hubs, "HUB0001", "lumivane:127.0.0.1:10395");
    add(guarded.hubs, "D000001", hub_tag);
    ASSERT_EQ(recorder.calls.size(), 3U);
    EXPECT_EQ(recorder.calls[1].interface, "lumivane:127.0.0.1:10395");
    EXPECT_EQ(recorder.calls[2].serial, "D000001");
    EXPECT_EQ(guarded.hubs.default_unit(0x01), 0x01);
}

// A USB thread plugs and unplugs the serial while the hub thread adds, updates and removes a
// device of the same serial: in the order the vault would apply the calls, no hub addition ever
// evicts the USB sensor and the vault never has to refuse a call.
TEST(serial_guard, racing_threads_never_let_a_hub_device_evict_the_usb_sensor) {
    morvex::testing::log_capture log(spdlog::level::err);
    queue_recorder recorder;
    const auto guarded = refuse_foreign_serials(recorder.handle());
    std::atomic<bool> go{false};
    const auto wait_for_go = [&go] {
        while (!go.load()) {
            std::this_thread::yield();
        }
    };
    std::thread usb([&] {
        wait_for_go();
        for (int i = 0; i < 2000; ++i) {
            add(guarded.usb, "234567", usb_tag);
            guarded.usb.remove_device("234567", usb_tag);
        }
    });
    std::thread hubs([&] {
        wait_for_go();
        for (int i = 0; i < 2000; ++i) {
            add(guarded.hubs, "234567", hub_tag);
            update(guarded.hubs, "234567", hub_tag);
            guarded.hubs.remove_device("234567", hub_tag);
        }
    });
    go = true;
    usb.join();
    hubs.join();
    const auto outcome = apply(recorder.calls);
    EXPECT_EQ(outcome.usb_evicted, 0);
    EXPECT_EQ(outcome.refused_by_vault, 0);
    // Every USB call reaches the queue; how many of the hub's get through depends on how the two
    // threads interleave (in lockstep, none do).
    EXPECT_GE(recorder.calls.size(), 4000U);
}

}  // namespace
}  // namespace morvex::device::veskonet
