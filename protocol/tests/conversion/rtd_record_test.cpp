/*
 * Checks the RTD record decoder. It covers resistance from a raw code scaled by a gain exponent,
 * an excitation current index and a milliohm offset, and temperature through the platinum
 * relation. It also covers refusal when the index has no current or the resistance lies below the
 * relation, and the inclusive cold-junction range. The testing helpers build each record, so a
 * case reads as code, gain exponent, current index and offset.
 */
#include "conversion/rtd_record.hpp"

#include <gtest/gtest.h>

#include "conversion/raw_records.hpp"

namespace {

using morvex::protocol::rtd_record_resistance;
using morvex::protocol::rtd_record_temperature;
namespace t = morvex::testing;

// One record's inputs and the resistance it must give; gain_exponent divides by a power of two, so
// 3 means gain 8 and 15 means 32768.
struct resistance_case {
    std::uint32_t code;
    std::uint8_t gain_exponent;
    std::uint8_t current_index;
    std::int16_t offset_milliohms;
    double ohms;
};

// Traced from the first rows: 0x400000 of a full 0x800000 is half of 2.5 V, so 1.25 V. At 1 mA
// that is 1250 ohm, gain 8 gives 156.25, 2 mA gives 78.125, and -125 milliohms leaves 78.0.
TEST(rtd_record, resistance_from_code_gain_current_and_offset) {
    const resistance_case cases[] = {
        {0x400000, 0, 7, 0, 1250.0},           // half scale: 1.25 V at 1 mA
        {0x400000, 3, 7, 0, 156.25},           // gain 8
        {0x400000, 3, 9, 0, 78.125},           // 2 mA
        {0x400000, 3, 9, -125, 78.0},          // offset in milliohms
        {0x400000, 3, 9, 32767, 78.125 + 32.767},
        {1024, 0, 1, 0, 30.517578125},         // 10 µA
        {0x800000, 15, 4, 0, 2.5 / 32768 / 250e-6},
        {0xFFFFFF, 0, 7, 0, 0xFFFFFF * 2.5 / 8388608.0 / 1e-3},
        {0, 0, 2, -1000, -1.0},
    };
    for (const auto& c : cases) {
        const auto record = t::rtd_record(c.code, c.gain_exponent, c.current_index, c.offset_milliohms);
        const auto ohms = rtd_record_resistance(record.data());
        ASSERT_TRUE(ohms.has_value()) << c.code;
        // 1e-9 ohm leaves room only for floating-point rounding of the scaling steps.
        EXPECT_NEAR(*ohms, c.ohms, 1e-9) << c.code << " g" << int{c.gain_exponent} << " i"
                                          << int{c.current_index};
    }
}

TEST(rtd_record, current_index_without_a_current_gives_nothing) {
    // Index 0 and indices from 10 up carry no current in these cases, and temperature is refused
    // with resistance.
    for (const std::uint8_t index : {0, 10, 11, 15}) {
        const auto record = t::rtd_record(0x400000, 3, index, 0);
        EXPECT_FALSE(rtd_record_resistance(record.data()).has_value()) << int{index};
        EXPECT_FALSE(rtd_record_temperature(record.data()).has_value()) << int{index};
    }
}

TEST(rtd_record, temperature_through_the_platinum_relation) {
    for (const double celsius : {-40.0, -12.5, 0.0, 25.0, 90.0}) {
        const auto record = t::rtd_record_at(celsius);
        const auto found = rtd_record_temperature(record.data());
        ASSERT_TRUE(found.has_value()) << celsius;
        EXPECT_NEAR(*found, celsius, 1e-4) << celsius;
    }
}

TEST(rtd_record, resistance_below_the_relation_has_no_temperature) {
    // Code 0 at index 7 gives 0 ohm, so the offset alone sets a resistance of -15 ohm.
    const auto record = t::rtd_record(0, 0, 7, -15000);  // -15 Ω
    EXPECT_FALSE(rtd_record_temperature(record.data()).has_value());
}

}  // namespace

namespace {

TEST(rtd_record, cold_junction_range_includes_both_ends) {
    struct range_case {
        double celsius;
        bool accepted;
    };
    // Both ends are accepted and anything a millionth beyond is not; NaN fails every comparison
    // and is refused.
    const range_case cases[] = {{-40.0, true},      {90.0, true},  {25.0, true},
                                {-40.000001, false}, {90.000001, false}, {-999.0, false},
                                {std::nan(""), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(morvex::protocol::cold_junction_in_range(c.celsius), c.accepted) << c.celsius;
    }
}

}  // namespace
