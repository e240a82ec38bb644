/*
 * Feeds hand-built hub byte streams into a response_reader and checks what its callbacks receive,
 * and how many bytes and reads each response takes. It also checks the device bookkeeping the
 * reader keeps: the subscribed set, the connected set and channel counts per serial. recorder
 * installs a recording lambda in every callback slot, and its call operator passes a stream
 * through feed. Data responses carry no counts, so several tests first make a device subscribed
 * and connected with ready, which fixes how many value blocks the reader expects. Other tests
 * cover serials the reader refuses, the cap of 255 known devices, exceptions thrown from callbacks
 * and reset.
 */
#include <functional>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "hub_bytes.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/tcp/response_reader.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::tcp {
namespace {

using namespace veskonet::testing;

// A reader with every slot recording what it got.
struct recorder {
    // This label appears in the log lines as "tcp client(hub:1)", which the log expectations
    // match.
    response_reader reader{"hub:1"};
    std::vector<std::string> hello_names;
    std::vector<std::string> hello_serials;
    std::vector<std::vector<std::string>> list_names;
    std::vector<std::vector<std::size_t>> list_calpoints;
    std::vector<std::vector<std::uint16_t>> list_chips;
    std::vector<responses::list_calpoints_payload> first_points;
    std::vector<std::vector<std::pair<std::string, std::size_t>>> data;
    std::vector<std::uint64_t> data_words;
    std::vector<responses::data_channel_block_payload> first_values;
    std::vector<std::pair<std::string, int>> subscribes;
    std::vector<std::string> unsubscribes;
    std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t, std::uint64_t>> connects;
    std::vector<std::pair<std::string, std::uint64_t>> disconnects;
    int pongs = 0;

    // strnlen stops at the first NUL or after seven bytes, turning a padded field into the plain
    // serial.
    static std::string text(const serial_field& f) { return std::string(f.data(), strnlen(f.data(), 7)); }

    recorder() {
        auto& c = reader.callbacks;
        c.hello_response = [this](const responses::hello_payload& p, const std::string& name) {
            hello_serials.push_back(text(p.serial));
            hello_names.push_back(name);
        };
        c.list_response = [this](const auto& payload, const auto& headers, const auto& names, const auto& channels,
                                 const auto& calpoints) {
            // Checks the payload's count byte against the number of headers actually handed on,
            // also in the test where devices are left out.
            EXPECT_EQ(payload.device_count, headers.size());
            list_names.push_back(names);
            std::vector<std::size_t> cal;
            std::vector<std::uint16_t> chips;
            for (std::size_t i = 0; i < headers.size(); ++i) {
                cal.push_back(calpoints[i].size());
                for (const auto& ch : channels[i]) {
                    chips.push_back(ch.chip_id);
                }
                if (!calpoints[i].empty()) {
                    first_points.push_back(calpoints[i][0]);
                }
            }
            list_calpoints.push_back(cal);
            list_chips.push_back(chips);
        };
        c.data_response = [this](const auto& payload, const auto& devices, const auto& channels) {
            // word64 is converted to a plain integer so it can be stored and compared.
            data_words.push_back(std::uint64_t{payload.word64});
            std::vector<std::pair<std::string, std::size_t>> entry;
            for (std::size_t i = 0; i < devices.size(); ++i) {
                entry.emplace_back(text(devices[i].serial), channels[i].size());
                if (!channels[i].empty()) {
                    first_values.push_back(channels[i][0]);
                }
            }
            data.push_back(entry);
        };
        c.subscribe_response = [this](const auto& p) { subscribes.emplace_back(text(p.serial), p.error); };
        c.unsubscribe_response = [this](const auto& p) { unsubscribes.push_back(text(p.serial)); };
        c.device_connect = [this](const auto& payload, const auto& header, const std::string& name,
                                  const auto& channels, const auto& calpoints) {
            connects.emplace_back(text(header.serial), name, channels.size(), calpoints.size(),
                                  std::uint64_t{payload.word64});
        };
        c.device_disconnect = [this](const auto& p) {
            disconnects.emplace_back(text(p.serial), std::uint64_t{p.word64});
        };
        c.pong = [this] { ++pongs; };
    }

    // The returned feed_result reports ok, at_header, consumed bytes and the number of reads.
    feed_result operator()(const bytes& stream) { return feed(reader, stream); }

