#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/utils/fields.hpp"

namespace morvex::device::veskonet {
namespace {

using namespace testing;
using morvex::testing::hub_emulator;
using std::chrono::milliseconds;

// A hub client against an emulated hub, with the callbacks a manager would set, counted.
struct driven_client {
    driven_client(asio::io_context& io, std::uint16_t port, unsigned verdict = client::owner_verdict,
                  milliseconds ping = milliseconds(50), milliseconds pong_timeout = milliseconds(500))
        : hub(std::make_shared<client>(io.get_executor(), "127.0.0.1", port, 10, milliseconds(1), ping, pong_timeout,
                                       milliseconds(30), 101325.0)) {
        hub->init(vault.handle());
        hub->set_hub_identified_callback([this, verdict](const std::string& serial) {
            identified.push_back(serial);
            return verdict;
        });
        hub->set_ready_callback([this] { ++ready; });
        hub->set_stopped_callback([this] { ++stopped; });
        hub->set_connected_callback([this] { ++connected; });
    }
    std::size_t updates_of(const std::string& serial) const {
        const auto calls = vault.calls_of(serial);
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == "update"; });
    }

    recording_vault vault;
    std::shared_ptr<client> hub;
    std::vector<std::string> identified;
    int ready{0};
    int stopped{0};
    int connected{0};
};

json kvn280(const std::string& serial) {
    return emulated_device(serial, "USB-KVN280", {90, 91, 176, 177},
                           json::array({{26, 0, 412.0}, {26, 0, 415.0}, {1, 0, 22.5}, {4, 0, 41.0}}));
}

std::vector<std::string> requests_of(const hub_emulator& hubs, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& line : hubs.lines_starting("recv " + id + " ")) {
        out.push_back(line.substr(6 + id.size()));
    }
    return out;
}

// The whole road of one hub: the exact requests, one verdict, ready once, the vault calls in
// order with their tags, and the owner's withdrawal on stop.
TEST(hub_client, whole_road_as_exact_requests_and_vault_calls) {
    hub_emulator hubs(config_of({emulated_hub(
        "a", "HUB0001", {kvn280("DEV0001"), emulated_device("DEV0002", "XYZ-1", {1}, json::array({{1, 0, 5.0}}))})}));
    asio::io_context io;
    driven_client c(io, hubs.tcp_port("a"));
    ASSERT_TRUE(c.hub->start());
    ASSERT_TRUE(run_until(io, [&] {
        const auto sent = requests_of(hubs, "a");
        return c.updates_of("DEV0001") >= 3 && c.updates_of("DEV0002") >= 3 &&
               std::count(sent.begin(), sent.end(), "07") >= 1;
    }, &hubs));

    const auto sent = requests_of(hubs, "a");
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{"00289b0101", "01", "02" "44455630303031", "02" "44455630303032"}));
    for (std::size_t i = 4; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i] == "04" || sent[i] == "07") << sent[i];
    }
    EXPECT_EQ(c.identified, std::vector<std::string>{"HUB0001"});
    EXPECT_EQ(c.ready, 1);
    EXPECT_EQ(c.connected, 1);
    EXPECT_TRUE(c.hub->is_ready());
    EXPECT_TRUE(c.hub->is_owner());

    const std::string hub_tag = "lumivane:127.0.0.1:" + std::to_string(hubs.tcp_port("a"));
    const auto calls = call_summary(c.vault.calls());
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"add DEV0001 veskonet:HUB0001", "add HUB0001 " + hub_tag,
                                        "add DEV0001 veskonet:HUB0001", "add DEV0002 veskonet:HUB0001"}));
    for (std::size_t i = 4; i < calls.size(); ++i) {
        EXPECT_TRUE(calls[i] == "update DEV0001 veskonet:HUB0001" || calls[i] == "update DEV0002 veskonet:HUB0001")
            << calls[i];
    }
    EXPECT_EQ(c.vault.calls()[1].model, "LUMIVANE/v1");
    EXPECT_EQ(c.vault.calls()[0].model, "USB-KVN280/v1");

    c.vault.clear();
    c.hub->stop(false);
    EXPECT_EQ(call_summary(c.vault.calls()),
              (std::vector<std::string>{"remove DEV0001 veskonet:HUB0001", "remove DEV0002 veskonet:HUB0001",
                                        "remove HUB0001 " + hub_tag}));
    EXPECT_EQ(c.stopped, 1);
    EXPECT_FALSE(c.hub->is_started());
    ASSERT_TRUE(run_until(io, [&] { return !hubs.lines_starting("closed a").empty(); }, &hubs));
}

