// One simulated device against a recording vault: what it adds, patches and withdraws, and when.

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/sim/channel_signal.hpp"
#include "morvex/device/sim/client.hpp"
#include "morvex/device/sim/documents.hpp"
#include "morvex/device/sim/utils.hpp"
#include "morvex/testing/log_capture.hpp"
#include "sim/recording_vault.hpp"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;
using wall = std::chrono::system_clock;
using morvex::device::sim::client;
using morvex::device::sim::testing::recording_vault;
using morvex::device::sim::testing::run_until;

// A temperature that is a pure sine of 5 around 20 with a period of 1000 ms: its value at any
// signal time is known without the random stream.
json sine_device() {
    // stddev 0 removes the noise, leaving 20 + 5·sin(2πt/1000) with t in ms of signal time;
    // sine_at computes the same.
    return json::parse(R"({"model": "VCP-GOS360", "channels": {"temperature":
        {"min": 0, "max": 40, "mean": 20, "stddev": 0, "period": 1000,
         "wave": {"amplitude": 5, "period": 1000, "phase": 0}}}})");
}

// The climate model with constant signals: every sample has the same seven values.
json constant_climate_device() {
    // stddev 0 makes each measured channel its mean, so the values computed from them stay
    // constant as well.
    return json::parse(R"({"model": "VCP-WYL520", "channels": {
        "atmospheric_pressure": {"min": 98000, "max": 103000, "mean": 100500.5, "stddev": 0, "period": 30000},
        "temperature": {"min": 18, "max": 26, "mean": 22.25, "stddev": 0, "period": 30000},
        "relative_humidity": {"min": 30, "max": 60, "mean": 45.5, "stddev": 0, "period": 30000}}})");
}

float sine_at(long t_ms) {
    // Returned as float because the tests read magnitudes back with get<float> and compare
    // exactly.
    return static_cast<float>(20.0 + 5.0 * std::sin(static_cast<double>(t_ms) * 2 * std::numbers::pi / 1000.0));
}

class client_test : public ::testing::Test {
protected:
    std::shared_ptr<client> make(const std::string& serial, const json& definition, milliseconds tick = milliseconds(25),
                                 milliseconds publish = milliseconds(50)) {
        // 101325.0 is the sea-level pressure the altitude check below uses; 8, 0.2 and 30000 ms
        // are the slow harmonic count, fast ratio and slow period as in the signal tests.
        return std::make_shared<client>(context.get_executor(), vault.handle(), serial, definition, 10, milliseconds(1),
                                        tick, publish, 101325.0, 8, 0.2, milliseconds(30000));
    }
    // Starts a client whose timer will not tick during the test, so the test drives its ticks.
    std::shared_ptr<client> make_driven(const json& definition = sine_device()) {
        auto c = make("SIM0001", definition);
        // The first tick time is an hour away, so the client's own timer stays quiet and the tests
        // call on_tick_at themselves.
        EXPECT_TRUE(c->start(steady::now() + std::chrono::hours(1)));
        return c;
    }
    static float temperature_of(const json& channels) {
        return channels.at("temperature").at("value").at("magnitude").get<float>();
    }
    // The temperature that an update call carries.
    static float updated_temperature(const morvex::device::sim::testing::vault_call& call) {
        // patches.at(0) is the device patch and patches.at(1) the exhaustive one; here its first
        // operation is the temperature.
        return call.patches.at(0).at(0).at("value").at("magnitude").get<float>();
    }

    morvex::testing::log_capture capture;
    asio::io_context context;
    recording_vault vault;
    // s0 is the steady origin of every driven tick; w0 is a fixed wall time at 07:00:00.000, so
    // timestamps can be compared as text.
    const steady::time_point s0 = steady::now();
    const wall::time_point w0 = wall::time_point(std::chrono::sys_days(std::chrono::year(2024) / 5 / 6)) + std::chrono::hours(7);
};

