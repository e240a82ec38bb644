#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "manager_bed.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/device/usb/manager.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/utils/model_rules.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/usb/sensor_maker.hpp"
#include "morvex/testing/usb/sensor_model.hpp"
#include "sim/recording_vault.hpp"

// The USB manager over emulated sensors and the real libusb: detection, polling, unplug and
// replug, failing sensors, and the commands.

namespace {

using namespace std::chrono_literals;
using morvex::device::usb::manager;
using morvex::testing::usb::fault;
using morvex::testing::usb::fault_kind;
using morvex::testing::usb::make_sensor;
using morvex::testing::usb::sensor_model;
using morvex::testing::usb::sensor_spec;
using usb_manager_bed::eventually;
using usb_manager_bed::manager_bed;

TEST(usb_manager, start_needs_init_and_runs_once) {
    morvex::testing::log_capture capture;
    asio::thread_pool execution{1};
    asio::thread_pool detection{1};
    morvex::device::sim::testing::recording_vault vault;
    auto usb = std::make_shared<manager>(execution.get_executor(), detection.get_executor(), 10, 1ms, 3, 100ms,
                                         1000ms, 50ms, 500ms, 50ms, 25ms, 20ms, 0us, false, 101325.0);
    EXPECT_FALSE(usb->start());
    EXPECT_TRUE(capture.contains("[warning] ") && capture.contains("USB manager is not initialized"));
    EXPECT_TRUE(usb->init(vault.handle()));
    EXPECT_FALSE(usb->init(vault.handle()));
    EXPECT_TRUE(usb->start());
    EXPECT_FALSE(usb->start());
    EXPECT_TRUE(capture.contains("USB manager is already running"));
    usb->set_kz_value("999999", 100);
    usb->stop();
    usb->stop();
    execution.join();
    detection.join();
    EXPECT_TRUE(capture.contains("no client found for serial_number(999999)"));
    EXPECT_TRUE(capture.contains("USB manager executor stopped"));
    EXPECT_TRUE(capture.contains("USB manager detection executor stopped"));
}

TEST(usb_manager, serves_plugged_sensors_follows_their_values_and_brings_a_replugged_one_back) {
    morvex::testing::log_capture capture;
    manager_bed m;
    const auto first = make_sensor({.serial = "123456"});
    const int first_id = m.bed.plug(first, {1});
    m.bed.plug(make_sensor({.serial = "234567", .product_id = 0x0005}), {2});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("add", "123456") == 1 && m.count("add", "234567") == 1; }));
    // One line per detection pass that met them: together, or in two passes when the first ran
    // out of its budget.
    std::string seen;
    for (const auto& line : capture.lines()) {
        if (line.find("newly seen USB serial numbers(") != std::string::npos) {
            seen += line;
        }
    }
    EXPECT_TRUE(seen.find("\"123456\"") != std::string::npos && seen.find("\"234567\"") != std::string::npos) << seen;
    ASSERT_TRUE(eventually([&] { return m.count("update", "123456") >= 2; }));

    // A changed raw value is served (how soon is bench_usb_manager's figure).
    first->set_raw(0, {0x70, 0x00});
    const auto before = m.vault.calls_of("123456").size();
    ASSERT_TRUE(eventually([&] {
        const auto calls = m.vault.calls_of("123456");
        for (std::size_t i = before; i < calls.size(); ++i) {
            if (calls[i].kind == "update" && calls[i].patches[0][0]["value"]["magnitude"].get<double>() > 30.0) {
                return true;
            }
        }
        return false;
    }));

    m.bed.unplug(first_id);
    ASSERT_TRUE(eventually([&] { return m.count("remove", "123456") == 1; }));
    EXPECT_EQ(m.count("remove", "234567"), 0U);
    m.bed.replug(first_id);
    ASSERT_TRUE(eventually([&] { return m.count("add", "123456") == 2; }));
    EXPECT_EQ(m.client_count(), 2U);
    const auto last_add = [&] {
        for (const auto& call : m.vault.calls_of("123456")) {
            if (call.kind == "add") {
                return call;
            }
        }
        return morvex::device::sim::testing::vault_call{};
    };
    EXPECT_EQ(last_add().documents[0]["info"]["serial"], "123456");
}

