/*
 * Tests the client's start-up path on a sensor_bed: channel discovery, dropping empty channels,
 * raw reads, calibration and user-calibration reads, and the add, update and remove calls that
 * reach the vault. Parameterized tables cover which chip ids are kept and at which sensor index
 * each kept channel is read, and how calibration slots of the wrong length are copied. Single
 * tests cover a sensor with no usable channel and its later restart, simple per-channel
 * calibration, the document lifecycle across stop and restart, and get_data refusals. Other tests
 * check an unknown chip's error value and that patches apply to the documents they follow. Calls
 * are checked by name prefix through only, and the vault by count_of.
 */
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/protocol/conversion/conv_raw.hpp"
#include "morvex/testing/log_capture.hpp"
#include "usb/sensor_bed.hpp"

namespace usb_device_test {
namespace {

// rfind(prefix, 0) == 0 is a prefix test, not a search. only(calls, "calibration") therefore
// leaves out "user_calibration(0)", which a substring match would include.
std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&prefix](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return out;
}

// Empty channels (chip id 255) are dropped; every later request names the sensor's own index.
struct chip_case {
    // Field roles: chips are the ids the sensor reports by its own index, and kept are the ids
    // left after dropping 255. device_channels are the sensor indices of the kept ids, and
    // raw_calls are the raw reads expected in order. For empty_middle, {3, 255, 4} keeps {3, 4} at
    // sensor indices {0, 2} and reads raw(0) then raw(2).
    const char* name;
    std::vector<std::uint8_t> chips;
    std::vector<std::uint16_t> kept;
    std::vector<std::uint8_t> device_channels;
    std::vector<std::string> raw_calls;
};

class chip_ids_table : public ::testing::TestWithParam<chip_case> {};

TEST_P(chip_ids_table, keeps_the_channels_with_chips_and_reads_them_at_their_own_index) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    sensor_bed bed(param.chips);
    // Each kept channel reads differently, so a wrong index shows in the values.
    for (std::uint8_t i = 0; i < param.chips.size(); ++i) {
        // The first byte is the index plus one, so channel 2 answers {3, 0x10, 0x20, 0x30}.
        bed.model->raw[i] = {static_cast<std::uint8_t>(i + 1), 0x10, 0x20, 0x30};
    }
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(bed.c->chip_ids(), param.kept);
    EXPECT_EQ(bed.c->device_channels(), param.device_channels);
    EXPECT_EQ(only(bed.calls(), "raw"), param.raw_calls);
    std::vector<std::string> user_calibration_calls;
    // User calibration is expected once for each kept channel, at its sensor index, in order.
    for (auto d : param.device_channels) {
        user_calibration_calls.push_back("user_calibration(" + std::to_string(d) + ")");
    }
    EXPECT_EQ(only(bed.calls(), "user_calibration"), user_calibration_calls);
    for (std::size_t i = 0; i < param.kept.size(); ++i) {
        morvex::protocol::quantity expected{};
        // The expected quantity uses the raw bytes of the sensor index with the chip id of the
        // kept position. A client that read or converted at the kept position instead of the
        // sensor index would differ here.
        const auto& raw = bed.model->raw[param.device_channels[i]];
        morvex::protocol::conv_raw(expected, param.kept[i], raw.data(), static_cast<std::uint8_t>(raw.size()), nullptr,
                                   0);
        EXPECT_EQ(bed.c->quantities()[i], expected) << "channel " << i;
    }
    // The warning must appear exactly when at least one channel was dropped, and be absent when
    // all are kept.
    EXPECT_EQ(capture.contains("has chip_ids none for at least one channel"), param.kept.size() != param.chips.size());
    EXPECT_EQ(bed.count_of("add"), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    usb_client, chip_ids_table,
    ::testing::Values(chip_case{"none_empty", {32, 25}, {32, 25}, {0, 1}, {"raw(0)", "raw(1)"}},
                      chip_case{"empty_first", {255, 32, 25}, {32, 25}, {1, 2}, {"raw(1)", "raw(2)"}},
                      chip_case{"empty_middle", {3, 255, 4}, {3, 4}, {0, 2}, {"raw(0)", "raw(2)"}},
                      chip_case{"empty_last", {32, 25, 255}, {32, 25}, {0, 1}, {"raw(0)", "raw(1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sensor with nothing to read fails its start instead of indexing empty channel tables.
TEST(usb_client, a_sensor_without_channels_is_refused_and_can_start_again) {
    // Covers two inputs: no channels at all, and channels that are all empty (255), which leaves
    // nothing once they are dropped.
    for (const auto& chips : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{255, 255}}) {
        morvex::testing::log_capture capture;
        sensor_bed bed(chips);
        // Start itself succeeds; the refusal is only expected to show after the passes, as a
        // client that is neither started nor ready, with no raw read and no add.
        ASSERT_TRUE(bed.start());
        for (int i = 0; i < 3; ++i) {
            bed.pass();
        }
        EXPECT_FALSE(bed.c->started());
        EXPECT_FALSE(bed.c->ready());
        EXPECT_TRUE(capture.contains("[warning] ") && capture.contains("client with serial_number(123456) reports no channel: skipping..."));
        EXPECT_EQ(only(bed.calls(), "raw"), std::vector<std::string>{});
        EXPECT_EQ(bed.count_of("add"), 0U);
        // Detection tries it again like a failed open: this time it has a channel.
        bed.model->chips = {32};
        bed.pass();
        // restart gives a new transport over the same model, and the same client must now reach
        // readiness.
        ASSERT_TRUE(bed.restart());
        EXPECT_TRUE(bed.until_ready());
    }
}

// With chips 18, 21 and 22, slot 0 belongs to channel 0 alone. Slots 1 and 2 are joined into one
// 12-byte block that channels 1 and 2 both hold: slot 1 at offset 0 and slot 2 at offset 6.
TEST(usb_client, calibration_slots_are_read_whole_and_copied_at_their_slot_offsets) {
    sensor_bed bed({18, 21, 22});
    bed.model->calibration[0] = {0xA0, 0xA1};
    bed.model->calibration[1] = {1, 2, 3, 4, 5, 6};
    bed.model->calibration[2] = {7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(only(bed.calls(), "calibration"),
              (std::vector<std::string>{"calibration(0)", "calibration(1)", "calibration(2)"}));
    EXPECT_EQ(bed.c->calibrations()[0], (std::vector<std::uint8_t>{0xA0, 0xA1}));
    const std::vector<std::uint8_t> shared{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(bed.c->calibrations()[1], shared);
    EXPECT_EQ(bed.c->calibrations()[2], shared);
    EXPECT_EQ(only(bed.calls(), "user_calibration"),
              (std::vector<std::string>{"user_calibration(0)", "user_calibration(1)", "user_calibration(2)"}));
}

// A slot of another length than its chips expect keeps what fits at its own place: the sensor
// is served, with one warning per such slot that names it and both lengths.
struct slot_length_case {
    // Expected lengths are 2 bytes for slot 0 and 6 for each of slots 1 and 2. A short slot leaves
    // zeros in the bytes it does not fill. For first_shared_slot_short, {1, 2, 3, 4} fills offsets
    // 0 to 3, offsets 4 and 5 stay 0, and slot 2 still starts at offset 6. A long slot loses its
    // extra bytes, so 0xEE and 0xEF never overwrite slot 2.
    const char* name;
    std::map<std::uint8_t, std::vector<std::uint8_t>> slots;  // in place of the whole slots
    std::vector<std::uint8_t> pt100;                          // channel 0
    std::vector<std::uint8_t> shared;                         // channels 1 and 2
    std::vector<std::string> warnings;
};

// Lets gtest print a failing case by its name instead of its byte maps.
void PrintTo(const slot_length_case& c, std::ostream* out) { *out << c.name; }

class slot_length_table : public ::testing::TestWithParam<slot_length_case> {};

TEST_P(slot_length_table, keeps_what_fits_at_the_slots_place_and_serves_the_sensor) {
    const auto& param = GetParam();
    morvex::testing::log_capture capture;
    sensor_bed bed({18, 21, 22});
    bed.model->calibration[0] = {0xA0, 0xA1};
    bed.model->calibration[1] = {1, 2, 3, 4, 5, 6};
    bed.model->calibration[2] = {7, 8, 9, 10, 11, 12};
    // Only the slots a case lists are replaced; the others keep the whole values set above.
    for (const auto& [slot, bytes] : param.slots) {
        bed.model->calibration[slot] = bytes;
    }
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(bed.c->calibrations()[0], param.pt100);
    EXPECT_EQ(bed.c->calibrations()[1], param.shared);
    EXPECT_EQ(bed.c->calibrations()[2], param.shared);
    EXPECT_EQ(bed.count_of("add"), 1U);
    // Two polls after the add show the sensor is still served: two updates and no remove despite
    // the bad slot.
    bed.poll();
    bed.poll();
    EXPECT_TRUE(bed.c->started());
    EXPECT_EQ(bed.count_of("update"), 2U);
    EXPECT_EQ(bed.count_of("remove"), 0U);
    std::vector<std::string> warnings;
    for (const auto& line : capture.lines()) {
        if (line.find("calibration slot(") != std::string::npos) {
            warnings.push_back(line);
        }
    }
    ASSERT_EQ(warnings.size(), param.warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        // Each collected line must start with the warning level and name the serial, the slot and
        // both lengths.
        EXPECT_EQ(warnings[i].rfind("[warning] ", 0), 0U) << warnings[i];
        EXPECT_NE(
            warnings[i].find("client with serial_number(123456) " + param.warnings[i] + ": keeping the bytes that fit"),
            std::string::npos)
            << warnings[i];
    }
}

// Slot 1 followed by slot 2 when both have their expected 6 bytes.
const std::vector<std::uint8_t> whole_shared{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// long_slot_before_an_empty_one checks both rules at once. Slot 1's two extra bytes are dropped,
// and the empty slot 2 leaves offsets 6 to 11 as zeros, with one warning per slot in slot order.
// pt100_slot_empty shows that channel 0 gets two zero bytes rather than an empty vector.
INSTANTIATE_TEST_SUITE_P(usb_client, slot_length_table,
                         ::testing::Values(slot_length_case{"whole", {}, {0xA0, 0xA1}, whole_shared, {}},
                                           slot_length_case{"first_shared_slot_short",
                                                            {{1, {1, 2, 3, 4}}},
                                                            {0xA0, 0xA1},
                                                            {1, 2, 3, 4, 0, 0, 7, 8, 9, 10, 11, 12},
                                                            {"calibration slot(1) has size(4) instead of (6)"}},
                                           slot_length_case{"first_shared_slot_long",
                                                            {{1, {1, 2, 3, 4, 5, 6, 0xEE, 0xEF}}},
                                                            {0xA0, 0xA1},
                                                            whole_shared,
                                                            {"calibration slot(1) has size(8) instead of (6)"}},
                                           slot_length_case{"last_slot_short",
                                                            {{2, {7, 8}}},
                                                            {0xA0, 0xA1},
                                                            {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0},
                                                            {"calibration slot(2) has size(2) instead of (6)"}},
                                           slot_length_case{"last_slot_long",
                                                            {{2, {7, 8, 9, 10, 11, 12, 13}}},
                                                            {0xA0, 0xA1},
                                                            whole_shared,
                                                            {"calibration slot(2) has size(7) instead of (6)"}},
                                           slot_length_case{"long_slot_before_an_empty_one",
                                                            {{1, {1, 2, 3, 4, 5, 6, 0xEE, 0xEF}}, {2, {}}},
                                                            {0xA0, 0xA1},
                                                            {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0},
                                                            {"calibration slot(1) has size(8) instead of (6)",
                                                             "calibration slot(2) has size(0) instead of (6)"}},
                                           slot_length_case{"pt100_slot_long",
                                                            {{0, {0xA0, 0xA1, 0xA2}}},
                                                            {0xA0, 0xA1},
                                                            whole_shared,
                                                            {"calibration slot(0) has size(3) instead of (2)"}},
                                           slot_length_case{"pt100_slot_empty",
                                                            {{0, {}}},
                                                            {0x00, 0x00},
                                                            whole_shared,
                                                            {"calibration slot(0) has size(0) instead of (2)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(usb_client, simple_calibration_reads_each_calibrated_channel_by_its_own_index) {
    // Of these five chips, calibration is expected only for those at sensor indices 2 and 4; the
    // others are read with no calibration call and keep empty calibration bytes.
    sensor_bed bed({106, 32, 108, 25, 190});
    bed.model->calibration[2] = {1, 2, 3};
    bed.model->calibration[4] = {4, 5};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(only(bed.calls(), "calibration"), (std::vector<std::string>{"calibration(2)", "calibration(4)"}));
    EXPECT_EQ(bed.c->calibrations()[2], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(bed.c->calibrations()[4], (std::vector<std::uint8_t>{4, 5}));
    EXPECT_TRUE(bed.c->calibrations()[1].empty());
}

TEST(usb_client, simple_calibration_maps_past_an_empty_channel) {
    // The empty channel at index 1 is dropped, so the chip at sensor index 2 is read as
    // calibration(2) but stored at kept position 1.
    sensor_bed bed({106, 255, 108});
    bed.model->calibration[2] = {9, 9};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(only(bed.calls(), "calibration"), (std::vector<std::string>{"calibration(2)"}));
    EXPECT_EQ(bed.c->calibrations()[1], (std::vector<std::uint8_t>{9, 9}));
}

TEST(usb_client, the_device_is_added_after_the_first_pass_updated_after_later_ones_and_added_again_after_restart) {
    morvex::testing::log_capture capture;
    sensor_bed bed({32, 25});
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(bed.count_of("add"), 1U);
    EXPECT_EQ(bed.count_of("update"), 0U);
    EXPECT_TRUE(capture.contains(
        "client with serial_number(123456) has received all information required and is now ready to use"));
    // Each poll after readiness adds one update and no second add.
    bed.poll();
    bed.poll();
    EXPECT_EQ(bed.count_of("add"), 1U);
    EXPECT_EQ(bed.count_of("update"), 2U);
    // stop alone must give the remove, before any further pass.
    bed.c->stop();
    EXPECT_EQ(bed.count_of("remove"), 1U);
    bed.pass();
    // The restart must add the device again rather than update it. The recorded add carries the
    // interface name and a model formed from the product name.
    ASSERT_TRUE(bed.restart());
    ASSERT_TRUE(bed.until_ready());
    EXPECT_EQ(bed.count_of("add"), 2U);
    const auto calls = bed.vault.calls();
    EXPECT_EQ(calls.back().kind, "add");
    EXPECT_EQ(calls.back().interface, "usbvesko");
    EXPECT_EQ(calls.back().model, "USB-MOCK210/v1");
}

TEST(usb_client, get_data_refuses_while_not_ready_and_while_a_pass_runs) {
    morvex::testing::log_capture capture;
    sensor_bed bed({32});
    ASSERT_TRUE(bed.start());
    // Before readiness, get_data is refused with a log line.
    bed.c->get_data();
    EXPECT_TRUE(capture.contains("client with serial_number(123456) is not ready: skipping..."));
    ASSERT_TRUE(bed.until_ready());
    // A second get_data before the pass is refused because the first is still pending. The pass
    // then yields exactly one update, not two.
    bed.c->get_data();
    bed.c->get_data();
    EXPECT_TRUE(capture.contains("client with serial_number(123456) is already getting data: skipping..."));
    bed.pass();
    EXPECT_EQ(bed.count_of("update"), 1U);
}

TEST(usb_client, a_chip_without_converter_is_an_unknown_chip_error_never_a_valid_zero) {
    // The test expects chip 254 to yield a null magnitude with an error text, never a number that
    // reads as a valid 0.
    sensor_bed bed({254});
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    const auto add = bed.vault.calls().front();
    const auto& channels = add.documents[2]["channels"];
    ASSERT_EQ(channels.size(), 1U);
    const auto& value = channels.begin().value()["value"];
    EXPECT_TRUE(value["magnitude"].is_null()) << value.dump();
    EXPECT_EQ(value["error"], "Unknown Chip");
}

// Every path of both patches names a member of the document built for the same client.
TEST(usb_client, patches_apply_to_the_documents_they_follow) {
    sensor_bed bed({32, 25, 3});
    bed.model->without_user_calibration = {1};
    ASSERT_TRUE(bed.start());
    ASSERT_TRUE(bed.until_ready());
    bed.poll();
    const auto calls = bed.vault.calls();
    // The poll appended one update after the add, so the add is the second-to-last vault call.
    const auto& add = calls.at(calls.size() - 2);
    const auto& update = calls.back();
    ASSERT_EQ(add.kind, "add");
    ASSERT_EQ(update.kind, "update");
    // patch throws if an operation names a path the document lacks, so applying both patches
    // already checks their paths.
    const auto device = add.documents[0].patch(update.patches[0]);
    const auto exhaustive = add.documents[2].patch(update.patches[1]);
    EXPECT_EQ(device["channel_list"], add.documents[0]["channel_list"]);
    EXPECT_EQ(exhaustive["channels"].size(), add.documents[2]["channels"].size());
    // Each exhaustive-patch operation must be a replace of a member that exists in the added
    // document, never an add or remove of one.
    for (const auto& op : update.patches[1]) {
        EXPECT_EQ(op["op"], "replace");
        EXPECT_NO_THROW(static_cast<void>(add.documents[2].at(nlohmann::json::json_pointer(op["path"].get<std::string>()))));
    }
}

}  // namespace
}  // namespace usb_device_test