// A standby completes its exchange and publishes nothing; stopping it removes nothing.
TEST(hub_client, standby_publishes_nothing) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {kvn280("DEV0001")})}));
    asio::io_context io;
    driven_client c(io, hubs.tcp_port("a"), client::standby_verdict);
    c.hub->start();
    ASSERT_TRUE(run_until(io, [&] {
        const auto sent = requests_of(hubs, "a");
        return c.ready == 1 && std::count(sent.begin(), sent.end(), "04") >= 3;
    }, &hubs));
    EXPECT_FALSE(c.hub->is_owner());
    EXPECT_TRUE(c.hub->is_connected("DEV0001"));
    c.hub->stop(false);
    EXPECT_EQ(c.vault.size(), 0u);
}

// A hub that never answers the hello, one that answers no ping, and a rejected verdict: each
// stops the client once, and the rejected one never lists.
TEST(hub_client, stalls_silence_and_rejection_stop_the_client) {
    hub_emulator hubs(config_of({emulated_hub("stall", "HUB0001", {}, {{"stall", true}}),
                                 emulated_hub("mute", "HUB0002", {}, {{"no_pong", true}}),
                                 emulated_hub("no", "HUB0003", {})}));
    asio::io_context io;
    morvex::testing::log_capture log;
    driven_client stalled(io, hubs.tcp_port("stall"));
    stalled.hub->set_step_timeout(milliseconds(300));
    // The mute hub's client must be ready (hello and list answered) before its first pong
    // deadline, which a loaded sanitizer build may take a few hundred milliseconds to be.
    driven_client mute(io, hubs.tcp_port("mute"), client::owner_verdict, milliseconds(50), milliseconds(1000));
    driven_client refused(io, hubs.tcp_port("no"), client::rejected);
    stalled.hub->start();
    mute.hub->start();
    refused.hub->start();
    ASSERT_TRUE(run_until(io, [&] { return stalled.stopped == 1 && mute.stopped == 1 && refused.stopped == 1; },
                          &hubs));
    EXPECT_TRUE(log.contains("hello took longer than 300ms - stopping"));
    EXPECT_TRUE(log.contains("pong timeout (1000ms) reached - stopping"));
    EXPECT_TRUE(log.contains("rejected for hub(HUB0003) - stopping"));
    EXPECT_EQ(requests_of(hubs, "no"), std::vector<std::string>{"00289b0101"});
    EXPECT_EQ(mute.ready, 1);
    // The mute hub's owner withdrew its hub on the timeout.
    EXPECT_EQ(call_summary(mute.vault.calls()).back(),
              "remove HUB0002 lumivane:127.0.0.1:" + std::to_string(hubs.tcp_port("mute")));
}

// The connection holds the client weakly: a client its owner dropped is freed, even while its
// hub keeps sending.
TEST(hub_client, dropped_client_is_freed) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {kvn280("DEV0001")})}));
    asio::io_context io;
    std::weak_ptr<client> weak;
    {
        driven_client c(io, hubs.tcp_port("a"));
        weak = c.hub;
        c.hub->start();
        ASSERT_TRUE(run_until(io, [&] { return c.updates_of("DEV0001") >= 2; }, &hubs));
        c.hub.reset();
    }
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(run_until(io, [&] { return !hubs.lines_starting("closed a").empty(); }, &hubs));
}