// What detection reads of a sensor (bus, address, ids, strings, firmware) reaches its device
// document field by field, each value distinct so that a swap shows.
TEST(usb_manager, a_served_sensor_is_described_by_what_detection_read_of_it) {
    manager_bed m;
    const sensor_spec spec{.serial = "345678",
                           .product_id = 0x0005,
                           .bcd_device = 0x0213,
                           .manufacturer = "Morvex Technologies inc.",
                           .product = "USB-MOCK210"};
    const auto sensor = make_sensor(spec);
    const int plugged = m.bed.plug(sensor, {3});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("add", "345678") == 1; }));
    const auto device = m.vault.calls_of("345678").front().documents[0];
    EXPECT_EQ(device["info"]["vendor"], morvex::protocol::normalize_manufacturer(spec.manufacturer));
    EXPECT_EQ(device["info"]["product"], "USB-MOCK210");
    EXPECT_EQ(device["info"]["serial"], "345678");
    EXPECT_EQ(device["info"]["firmware_version_major"], 2);
    EXPECT_EQ(device["info"]["firmware_version_minor"], 13);
    const auto& usb = device["connections"]["usb"];
    EXPECT_EQ(usb["bus"], 1);
    EXPECT_EQ(usb["address"], m.bed.address(plugged));
    EXPECT_EQ(usb["vendor_id"], "289B");
    EXPECT_EQ(usb["product_id"], "0005");
}

// Detection opens a second file of every served sensor to read its serial while the sensor's
// own client polls it; with twenty at once, every sensor is served, each reading its own replies.
TEST(usb_manager, twenty_sensors_plugged_at_once_are_all_served_while_detection_reads_their_serials) {
    morvex::testing::log_capture capture;
    manager_bed m;
    constexpr int count = 20;
    std::vector<std::string> serials;
    for (int i = 0; i < count; ++i) {
        serials.push_back(std::to_string(200000 + i));
        m.bed.plug(make_sensor({.serial = serials.back()}), {static_cast<std::uint8_t>(i + 1)});
    }
    m.start();
    const auto all = [&](const std::string& kind, std::size_t at_least) {
        for (const auto& serial : serials) {
            if (m.count(kind, serial) < at_least) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(eventually([&] { return all("add", 1); }, 30s));
    // Many detection passes (every 100 ms) over sensors that are being polled.
    ASSERT_TRUE(eventually([&] { return all("update", 10); }, 30s));
    for (const auto& serial : serials) {
        EXPECT_EQ(m.count("add", serial), 1U) << serial;
        EXPECT_EQ(m.count("remove", serial), 0U) << serial;
        const auto calls = m.vault.calls_of(serial);
        EXPECT_NEAR(calls.back().patches[0][0]["value"]["magnitude"].get<double>(),
                    calls[1].patches[0][0]["value"]["magnitude"].get<double>(), 1e-9)
            << serial;
    }
    EXPECT_FALSE(capture.contains("string descriptor")) << "a serial read got another file's reply";
    EXPECT_FALSE(capture.contains("unable to start client"));
}

TEST(usb_manager, a_failing_sensor_is_withdrawn_and_retried_while_the_other_is_served) {
    morvex::testing::log_capture capture;
    manager_bed m;
    const auto failing = make_sensor({.serial = "123456"});
    m.bed.plug(failing, {1});
    m.bed.plug(make_sensor({.serial = "234567", .product_id = 0x0005}), {2});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("add", "123456") == 1 && m.count("add", "234567") == 1; }));
    // Raw reads of the first sensor fail a few times: withdrawn, then read again from the start.
    failing->add_fault(fault{0x10, fault_kind::bad_check, 0, 3});
    ASSERT_TRUE(eventually([&] { return m.count("remove", "123456") >= 1; }));
    ASSERT_TRUE(eventually([&] { return m.count("add", "123456") >= 2; }));
    const auto served = m.count("update", "234567");
    ASSERT_TRUE(eventually([&] { return m.count("update", "234567") > served + 5; }));
    EXPECT_EQ(m.count("remove", "234567"), 0U);
}

