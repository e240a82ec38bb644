// The golden documents checked from the other end: the same hub, devices and values written out
// by hand as the bytes a hub sends (the protocol's byte tables, big-endian), read by the real
// response reader into a hub client. Independent of the builders that made the golden files.

#include <fstream>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "morvex/device/veskonet/client.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"

namespace morvex::device::veskonet {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::recording_vault;

std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

json golden(const std::string& name) {
    std::ifstream in(std::string(MORVEX_SOURCE_DIR) + "/device/tests/veskonet/golden/" + name + ".json");
    return in ? json::parse(in) : json();
}

struct wired_client {
    wired_client() {
        hub->init(vault.handle());
        hub->set_hub_identified_callback([](const std::string&) { return client::owner_verdict; });
        hub->start_detached();
        auto& c = reader.callbacks;
        c.hello_response = [this](const auto& hello, const auto& name) { hub->hello_response_callback(hello, name); };
        c.list_response = [this](const auto& list, const auto& headers, const auto& names, const auto& channels,
                                 const auto& calpoints) {
            hub->list_response_callback(list, headers, names, channels, calpoints);
        };
        c.device_connect = [this](const auto& payload, const auto& header, const auto& name, const auto& channels,
                                  const auto& calpoints) {
            hub->device_connect_callback(payload, header, name, channels, calpoints);
        };
        c.data_response = [this](const auto& payload, const auto& devices, const auto& channels) {
            hub->data_response_callback(payload, devices, channels);
        };
    }
    // Feeds the bytes as a socket would; false when the reader refuses them.
    bool feed(const std::string& hex) {
        const auto data = from_hex(hex);
        std::size_t at = 0;
        while (at < data.size()) {
            auto want = reader.next_buffer();
            if (want.size() > data.size() - at) {
                return false;
            }
            std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + want.size()),
                      want.begin());
            at += want.size();
            if (!reader.consume()) {
                return false;
            }
        }
        return true;
    }

    asio::io_context io;
    recording_vault vault;
    std::shared_ptr<client> hub =
        std::make_shared<client>(io.get_executor(), "127.0.0.1", 10395, 10, milliseconds(1), milliseconds(200),
                                 milliseconds(500), milliseconds(30), 101325.0);
    morvex::veskonet::tcp::response_reader reader{"wire:0"};
};

// Worked out by hand from the byte tables:
//   hello: 00, protocol 01, version 03 04 00, serial "HUB0001" 48 55 42 30 30 30 31, name length
//          03, "Hub" 48 75 62.
//   device connect: 05, word 77 as 8 bytes; header: serial (7 bytes), firmware 02 07, hub port
//          03, flags as 4 bytes (00000010: calibration blocks follow), channel count 04, name
//          length; the name; per channel the chip id as 2 bytes and, with flag 0x10, six doubles
//          x1 y1 x2 y2 x3 y3 (400 = 4079000000000000, 410 = 4079a00000000000, 800 =
//          4089000000000000, 790 = 4088b00000000000, 20 = 4034..., 21 = 4035..., 30 = 403e...,
//          29.5 = 403d8..., 40 = 4044..., 42 = 4045..., 60 = 404e..., 61 = 404e8..., NaN =
//          7ff8000000000000).
//   list: 01 and a count of 00 (nothing further to subscribe): the client is ready.
const std::string hello = "00 01 03 04 00 48554230303031 03 487562";
const std::string nan2 = "7ff8000000000000 7ff8000000000000";
const std::string cal0001 =
    "05 000000000000004d"
    " 43414c30303031 02 07 03 00000010 04 0e 5553422d4b564e3238302d43414c"
    " 005a 4079000000000000 4079a00000000000 4089000000000000 4088b00000000000 " +
    nan2 + " 005b 4079000000000000 4079a00000000000 4089000000000000 4088b00000000000 " + nan2 +
    " 00b0 4034000000000000 4035000000000000 403e000000000000 403d800000000000 " + nan2 +
    " 00b1 4044000000000000 4045000000000000 404e000000000000 404e800000000000 " + nan2;
// "VCP0001", no flags, name "VCP-KVN280" (10 bytes), chips 90 91 176 177.
const std::string vcp0001 =
    "05 000000000000004d 56435030303031 02 07 03 00000000 04 0a 5643502d4b564e323830"
    " 005a 005b 00b0 00b1";
const std::string empty_list = "01 00";