// A hub slower to answer data than the data period: one request is awaited at a time, so its
// pongs never queue behind a pile of data requests and the link stays up. A pong waits behind
// one slow answer at most (150 ms), and the pong deadline (3 s) leaves a starved emulator room
// beyond that. A pile would grow by five requests a slow answer: the second ping, a deadline
// after the first, would wait many seconds behind it and pass its deadline some 6 s in, while
// fifty answers take at least 7.5 s.
TEST(hub_client, a_slow_hub_is_asked_for_data_one_request_at_a_time) {
    hub_emulator hubs(config_of({emulated_hub("a", "HUB0001", {kvn280("DEV0001")}, {{"slow_data", 0.15}})}));
    morvex::testing::log_capture log;
    asio::io_context io;
    driven_client c(io, hubs.tcp_port("a"), client::owner_verdict, milliseconds(200), milliseconds(3000));
    c.hub->start();
    ASSERT_TRUE(run_until(
        io, [&] { return c.updates_of("DEV0001") >= 50 || c.stopped > 0; }, &hubs, std::chrono::seconds(60)));
    EXPECT_EQ(c.stopped, 0);
    EXPECT_FALSE(log.contains("pong timeout"));
    // Every request but the one awaited now has had its answer.
    const auto asked = hubs.lines_starting("recv a 04").size();
    EXPECT_LE(asked, c.updates_of("DEV0001") + 1);
    c.hub->stop(false);
}

// A hub that lists a device again with another channel count than it connected with: its data
// blocks then carry that count. Longer blocks give the device's own channels; shorter ones drop
// that device's updates with one warning per distinct count; the hub's other device keeps its
// values throughout and nothing is withdrawn. The steps run in order on one connection.
TEST(hub_client, data_blocks_of_another_channel_count) {
    hub_emulator hubs(config_of({emulated_hub(
        "a", "HUB0001", {kvn280("DEV0001"), emulated_device("DEV0002", "XYZ-1", {1}, json::array({{1, 0, 5.0}}))})}));
    morvex::testing::log_capture log;
    asio::io_context io;
    driven_client c(io, hubs.tcp_port("a"));
    c.hub->start();
    ASSERT_TRUE(run_until(
        io, [&] { return c.updates_of("DEV0001") >= 2 && c.updates_of("DEV0002") >= 2; }, &hubs));
    const auto last_patch_of = [&](const std::string& serial) {
        const auto calls = c.vault.calls_of(serial);
        for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
            if (call->kind == "update") {
                return without_timestamps(call->patches);
            }
        }
        return json();
    };
    const json own_patch = last_patch_of("DEV0001");
    ASSERT_FALSE(own_patch.is_null());
    const auto warnings = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("data for serial(DEV0001) carries") != std::string::npos;
        });
    };
    // Waits until the hub has had n more data requests after the ones counted so far.
    const auto data_requests = [&] { return hubs.lines_starting("recv a 04").size(); };
    const auto more_data = [&](std::size_t n) {
        const auto before = data_requests();
        return run_until(
            io, [&] { return data_requests() >= before + n; }, &hubs);
    };

    struct step {
        const char* name;
        int count;
        bool served;         // DEV0001 gets updates, with its own channels
        long warnings;       // warnings about DEV0001 so far
        const char* warned;  // the warning of this step, when one
    };
    const std::vector<step> steps{
        {"longer", 6, true, 0, nullptr},
        {"shorter", 2, false, 1, "carries 2 channels, the device has 4 - dropping its update"},
        {"shorter repeated", 2, false, 1, nullptr},
        {"another count", 1, false, 2, "carries 1 channels, the device has 4 - dropping its update"},
        {"an earlier count again", 2, false, 2, nullptr},
        {"its own count", 4, true, 2, nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const auto lists = hubs.lines_starting("recv a 01").size();
        hubs.command("channels a DEV0001 " + std::to_string(s.count));
        ASSERT_TRUE(run_until(
            io, [&] { return hubs.lines_starting("done channels").size() >= 1; }, &hubs));
        c.hub->update_list();
        ASSERT_TRUE(run_until(
            io, [&] { return hubs.lines_starting("recv a 01").size() > lists; }, &hubs));
        // Each request waits for the previous response: two answered after the list.
        ASSERT_TRUE(more_data(3));
        c.vault.clear();
        ASSERT_TRUE(more_data(4));
        EXPECT_GE(c.updates_of("DEV0002"), 2u);
        EXPECT_EQ(c.updates_of("DEV0001") > 0, s.served);
        if (s.served) {
            EXPECT_EQ(last_patch_of("DEV0001"), own_patch);
        }
        EXPECT_EQ(warnings(), s.warnings);
        if (s.warned != nullptr) {
            EXPECT_TRUE(log.contains(s.warned));
        }
        for (const auto& call : c.vault.calls()) {
            EXPECT_NE(call.kind, "remove") << call.serial;
        }
        EXPECT_TRUE(c.hub->is_started());
        EXPECT_EQ(c.stopped, 0);
        hubs.clear_lines();
    }
    EXPECT_FALSE(log.contains("data for serial(DEV0002)"));
    c.hub->stop(false);
}