TEST_F(client_test, first_emission_adds_the_device_under_its_product_key_then_patches) {
    auto c = make_driven();
    // The first emission is an add with four documents: device, product, exhaustive device and
    // exhaustive product, in that order.
    c->on_tick_at(s0, w0);
    c->on_tick_at(s0 + milliseconds(50), w0 + milliseconds(50));
    const auto calls = vault.calls();
    ASSERT_EQ(calls.size(), 2U);

    const auto& add = calls[0];
    EXPECT_EQ(add.kind, "add");
    EXPECT_EQ(add.serial, "SIM0001");
    EXPECT_EQ(add.interface, "usbvesko");
    EXPECT_EQ(add.model, "VCP-GOS360/v1");
    const json& device = add.documents.at(0);
    EXPECT_EQ(device.at("model"), "VCP-GOS360/v1");
    EXPECT_EQ(add.documents.at(1), morvex::device::sim::utils::make_product_document("VCP-GOS360"));
    EXPECT_EQ(add.documents.at(3), morvex::device::sim::utils::make_exhaustive_product_document("VCP-GOS360"));
    const json value = device.at("/channels/temperature/value"_json_pointer);
    // At signal time 0 the sine is 0, so the temperature is exactly the mean, 20.
    EXPECT_EQ(value, json::parse(R"({"magnitude": 20.0, "timestamp": "2024-05-06T07:00:00.000Z", "unit": "°C"})"));
    EXPECT_EQ(add.documents.at(2).at("/channels/temperature/uncalibrated_value"_json_pointer), value);

    const auto& update = calls[1];
    EXPECT_EQ(update.kind, "update");
    EXPECT_EQ(update.interface, "usbvesko");
    ASSERT_EQ(update.patches.at(0).size(), 1U);
    EXPECT_EQ(update.patches.at(0).at(0).at("path"), "/channels/temperature/value");
    EXPECT_EQ(update.patches.at(0).at(0).at("value").at("timestamp"), "2024-05-06T07:00:00.050Z");
    EXPECT_EQ(updated_temperature(update), sine_at(50));
    // The exhaustive patch has two operations against one in the device patch.
    EXPECT_EQ(update.patches.at(1).size(), 2U);
    EXPECT_TRUE(capture.contains("sim client(SIM0001): published to vault model(VCP-GOS360)"));
    // Each sample is traced with its number and values.
    EXPECT_TRUE(capture.contains("[trace] "));
    EXPECT_TRUE(capture.contains("sim client(SIM0001): sample(0) values({\"temperature\":{\"magnitude\":20.0,"
                                 "\"timestamp\":\"2024-05-06T07:00:00.000Z\",\"unit\":\"°C\"}})"));
    EXPECT_TRUE(capture.contains("sim client(SIM0001): sample(1) values("));
}

TEST_F(client_test, emits_on_the_first_tick_at_or_after_each_publish_instant) {
    auto c = make_driven();
    // Ticks every 25 ms: an emission at every second one.
    for (int i = 0; i < 8; ++i) {
        // Ticks at 0, 25, …, 175 ms; the publish instants 0, 50, 100 and 150 each take one
        // emission.
        c->on_tick_at(s0 + milliseconds(25) * i, w0 + milliseconds(25) * i);
    }
    EXPECT_EQ(vault.size(), 4U);
    EXPECT_EQ(c->sample_count(), 4U);
    // A late tick still emits, and the grid stays where it was.
    c->on_tick_at(s0 + milliseconds(210), w0);
    c->on_tick_at(s0 + milliseconds(249), w0);
    EXPECT_EQ(vault.size(), 5U);
    c->on_tick_at(s0 + milliseconds(250), w0);
    EXPECT_EQ(vault.size(), 6U);
}

