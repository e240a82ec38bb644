/*
 * Tests init_virtual_channels, which turns a device's physical channels into derived channels and
 * one updater per channel. The device struct gives each chip a reading that differs by index and
 * runs the build in its constructor; run() calls every updater once. Each build_case checks the
 * order and chip ids of the derived channels, that each starts at 0.0 in its unit, and, after a
 * run, that each equals its calculator applied to the input indexes listed for it. The other tests
 * cover flags, rebuilding, missing or shrunk vectors, error inputs, the kept sea-level pressure,
 * shared ownership of the vectors, and find_input_channel.
 */
#include "morvex/protocol/virtual/virtual_channels.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/virtual/calculators.hpp"
#include "log_expect.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;

// A plausible reading of each physical chip in its own unit, distinct per channel index.
quantity reading_of(chip_id chip, std::size_t index) {
    // The index enters every reading, so two chips of one kind never read alike: chip 4 at index 2
    // reads 40 + 3 * 2 = 46 in relative humidity.
    const auto i = static_cast<float>(index);
    switch (chip) {
    case 3: case 7: case 24: case 32: case 27: case 178: case 189: case 176:
        return make_float_quantity(unit::celsius, 21.0F + i);
    case 4: case 8: case 23: case 25: case 26: case 179: case 188: case 177:
        return make_float_quantity(unit::relative_humidity, 40.0F + 3.0F * i);
    case 21: case 190:
        return make_float_quantity(unit::pascal, 95000.0F + 100.0F * i);
    default:
        return make_float_quantity(unit::raw, 800.0F + 10.0F * i);
    }
}

// The device's physical channels and the vectors a build fills.
struct device {
    std::vector<chip_id> chips;
    std::vector<bool> flags;
    // Both value vectors are shared pointers: the updaters test later shows that the updaters keep
    // the output vector alive after the device has gone.
    shared_quantities inputs = std::make_shared<std::vector<quantity>>();
    std::vector<chip_id> out_chips;
    std::vector<bool> out_flags;
    shared_quantities outputs = std::make_shared<std::vector<quantity>>();
    std::vector<updater> updaters;

    // Fills one input reading per chip, in chip order, before building, so every test starts from
    // a built device with all flags false.
    explicit device(std::vector<chip_id> ids, double sea_level = 101325.0) : chips(std::move(ids)) {
        flags.assign(chips.size(), false);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            inputs->push_back(reading_of(chips[i], i));
        }
        build(sea_level);
    }
    // Rebuilds from whatever chips, flags and inputs hold now; tests change one of them and call
    // this again.
    void build(double sea_level = 101325.0) {
        init_virtual_channels(chips, flags, inputs, out_chips, out_flags, outputs, updaters, sea_level);
    }
    // One pass over the updaters in build order is one refresh of every derived value.
    void run() {
        for (auto& u : updaters) {
            u();
        }
    }
};

// The value a virtual channel must have, computed straight from the inputs it should use.
quantity expected_value(chip_id chip, const std::vector<quantity>& in, const std::vector<std::size_t>& at) {
    quantity out = make_float_quantity(unit::celsius, 0.0F);
    switch (chip) {
    // Both 256 and 264 are dew points; in the cases 264 comes from the pair 176 and 177, and 256
    // from the other pairs.
    case 256: case 264: calculate_dew_point(out, in[at[0]], in[at[1]]); break;
    case 257: calculate_humidex(out, in[at[0]], in[at[1]], false); break;
    case 258: calculate_heat_index(out, in[at[0]], in[at[1]], false); break;
    case 259: calculate_tsl2561_lux(out, in[at[0]], in[at[1]]); break;
    case 260: calculate_tsl2568_lux(out, in[at[0]], in[at[1]], in[at[2]], in[at[3]]); break;
    // Always uses the default sea-level pressure, so this only matches devices built with the
    // default; the fresh-values test checks altitude on its own.
    case 262: calculate_altitude(out, in[at[0]], 101325.0); break;
    // An unknown chip fails the test and yields the starting 0.0 value.
    default: ADD_FAILURE() << "no virtual chip " << chip;
    }
    return out;
}

struct expected_channel {
    chip_id chip;
    unit unit_at_build;
    // Indexes into the device's inputs, in the order the calculator takes them: for 260, {0, 2, 1,
    // 3} passes chips 11, 13, 12, 14.
    std::vector<std::size_t> inputs;
};

struct build_case {
    const char* what;
    std::vector<chip_id> chips;
    std::vector<expected_channel> channels;
};

class build_order : public ::testing::TestWithParam<build_case> {};

