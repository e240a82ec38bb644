/*
 * Emulates a sensor behind the fake transport and bundles it with a client and a recording vault,
 * so that tests only set answers and count calls. A sensor answers each transport call by name and
 * channel index from its maps, and tests may change those maps at any time because the responder
 * holds the same object. A sensor_bed is used in order: construct with chip ids, start with a
 * product name, until_ready, then poll or pass. restart replaces the transport while keeping the
 * model and client. The destructor stops the client, makes one more pass, and clears the context's
 * clients before the bed goes away.
 */
#pragma once

// A device client over the fake transport, answered by a small sensor of the test's own, with
// every vault call recorded.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/testing/usb/fake_transport.hpp"
#include "sim/recording_vault.hpp"

namespace usb_device_test {

using namespace std::chrono_literals;
using morvex::testing::usb::fake_bus;
using morvex::testing::usb::fake_call;
using morvex::testing::usb::fake_reply;
using morvex::testing::usb::fake_transport;

// What the emulated sensor answers, by the sensor's own channel index.
struct sensor {
    std::vector<std::uint8_t> chips;
    // raw and calibration are keyed by the sensor's channel index, not by position among kept
    // channels.
    std::map<std::uint8_t, std::vector<std::uint8_t>> raw;
    std::map<std::uint8_t, std::vector<std::uint8_t>> calibration;
    std::map<std::uint8_t, morvex::protocol::point_array> user_calibration;
    std::set<std::uint8_t> without_user_calibration;
    bool asc = false;
    // Requests answered with a failure, by name.
    std::set<std::string> failing;
    // Failures left for each name; absent: every request of a failing name fails.
    std::map<std::string, unsigned> failures_left;

    // Failure is decided before the name is looked at. With a failures_left entry, a failing name
    // fails that many times and is then answered normally. For example, failing {"raw"} with raw
    // left at 2 fails two raw requests and answers the third. Names this switch does not know get
    // a default reply.
    std::optional<fake_reply> answer(const fake_call& call) {
        fake_reply r;
        if (failing.contains(call.name)) {
            auto left = failures_left.find(call.name);
            if (left == failures_left.end() || left->second > 0) {
                r.ok = false;
                if (left != failures_left.end()) {
                    --left->second;
                }
                return r;
            }
        }
        if (call.name == "number_channels") {
            r.byte = static_cast<std::uint8_t>(chips.size());
        } else if (call.name == "chip_id") {
            // A chip_id request past the reported count answers 0.
            r.byte = call.channel < chips.size() ? chips[call.channel] : 0;
        } else if (call.name == "calibration") {
            // operator[] inserts an empty entry for an unknown channel, so a slot never set is
            // answered with zero bytes.
            r.bytes = calibration[call.channel];
        } else if (call.name == "user_calibration") {
            // A channel in without_user_calibration reports no support and never carries points,
            // even if points were set for it.
            r.supported = !without_user_calibration.contains(call.channel);
            if (const auto found = user_calibration.find(call.channel); found != user_calibration.end() && r.supported) {
                r.points = found->second;
            }
        } else if (call.name == "raw") {
            const auto found = raw.find(call.channel);
            // A channel without raw bytes answers four zero bytes.
            r.bytes = found == raw.end() ? std::vector<std::uint8_t>{0, 0, 0, 0} : found->second;
        } else if (call.name == "get_kvn140_asc") {
            r.flag = asc;
        }
        return r;
    }
};

// A fixed identity for every start; only the product name varies between tests.
inline morvex::device::usb::usb_information identity(const std::string& product = "USB-MOCK210") {
    morvex::device::usb::usb_information info;
    info.bus = 1;
    info.address = 5;
    info.port = 2;
    info.port_numbers = {2};
    info.vendor_id = 0x289B;
    info.product_id = 0x0510;
    info.manufacturer = "Morvex Technologies inc.";
    info.product = product;
    info.firmware_version_major = 2;
    info.firmware_version_minor = 13;
    return info;
}

struct sensor_bed {
    fake_bus bus{20ms};
    std::shared_ptr<fake_transport> transport = bus.add_transport();
    std::shared_ptr<sensor> model = std::make_shared<sensor>();
    morvex::device::sim::testing::recording_vault vault;
    std::shared_ptr<morvex::device::usb::client> c;

    explicit sensor_bed(std::vector<std::uint8_t> chips, bool halvorn = false) {
        model->chips = std::move(chips);
        // The lambda keeps its own shared_ptr to the model, so changes made through model after
        // construction reach every later answer.
        transport->set_responder([m = model](const fake_call& call) { return m->answer(call); });
        // "123456" is the serial that every expected log line in these tests names.
        c = std::make_shared<morvex::device::usb::client>(vault.handle(), bus.ctx(), 50ms, 100ms, "123456", halvorn,
                                                          3, 101325.0);
    }
    ~sensor_bed() {
        // The pass after stop lets the stop's pending work run while the client still exists,
        // before it is reset and the context forgets its clients.
        c->stop();
        pass();
        c.reset();
        bus.ctx()->clear_clients();
    }
    sensor_bed(const sensor_bed&) = delete;
    sensor_bed& operator=(const sensor_bed&) = delete;

    bool start(const std::string& product = "USB-MOCK210") { return c->start_transport(transport, identity(product)); }
    // A new transport is needed because the client's earlier one has been used up by the stop or
    // the failed start. The model keeps all answers set so far.
    bool restart(const std::string& product = "USB-MOCK210") {
        transport = bus.add_transport();
        transport->set_responder([m = model](const fake_call& call) { return m->answer(call); });
        return start(product);
    }
    void pass() { bus.ctx()->process_events(); }
    // Passes until the client is ready, at most a few.
    bool until_ready() {
        // At most ten passes. A client that never becomes ready gives false here rather than
        // looping.
        for (int i = 0; i < 10 && !c->ready(); ++i) {
            pass();
        }
        return c->ready();
    }
    // One polling tick and the pass that carries it out.
    void poll() {
        // Queues a data read and an asc read, then one pass carries both out.
        c->get_data();
        c->get_asc_enabled();
        pass();
    }
    // Names come from the current transport only, so after restart the earlier transport's calls
    // are not included.
    std::vector<std::string> calls() const { return transport->call_names(); }
    // Counts vault calls by kind, such as add, update or remove, over the bed's whole life.
    std::size_t count_of(const std::string& kind) const {
        std::size_t n = 0;
        for (const auto& call : vault.calls()) {
            n += call.kind == kind ? 1 : 0;
        }
        return n;
    }
};

}  // namespace usb_device_test