TEST_F(client_test, a_stall_skips_the_missed_instants_and_the_signal_moves_one_step) {
    auto c = make_driven();
    c->on_tick_at(s0, w0);
    c->on_tick_at(s0 + milliseconds(50), w0 + milliseconds(50));
    // Three and a half publish intervals without a tick.
    c->on_tick_at(s0 + milliseconds(225), w0 + milliseconds(225));
    ASSERT_EQ(vault.size(), 3U);
    EXPECT_EQ(updated_temperature(vault.calls()[2]), sine_at(100));
    // The next instant is the first of the grid after the stalled tick: 250, not 100.
    c->on_tick_at(s0 + milliseconds(249), w0 + milliseconds(249));
    EXPECT_EQ(vault.size(), 3U);
    c->on_tick_at(s0 + milliseconds(250), w0 + milliseconds(250));
    ASSERT_EQ(vault.size(), 4U);
    // The signal moves one publish step per emission: the fourth sample is at 150.
    EXPECT_EQ(updated_temperature(vault.calls()[3]), sine_at(150));
}

TEST_F(client_test, the_wall_clock_neither_freezes_nor_hurries_the_schedule) {
    auto c = make_driven();
    c->on_tick_at(s0, w0);
    // The wall clock set back an hour: the schedule goes on and the values carry the new time.
    c->on_tick_at(s0 + milliseconds(50), w0 - std::chrono::hours(1));
    ASSERT_EQ(vault.size(), 2U);
    EXPECT_EQ(vault.calls()[1].patches.at(0).at(0).at("value").at("timestamp"), "2024-05-06T06:00:00.000Z");
    // Set forward a day: still one emission per publish instant.
    c->on_tick_at(s0 + milliseconds(75), w0 + std::chrono::hours(24));
    EXPECT_EQ(vault.size(), 2U);
    c->on_tick_at(s0 + milliseconds(100), w0 + std::chrono::hours(24));
    c->on_tick_at(s0 + milliseconds(125), w0 + std::chrono::hours(24));
    EXPECT_EQ(vault.size(), 3U);
    EXPECT_EQ(vault.calls()[2].patches.at(0).at(0).at("value").at("timestamp"), "2024-05-07T07:00:00.000Z");
}

TEST_F(client_test, stop_withdraws_a_published_device_and_a_restart_adds_it_again_continuing) {
    auto c = make_driven();
    c->on_tick_at(s0, w0);
    // The wall time does not move here; only the steady time decides the emission.
    c->on_tick_at(s0 + milliseconds(50), w0);
    c->stop();
    EXPECT_FALSE(c->is_running());
    ASSERT_EQ(vault.size(), 3U);
    EXPECT_EQ(vault.calls()[2].kind, "remove");
    EXPECT_EQ(vault.calls()[2].serial, "SIM0001");
    EXPECT_EQ(vault.calls()[2].interface, "usbvesko");
    EXPECT_TRUE(capture.contains("sim client(SIM0001): withdrawn from vault"));
    EXPECT_TRUE(capture.contains("sim client(SIM0001): stopped"));

    // start refuses while running but succeeds after stop.
    ASSERT_TRUE(c->start(steady::now() + std::chrono::hours(1)));
    // A new schedule: the first tick of the run publishes at once, whatever the old grid.
    c->on_tick_at(s0 + milliseconds(60), w0);
    ASSERT_EQ(vault.size(), 4U);
    const auto again = vault.calls()[3];
    EXPECT_EQ(again.kind, "add");
    // Samples 0 and 1 were taken before the stop, so the new add carries sample 2 at signal time
    // 100 and sample_count becomes 3.
    EXPECT_EQ(temperature_of(again.documents.at(0).at("channels")), sine_at(100));
    EXPECT_EQ(c->sample_count(), 3U);
}

