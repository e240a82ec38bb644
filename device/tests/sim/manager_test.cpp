// The simulator manager against a recording vault: its sweep, the start offsets, retries and
// the teardown.

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/sim/client.hpp"
#include "morvex/device/sim/manager.hpp"
#include "morvex/device/sim/utils.hpp"
#include "morvex/testing/log_capture.hpp"
#include "sim/recording_vault.hpp"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using morvex::device::sim::client;
using morvex::device::sim::manager;
using morvex::device::sim::testing::recording_vault;
using morvex::device::sim::testing::run_until;

// count devices defined as the first default device, "SIM0000" onwards.
json copies_of_the_first_default_device(int count) {
    json devices = json::object();
    const json definition = morvex::device::sim::utils::default_devices().at("SIM0001");
    for (int i = 0; i < count; ++i) {
        devices[fmt::format("SIM{:04}", i)] = definition;
    }
    return devices;
}

// Runs the context for about window; the handlers it ran and the time that took. On the
// simulator's one-thread executor each handler a timer starts is one wake-up of its thread.
struct handlers_run {
    std::size_t handlers = 0;
    std::chrono::duration<double> elapsed{};
};
handlers_run handlers_over(asio::io_context& context, milliseconds window) {
    handlers_run run;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < window) {
        run.handlers += context.run_for(milliseconds(20));
        context.restart();
    }
    run.elapsed = std::chrono::steady_clock::now() - start;
    return run;
}

class manager_test : public ::testing::Test {
protected:
    std::shared_ptr<manager> make(const json& devices, milliseconds sweep = milliseconds(500),
                                  milliseconds tick = milliseconds(25), milliseconds publish = milliseconds(50)) {
        return std::make_shared<manager>(context.get_executor(), 10, milliseconds(1), sweep, tick, publish, devices,
                                         101325.0, 8, 0.2, milliseconds(30000));
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : capture.lines()) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // The messages above trace that hold the text.
    std::vector<std::string> messages_with(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : capture.lines()) {
            if (line.find(text) != std::string::npos && line.rfind("[trace] ", 0) != 0) {
                found.push_back(line.substr(line.find("[MSG] ") + 6));
            }
        }
        return found;
    }

    morvex::testing::log_capture capture;
    asio::io_context context;
    recording_vault vault;
};

TEST_F(manager_test, refuses_start_before_init_and_a_second_init_or_start) {
    auto sim = make(morvex::device::sim::utils::default_devices());
    EXPECT_FALSE(sim->start());
    EXPECT_TRUE(capture.contains("[warning] ") && capture.contains("sim manager is not initialized"));
    EXPECT_TRUE(sim->init(vault.handle()));
    EXPECT_TRUE(capture.contains("sim manager: initialized"));
    capture.clear();
    EXPECT_FALSE(sim->init(vault.handle()));
    EXPECT_TRUE(sim->start());
    EXPECT_FALSE(sim->start());
    EXPECT_EQ(messages_with("sim manager").size(), 1U);
    EXPECT_TRUE(capture.contains("sim manager: started with 2 configured device(s)"));
    sim->stop();
    sim->stop();
    context.run_for(milliseconds(50));
}

TEST_F(manager_test, the_first_sweep_adds_every_device_in_serial_order_and_later_sweeps_nothing) {
    json devices = morvex::device::sim::utils::default_devices();
    devices["SIM0000"] = devices["SIM0001"];
    auto sim = make(devices, milliseconds(20));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return vault.calls_of("SIM0002").size() >= 3; }));
    // Several sweeps later still one client each.
    ASSERT_TRUE(run_until(context, [&] { return vault.size() > 12; }));
    const std::vector<std::string> added{"sim manager: added client serial(SIM0000)",
                                         "sim manager: added client serial(SIM0001)",
                                         "sim manager: added client serial(SIM0002)"};
    EXPECT_EQ(messages_with("added client"), added);
    for (const char* serial : {"SIM0000", "SIM0001", "SIM0002"}) {
        const auto calls = vault.calls_of(serial);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().kind, "add") << serial;
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].kind, "update") << serial;
        }
    }
    EXPECT_EQ(count("sim client(SIM0002): started"), 1U);
    sim->stop();
    context.run_for(milliseconds(20));
}

TEST_F(manager_test, start_offsets_lie_within_one_tick_interval_and_reach_both_ends) {
    const json devices = copies_of_the_first_default_device(60);
    auto sim = make(devices, milliseconds(500), milliseconds(2), milliseconds(50));
    std::vector<std::string> order;
    std::set<long> offsets;
    sim->set_client_starter([&](client& target, milliseconds offset) {
        order.push_back(target.serial());
        offsets.insert(offset.count());
        return true;  // counts as started, without a timer of its own
    });
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return order.size() == 60; }));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(offsets, (std::set<long>{0, 1, 2}));
    sim->stop();
    context.run_for(milliseconds(20));
}