TEST(usb_manager, commands_reach_the_sensor_as_vendor_requests) {
    manager_bed m;
    const auto co2 = make_sensor({.serial = "345678", .product = "USB-KVN140", .channels = {{71, {0, 0, 0, 0}}}});
    m.bed.plug(co2, {1});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("add", "345678") == 1; }));
    co2->clear_requests();
    m.usb->set_asc_enabled("345678", true);
    m.usb->set_frc_value("345678", 500);
    const auto has = [&](std::uint8_t code) {
        for (const auto& r : co2->vendor_requests()) {
            if (r.request == code) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually([&] { return has(0x31) && has(0x30); }));
}

// String-descriptor indices of the emulated sensors' device descriptor.
constexpr std::uint8_t manufacturer_index = 1;
constexpr std::uint8_t product_index = 2;
constexpr std::uint8_t serial_index = 3;

// A sensor that takes 400 ms for each string descriptor is found and served, and while its reads
// wait, the sensor already served keeps being polled: the reads hold up neither its timer nor its
// transfers.
TEST(usb_manager, a_sensor_slow_to_give_its_strings_is_served_while_another_keeps_polling) {
    manager_bed m;
    m.bed.plug(make_sensor({.serial = "234567", .product_id = 0x0005}), {2});
    m.start();
    ASSERT_TRUE(eventually([&] { return m.count("update", "234567") >= 2; }));

    const auto slow = make_sensor({.serial = "123456", .string_delay = 400ms});
    m.bed.plug(slow, {1});
    ASSERT_TRUE(eventually([&] { return slow->string_requests(serial_index) >= 1; }));
    const auto before = m.count("update", "234567");
    // Two whole reads (the serial number, then the manufacturer) lie between these two moments.
    ASSERT_TRUE(eventually([&] { return slow->string_requests(product_index) >= 1; }));
    const auto during = m.count("update", "234567") - before;
    EXPECT_GE(during, 3U) << "the served sensor stood still while the slow one was read";

    ASSERT_TRUE(eventually([&] { return m.count("add", "123456") == 1; }));
    ASSERT_TRUE(eventually([&] { return m.count("update", "123456") >= 2; }));
    EXPECT_EQ(m.vault.calls_of("123456").front().documents[0]["info"]["product"], "USB-MOCK210");
}

// Counts the listings as the detection thread logs them, and notes a refused client start; safe
// to ask while the manager logs.
class detection_log : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::atomic<std::size_t> listings{0};
    std::atomic<bool> start_refused{false};

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        listings += text.find("device list update") != std::string_view::npos ? 1 : 0;
        if (text.find("unable to start client") != std::string_view::npos) {
            start_refused = true;
        }
    }
    void flush_() override {}
};

// Puts a detection_log in place of the service's logger for as long as it lives.
struct detection_log_scope {
    std::shared_ptr<detection_log> sink = std::make_shared<detection_log>();
    std::shared_ptr<spdlog::logger> previous = morvex::common::get_logger();
    detection_log_scope() {
        auto logger = std::make_shared<spdlog::logger>("detection", sink);
        logger->set_level(spdlog::level::debug);
        morvex::common::get_logger() = logger;
    }
    detection_log_scope(const detection_log_scope&) = delete;
    detection_log_scope& operator=(const detection_log_scope&) = delete;
    ~detection_log_scope() { morvex::common::get_logger() = previous; }
};