TEST_F(client_test, stop_before_any_emission_withdraws_nothing_and_a_second_stop_is_silent) {
    auto c = make_driven();
    ASSERT_TRUE(c->is_running());
    // A second start on a running client returns false and leaves it running.
    EXPECT_FALSE(c->start(steady::now()));
    capture.clear();
    c->stop();
    EXPECT_EQ(vault.size(), 0U);
    EXPECT_FALSE(capture.contains("withdrawn"));
    EXPECT_TRUE(capture.contains("sim client(SIM0001): stopped"));
    capture.clear();
    // Stopping a stopped client logs nothing at all.
    c->stop();
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(client_test, destruction_withdraws_a_published_device) {
    auto c = make_driven();
    c->on_tick_at(s0, w0);
    // Dropping the test's pointer destroys the client here, and that sends the remove.
    c.reset();
    ASSERT_EQ(vault.size(), 2U);
    EXPECT_EQ(vault.calls()[1].kind, "remove");
}

TEST_F(client_test, computed_channels_of_the_climate_model_are_named_and_filled) {
    // SIM0002 from the built-in list has three measured channels and four computed ones.
    auto c = make("SIM0002", morvex::device::sim::utils::default_devices().at("SIM0002"));
    ASSERT_TRUE(c->start(steady::now() + std::chrono::hours(1)));
    c->on_tick_at(s0, w0);
    c->on_tick_at(s0 + milliseconds(50), w0);
    ASSERT_EQ(vault.size(), 2U);
    const auto calls = vault.calls();
    const json& device = calls[0].documents.at(0);
    EXPECT_EQ(calls[0].model, "VCP-WYL520/v1");
    const json expected_keys = {"atmospheric_pressure", "temperature", "relative_humidity", "dew_point",
                                "humidex",              "heat_index",  "altitude"};
    // The computed channels follow the measured ones in channel_list.
    EXPECT_EQ(device.at("channel_list"), expected_keys);
    const json& channels = device.at("channels");
    const double pressure = channels.at("/atmospheric_pressure/value/magnitude"_json_pointer).get<double>();
    const double temperature = channels.at("/temperature/value/magnitude"_json_pointer).get<double>();
    const double humidity = channels.at("/relative_humidity/value/magnitude"_json_pointer).get<double>();
    EXPECT_GE(pressure, 98000.0);
    EXPECT_LE(pressure, 103000.0);
    EXPECT_GE(temperature, 18.0);
    EXPECT_LE(temperature, 26.0);
    EXPECT_GE(humidity, 30.0);
    EXPECT_LE(humidity, 60.0);
    for (const char* key : {"dew_point", "humidex", "heat_index", "altitude"}) {
        SCOPED_TRACE(key);
        const json& value = channels.at(key).at("value");
        EXPECT_FALSE(value.contains("error")) << value.dump();
        EXPECT_TRUE(value.at("magnitude").is_number_float());
    }
    // Dew point below the temperature; altitude from the pressure at the configured sea level.
    EXPECT_LT(channels.at("/dew_point/value/magnitude"_json_pointer).get<double>(), temperature);
    const double altitude = channels.at("/altitude/value/magnitude"_json_pointer).get<double>();
    // The barometric formula with the 101325 Pa sea level passed to make, allowing 5 m.
    EXPECT_NEAR(altitude, 44330.8 * (1.0 - std::pow(pressure / 101325.0, 0.190263)), 5.0);
    EXPECT_EQ(channels.at("/altitude/value/unit"_json_pointer), "m");
    // Each later patch replaces all seven values.
    EXPECT_EQ(calls[1].patches.at(0).size(), 7U);
    EXPECT_EQ(calls[1].patches.at(1).size(), 14U);
}

TEST_F(client_test, its_patches_are_those_the_document_builders_make_of_the_values_it_was_added_with) {
    auto c = make("SIM0002", constant_climate_device());
    ASSERT_TRUE(c->start(steady::now() + std::chrono::hours(1)));
    // Below a millisecond the wall time is cut, never rounded.
    const auto now = w0 + milliseconds(123) + std::chrono::microseconds(999);
    c->on_tick_at(s0, now);
    // Same wall time and constant channels: the second sample's values equal the first's, so the
    // builders given the added values must reproduce the update's patches exactly.
    c->on_tick_at(s0 + milliseconds(50), now);
    const auto calls = vault.calls();
    ASSERT_EQ(calls.size(), 2U);
    json values = json::object();
    for (const auto& [key, channel] : calls[0].documents.at(0).at("channels").items()) {
        values[key] = channel.at("value");
    }
    ASSERT_EQ(values.size(), 7U);
    EXPECT_EQ(values.at("/altitude/timestamp"_json_pointer), "2024-05-06T07:00:00.123Z");
    EXPECT_EQ(calls[1].patches.at(0).dump(),
              morvex::device::sim::utils::make_device_patch("VCP-WYL520", values).dump());
    EXPECT_EQ(calls[1].patches.at(1).dump(),
              morvex::device::sim::utils::make_exhaustive_device_patch("VCP-WYL520", values).dump());
}

// Patches the vault gave back are written over: the next update carries the same operations as
// fresh ones would, in the storage given back; patches it cannot write over are built anew.
TEST_F(client_test, patches_given_back_are_written_over_with_the_next_values) {
    auto c = make("SIM0002", constant_climate_device());
    ASSERT_TRUE(c->start(steady::now() + std::chrono::hours(1)));
    // As the vault does: the device patch leaves with the stored (older) values.
    vault.give_back_with([](json& patch, json&) {
        for (auto& operation : patch) {
            operation["value"]["magnitude"] = -1.0;
            operation["value"]["timestamp"] = "1970-01-01T00:00:00.000Z";
        }
    });
    const auto check_against_fresh = [](const morvex::device::sim::testing::vault_call& update, const json& added) {
        json values = json::object();
        for (const auto& operation : update.patches.at(0)) {
            // substr(10) drops "/channels/" and the cut of six drops "/value":
            // "/channels/temperature/value" gives "temperature".
            const auto key = operation.at("path").get<std::string>().substr(10);
            values[key.substr(0, key.size() - 6)] = operation.at("value");
        }
        // Every channel of the added device must appear once in the update.
        ASSERT_EQ(values.size(), added.at("channels").size());
        EXPECT_EQ(update.patches.at(0), morvex::device::sim::utils::make_device_patch("VCP-WYL520", values));
        EXPECT_EQ(update.patches.at(1), morvex::device::sim::utils::make_exhaustive_device_patch("VCP-WYL520", values));
    };
    std::vector<const void*> given;
    for (int i = 0; i < 4; ++i) {
        c->on_tick_at(s0 + milliseconds(50) * i, w0 + milliseconds(50) * i);
        const auto storage = vault.given_back_storage();
        // After each tick the newest storage given back is noted; nullptr while none has been
        // given back.
        given.push_back(storage.empty() ? nullptr : storage.back());
    }
    auto calls = vault.calls();
    ASSERT_EQ(calls.size(), 4U);
    const char* stamps[] = {"", "050", "100", "150"};
    for (int i = 1; i < 4; ++i) {
        check_against_fresh(calls[i], calls[0].documents.at(0));
        EXPECT_EQ(calls[i].patches.at(0).at(0).at("value").at("timestamp"),
                  std::string("2024-05-06T07:00:00.") + stamps[i] + "Z");
    }
    // The first update's patches were fresh; each later one came in the storage given back.
    EXPECT_NE(calls[1].storage, given[0]);
    // The update of tick i sits in the storage given back after tick i − 1.
    EXPECT_EQ(calls[2].storage, given[1]);
    EXPECT_EQ(calls[3].storage, given[2]);

    // Given back in another shape, the patches are made anew and still right.
    const void* last_given = vault.given_back_storage().back();
    vault.give_back_with([](json& patch, json& exhaustive) {
        // One operation fewer and an exhaustive patch that is no longer an array: shapes that
        // cannot be written over.
        patch.erase(patch.size() - 1);
        exhaustive = json::object();
    });
    c->on_tick_at(s0 + milliseconds(200), w0 + milliseconds(200));
    c->on_tick_at(s0 + milliseconds(250), w0 + milliseconds(250));
    calls = vault.calls();
    ASSERT_EQ(calls.size(), 6U);
    // The storage given back before the new callback took effect is still reused once, and both
    // updates stay correct.
    EXPECT_EQ(calls[4].storage, last_given);
    check_against_fresh(calls[4], calls[0].documents.at(0));
    check_against_fresh(calls[5], calls[0].documents.at(0));
}

TEST_F(client_test, construction_refuses_an_unknown_model_or_a_missing_channel) {
    // An unknown model throws std::out_of_range; a known model missing its channel throws the
    // nlohmann out_of_range.
    EXPECT_THROW(make("SIM0003", json::parse(R"({"model": "VCP-NONE", "channels": {}})")), std::out_of_range);
    EXPECT_THROW(make("SIM0003", json::parse(R"({"model": "VCP-GOS360", "channels": {}})")), json::out_of_range);
}

TEST_F(client_test, its_own_timer_adds_then_updates_with_advancing_timestamps) {
    auto c = make("SIM0001", sine_device(), milliseconds(5), milliseconds(10));
    // A first tick time of now lets the client's own 5 ms timer drive it, emitting every 10 ms.
    ASSERT_TRUE(c->start(steady::now()));
    EXPECT_TRUE(capture.contains("sim client(SIM0001): started model(VCP-GOS360) tick_interval(5ms) publish_interval(10ms)"));
    // Runs the context until five calls have reached the vault.
    ASSERT_TRUE(run_until(context, [&] { return vault.size() >= 5; }));
    c->stop();
    const auto calls = vault.calls();
    EXPECT_EQ(calls.front().kind, "add");
    std::string previous = calls.front().documents.at(0).at("/channels/temperature/value/timestamp"_json_pointer);
    // The last call is the remove sent by stop, so it is left out.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i].kind, "update");
        const std::string stamp = calls[i].patches.at(0).at(0).at("/value/timestamp"_json_pointer);
        // The stamps share one ISO format, so text order is time order.
        EXPECT_GE(stamp, previous);
        previous = stamp;
        // Update i carries sample i at signal time i × 10 ms, however late the real ticks came.
        EXPECT_EQ(updated_temperature(calls[i]), sine_at(static_cast<long>(i) * 10));
    }
    EXPECT_EQ(calls.back().kind, "remove");
}

}  // namespace