TEST_F(manager_test, a_client_that_fails_to_start_is_retried_on_every_sweep) {
    auto sim = make(morvex::device::sim::utils::default_devices(), milliseconds(10));
    int refusals = 3;
    sim->set_client_starter([&](client& target, milliseconds offset) {
        if (target.serial() == "SIM0002" && refusals > 0) {
            --refusals;
            return false;
        }
        return target.start(std::chrono::steady_clock::now() + offset);
    });
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return !vault.calls_of("SIM0002").empty(); }));
    EXPECT_EQ(messages_with("SIM0002)"),
              (std::vector<std::string>{"sim manager: failed to start client with serial(SIM0002)",
                                        "sim manager: failed to restart client with serial(SIM0002)",
                                        "sim manager: failed to restart client with serial(SIM0002)",
                                        "sim client(SIM0002): started model(VCP-WYL520) tick_interval(25ms) "
                                        "publish_interval(50ms)",
                                        "sim client(SIM0002): published to vault model(VCP-WYL520)"}));
    EXPECT_EQ(count("added client serial(SIM0002)"), 0U);
    EXPECT_EQ(count("added client serial(SIM0001)"), 1U);
    sim->stop();
    context.run_for(milliseconds(20));
}

TEST_F(manager_test, one_timer_ticks_every_client_so_clients_that_start_together_publish_together) {
    json devices = json::object();
    const json definition = morvex::device::sim::utils::default_devices().at("SIM0001");
    for (const char* serial : {"SIM0001", "SIM0002", "SIM0003"}) {
        devices[serial] = definition;
    }
    auto sim = make(devices, milliseconds(500), milliseconds(5), milliseconds(10));
    sim->set_client_starter(
        [](client& target, milliseconds) { return target.start_on_owner_ticks(std::chrono::steady_clock::now()); });
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return vault.calls_of("SIM0003").size() >= 6; }));
    sim->stop();
    ASSERT_TRUE(run_until(context, [&] { return capture.contains("sim manager: stopped"); }));
    // Each tick reads the clocks once for all: every update of one device has its twins, with
    // the same timestamp, from the others.
    const auto stamps_of = [&](const std::string& serial) {
        std::vector<std::string> stamps;
        for (const auto& call : vault.calls_of(serial)) {
            if (call.kind == "update") {
                stamps.push_back(call.patches.at(0).at(0).at("/value/timestamp"_json_pointer));
            }
        }
        return stamps;
    };
    const auto first = stamps_of("SIM0001");
    ASSERT_GE(first.size(), 5U);
    EXPECT_EQ(stamps_of("SIM0002"), first);
    EXPECT_EQ(stamps_of("SIM0003"), first);
}

// Clients started in one sweep with their random offsets do not all publish on one tick of the
// manager: their first emissions keep some of the spread of their offsets.
TEST_F(manager_test, clients_started_together_keep_the_spread_of_their_start_offsets) {
    const json devices = copies_of_the_first_default_device(20);
    // Offsets of up to 2 s on a grid of 400 ms: a loaded machine that wakes the loop late folds
    // neighbouring points together, and would have to stall for most of the interval to leave
    // fewer than three of them.
    auto sim = make(devices, milliseconds(500), milliseconds(2000), milliseconds(4000));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    std::set<std::string> stamps;
    ASSERT_TRUE(run_until(context, [&] {
        std::size_t added = 0;
        for (const auto& call : vault.calls()) {
            if (call.kind == "add") {
                ++added;
                stamps.insert(call.documents.at(0).at("/channels/temperature/value/timestamp"_json_pointer));
            }
        }
        return added == 20;
    }));
    sim->stop();
    context.run_for(milliseconds(20));
    // Ticked once per tick interval, they would carry at most two timestamps: the first tick's
    // and, for offsets that end after it, the second's.
    EXPECT_GE(stamps.size(), 3U) << ::testing::PrintToString(stamps);
}

// The manager's timer wakes only at the points of its grid where a client is due, and its
// sweeps run on those wake-ups, so every wake-up emits: an idle service does not spin through
// empty ticks.
TEST_F(manager_test, the_manager_wakes_only_when_a_client_is_due_to_emit) {
    // Ten sweeps a second, each of which would be a wake-up of its own.
    auto sim = make(morvex::device::sim::utils::default_devices(), milliseconds(100));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(
        context, [&] { return vault.calls_of("SIM0001").size() >= 2 && vault.calls_of("SIM0002").size() >= 2; }));
    const std::size_t before = vault.size();
    const auto run = handlers_over(context, milliseconds(1000));
    const std::size_t emissions = vault.size() - before;
    // 40 a second at the default rates; a loaded machine may miss some, never add any.
    EXPECT_GE(emissions, 4U);
    // Two clients due at one point of the grid share a wake-up.
    EXPECT_LE(run.handlers, emissions + 2) << emissions << " emissions in " << run.elapsed.count() << " s";
    sim->stop();
    context.run_for(milliseconds(20));
}