// Four slow sensors plugged together: every one is served, each is examined in full once (its
// manufacturer and product strings read once), and each listing examines each sensor at most once,
// however long the examinations take beside the listing's period. Listings that come while an
// examination is still waiting for the execution thread are folded into it: each sensor waits once.
TEST(usb_manager, several_slow_sensors_are_all_served_each_examined_once) {
    detection_log_scope log;
    manager_bed m;
    std::vector<std::shared_ptr<sensor_model>> sensors;
    for (int i = 0; i < 4; ++i) {
        sensors.push_back(make_sensor({.serial = std::to_string(300000 + i), .string_delay = 150ms}));
        m.bed.plug(sensors.back(), {static_cast<std::uint8_t>(i + 1)});
    }
    const auto listings = [&] { return log.sink->listings.load(); };
    const auto serial_reads = [&] {
        std::vector<unsigned> reads;
        for (const auto& s : sensors) {
            reads.push_back(s->string_requests(serial_index));
        }
        return reads;
    };
    {
        // Several listings before the execution thread can answer the first: no sensor is read
        // without the serial numbers to skip, and once it answers each is examined once.
        manager_bed::execution_gate gate(m.execution);
        m.start();
        ASSERT_TRUE(eventually([&] { return listings() >= 5; }));
        for (const auto reads : serial_reads()) {
            EXPECT_EQ(reads, 0U);
        }
    }
    ASSERT_TRUE(eventually([&] {
        return std::all_of(sensors.begin(), sensors.end(),
                           [&](const auto& s) { return m.count("update", s->identity().serial) >= 1; });
    }));
    // Later listings read the serial number of every sensor, and never more than once a listing:
    // none is left behind, none is read twice. An examination may be under way at either end of
    // the count, which leaves one read either way.
    const auto reads_before = serial_reads();
    const auto listed_before = listings();
    const auto read_since = [&] {
        auto reads = serial_reads();
        for (std::size_t i = 0; i < reads.size(); ++i) {
            reads[i] -= reads_before[i];
        }
        return reads;
    };
    ASSERT_TRUE(eventually(
        [&] {
            const auto reads = read_since();
            return listings() >= listed_before + 8 && *std::min_element(reads.begin(), reads.end()) >= 4;
        },
        60s));
    const auto reads = read_since();
    const auto listed = listings() - listed_before;
    const auto fewest = *std::min_element(reads.begin(), reads.end());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const auto& serial = sensors[i]->identity().serial;
        EXPECT_LE(reads[i], listed + 1) << serial << " read more often than listed";
        EXPECT_LE(reads[i], fewest + 1) << serial << " read in examinations that left another behind";
    }
    for (const auto& s : sensors) {
        const auto& serial = s->identity().serial;
        EXPECT_EQ(s->string_requests(manufacturer_index), 1U) << serial;
        EXPECT_EQ(s->string_requests(product_index), 1U) << serial;
        EXPECT_EQ(m.count("add", serial), 1U) << serial;
    }
    EXPECT_FALSE(log.sink->start_refused.load());
}

// One examination asked at a time: a listing that comes while one is asked for and not yet done
// asks for none. Otherwise the second would carry the serial numbers to skip as they stood before
// the first was handed over, and read the sensor that the first found in full again. Here the
// execution thread answers the first request, then waits while the first examination runs and a
// listing follows it, before it answers anything asked after the first.
TEST(usb_manager, a_listing_while_an_examination_is_asked_asks_for_no_second_one) {
    detection_log_scope log;
    manager_bed m;
    const auto slow = make_sensor({.serial = "310000", .string_delay = 100ms});
    m.bed.plug(slow, {1});
    const auto listings = [&] { return log.sink->listings.load(); };
    {
        manager_bed::execution_gate first(m.execution);
        m.start();
        ASSERT_TRUE(eventually([&] { return listings() >= 1; }));
        // Behind the first request: what a later listing asks waits behind this gate.
        manager_bed::execution_gate second(m.execution, false);
        const auto listed = listings();
        ASSERT_TRUE(eventually([&] { return listings() >= listed + 2; }));
        EXPECT_EQ(slow->string_requests(serial_index), 0U);
        first.open();
        // The first examination reads the sensor in full; a listing after its end meets it again.
        ASSERT_TRUE(eventually([&] { return slow->string_requests(product_index) >= 1; }));
        const auto read = listings();
        ASSERT_TRUE(eventually([&] { return listings() >= read + 1; }));
    }
    ASSERT_TRUE(eventually([&] { return m.count("update", "310000") >= 1; }));
    const auto served = listings();
    ASSERT_TRUE(eventually([&] { return listings() >= served + 3; }));
    EXPECT_EQ(slow->string_requests(manufacturer_index), 1U) << "the served sensor was read in full again";
    EXPECT_EQ(slow->string_requests(product_index), 1U);
    EXPECT_EQ(m.count("add", "310000"), 1U);
}

