/*
 * Tests three groups of converters that decode raw sensor bytes into a quantity: the ambient-light
 * channel, a pressure sensor's pressure and temperature, and the quadratic compensation-factor
 * channels. Each parameterised suite builds a raw record with a local byte helper and runs the
 * converter on a quantity that starts from sentinel_quantity(). It then reads the result back
 * through bytes_of to check the unit, the type, and either the value or the error status. The
 * light and factor suites also capture the log: a light conversion writes exactly one line and a
 * factor conversion writes none.
 */
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"
#include "morvex/testing/log_capture.hpp"
#include "quantity_bytes.hpp"

namespace morvex::protocol {
namespace {

using morvex::testing::bytes_of;
using morvex::testing::error_type;
using morvex::testing::float_type;
using morvex::testing::int32_type;

using bytes = std::vector<std::uint8_t>;

using morvex::testing::invalid_data;
using morvex::testing::no_data;
using morvex::testing::out_of_range;

// --- ambient light -------------------------------------------------------------------------

bytes light_record(std::uint16_t count, std::uint8_t gain_code, std::uint8_t time_code) {
    // The count goes out low byte first, so 1000 (0x03E8) becomes E8 03, followed by the gain and
    // time codes; this four-byte record is passed with size 4.
    return {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8), gain_code, time_code};
}

struct light_case {
    const char* name;
    std::uint8_t gain_code;
    std::uint8_t time_code;
    double lux_at_1000;  // lux for a count of 1000
};

class ambient_light_settings : public ::testing::TestWithParam<light_case> {};

// Every case uses a count of 1000, so the lux differs only by gain and time. Gain code 1 with time
// code 3 gives 4.2. Halving the gain (code 0) or halving the time (code 2) doubles it to 8.4. Gain
// 1/8 at 25 ms gives 16 × 32 × 4.2 = 2150.4.
TEST_P(ambient_light_settings, scales_the_count_by_gain_and_integration_time) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    quantity out = morvex::testing::sentinel_quantity();
    const auto raw = light_record(1000, c.gain_code, c.time_code);
    ASSERT_TRUE(conv_ambient_light(out, raw.data(), 4));
    const auto q = bytes_of(out);
    EXPECT_EQ(q.unit, 0x30);
    ASSERT_EQ(q.type, float_type);
    // A relative tolerance of one part per million lets float rounding pass but not a wrong
    // factor.
    EXPECT_NEAR(q.as_float(), c.lux_at_1000, c.lux_at_1000 * 1e-6);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("[debug] ", 0), 0u);
    // Every case logs minstep 0.0042, so the logged step is the base step and not the one scaled
    // by gain and time.
    EXPECT_TRUE(capture.contains("steps: 1000, minstep: 0.0042 and value: ")) << capture.lines()[0];
}

// 0.0042 lx per count at gain x2 and 800 ms; gain codes x1, x2, x1/8, x1/4; times 100, 200,
// 400, 800, 50 and 25 ms.
INSTANTIATE_TEST_SUITE_P(
    codes, ambient_light_settings,
    ::testing::Values(light_case{"gain_x2_800ms", 1, 3, 4.2}, light_case{"gain_x1_800ms", 0, 3, 8.4},
                      light_case{"gain_eighth_800ms", 2, 3, 67.2}, light_case{"gain_quarter_800ms", 3, 3, 33.6},
                      light_case{"gain_x2_100ms", 1, 0, 33.6}, light_case{"gain_x2_200ms", 1, 1, 16.8},
                      light_case{"gain_x2_400ms", 1, 2, 8.4}, light_case{"gain_x2_50ms", 1, 8, 67.2},
                      light_case{"gain_x2_25ms", 1, 12, 134.4}, light_case{"gain_eighth_25ms", 2, 12, 2150.4}),
    [](const auto& info) { return std::string(info.param.name); });

struct light_refusal {
    const char* name;
    std::uint8_t gain_code;
    std::uint8_t time_code;
    const char* message;
};

class ambient_light_refusal : public ::testing::TestWithParam<light_refusal> {};

// On refusal, the unit stays 0x30, the type becomes error_type, the value is invalid_data, and
// exactly one trace line carries the message.
TEST_P(ambient_light_refusal, refuses_unknown_codes) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    quantity out = morvex::testing::sentinel_quantity();
    const auto raw = light_record(1000, c.gain_code, c.time_code);
    EXPECT_FALSE(conv_ambient_light(out, raw.data(), 4));
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x30, error_type, invalid_data}));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("[trace] ", 0), 0u);
    EXPECT_TRUE(capture.contains(std::string("[MSG] ") + c.message)) << capture.lines()[0];
}