    // Subscribed and connected, with a channel count from a device connect event.
    void ready(const std::string& serial, std::size_t channels) {
        // The chip values do not matter here; only the channel count decides how many value blocks
        // a data response must carry.
        std::vector<std::uint16_t> chips(channels, 1);
        // at_header means the stream ended exactly on a response boundary.
        ASSERT_TRUE((*this)(subscribe_response(serial) + device_connect(serial, 0, chips)).at_header);
    }
};

TEST(hello_response, name_forms) {
    recorder r;
    auto result = r(hello_response("HUB0001", ""));
    EXPECT_EQ(result.reads, 2u);  // the code and one 12-byte read
    EXPECT_TRUE(result.at_header);
    // Name length 3 with a NUL in the middle; all three bytes are kept as the name.
    result = r(bytes{0x00, 1, 2, 3, 4} + serial7("HUB0001") + bytes{3, 0x41, 0x00, 0x42});
    EXPECT_TRUE(result.at_header);
    // Name length 2 with a 0xFF byte, which cannot start UTF-8; it comes back as U+FFFD, encoded
    // EF BF BD.
    result = r(bytes{0x00, 1, 2, 3, 4} + serial7("HUB0001") + bytes{2, 0xFF, 0x41});
    ASSERT_EQ(r.hello_names.size(), 3u);
    EXPECT_EQ(r.hello_names[0], "");
    EXPECT_EQ(r.hello_names[1], std::string("A\0B", 3));  // NUL bytes belong to the name
    EXPECT_EQ(r.hello_names[2], "\xEF\xBF\xBD" "A");     // invalid UTF-8 replaced
    EXPECT_EQ(r.hello_serials[0], "HUB0001");
}

TEST(hello_response, hub_with_an_unusable_serial_is_a_protocol_error) {
    // Serials containing '/', '+' or '#' fail the whole stream, and no hello callback runs.
    for (const std::string serial : {"HUB/1", "HUB+1", "HUB#1"}) {
        morvex::testing::log_capture log;
        recorder r;
        EXPECT_FALSE(r(hello_response(serial, "x")).ok) << serial;
        EXPECT_TRUE(r.hello_names.empty());
        EXPECT_TRUE(logged(log, "warning", "tcp client(hub:1): protocol error: hello response with unusable serial"));
    }
}

// A hub without a serial is handed on with the empty serial, for the hub client to serve.
TEST(hello_response, hub_without_a_serial_is_handed_on) {
    morvex::testing::log_capture log;
    recorder r;
    // An empty serial is seven zero bytes; unlike the characters above, it is accepted here
    // without a warning.
    const auto result = r(hello_response("", "x"));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.at_header);
    EXPECT_EQ(r.hello_serials, std::vector<std::string>{""});
    EXPECT_FALSE(logged(log, "warning", "protocol error"));
}