namespace {

TEST_F(client_test, on_its_owners_ticks_it_waits_for_its_first_tick_time_then_follows_its_grid) {
    auto c = make("SIM0001", sine_device());
    // The client will be ticked by its owner, starting no earlier than 10 ms after s0.
    ASSERT_TRUE(c->start_on_owner_ticks(s0 + milliseconds(10)));
    EXPECT_TRUE(
        capture.contains("sim client(SIM0001): started model(VCP-GOS360) tick_interval(25ms) publish_interval(50ms)"));
    // Once started in either mode, both start calls refuse.
    EXPECT_FALSE(c->start_on_owner_ticks(s0));
    EXPECT_FALSE(c->start(s0));
    c->on_owner_tick(s0, w0);  // before its first tick time
    EXPECT_EQ(vault.size(), 0U);
    for (int tick = 1; tick <= 5; ++tick) {
        c->on_owner_tick(s0 + milliseconds(25 * tick), w0 + milliseconds(25 * tick));
    }
    // Added on the first tick at 25 ms, then one update per publish instant: 75 and 125 ms.
    auto calls = vault.calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].kind, "add");
    EXPECT_EQ(calls[1].kind, "update");
    // The grid is anchored at the first emission, 25 ms: updates at 75 and 125.
    EXPECT_EQ(calls[1].patches.at(0).at(0).at("/value/timestamp"_json_pointer), "2024-05-06T07:00:00.075Z");
    // The third sample is at signal time 100 even though real time was 125.
    EXPECT_EQ(updated_temperature(calls[2]), sine_at(100));
    // Its own timer never ran: the context has nothing to do.
    EXPECT_EQ(context.poll(), 0U);

    c->stop();
    // After stop an owner tick does nothing: the only new call is the remove sent by stop.
    c->on_owner_tick(s0 + milliseconds(500), w0 + milliseconds(500));
    calls = vault.calls();
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[3].kind, "remove");
}

}  // namespace