// Sensors found in one pass start polling at the offsets drawn for them: each sensor's updates
// come at its own offset (modulo the polling period) after the moment they were all created.
TEST(usb_manager, sensors_found_together_poll_at_their_own_drawn_offsets) {
    morvex::testing::log_capture capture(spdlog::level::debug);
    manager_bed m;
    constexpr auto period = 2000ms;
    std::vector<std::string> serials;
    for (int i = 0; i < 8; ++i) {
        serials.push_back(std::to_string(400000 + i));
        m.bed.plug(make_sensor({.serial = serials.back()}), {static_cast<std::uint8_t>(i + 1)});
    }
    const auto reference = std::chrono::steady_clock::now();
    m.start({.polling_interval = period});
    ASSERT_TRUE(eventually(
        [&] {
            return std::all_of(serials.begin(), serials.end(),
                               [&](const auto& serial) { return m.update_times->of(serial).size() >= 2; });
        },
        30s));
    std::map<std::string, long> offsets;
    const std::regex drawn(R"(client with serial_number\((\d+)\) will start polling offset in (\d+)ms)");
    std::size_t passes = 0;
    for (const auto& line : capture.lines()) {
        std::smatch match;
        if (std::regex_search(line, match, drawn)) {
            offsets[match[1]] = std::stol(match[2]);
        }
        passes += line.find("newly seen USB serial numbers(") != std::string::npos ? 1 : 0;
    }
    ASSERT_EQ(passes, 1U) << "the sensors were not all found in one pass";
    ASSERT_EQ(offsets.size(), serials.size());
    // What is left of each update time once its sensor's offset is taken off is the same for
    // every sensor: the creation time plus the time a pass takes, modulo the period.
    const long p = period.count();
    std::vector<long> phases;
    for (const auto& serial : serials) {
        const auto offset = offsets[serial];
        for (const auto at : m.update_times->of(serial)) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at - reference).count();
            phases.push_back(((since - offset) % p + p) % p);
        }
    }
    // The phases lie within a fifth of the circle of one period: room for a loaded machine's late
    // updates, while eight sensors whose polls ignored their offsets would all fall in one fifth
    // about once in ten thousand runs.
    std::sort(phases.begin(), phases.end());
    long widest_gap = phases.front() + p - phases.back();
    for (std::size_t i = 1; i < phases.size(); ++i) {
        widest_gap = std::max(widest_gap, phases[i] - phases[i - 1]);
    }
    EXPECT_GT(widest_gap, p - p / 5) << "the updates do not follow the drawn offsets";
}

}  // namespace

