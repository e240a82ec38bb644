/*
 * Builds one protocol client on a fake bus and transport, and records each callback as one line of
 * text in events, so a test can check callback order by comparing one vector. The constructor
 * creates the client through the context's create factory, registers the recorders, and by default
 * initialises the transport and starts the client. Replies reach the callbacks only during pass,
 * which runs the context's event processing once. hold and fail build responders that shape how
 * the fake transport answers. The destructor stops the client and clears the context's clients.
 */
#pragma once

// A protocol client over the fake transport, with every callback recorded as a line of text.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "morvex/protocol/usb/client.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/testing/usb/fake_transport.hpp"

namespace usb_test {

using namespace std::chrono_literals;
using morvex::protocol::usb::client;
using morvex::testing::usb::fake_bus;
using morvex::testing::usb::fake_call;
using morvex::testing::usb::fake_reply;
using morvex::testing::usb::fake_transport;

// The serial given to every bed client. Tests expect it in log lines as serial_number(123456).
inline const std::string bed_serial = "123456";

// bus is declared before transport, so it is constructed first. That order is required, because
// transport's initialiser calls bus.add_transport().
struct client_bed {
    fake_bus bus;
    std::shared_ptr<fake_transport> transport = bus.add_transport();
    std::vector<std::string> events;
    std::shared_ptr<client> c;

    // start = false leaves the client uninitialised, so tests can call init_transport and start
    // themselves. budget is only forwarded to fake_bus.
    explicit client_bed(std::uint32_t max_retry = 3, bool start = true, std::chrono::milliseconds budget = 20ms)
        : bus(budget) {
        // The client gets a 50 ms duration, the bed serial and max_retry.
        c = bus.ctx()->create<client>([max_retry](std::shared_ptr<morvex::protocol::usb::context> ctx) {
            return std::make_shared<client>(std::move(ctx), 50ms, bed_serial, max_retry);
        });
        // Registered before start, so the ready callback that start fires is recorded as the first
        // event.
        record_callbacks();
        if (start) {
            c->init_transport(transport);
            c->start();
        }
    }
    // Stops the client before the context drops its clients.
    ~client_bed() {
        c->stop();
        bus.ctx()->clear_clients();
    }
    // The recorders capture this, so a copy would keep writing into the original's events.
    client_bed(const client_bed&) = delete;
    client_bed& operator=(const client_bed&) = delete;

    bool pass() { return bus.ctx()->process_events(); }

    void record_callbacks() {
        c->set_ready_callback([this] { events.push_back("ready"); });
        c->set_unavailable_callback([this] { events.push_back("unavailable"); });
        // Each line holds the callback's arguments. A raw read on channel 0 with three bytes gives
        // "raw 0 3", and fmt prints bools as true or false.
        c->set_number_channel_recevied_callback(
            [this](unsigned char n) { events.push_back(fmt::format("channels {}", n)); });
        c->set_channel_chip_id_received_callback(
            [this](unsigned char ch, unsigned short chip) { events.push_back(fmt::format("chip {} {}", ch, chip)); });
        c->set_channel_calibration_received_callback([this](unsigned char ch, const std::vector<unsigned char>& b) {
            events.push_back(fmt::format("calibration {} {}", ch, b.size()));
        });
        c->set_channel_user_calibration_received_callback(
            [this](unsigned char ch, bool supported, const morvex::protocol::point_array&) {
                events.push_back(fmt::format("user calibration {} {}", ch, supported));
            });
        c->set_channel_raw_received_callback([this](unsigned char ch, const std::vector<unsigned char>& b) {
            events.push_back(fmt::format("raw {} {}", ch, b.size()));
        });
        c->set_legacy_user_calibration_sent_callback([this](bool ok, unsigned char ch, unsigned char i) {
            events.push_back(fmt::format("legacy sent {} {} {}", ok, ch, i));
        });
        c->set_user_calibration_points_sent_callback([this](bool ok, unsigned char ch, unsigned char i) {
            events.push_back(fmt::format("points sent {} {} {}", ok, ch, i));
        });
        c->set_user_calibration_coeffs_sent_callback(
            [this](unsigned char ch, unsigned char i) { events.push_back(fmt::format("coeffs sent {} {}", ch, i)); });
        c->set_kvn140_get_asc_received_callback([this](bool on) { events.push_back(fmt::format("asc {}", on)); });
        c->set_kvn140_set_asc_sent_callback([this](bool on) { events.push_back(fmt::format("asc set {}", on)); });
        c->set_kvn140_set_frc_sent_callback([this](int v) { events.push_back(fmt::format("frc {}", v)); });
        c->set_kvn280_set_kz_sent_callback([this](int v) { events.push_back(fmt::format("kz {}", v)); });
    }

    // The names of the calls the transport received, in order.
    std::vector<std::string> calls() const { return transport->call_names(); }
};

// Answers every request but keeps the named one in flight.
inline morvex::testing::usb::fake_responder hold(const std::string& name) {
    // Returning nullopt gives no reply, which leaves that request in flight. Every other request
    // gets a default reply.
    return [name](const fake_call& call) -> std::optional<fake_reply> {
        if (call.name == name) {
            return std::nullopt;
        }
        return fake_reply{};
    };
}

// Fails the named request on this channel and answers every other.
inline morvex::testing::usb::fake_responder fail(const std::string& name, std::uint8_t channel = 0) {
    // Every request gets a reply carrying two bytes. ok is false only when both the name and the
    // channel match, and the channel defaults to 0.
    return [name, channel](const fake_call& call) -> std::optional<fake_reply> {
        fake_reply r;
        r.bytes = {1, 2};
        r.ok = !(call.name == name && call.channel == channel);
        return r;
    };
}

}  // namespace usb_test