// Driving a client without a socket: the handlers as the connection would call them.
struct detached_client {
    detached_client() {
        hub->init(vault.handle());
        hub->set_hub_identified_callback([](const std::string&) { return client::owner_verdict; });
        hub->start_detached();
    }
    void hello(const std::string& serial) {
        responses::hello_payload payload;
        payload.protocol = 1;
        payload.version_maj = 3;
        payload.version_min = 4;
        payload.serial = *morvex::veskonet::utils::to_serial_field(serial);
        hub->hello_response_callback(payload, "Hub");
    }
    void connect(const std::string& serial, const std::string& name, const std::vector<std::uint16_t>& chips,
                 std::uint32_t flags = 0, std::vector<responses::device_calpoints_payload> points = {}) {
        responses::device_connect_payload payload;
        payload.word64 = 77;
        responses::device_header_block_payload header;
        header.serial = *morvex::veskonet::utils::to_serial_field(serial);
        header.firmware_version_major = 2;
        header.firmware_version_minor = 7;
        header.device_port = 3;
        header.flags = flags;
        header.channel_count = static_cast<std::uint8_t>(chips.size());
        std::vector<responses::device_channel_block_payload> blocks;
        for (const auto chip : chips) {
            responses::device_channel_block_payload block;
            block.chip_id = chip;
            blocks.push_back(block);
        }
        hub->device_connect_callback(payload, header, name, blocks, points);
    }
    void ready() {
        hub->list_response_callback({}, {}, {}, {}, {});
    }
    void data(const std::string& serial, const std::vector<protocol::quantity>& values) {
        responses::data_device_block_payload block;
        block.serial = *morvex::veskonet::utils::to_serial_field(serial);
        std::vector<responses::data_channel_block_payload> channels;
        for (const auto& value : values) {
            responses::data_channel_block_payload channel;
            channel.unit = static_cast<std::uint8_t>(value.unit);
            channel.type = static_cast<std::uint8_t>(value.type);
            std::memcpy(&channel.value, value.value.data(), 4);
            channels.push_back(channel);
        }
        hub->data_response_callback({}, {block}, {channels});
    }

    asio::io_context io;
    recording_vault vault;
    std::shared_ptr<client> hub = std::make_shared<client>(io.get_executor(), "127.0.0.1", 10395, 10, milliseconds(1),
                                                           milliseconds(200), milliseconds(500), milliseconds(30),
                                                           101325.0);
};

responses::device_calpoints_payload points(double x1, double y1, double x2, double y2) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    responses::device_calpoints_payload block;
    block.x1 = x1;
    block.y1 = y1;
    block.x2 = x2;
    block.y2 = y2;
    block.x3 = nan;
    block.y3 = nan;
    return block;
}

std::string golden_path(const std::string& name) {
    return std::string(MORVEX_SOURCE_DIR) + "/device/tests/veskonet/golden/" + name + ".json";
}

json read_golden(const std::string& name) {
    std::ifstream in(golden_path(name));
    if (!in) {
        return nullptr;
    }
    return json::parse(in);
}