namespace {

// A manager stopped while every sensor has a request in flight lets go of both its libusb
// contexts once it is freed, so that libusb's watch for new devices ends with it; the next manager,
// over a new bus, starts its own watch and finds a sensor plugged while it runs.
TEST(usb_manager, a_manager_stopped_with_transfers_in_flight_lets_go_of_libusb_and_the_next_finds_new_sensors) {
    const auto open_before = morvex::protocol::usb::open_libusb_contexts();
    const auto files_before = usb_manager_bed::open_device_files();
    {
        manager_bed m;
        std::vector<std::shared_ptr<sensor_model>> sensors;
        for (int i = 0; i < 8; ++i) {
            sensors.push_back(make_sensor({.serial = std::to_string(500000 + i)}));
            m.bed.plug(sensors.back(), {static_cast<std::uint8_t>(i + 1)});
        }
        // Requests wait for their replies far longer than the test lasts.
        m.start({.polling_interval = 20ms, .client_timeout = 20s});
        const auto raw_requests = [](const sensor_model& s) {
            const auto requests = s.vendor_requests();
            return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.request == 0x10; });
        };
        ASSERT_TRUE(eventually([&] {
            return std::all_of(sensors.begin(), sensors.end(),
                               [&](const auto& s) { return m.count("update", s->identity().serial) >= 2; });
        }));
        EXPECT_EQ(morvex::protocol::usb::open_libusb_contexts(), open_before + 2);
        // From now on no raw reading is answered: the next one of each sensor stays in flight.
        std::vector<std::ptrdiff_t> raw_before;
        for (const auto& s : sensors) {
            s->add_fault(fault{0x10, fault_kind::timeout, 0, 0});
            raw_before.push_back(raw_requests(*s));
        }
        ASSERT_TRUE(eventually([&] {
            for (std::size_t i = 0; i < sensors.size(); ++i) {
                if (raw_requests(*sensors[i]) <= raw_before[i]) {
                    return false;
                }
            }
            return true;
        }));
        EXPECT_GE(usb_manager_bed::open_device_files(), files_before + sensors.size());
        // The bed stops the manager, lets its threads end and frees it.
    }
    EXPECT_EQ(morvex::protocol::usb::open_libusb_contexts(), open_before) << "a libusb context outlived its manager";
    EXPECT_EQ(usb_manager_bed::open_device_files(), files_before) << "a sensor's file outlived the manager";

    morvex::testing::log_capture capture(spdlog::level::debug);
    manager_bed next;
    next.start();
    // Plugged once the manager has listed the devices: found through libusb's watch for new ones.
    ASSERT_TRUE(eventually([&] { return capture.contains("device list update"); }));
    next.bed.plug(make_sensor({.serial = "510000"}), {1});
    ASSERT_TRUE(eventually([&] { return next.count("update", "510000") >= 2; }));
}

// Each libusb events pass that finds no transfer in flight says so in one debug line.
std::size_t idle_passes(const morvex::testing::log_capture& capture) {
    std::size_t n = 0;
    for (const auto& line : capture.lines()) {
        n += line.find("skipping libusb handle events since there is no active transfers") != std::string::npos ? 1 : 0;
    }
    return n;
}

// With a 10 ms libusb interval, passes with nothing to do would come about 30 times in each
// 300 ms window below.
TEST(usb_manager, with_no_sensor_the_events_pass_rests) {
    morvex::testing::log_capture capture(spdlog::level::debug);
    manager_bed m;
    m.start();
    std::this_thread::sleep_for(300ms);
    const auto before = idle_passes(capture);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(before, 2U);
    EXPECT_EQ(idle_passes(capture), before) << "passes with no sensor";
}

TEST(usb_manager, once_a_gone_sensor_is_released_the_events_pass_rests_and_its_return_is_served) {
    morvex::testing::log_capture capture(spdlog::level::debug);
    manager_bed m;
    const int id = m.bed.plug(make_sensor({.serial = "345678"}), {1});
    m.start({.polling_interval = 100ms, .release_delay = 300ms});
    ASSERT_TRUE(eventually([&] { return m.count("update", "345678") >= 2; }));

    m.bed.unplug(id);
    ASSERT_TRUE(eventually([&] { return m.client_count() == 0; }));
    // The first pass after the release finds nothing to carry any more and rests.
    ASSERT_TRUE(eventually([&] { return !m.on_execution<bool>([&] { return m.usb->events_armed(); }); }));
    const auto released = idle_passes(capture);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(idle_passes(capture), released) << "passes after the release";

    // Plugged again while the passes rest: a new client, whose transfers the passes carry.
    m.bed.replug(id);
    ASSERT_TRUE(eventually([&] { return m.count("add", "345678") == 2; }));
    const auto updates = m.count("update", "345678");
    ASSERT_TRUE(eventually([&] { return m.count("update", "345678") >= updates + 2; }));
}

}  // namespace
