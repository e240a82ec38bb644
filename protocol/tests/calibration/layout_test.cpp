/*
 * Checks, for lists of chip ids, whether a device uses the per-channel calibration scheme and what
 * calibration layout is built from the list, including any info line that is logged. Each
 * parameterised case gives the chip ids, the expected scheme flag, the expected layout and how
 * many distinct slots that layout reads. Plain tests cover an empty list, a layout forced into the
 * per-channel scheme, and every possible id passed to is_simple_calibration_channel.
 */
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/calibration/layout.hpp"
#include "morvex/testing/log_capture.hpp"

namespace morvex::protocol {

// Lets gtest print layouts in failure messages; int{} prints each field as a number, and its
// braces stop compilation if a field could narrow on the way to int.
void PrintTo(const calibration_layout& r, std::ostream* os) {
    *os << "chip " << r.chip_id << " {" << int{r.slot_count} << ", " << int{r.slot_size} << ", "
        << int{r.first_slot} << ", " << int{r.byte_offset} << "}";
}

namespace {

using chips = std::vector<std::uint16_t>;

// The distinct slot numbers a device's client reads, as the layout describes them.
std::set<int> slots_read(const std::vector<calibration_layout>& layout) {
    std::set<int> slots;
    for (const auto& r : layout) {
        for (int k = 0; k < r.slot_count; ++k) {
            // Overlapping ranges count once: for {18, 21, 22} the layouts read slot 0, then slots
            // 1–2 twice, so the set holds 3 slots.
            slots.insert(r.first_slot + k);
        }
    }
    return slots;
}

struct layout_case {
    const char* name;
    chips chip_ids;
    bool simple;
    std::vector<calibration_layout> layout;
    // Expected number of distinct slots found by slots_read for the expected layout.
    std::size_t slots;
    // The single info message expected in the log, or nullptr when nothing may be logged.
    const char* info = nullptr;
};

class calibration_layout_of : public ::testing::TestWithParam<layout_case> {};

TEST_P(calibration_layout_of, chip_ids) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    const bool simple = has_simple_calibration(c.chip_ids);
    EXPECT_EQ(simple, c.simple);
    const auto layout = make_calibration_layout(c.chip_ids, simple);
    EXPECT_EQ(layout, c.layout);
    EXPECT_EQ(slots_read(layout).size(), c.slots);
    if (c.info == nullptr) {
        EXPECT_TRUE(capture.lines().empty());
    } else {
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        // rfind with position 0 only matches at the start, so this checks the level prefix; the +6
        // below skips the "[MSG] " tag to reach the bare message.
        EXPECT_EQ(line.rfind("[info] ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.find("[MSG] ") + 6), c.info);
    }
}

INSTANTIATE_TEST_SUITE_P(
    devices, calibration_layout_of,
    ::testing::Values(
        layout_case{"co2_device_reads_per_channel",
                    {106, 108, 109, 110, 190},
                    true,
                    {{106}, {108}, {109}, {110}, {190}},
                    0},
        layout_case{"co2_not_first", {108, 106}, false, {{108}, {106}}, 0},
        layout_case{"pt100_then_ms5611",
                    {18, 21, 22},
                    false,
                    {{18, 1, 2, 0, 0}, {21, 2, 6, 1, 2}, {22, 2, 6, 1, 2}},
                    3},
        layout_case{"ms5611_only", {190, 191}, false, {{190, 2, 6, 0, 0}, {191, 2, 6, 0, 0}}, 2},
        layout_case{"one_pressure_channel", {190}, false, {{190, 2, 6, 0, 0}}, 2},
        layout_case{"pt100_and_pressure", {18, 21}, false, {{18, 1, 2, 0, 0}, {21, 2, 6, 1, 2}}, 3},
        layout_case{"pt100_not_first",
                    {3, 18},
                    false,
                    {{3}, {18}},
                    0,
                    "PT100_RTD chip found at index(1) (expected at index 0)"},
        layout_case{"pt100_first_other_chip", {18, 3}, false, {{18, 1, 2, 0, 0}, {3}}, 1},
        layout_case{"no_calibrated_chip", {32, 25}, false, {{32}, {25}}, 0},
        layout_case{"ms5611_after_other_chips", {32, 25, 22, 21}, false,
                    {{32}, {25}, {22, 2, 6, 0, 0}, {21, 2, 6, 0, 0}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the two calls logs the skip message once, so two identical lines are expected.
TEST(calibration_layout, empty_chip_list) {
    morvex::testing::log_capture capture;
    EXPECT_FALSE(has_simple_calibration({}));
    EXPECT_TRUE(make_calibration_layout({}, false).empty());
    const std::vector<std::string> expected(2, "no chip ids provided: skipping...");
    ASSERT_EQ(capture.lines().size(), 2u);
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.rfind("[info] ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.find("[MSG] ") + 6), expected[0]);
    }
}

// The flag is passed in directly rather than taken from has_simple_calibration, so this list is
// never classified.
TEST(calibration_layout, per_channel_scheme_keeps_every_slot_field_zero) {
    // Even the chips that own slots in the other scheme.
    const auto layout = make_calibration_layout(chips{106, 18, 21, 22}, true);
    EXPECT_EQ(layout, (std::vector<calibration_layout>{{106}, {18}, {21}, {22}}));
}

TEST(calibration_layout, simple_calibration_channels) {
    // A 32-bit counter lets the loop reach 0xFFFF and stop; a 16-bit one would wrap to 0 and never
    // end. 106 is not among the expected ids, although a list that starts with it counts as simple
    // above.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const bool expected = id == 108 || id == 109 || id == 110 || id == 190;
        ASSERT_EQ(is_simple_calibration_channel(static_cast<std::uint16_t>(id)), expected) << id;
    }
}

}  // namespace
}  // namespace morvex::protocol