TEST(list_response, sizes_calibration_points_and_counts) {
    recorder r;
    // Sizes: with points, 16 + 5 + 2 * (2 + 48) = 121; without, 16 + 5 + 2 * 2 = 25. 0x2F lacks
    // bit 0x10, giving 16 + 2 = 18, and 0x1F has it, giving 16 + 2 + 48 = 66.
    const auto with_points = device_description("DEV0001", 0x10, {1, 2}, "probe");
    const auto without = device_description("DEV0002", 0x00, {3, 4}, "probe");
    EXPECT_EQ(with_points.size(), 121u);
    EXPECT_EQ(without.size(), 25u);
    const auto other_bits = device_description("DEV0003", 0x2F, {5}, "");
    const auto all_bits = device_description("DEV0004", 0x1F, {6}, "");
    const auto result = r(list_response({with_points, without, other_bits, all_bits}));
    EXPECT_TRUE(result.at_header);
    EXPECT_EQ(result.consumed, 2 + 121 + 25 + 18 + 66u);
    ASSERT_EQ(r.list_names.size(), 1u);
    EXPECT_EQ(r.list_names[0], (std::vector<std::string>{"probe", "probe", "", ""}));
    // Calibration blocks follow bit 0x10 alone, whatever the other flag bits are.
    EXPECT_EQ(r.list_calpoints[0], (std::vector<std::size_t>{2, 0, 0, 1}));
    EXPECT_EQ(r.list_chips[0], (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
    // The first block was built from 0.0 to 5.0; these checks pin which of those values land in
    // x1, y1 and y3.
    EXPECT_EQ(double{r.first_points[0].x1}, 0.0);
    EXPECT_EQ(double{r.first_points[0].y1}, 1.0);
    EXPECT_EQ(double{r.first_points[0].y3}, 5.0);
    EXPECT_EQ(r.reader.channel_counts(),
              (std::map<std::string, std::uint8_t>{{"DEV0001", 2}, {"DEV0002", 2}, {"DEV0003", 1}, {"DEV0004", 1}}));

    // An empty list still reaches the callback, with no names.
    EXPECT_TRUE(r(list_response({})).at_header);
    EXPECT_TRUE(r.list_names[1].empty());

    // A later list replaces a count.
    EXPECT_TRUE(r(list_response({device_description("DEV0001", 0, {1, 2, 3}, "")})).at_header);
    EXPECT_EQ(r.reader.channel_counts().at("DEV0001"), 3);
}

TEST(list_response, devices_with_unusable_serials_are_left_out_and_names_repaired) {
    morvex::testing::log_capture log;
    recorder r;
    // Four of the five serials are unusable, the empty one included, so an empty serial in a list
    // is left out even though hello hands it on.
    const auto result = r(list_response({device_description("A/B", 0, {1}, "slash"),
                                         device_description("GOOD001", 0x10, {1}, std::string("n\0\xFF", 3)),
                                         device_description("A+B", 0x10, {1, 2}, "plus"),
                                         device_description("A#B", 0, {}, "hash"),
                                         device_description("", 0, {1}, "empty")}));
    EXPECT_TRUE(result.at_header);  // their bytes are still read
    ASSERT_EQ(r.list_names.size(), 1u);
    // The 0xFF byte becomes the three bytes EF BF BD, so the 3-byte name comes back as 5 bytes.
    EXPECT_EQ(r.list_names[0], (std::vector<std::string>{std::string("n\0\xEF\xBF\xBD", 5)}));
    EXPECT_EQ(r.reader.channel_counts(), (std::map<std::string, std::uint8_t>{{"GOOD001", 1}}));
    EXPECT_EQ(count_logged(log, "list response device with unusable serial"), 4u);
}

TEST(data_response, framed_by_subscribed_and_connected_devices) {
    recorder r;
    r.ready("DEV0001", 2);
    r.ready("DEV0002", 1);
    // Only subscribed, or only connected: not counted.
    EXPECT_TRUE(r(subscribe_response("SUBONLY") + device_connect("CONONLY", 0, {1, 1})).at_header);

    // 41 = 1 code + 8 word64 + (7 + 6) for DEV0002 + (7 + 12) for DEV0001; devices are read in
    // stream order, not subscribe order.
    auto result = r(data_response(0x0102, {{"DEV0002", {1.0f}}, {"DEV0001", {2.0f, 3.0f}}}));
    EXPECT_EQ(result.consumed, 41u);
    EXPECT_TRUE(result.at_header);
    ASSERT_EQ(r.data.size(), 1u);
    EXPECT_EQ(r.data[0], (std::vector<std::pair<std::string, std::size_t>>{{"DEV0002", 1}, {"DEV0001", 2}}));
    // 0x0102 is 258.
    EXPECT_EQ(r.data_words[0], 258u);
    EXPECT_EQ(r.first_values[0].unit, 1);
    EXPECT_EQ(r.first_values[0].type, 0);
    EXPECT_EQ(std::uint32_t{r.first_values[0].value}, 0x3F800000u);  // 1.0f in host order

    // After a disconnect the device is left out although still subscribed; a connect brings it back.
    EXPECT_TRUE(r(device_disconnect("DEV0002")).at_header);
    // 28 bytes: with DEV0002 disconnected, only DEV0001's serial and its two 6-byte blocks remain.
    EXPECT_EQ(r(data_response(1, {{"DEV0001", {2.0f, 3.0f}}})).consumed, 1 + 8 + 7 + 12u);
    EXPECT_TRUE(r(device_connect("DEV0002", 0, {1, 1, 1})).at_header);
    // The reconnect set DEV0002 to three channels: 1 + 8 + (7 + 12) + (7 + 18) = 53.
    EXPECT_EQ(r(data_response(2, {{"DEV0001", {2, 3}}, {"DEV0002", {4, 5, 6}}})).consumed, 1 + 8 + 19 + 25u);
    // 256 is the word64 the disconnect builder writes.
    EXPECT_EQ(r.disconnects[0], (std::pair<std::string, std::uint64_t>{"DEV0002", 256}));
}

TEST(data_response, with_no_device_reads_only_word64) {
    morvex::testing::log_capture log;
    recorder r;
    // Nine bytes are the code and word64; with nobody subscribed and connected, no serial follows.
    const auto result = r(data_response(7, {}));
    EXPECT_EQ(result.consumed, 9u);
    EXPECT_EQ(result.reads, 2u);
    ASSERT_EQ(r.data.size(), 1u);
    EXPECT_TRUE(r.data[0].empty());
    EXPECT_TRUE(logged(log, "trace", "tcp client(hub:1): data response with 0 device(s)"));
}

// A device block that does not fit the bookkeeping ends the connection instead of reading the
// next device's bytes as values.
TEST(data_response, device_blocks_outside_the_bookkeeping_are_protocol_errors) {
    struct row {
        const char* what;
        bytes stream;
        const char* line;
    };
    // Each row names a device the reader cannot frame: unknown, repeated, or subscribed but never
    // connected. The trailing DEV0001 bytes would otherwise be read as values.
    const row rows[] = {
        {"unknown device", bytes{0x04} + be64(0) + serial7("XTRA001") + serial7("DEV0001"),
         "data response names device(XTRA001) that is not subscribed and connected"},
        {"same device twice", data_response(0, {{"DEV0001", {1}}}) + serial7("DEV0001"),
         "data response names device(DEV0001) twice"},
        {"subscribed, not connected", bytes{0x04} + be64(0) + serial7("SUBONLY") + serial7("DEV0001"),
         "data response names device(SUBONLY) that is not subscribed and connected"},
    };
    for (const row& c : rows) {
        morvex::testing::log_capture log;
        recorder r;
        r.ready("DEV0001", 1);
        r.ready("DEV0002", 1);
        // SUBONLY gets a subscription but no connect event.
        ASSERT_TRUE(r(subscribe_response("SUBONLY")).at_header);
        EXPECT_FALSE(r(c.stream).ok) << c.what;
        EXPECT_TRUE(r.data.empty()) << c.what;
        EXPECT_TRUE(logged(log, "warning", c.line)) << c.what;
    }
}

TEST(subscriptions, error_values_and_repeats) {
    recorder r;
    // A repeated subscribe keeps one entry in the set, yet each answer reaches the callback.
    EXPECT_TRUE(r(subscribe_response("DEV0001") + subscribe_response("DEV0001")).at_header);
    EXPECT_EQ(r.reader.subscribed(), (std::set<std::string>{"DEV0001"}));
    // A nonzero error value reaches the callback but adds nothing to the set.
    EXPECT_TRUE(r(subscribe_response("DEV0002", 5)).at_header);
    EXPECT_EQ(r.reader.subscribed(), (std::set<std::string>{"DEV0001"}));
    EXPECT_EQ(r.subscribes, (std::vector<std::pair<std::string, int>>{{"DEV0001", 0}, {"DEV0001", 0}, {"DEV0002", 5}}));
    // Unsubscribing an unknown serial, or an answer with error 1, leaves the set as it is; the
    // third unsubscribe below removes DEV0001.
    EXPECT_TRUE(r(unsubscribe_response("NOTSUB1") + unsubscribe_response("DEV0001", 1)).at_header);
    EXPECT_EQ(r.reader.subscribed(), (std::set<std::string>{"DEV0001"}));
    EXPECT_TRUE(r(unsubscribe_response("DEV0001")).at_header);
    EXPECT_TRUE(r.reader.subscribed().empty());
    EXPECT_EQ(r.unsubscribes.size(), 3u);
}

TEST(device_events, connect_reads_and_bookkeeping) {
    recorder r;
    // 25 = code + 8 bytes of word64 + the 16-byte header, with no name and no channels.
    const auto bare = device_connect("DEV0001", 0, {});
    EXPECT_EQ(bare.size(), 25u);  // code + 24
    EXPECT_TRUE(r(bare).at_header);
    EXPECT_EQ(r.reader.channel_counts().at("DEV0001"), 0);
    EXPECT_EQ(r.reader.connected_devices(), (std::set<std::string>{"DEV0001"}));

    const auto points = r(device_connect("DEV0002", 0x10, {1, 2, 3}, "abc"));
    EXPECT_EQ(points.reads, 1 + 2 + 1 + 6u);  // code, word64 and header, name, 2+48 per channel
    // 0x0F and 0x20 both lack bit 0x10, so these connects read no calibration points, as the zero
    // counts below show.
    EXPECT_TRUE(r(device_connect("DEV0003", 0x0F, {1, 2, 3}) + device_connect("DEV0004", 0x20, {1, 2, 3})).at_header);
    // A new connect for a known serial replaces its channel count, 0 becoming 4.
    EXPECT_TRUE(r(device_connect("DEV0001", 0, {9, 9, 9, 9})).at_header);
    EXPECT_EQ(r.reader.channel_counts().at("DEV0001"), 4);
    using event = std::tuple<std::string, std::string, std::size_t, std::size_t, std::uint64_t>;
    EXPECT_EQ(r.connects, (std::vector<event>{{"DEV0001", "", 0, 0, 256}, {"DEV0002", "abc", 3, 3, 256},
                                              {"DEV0003", "", 3, 0, 256}, {"DEV0004", "", 3, 0, 256},
                                              {"DEV0001", "", 4, 0, 256}}));

    // A disconnect for an unknown serial still reaches the callback but changes none of the four
    // connected devices.
    EXPECT_TRUE(r(device_disconnect("NOTHERE")).at_header);
    EXPECT_EQ(r.disconnects.size(), 1u);
    EXPECT_EQ(r.reader.connected_devices().size(), 4u);
}

TEST(device_events, unusable_serials_are_left_out) {
    morvex::testing::log_capture log;
    recorder r;
    // All three events sit in one stream; each is dropped with a warning, and reading still ends
    // on a header.
    EXPECT_TRUE(r(device_connect("A/B", 0, {1}, "x") + device_disconnect("A#B") + subscribe_response("A+B")).at_header);
    EXPECT_TRUE(r.connects.empty());
    EXPECT_TRUE(r.disconnects.empty());
    EXPECT_TRUE(r.subscribes.empty());
    EXPECT_TRUE(r.reader.channel_counts().empty());
    EXPECT_TRUE(logged(log, "warning", "device connect for unusable serial(A/B) left out"));
    EXPECT_TRUE(logged(log, "warning", "device disconnect for unusable serial(A#B) left out"));
    EXPECT_TRUE(logged(log, "warning", "subscribe response for unusable serial(A+B): ignoring"));
}

TEST(framing, pong_and_unknown_codes) {
    morvex::testing::log_capture log;
    recorder r;
    // Two pongs, then code 0xC8 (200), which is unknown, so reading stops there and the last 0x07
    // is never consumed.
    const auto result = r(bytes{0x07, 0x07, 0xC8, 0x07});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.consumed, 3u);  // nothing after the unknown code is read
    EXPECT_EQ(r.pongs, 2);
    EXPECT_TRUE(logged(log, "warning", "tcp client(hub:1): unknown header code: 200"));
}

TEST(framing, device_count_is_capped) {
    recorder r;
    for (int i = 0; i < 255; ++i) {
        // Serials D100000 to D100254 give 255 distinct connected devices, so the next connect goes
        // over the cap.
        ASSERT_TRUE(r(device_connect("D" + std::to_string(100000 + i), 0, {})).at_header);
    }
    morvex::testing::log_capture log;
    EXPECT_FALSE(r(device_connect("D999999", 0, {})).ok);
    EXPECT_TRUE(logged(log, "warning", "protocol error: more than 255 devices"));

    // Devices known only from an old list make room.
    recorder listed;
    std::vector<bytes> devices;
    for (int i = 0; i < 255; ++i) {
        devices.push_back(device_description("L" + std::to_string(100000 + i), 0, {1}, ""));
    }
    ASSERT_TRUE(listed(list_response(devices)).at_header);
    EXPECT_TRUE(listed(device_connect("NEW0001", 0, {})).at_header);
    // Afterwards only NEW0001 has a count, so every device known only from the list was dropped,
    // not just one.
    EXPECT_EQ(listed.reader.channel_counts().size(), 1u);
}

// 254 devices known only from a list, and one more in the given state: a new device takes the
// place of the listed ones, never that of a device the hub still has a subscription for or
// reports connected.
TEST(framing, the_device_cap_makes_room_only_from_listed_devices) {
    struct cap_case {
        const char* label;
        std::function<bytes(const std::string&)> make;  // the bytes that put the device in its state
        bool subscribed;
        bool connected;
    };
    const cap_case cases[] = {
        {"subscribed, disconnected for a moment",
         [](const std::string& s) { return subscribe_response(s) + device_connect(s, 0, {1}) + device_disconnect(s); },
         true, false},
        {"connected, not subscribed", [](const std::string& s) { return device_connect(s, 0, {1}); }, false, true},
        {"subscribed and connected",
         [](const std::string& s) { return subscribe_response(s) + device_connect(s, 0, {1}); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        recorder r;
        std::vector<bytes> devices;
        // 254 listed devices plus KEPT001 reach the cap of 255 exactly.
        for (int i = 0; i < 254; ++i) {
            devices.push_back(device_description("L" + std::to_string(100000 + i), 0, {1}, ""));
        }
        ASSERT_TRUE(r(list_response(devices)).at_header);
        ASSERT_TRUE(r(c.make("KEPT001")).at_header);
        ASSERT_EQ(r.reader.channel_counts().size(), 255u);

        // This connect goes over the cap and drops the listed-only devices, leaving KEPT001 with
        // its count of 1.
        EXPECT_TRUE(r(device_connect("NEW0001", 0, {1, 1})).at_header);
        EXPECT_EQ(r.reader.subscribed().count("KEPT001"), c.subscribed ? 1u : 0u);
        EXPECT_EQ(r.reader.connected_devices().count("KEPT001"), c.connected ? 1u : 0u);
        const auto counts = r.reader.channel_counts();
        EXPECT_EQ(counts, (std::map<std::string, std::uint8_t>{{"KEPT001", 1}, {"NEW0001", 2}}));
    }

    // 255 devices subscribed and disconnected leave no room: none of them may go.
    recorder full;
    // Each device ends subscribed but disconnected, so none is listed-only and nothing may be
    // dropped.
    for (int i = 0; i < 255; ++i) {
        const std::string serial = "S" + std::to_string(100000 + i);
        ASSERT_TRUE(full(subscribe_response(serial) + device_connect(serial, 0, {1}) + device_disconnect(serial))
                        .at_header);
    }
    morvex::testing::log_capture log;
    EXPECT_FALSE(full(device_connect("NEW0001", 0, {})).ok);
    EXPECT_TRUE(logged(log, "warning", "protocol error: more than 255 devices"));
    EXPECT_EQ(full.reader.subscribed().size(), 255u);
}

TEST(framing, exception_from_a_callback_is_logged_and_reading_goes_on) {
    morvex::testing::log_capture log;
    recorder r;
    // The throwing pong handler must not stop the subscribe response that follows in the same
    // stream.
    r.reader.callbacks.pong = [] { throw std::runtime_error("owner failed"); };
    EXPECT_TRUE(r(bytes{0x07} + subscribe_response("DEV0001")).at_header);
    EXPECT_TRUE(logged(log, "error", "tcp client(hub:1): pong callback threw: owner failed"));
    EXPECT_EQ(r.subscribes.size(), 1u);
}

TEST(framing, reset_forgets_devices_and_a_cut_response) {
    recorder r;
    r.ready("DEV0001", 2);
    // Half a device connect event: its header step already counted the device.
    const auto half = device_connect("DEV0002", 0x10, {1, 2}, "nm");
    // 30 bytes cover the 25 of code, word64 and header, the 2-byte name and 3 bytes of the first
    // channel, so the response is cut mid-channel.
    ASSERT_TRUE(r(bytes(half.begin(), half.begin() + 30)).ok);
    EXPECT_EQ(r.reader.connected_devices().size(), 2u);
    // reset clears all three records and the half-read response, so the next 0x07 is read as a new
    // code.
    r.reader.reset();
    EXPECT_TRUE(r.reader.subscribed().empty());
    EXPECT_TRUE(r.reader.connected_devices().empty());
    EXPECT_TRUE(r.reader.channel_counts().empty());
    EXPECT_TRUE(r(bytes{0x07}).at_header);
    EXPECT_EQ(r.pongs, 1);
}

}  // namespace
}  // namespace morvex::veskonet::tcp