// Golden documents: a known model with internal and computed channels, a "-CAL" model with
// points, a "VCP-" model, an unknown model, and the hub itself.
TEST(hub_documents, match_their_golden_files) {
    detached_client d;
    d.hello("HUB0001");
    d.connect("KVN0001", "USB-KVN280", {90, 91, 176, 177});
    d.connect("CAL0001", "USB-KVN280-CAL", {90, 91, 176, 177}, 0x10,
              {points(400, 410, 800, 790), points(400, 410, 800, 790), points(20, 21, 30, 29.5), points(40, 42, 60, 61)});
    d.connect("VCP0001", "VCP-KVN280", {90, 91, 176, 177});
    d.connect("UNK0001", "XYZ-1", {1, 1});
    d.ready();
    std::map<std::string, json> documents;
    for (const auto& call : d.vault.calls()) {
        if (call.kind == "add") {
            documents[call.serial] = without_timestamps(call.documents);
        }
    }
    ASSERT_EQ(documents.size(), 5u);
    for (const auto& [serial, document] : documents) {
        if (std::getenv("MORVEX_WRITE_GOLDEN") != nullptr) {
            std::ofstream(golden_path(serial)) << document.dump(2) << "\n";
        }
        EXPECT_EQ(document, read_golden(serial)) << serial << ":\n" << document.dump(2);
    }
}

// Patched documents equal documents rebuilt from the same values, over random data responses,
// calibration and computed channels included.
TEST(hub_patches, patched_documents_equal_rebuilt_ones) {
    detached_client d;
    d.hello("HUB0001");
    d.connect("CAL0001", "USB-KVN280-CAL", {90, 91, 176, 177}, 0x10,
              {points(400, 410, 800, 790), points(400, 410, 800, 790), points(20, 21, 30, 29.5), points(40, 42, 60, 61)});
    d.ready();
    json device = d.vault.calls().back().documents[0];
    json exhaustive = d.vault.calls().back().documents[2];
    std::mt19937 random(7);
    std::uniform_real_distribution<float> reading(-50, 2000);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int round = 0; round < 200; ++round) {
        d.vault.clear();
        std::vector<protocol::quantity> values;
        for (const auto unit : {protocol::unit::ppm, protocol::unit::ppm, protocol::unit::celsius,
                                protocol::unit::relative_humidity}) {
            values.push_back(kind(random) == 0 ? protocol::make_error_quantity(unit, protocol::status_code::NoData)
                                               : protocol::make_float_quantity(unit, reading(random)));
        }
        d.data("CAL0001", values);
        const auto calls = d.vault.calls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].kind, "update");
        device = device.patch(calls[0].patches[0]);
        exhaustive = exhaustive.patch(calls[0].patches[1]);
        json rebuilt;
        json rebuilt_exhaustive;
        d.hub->device_to_json("CAL0001", rebuilt, rebuilt_exhaustive);
        ASSERT_EQ(without_timestamps(device), without_timestamps(rebuilt)) << round;
        ASSERT_EQ(without_timestamps(exhaustive), without_timestamps(rebuilt_exhaustive)) << round;
    }
}