TEST(hub_wire_documents, hand_written_bytes_give_the_golden_documents) {
    wired_client w;
    ASSERT_TRUE(w.feed(hello + cal0001 + vcp0001 + empty_list));
    std::map<std::string, json> added;
    for (const auto& call : w.vault.calls()) {
        if (call.kind == "add") {
            added[call.serial] = testing::without_timestamps(call.documents);
        }
    }
    ASSERT_EQ(added.size(), 3u);
    for (const char* serial : {"HUB0001", "CAL0001", "VCP0001"}) {
        EXPECT_EQ(added[serial], golden(serial)) << serial << ":\n" << added[serial].dump(2);
    }
    // The fields that come straight from the header bytes, read off the golden file.
    const json cal = golden("CAL0001")[0];
    EXPECT_EQ(cal["info"]["firmware_version_major"], 2);
    EXPECT_EQ(cal["info"]["firmware_version_minor"], 7);
    EXPECT_EQ(cal["connections"]["lumivane"]["device_port"], 3);
    const json points = golden("CAL0001")[2]["channels"]["internal_temperature"]["user_calibration"]["points"];
    EXPECT_EQ(points, json::parse(R"([{"x":20.0,"y":21.0},{"x":30.0,"y":29.5},{"x":null,"y":null}])"));
}

// A data response by hand, after the subscribe response (02, error 00, the serial) that makes the
// connection frame the device's blocks: 04, word 1; device block "VCP0001"; four channel blocks
// of unit, type 00 (float) and the float's bits: 412 = 43ce0000, 415 = 43cf8000, 22.5 =
// 41b40000, 41 = 42240000. The patch carries the same magnitudes.
TEST(hub_wire_documents, hand_written_data_response_gives_its_magnitudes) {
    wired_client w;
    ASSERT_TRUE(w.feed(hello + "02 00 56435030303031" + vcp0001 + empty_list));
    w.vault.clear();
    ASSERT_TRUE(w.feed("04 0000000000000001 56435030303031 1a00 43ce0000 1a00 43cf8000 0100 41b40000 0400 42240000"));
    const auto calls = w.vault.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].kind, "update");
    std::map<std::string, double> magnitudes;
    for (const auto& operation : calls[0].patches[1]) {
        const std::string path = operation["path"];
        if (path.size() > 6 && path.substr(path.size() - 6) == "/value" &&
            operation["value"]["magnitude"].is_number()) {
            magnitudes[path] = operation["value"]["magnitude"];
        }
    }
    EXPECT_DOUBLE_EQ(magnitudes["/channels/co2_filtered/value"], 412.0);
    EXPECT_DOUBLE_EQ(magnitudes["/channels/co2_instant/value"], 415.0);
    EXPECT_DOUBLE_EQ(magnitudes["/channels/internal_temperature/value"], 22.5);
    EXPECT_DOUBLE_EQ(magnitudes["/channels/internal_relative_humidity/value"], 41.0);
}

// Patches the vault gave back are written over: each later update equals the one a client that
// gets nothing back makes of the same bytes, and a device of calibrated and virtual channels
// included. Given back in another shape, they are made anew.
TEST(hub_wire_documents, patches_given_back_are_written_over_with_the_next_values) {
    wired_client fresh;
    wired_client recycled;
    recycled.vault.give_back_with([](json& patch, json&) {
        for (auto& operation : patch) {
            operation["value"] = {{"magnitude", -1}, {"timestamp", "old"}, {"unit", "old"}};
        }
    });
    const std::string devices = "02 00 56435030303031" + vcp0001 + "02 00 43414c30303031" + cal0001 + empty_list;
    ASSERT_TRUE(fresh.feed(hello + devices));
    ASSERT_TRUE(recycled.feed(hello + devices));
    // Both devices in every response, the calibrated one second.
    const auto both = [](const std::string& vcp, const std::string& cal) {
        return "04 0000000000000001 56435030303031 " + vcp + " 43414c30303031 " + cal;
    };
    const std::string a = "1a00 43ce0000 1a00 43cf8000 0100 41b40000 0400 42240000";
    const std::string b = "1a00 43cf0000 1a00 43d08000 0100 41b80000 0400 42280000";
    const std::string c = "1a00 43d00000 1a00 43d18000 0100 41bc0000 0400 422c0000";
    const std::vector<std::string> data = {both(a, b), both(b, c), both(c, a), both(a, a), both(b, c)};
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i == 3) {
            recycled.vault.give_back_with([](json& patch, json& exhaustive) {
                patch.erase(0);
                exhaustive = json::array();
            });
        }
        const auto given = recycled.vault.given_back_storage();
        fresh.vault.clear();
        recycled.vault.clear();
        ASSERT_TRUE(fresh.feed(data[i])) << i;
        ASSERT_TRUE(recycled.feed(data[i]));
        const auto made = fresh.vault.calls();
        const auto written_over = recycled.vault.calls();
        ASSERT_EQ(made.size(), 2u);
        ASSERT_EQ(written_over.size(), 2u);
        for (std::size_t k = 0; k < made.size(); ++k) {
            EXPECT_EQ(testing::without_timestamps(written_over[k].patches),
                      testing::without_timestamps(made[k].patches))
                << i << " " << made[k].serial;
            // From the second response on, in the storage given back after the one before.
            if (i > 0 && i < 4) {
                EXPECT_EQ(written_over[k].storage, given[given.size() - 2 + k]) << i << " " << made[k].serial;
            }
        }
    }
}

}  // namespace
}  // namespace morvex::device::veskonet