// Many clients share the wake-ups of the manager's grid (a fifth of the tick interval) rather
// than waking its thread once each.
TEST_F(manager_test, many_clients_cost_at_most_one_wake_up_per_point_of_the_grid) {
    // Offsets of up to 100 ms, a grid of 20 ms: the clients' own instants lie far apart.
    auto sim =
        make(copies_of_the_first_default_device(50), std::chrono::minutes(1), milliseconds(100), milliseconds(200));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return vault.size() >= 100; }));
    const std::size_t before = vault.size();
    const auto run = handlers_over(context, milliseconds(1000));
    const std::size_t emissions = vault.size() - before;
    const double grid_points = run.elapsed / milliseconds(20);
    EXPECT_LE(static_cast<double>(run.handlers), grid_points + 5) << emissions << " emissions";
    EXPECT_GT(emissions, run.handlers);
    sim->stop();
    context.run_for(milliseconds(20));
}

TEST_F(manager_test, an_entry_whose_client_cannot_be_built_is_tried_again_and_the_others_run) {
    json devices = morvex::device::sim::utils::default_devices();
    devices["SIM0000"] = {{"model", "VCP-NONE"}, {"channels", json::object()}};
    auto sim = make(devices, milliseconds(10));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] {
        return count("failed to create client with serial(SIM0000)") >= 2 && !vault.calls_of("SIM0002").empty();
    }));
    EXPECT_TRUE(vault.calls_of("SIM0000").empty());
    sim->stop();
    context.run_for(milliseconds(20));
}

TEST_F(manager_test, stop_withdraws_every_published_device_and_no_sweep_follows) {
    auto sim = make(morvex::device::sim::utils::default_devices(), milliseconds(10));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] {
        return !vault.calls_of("SIM0001").empty() && !vault.calls_of("SIM0002").empty();
    }));
    sim->stop();
    ASSERT_TRUE(run_until(context, [&] { return capture.contains("sim manager: stopped"); }));
    const auto calls = vault.calls();
    ASSERT_GE(calls.size(), 4U);
    EXPECT_EQ(calls[calls.size() - 2].kind, "remove");
    EXPECT_EQ(calls[calls.size() - 2].serial, "SIM0001");
    EXPECT_EQ(calls.back().kind, "remove");
    EXPECT_EQ(calls.back().serial, "SIM0002");
    const auto withdrawn = messages_with("withdrawn from vault");
    EXPECT_EQ(withdrawn.size(), 2U);
    const auto lines = capture.lines();
    EXPECT_NE(lines.back().find("sim manager: stopped"), std::string::npos);

    // Nothing runs after the stop: no timer is left (the context runs out of work), no client is
    // made again.
    const std::size_t after = vault.size();
    context.restart();
    context.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(context.stopped());
    EXPECT_EQ(vault.size(), after);
    EXPECT_EQ(count("added client"), 2U);
}

TEST_F(manager_test, with_no_devices_it_runs_sweeps_that_find_nothing) {
    auto sim = make(json::object(), milliseconds(10));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    EXPECT_TRUE(capture.contains("sim manager: started with 0 configured device(s)"));
    // With no devices the sweep timer is the only source of work: each sweep is its timer's
    // completion and the sweep it posts. Several sweeps have run once that many handlers have.
    std::size_t handlers = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handlers < 10 && std::chrono::steady_clock::now() < limit) {
        handlers += context.run_for(milliseconds(5));
        context.restart();
    }
    EXPECT_GE(handlers, 10U);
    EXPECT_EQ(vault.size(), 0U);
    EXPECT_EQ(messages_with("sim ").size(), 2U);  // initialized, started: the sweeps log nothing
    sim->stop();
    ASSERT_TRUE(run_until(context, [&] { return capture.contains("sim manager: stopped"); }));
    // The stop leaves no timer behind: the context runs out of work.
    context.restart();
    context.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(context.stopped());
    EXPECT_EQ(vault.size(), 0U);
}

TEST_F(manager_test, destruction_tears_down_a_running_manager) {
    auto sim = make(morvex::device::sim::utils::default_devices(), milliseconds(10));
    ASSERT_TRUE(sim->init(vault.handle()));
    ASSERT_TRUE(sim->start());
    ASSERT_TRUE(run_until(context, [&] { return vault.calls_of("SIM0002").size() >= 2; }));
    std::weak_ptr<manager> watch = sim;
    sim.reset();
    // Queued work may hold the manager a little longer; the last reference tears it down.
    ASSERT_TRUE(run_until(context, [&] { return watch.expired(); }));
    EXPECT_EQ(vault.calls_of("SIM0001").back().kind, "remove");
    EXPECT_EQ(vault.calls_of("SIM0002").back().kind, "remove");
}

}  // namespace