TEST_P(build_order, channels_in_order_bound_to_the_right_inputs) {
    const auto& c = GetParam();
    device d(c.chips);
    // All four output vectors must have one entry per expected channel; a mismatch stops the test
    // before the indexed loops read past an end.
    ASSERT_EQ(d.out_chips.size(), c.channels.size());
    ASSERT_EQ(d.outputs->size(), c.channels.size());
    ASSERT_EQ(d.updaters.size(), c.channels.size());
    ASSERT_EQ(d.out_flags.size(), c.channels.size());
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
        EXPECT_EQ(d.out_chips[k], c.channels[k].chip) << k;
        // Before its first run a channel reads 0.0 in its unit at build.
        EXPECT_EQ((*d.outputs)[k], make_float_quantity(c.channels[k].unit_at_build, 0.0F)) << k;
    }
    d.run();
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
        EXPECT_EQ((*d.outputs)[k], expected_value(c.channels[k].chip, *d.inputs, c.channels[k].inputs))
            << "channel " << k << ": " << to_string((*d.outputs)[k]);
    }
}

// Temperature index first, then humidity index; these three channels always come together from one
// pair.
const expected_channel dew(std::size_t t, std::size_t h) { return {256, unit::celsius, {t, h}}; }
const expected_channel humidex(std::size_t t, std::size_t h) { return {257, unit::celsius, {t, h}}; }
const expected_channel heat(std::size_t t, std::size_t h) { return {258, unit::celsius, {t, h}}; }

// The order of derived channels is fixed whatever the input order: the pair channels, then 259,
// 260, then 262, as the mixed case shows. In "lowest channel wins", chips 189 and 3 can both serve
// as temperature, and index 0 (189) is taken.
INSTANTIATE_TEST_SUITE_P(
    devices, build_order,
    ::testing::Values(
        build_case{"lowest channel wins whatever the set order", {189, 3, 188}, {dew(0, 2), humidex(0, 2), heat(0, 2)}},
        build_case{"ambient and internal pairs", {3, 4, 176, 177}, {dew(0, 1), humidex(0, 1), heat(0, 1), {264, unit::celsius, {2, 3}}}},
        build_case{"external pair before internal", {178, 179, 176, 177},
                   {dew(0, 1), humidex(0, 1), heat(0, 1), {264, unit::celsius, {2, 3}}}},
        build_case{"internal pair only", {176, 177}, {{264, unit::celsius, {0, 1}}}},
        build_case{"humidity before temperature", {4, 3}, {dew(1, 0), humidex(1, 0), heat(1, 0)}},
        build_case{"temperature alone", {3}, {}},
        build_case{"no channels", {}, {}},
        build_case{"climate and pressure", {3, 4, 21}, {dew(0, 1), humidex(0, 1), heat(0, 1), {262, unit::metre, {2}}}},
        build_case{"pressure first", {190, 32, 25}, {dew(1, 2), humidex(1, 2), heat(1, 2), {262, unit::metre, {0}}}},
        build_case{"TSL2561", {6, 5}, {{259, unit::lux, {1, 0}}}},
        build_case{"TSL2568 without channel 1 at 16X", {11, 12, 13}, {}},
        build_case{"TSL2568", {11, 12, 13, 14}, {{260, unit::lux, {0, 2, 1, 3}}}},
        build_case{"sensors of two kinds mixed", {5, 24, 6, 23, 190, 11, 12, 13, 14},
                   {dew(1, 3), humidex(1, 3), heat(1, 3), {259, unit::lux, {0, 2}}, {260, unit::lux, {5, 7, 6, 8}},
                    {262, unit::metre, {4}}}}));