// The vault applies a patch in place, with no copy of the stored document, only when every
// operation is a "replace" of a member the document has: each patch of a data response is one,
// for a model with internal and computed channels, a calibrated one and an unknown one whose two
// channels share their chip's name.
TEST(hub_patches, every_operation_replaces_a_member_its_document_has) {
    struct device_case {
        const char* serial;
        const char* model;
        std::vector<std::uint16_t> chips;
        std::uint32_t flags;
        std::vector<protocol::unit> units;
    };
    const std::vector<device_case> cases{
        {"KVN0001",
         "USB-KVN280",
         {90, 91, 176, 177},
         0,
         {protocol::unit::ppm, protocol::unit::ppm, protocol::unit::celsius, protocol::unit::relative_humidity}},
        {"CAL0001",
         "USB-KVN280-CAL",
         {90, 91, 176, 177},
         0x10,
         {protocol::unit::ppm, protocol::unit::ppm, protocol::unit::celsius, protocol::unit::relative_humidity}},
        {"UNK0001", "XYZ-1", {1, 1}, 0, {protocol::unit::celsius, protocol::unit::celsius}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        detached_client d;
        d.hello("HUB0001");
        std::vector<responses::device_calpoints_payload> calpoints;
        if (c.flags != 0) {
            calpoints.assign(c.chips.size(), points(400, 410, 800, 790));
        }
        d.connect(c.serial, c.model, c.chips, c.flags, calpoints);
        d.ready();
        const auto documents = d.vault.calls().back().documents;
        d.vault.clear();
        std::vector<protocol::quantity> values;
        for (const auto unit : c.units) {
            values.push_back(protocol::make_float_quantity(unit, 21.5F));
        }
        d.data(c.serial, values);
        const auto calls = d.vault.calls();
        ASSERT_EQ(calls.size(), 1u);
        for (const auto& [patch, document] :
             {std::pair{calls[0].patches[0], documents[0]}, std::pair{calls[0].patches[1], documents[2]}}) {
            ASSERT_TRUE(patch.is_array());
            EXPECT_FALSE(patch.empty());
            for (const auto& operation : patch) {
                EXPECT_EQ(operation.size(), 3u) << operation.dump();
                EXPECT_EQ(operation.value("op", ""), "replace") << operation.dump();
                const auto path = operation.value("path", "");
                EXPECT_TRUE(document.contains(json::json_pointer(path))) << path;
                EXPECT_TRUE(operation.contains("value")) << operation.dump();
            }
        }
    }
}

// Events before the hub identified are ignored; a data block shorter than the device's record
// is never read past (its update is dropped), and a longer one gives the record's channels.
TEST(hub_client, malformed_input_is_refused) {
    {
        detached_client d;
        d.connect("EARLY01", "USB-KVN280", {90});
        EXPECT_TRUE(d.hub->devices().empty());
        d.hello("HUB0001");
        d.connect("KVN0001", "USB-KVN280", {90, 91, 176, 177});
        d.ready();
        d.vault.clear();
        d.data("KVN0001", {protocol::make_float_quantity(protocol::unit::ppm, 1)});
        EXPECT_TRUE(d.hub->is_started());
        EXPECT_EQ(d.vault.size(), 0u);
        const auto ppm = [](float v) { return protocol::make_float_quantity(protocol::unit::ppm, v); };
        d.data("KVN0001", {ppm(1), ppm(2), ppm(3), ppm(4), ppm(5)});
        ASSERT_EQ(call_summary(d.vault.calls()), std::vector<std::string>{"update KVN0001 veskonet:HUB0001"});
        const json operations = d.vault.calls()[0].patches[1];
        ASSERT_FALSE(operations.empty());
        EXPECT_EQ(operations[0]["value"]["magnitude"], 1.0);
    }
    {
        // A hub whose serial changes on one connection withdraws what it published for the old one.
        detached_client d;
        d.hello("HUB0001");
        d.connect("KVN0001", "USB-KVN280", {90});
        d.vault.clear();
        d.hello("HUB0002");
        EXPECT_FALSE(d.hub->is_started());
        EXPECT_EQ(call_summary(d.vault.calls()), std::vector<std::string>{"remove KVN0001 veskonet:HUB0001"});
    }
}

// A model missing from the product table warns when the device connects, once for its channel
// names; publishing it again and its data responses add no warning.
TEST(hub_documents, unknown_model_warns_once_per_device) {
    morvex::testing::log_capture log;
    detached_client d;
    d.hello("HUB0001");
    d.connect("UNK0001", "XYZ-1", {1, 4});
    EXPECT_TRUE(log.contains("model(XYZ-1) is not in the product table"));
    log.clear();
    d.ready();
    for (int i = 0; i < 5; ++i) {
        d.data("UNK0001", {protocol::make_float_quantity(protocol::unit::celsius, 1),
                           protocol::make_float_quantity(protocol::unit::relative_humidity, 2)});
    }
    const auto lines = log.lines();
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("is not in the product table") != std::string::npos ||
               line.find("has no API v1 channel name set") != std::string::npos;
    });
    EXPECT_EQ(warnings, 0) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace morvex::device::veskonet