// With gain 4 and time 4 both unknown, the gain message is expected, which shows the gain code is
// checked before the time code. Time codes 4, 7 and 13 fall between or beyond the accepted set 0
// to 3, 8 and 12.
INSTANTIATE_TEST_SUITE_P(
    codes, ambient_light_refusal,
    ::testing::Values(light_refusal{"gain_4_before_bad_time", 4, 4, "invalid gain factor data"},
                      light_refusal{"gain_255", 255, 3, "invalid gain factor data"},
                      light_refusal{"time_4", 0, 4, "invalid it factor data"},
                      light_refusal{"time_7", 1, 7, "invalid it factor data"},
                      light_refusal{"time_13", 1, 13, "invalid it factor data"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- MS5611 --------------------------------------------------------------------------------

bytes le16s(std::initializer_list<std::uint16_t> values) {
    // Each value goes out low byte first, so six values make the 12-byte calibration block.
    bytes out;
    for (auto v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

void append_le24(bytes& out, std::uint32_t v) {
    // Only the low three bytes of v are written, low byte first.
    for (int i = 0; i < 3; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

const bytes sheet_coefficients = le16s({40127, 36924, 23317, 23282, 33464, 28312});

struct ms5611_case {
    const char* name;
    bytes cal;
    std::uint32_t d1;
    std::uint32_t d2;
    std::int32_t pascal;
    double celsius;
};

class ms5611 : public ::testing::TestWithParam<ms5611_case> {};

TEST_P(ms5611, compensates_pressure) {
    const auto& c = GetParam();
    bytes raw;
    // The pressure record is d1 then d2, three bytes each; the temperature test below passes d2
    // alone with size 3.
    append_le24(raw, c.d1);
    append_le24(raw, c.d2);
    quantity out = morvex::testing::sentinel_quantity();
    ASSERT_TRUE(conv_ms5611_pressure(out, raw.data(), 6, c.cal.data(), 12));
    // Unit 0x09, int32_type and the value are compared as whole bytes, so the pascal result has no
    // tolerance.
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x09, int32_type, static_cast<std::uint32_t>(c.pascal)}));
}

TEST_P(ms5611, compensates_temperature_from_d2_alone) {
    const auto& c = GetParam();
    bytes raw;
    append_le24(raw, c.d2);
    quantity out = morvex::testing::sentinel_quantity();
    ASSERT_TRUE(conv_ms5611_temperature(out, raw.data(), 3, c.cal.data(), 12));
    const auto q = bytes_of(out);
    EXPECT_EQ(q.unit, 0x01);
    ASSERT_EQ(q.type, float_type);
    EXPECT_EQ(q.as_float(), static_cast<float>(c.celsius));
}

// The data sheet's example, the second-order range below 20 degrees and below -15 degrees, and a
// negative product that must be truncated towards zero (dT = -1, C6 = 1 keeps TEMP at 2000).
INSTANTIATE_TEST_SUITE_P(
    readings, ms5611,
    ::testing::Values(ms5611_case{"data_sheet_example", sheet_coefficients, 9085466, 8569150, 100009, 20.07},
                      ms5611_case{"below_20_degrees", sheet_coefficients, 9085466, 8500000, 99555, 17.73},
                      ms5611_case{"below_minus_15_degrees", sheet_coefficients, 6000000, 7466784, 37849, -22.75},
                      ms5611_case{"truncates_towards_zero", le16s({40127, 36924, 23317, 23282, 33464, 1}),
                                  9085466, 33464 * 256 - 1, 99993, 20.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A trailing 0xFF on each buffer, with sizes 7 and 13, still gives the 100009 of the data-sheet
// reading, so longer buffers are accepted and the extra bytes are not read.
TEST(ms5611, ignores_bytes_beyond_the_record) {
    bytes raw;
    append_le24(raw, 9085466);
    append_le24(raw, 8569150);
    raw.push_back(0xFF);
    bytes cal = sheet_coefficients;
    cal.push_back(0xFF);
    quantity out = morvex::testing::sentinel_quantity();
    ASSERT_TRUE(conv_ms5611_pressure(out, raw.data(), 7, cal.data(), 13));
    EXPECT_EQ(bytes_of(out).as_int32(), 100009);
}

// --- compensation factors ------------------------------------------------------------------

bytes le_float(float v) {
    // The float's bits go out low byte first; this is the layout used for both the input x and
    // each coefficient.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Bytes 0 to 3 are not read; then a0, a1, a2.
bytes factor_calibration(float a0, float a1, float a2) {
    // The four filler bytes sit at offsets 0 to 3, and a0, a1 and a2 follow at offsets 4, 8 and
    // 12, for 16 bytes in all.
    bytes cal{0xDE, 0xAD, 0xBE, 0xEF};
    for (float a : {a0, a1, a2}) {
        const auto b = le_float(a);
        cal.insert(cal.end(), b.begin(), b.end());
    }
    return cal;
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct factor_case {
    const char* name;
    calibrated_converter convert;
    float x;
    bytes cal;
    bool ok;
    double value;  // y, or the status
};

class factor_channel : public ::testing::TestWithParam<factor_case> {};

// Whatever the outcome, the unit stays 0x70 and nothing is logged. Success gives the float y = a0
// + a1·x + a2·x²; failure gives error_type with the status as its int32 value.
TEST_P(factor_channel, evaluates_the_quadratic_within_the_accepted_input) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    const auto raw = le_float(c.x);
    quantity out = morvex::testing::sentinel_quantity();
    EXPECT_EQ(c.convert(out, raw.data(), 4, c.cal.data(), 16), c.ok);
    const auto q = bytes_of(out);
    EXPECT_EQ(q.unit, 0x70);
    if (c.ok) {
        ASSERT_EQ(q.type, float_type);
        EXPECT_EQ(q.as_float(), static_cast<float>(c.value));
    } else {
        ASSERT_EQ(q.type, error_type);
        EXPECT_EQ(q.as_int32(), static_cast<std::int32_t>(c.value));
    }
    EXPECT_TRUE(capture.lines().empty());
}

// This gives y = 0.5 + 0.25·x: for example, x = 100000 gives 25000.5 and x = 50 gives 13.0.
const bytes linear = factor_calibration(0.5f, 0.25f, 0.0f);

// Input bounds are inclusive: pressure 90000 to 115000, temperature 0 to 50, humidity up to 100.
// One float step outside, NaN or infinity gives out_of_range. A coefficient that is not finite, or
// a result beyond float range (1e30 · 100000² = 1e40), gives no_data instead.
const factor_case factor_cases[] = {
    {"pressure_in_range", conv_pressure_factor, 100000.0f, linear, true, 25000.5},
    {"pressure_lowest_accepted", conv_pressure_factor, 90000.0f, linear, true, 22500.5},
    {"pressure_highest_accepted", conv_pressure_factor, 115000.0f, linear, true, 28750.5},
    {"pressure_just_below", conv_pressure_factor, std::nextafter(90000.0f, 0.0f), linear, false, out_of_range},
    {"pressure_just_above", conv_pressure_factor, std::nextafter(115000.0f, inf), linear, false, out_of_range},
    {"pressure_not_a_number_input", conv_pressure_factor, nan, linear, false, out_of_range},
    {"temperature_quadratic", conv_temperature_factor, 25.0f, factor_calibration(1.0f, 0.5f, 0.25f), true, 169.75},
    {"temperature_zero_accepted", conv_temperature_factor, 0.0f, linear, true, 0.5},
    {"temperature_fifty_accepted", conv_temperature_factor, 50.0f, linear, true, 13.0},
    {"temperature_negative", conv_temperature_factor, -0.5f, linear, false, out_of_range},
    {"temperature_infinite_input", conv_temperature_factor, inf, linear, false, out_of_range},
    {"humidity_quadratic", conv_humidity_factor, 50.0f, factor_calibration(2.0f, 1.0f, -0.125f), true, -260.5},
    {"humidity_hundred_accepted", conv_humidity_factor, 100.0f, linear, true, 25.5},
    {"humidity_above", conv_humidity_factor, 100.5f, linear, false, out_of_range},
    {"humidity_not_a_number_input", conv_humidity_factor, nan, linear, false, out_of_range},
    {"infinite_a2", conv_pressure_factor, 100000.0f, factor_calibration(0.5f, 0.25f, inf), false, no_data},
    {"not_a_number_a0", conv_temperature_factor, 25.0f, factor_calibration(nan, 0.25f, 0.0f), false, no_data},
    {"infinite_a1", conv_humidity_factor, 25.0f, factor_calibration(0.0f, -inf, 0.0f), false, no_data},
    {"result_overflows", conv_pressure_factor, 100000.0f, factor_calibration(0.0f, 0.0f, 1e30f), false, no_data},
};

INSTANTIATE_TEST_SUITE_P(cases, factor_channel, ::testing::ValuesIn(factor_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex::protocol