// With chips 3, 4, 21, the three pair channels carry the OR of flags 0 and 1, and 262 carries flag
// 2 alone.
TEST(virtual_channels, flags_are_the_or_of_the_inputs) {
    struct flag_case {
        std::vector<bool> flags;
        std::vector<bool> expected;  // 256, 257, 258, 262
    };
    const flag_case cases[] = {
        {{false, false, false}, {false, false, false, false}},
        {{true, false, false}, {true, true, true, false}},
        {{false, true, false}, {true, true, true, false}},
        {{false, false, true}, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        // A fresh device for each case: its constructor built with false flags, and the second
        // build must use the new ones.
        device d({3, 4, 21});
        d.flags = c.flags;
        d.build();
        EXPECT_EQ(d.out_flags, c.expected);
    }
}

// A second build, after a run, gives four channels rather than eight, and the altitude output is
// back to 0.0 metres.
TEST(virtual_channels, building_again_replaces_the_channels) {
    device d({3, 4, 21});
    d.run();
    d.build();
    EXPECT_EQ(d.out_chips, (std::vector<chip_id>{256, 257, 258, 262}));
    EXPECT_EQ(d.updaters.size(), 4U);
    EXPECT_EQ((*d.outputs)[3], make_float_quantity(unit::metre, 0.0F));
}

TEST(virtual_channels, missing_input_quantity_skips_only_its_channel) {
    morvex::testing::log_capture log;
    device d({3, 4, 21});
    // Index 2 is out of range at build time: channel 262 is left out with a warning, and the pair
    // channels still build.
    d.inputs->resize(2);  // the pressure channel has no value entry
    d.build();
    EXPECT_EQ(d.out_chips, (std::vector<chip_id>{256, 257, 258}));
    EXPECT_TRUE(morvex::testing::logged(log, "warning", "virtual channel has no input channel 2"));
}

TEST(virtual_channels, updaters_recompute_from_fresh_values) {
    // Sea level 95000 and a reading of 95000 Pa put the altitude near 0. Later, 900 hPa must give
    // the same altitude as 90000 Pa with that sea level, so the updater accepts hectopascal.
    device d({3, 4, 21}, 95000.0);
    (*d.inputs)[2] = make_float_quantity(unit::pascal, 95000.0F);
    d.run();
    EXPECT_NEAR((*d.outputs)[3].float_value(), 0.0F, 1e-3F);  // the build's sea-level pressure is kept
    (*d.inputs)[0] = make_float_quantity(unit::celsius, 35.0F);
    (*d.inputs)[2] = make_float_quantity(unit::hectopascal, 900.0F);
    d.run();
    // The expected dew point uses the new 35 °C reading, so the updater reads the inputs on each
    // run and does not keep a value from the build.
    quantity dew_point{};
    calculate_dew_point(dew_point, (*d.inputs)[0], (*d.inputs)[1]);
    EXPECT_EQ((*d.outputs)[0], dew_point);
    quantity altitude{};
    calculate_altitude(altitude, make_float_quantity(unit::pascal, 90000.0F), 95000.0);
    EXPECT_NEAR((*d.outputs)[3].float_value(), altitude.float_value(), 1e-3F);
}

// An error reading at index 0 turns every output into no data; once the reading is valid again,
// the next run gives float values.
TEST(virtual_channels, an_error_input_shows_no_data_until_it_recovers) {
    device d({3, 4});
    (*d.inputs)[0] = make_error_quantity(unit::celsius, status_code::InvalidData);
    d.run();
    for (const quantity& q : *d.outputs) {
        EXPECT_EQ(q, make_no_data_quantity());
    }
    (*d.inputs)[0] = make_float_quantity(unit::celsius, 22.0F);
    d.run();
    for (const quantity& q : *d.outputs) {
        EXPECT_EQ(q.type, value_type::float32);
    }
}

TEST(virtual_channels, updaters_share_the_vectors_they_read) {
    std::vector<updater> updaters;
    std::weak_ptr<std::vector<quantity>> outputs_seen;
    {
        device d({3, 4, 21});
        // Only the updaters outlive the block; the device and its pointers are destroyed at its
        // end.
        updaters = std::move(d.updaters);
        outputs_seen = d.outputs;
        // The device drops and grows its own vectors; the updaters still hold theirs.
        d.inputs->reserve(1000);
        d.inputs->push_back(make_float_quantity(unit::raw, 1.0F));
    }
    for (auto& u : updaters) {
        u();
    }
    const auto outputs = outputs_seen.lock();
    ASSERT_TRUE(outputs);
    EXPECT_EQ((*outputs)[0].type, value_type::float32);
}

// With only index 0 left, the humidity and pressure readings are gone: outputs 0 and 3 become no
// data instead of reading out of range.
TEST(virtual_channels, shrunk_vectors_give_no_data_or_are_skipped) {
    device d({3, 4, 21});
    d.inputs->resize(1);
    d.run();
    EXPECT_EQ((*d.outputs)[0], make_no_data_quantity());
    EXPECT_EQ((*d.outputs)[3], make_no_data_quantity());
    // The updaters must not write past a shorter output vector or grow it back.
    d.outputs->resize(1);
    d.run();  // entries 1 to 3 are gone and left alone
    EXPECT_EQ(d.outputs->size(), 1U);
}

TEST(virtual_channels, no_output_vector_builds_nothing) {
    morvex::testing::log_capture log;
    device d({3, 4});
    // Without an output vector the build makes no channels and no updaters, and it logs a warning.
    d.outputs.reset();
    d.build();
    EXPECT_TRUE(d.out_chips.empty());
    EXPECT_TRUE(d.updaters.empty());
    EXPECT_TRUE(morvex::testing::logged(log, "warning", "virtual channels have no output quantities"));
}

TEST(find_input_channel, lowest_index_among_candidates) {
    const chip_id candidates[] = {3, 189};
    // The result is the lowest index whose chip is any candidate: 189 at index 1 wins over 3 at
    // index 2, whatever the candidates' order.
    EXPECT_EQ(find_input_channel({4, 189, 3}, candidates), 1U);
    EXPECT_EQ(find_input_channel({4, 8}, candidates), std::nullopt);
    EXPECT_EQ(find_input_channel({}, candidates), std::nullopt);
    EXPECT_EQ(find_input_channel({3}, std::span<const chip_id>{}), std::nullopt);
}

}  // namespace
