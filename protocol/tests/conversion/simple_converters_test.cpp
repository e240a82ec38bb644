/*
 * Runs table-driven cases over the simple raw-byte converters. Each case names a converter, its
 * raw bytes and the unit it must set, and says whether the result must be a float, an unsigned
 * count or a refusal carrying a status. A log capture records what the converter traces, so
 * successes must log nothing and refusals are matched against one expected message. A separate
 * test feeds the PT1000 converter's result back through the platinum relation and compares
 * resistances.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/conversion/simple/simple.hpp"
#include "morvex/testing/log_capture.hpp"
#include "quantity_bytes.hpp"

namespace morvex::protocol {
namespace {

using morvex::testing::bytes_of;
using morvex::testing::error_type;
using morvex::testing::float_type;
using morvex::testing::uint32_type;

using bytes = std::vector<std::uint8_t>;

// real expects a float32 quantity, count a uint32 one, and refused an error quantity whose int32
// holds the status.
enum class expect { real, count, refused };

struct value_case {
    const char* name;
    raw_converter convert;
    bytes raw;
    std::uint8_t unit;
    expect kind;
    double value;  // the reading, or the status when refused
    double tolerance = 0.0;  // 0: the float must equal `value` rounded to a float
    const char* trace = nullptr;  // a line that must have been logged
};

class simple_converter : public ::testing::TestWithParam<value_case> {};

TEST_P(simple_converter, converts_raw_bytes) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    quantity out = morvex::testing::sentinel_quantity();
    // The size is passed as a uint8_t, so every raw vector in the table must stay under 256 bytes.
    const bool ok = c.convert(out, c.raw.data(), static_cast<std::uint8_t>(c.raw.size()));
    const auto q = bytes_of(out);
    // The unit is checked for refusals as well, so a converter that refuses must still set it.
    EXPECT_EQ(q.unit, c.unit);
    switch (c.kind) {
    case expect::real:
        EXPECT_TRUE(ok);
        ASSERT_EQ(q.type, float_type);
        // With zero tolerance the expected double is first rounded to float, so values exact in
        // binary such as 25.25 or -0.0625 must match bit for bit.
        if (c.tolerance == 0.0) {
            EXPECT_EQ(q.as_float(), static_cast<float>(c.value));
        } else {
            EXPECT_NEAR(q.as_float(), c.value, c.tolerance);
        }
        EXPECT_TRUE(capture.lines().empty());
        break;
    case expect::count:
        EXPECT_TRUE(ok);
        ASSERT_EQ(q.type, uint32_type);
        EXPECT_EQ(q.bits, static_cast<std::uint32_t>(c.value));
        EXPECT_TRUE(capture.lines().empty());
        break;
    case expect::refused:
        EXPECT_FALSE(ok);
        ASSERT_EQ(q.type, error_type);
        EXPECT_EQ(q.as_int32(), static_cast<std::int32_t>(c.value));
        break;
    }
    // A refusal with no trace is not checked against the log. With one, exactly one line must be
    // logged; it must start with "[trace] " and contain "[MSG] " followed by the message.
    if (c.trace != nullptr) {
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].rfind("[trace] ", 0), 0u) << capture.lines()[0];
        EXPECT_TRUE(capture.contains(std::string("[MSG] ") + c.trace)) << capture.lines()[0];
    }
}

// These are the int32 statuses refused cases expect. co2_scaled reads a status byte, then a
// big-endian value and a big-endian multiplier, and gives their product over 10000. So 400 × 1 is
// 0.04, and 65535 × 65535 is 429483.6225, stored as the float 429483.625. Status 0 or 2 refuses
// with sensor_error even when the multiplier is also zero, and a zero multiplier refuses on its
// own.
constexpr double invalid_data = 6;
constexpr double sensor_error = 3;
// The PT1000 converter gives out_of_range when the resistance has no temperature on the relation,
// as with an all-ones code.
constexpr double out_of_range = 5;

// MCP980x 0x1940 >> 4 is 404 sixteenths, 25.25, and 0xFFF0 is -1 count, -0.0625. CC2 humidity
// keeps 14 bits, so 0xE000 becomes 0x2000, and 8192/16384 of 100 is 50. CC2 temperature drops two
// low bits: 0x6664 gives 6553, and 6553/16384 × 165 − 40 ≈ 25.99396. SHT3x 0x6666 is 26214, 0.4 of
// 65535, so −45 + 175 × 0.4 = 25. VEML6075 turns 1000 counts into 930 for UVA and 2100 for UVB.
// SCD30 and SPS30 bytes are big-endian IEEE floats, 0x43C80000 being 400.
const value_case value_cases[] = {
    // Signed 12-bit count of 1/16 degree in the upper bits.
    {"mcp980x_positive", conv_mcp980x_temperature, {0x19, 0x40}, 0x01, expect::real, 25.25},
    {"mcp980x_minus_one_step", conv_mcp980x_temperature, {0xFF, 0xF0}, 0x01, expect::real, -0.0625},
    {"mcp980x_lowest", conv_mcp980x_temperature, {0x80, 0x00}, 0x01, expect::real, -128.0},
    {"mcp980x_highest", conv_mcp980x_temperature, {0x7F, 0xF0}, 0x01, expect::real, 127.9375},
    {"mcp980x_low_nibble_ignored", conv_mcp980x_temperature, {0x19, 0x4F}, 0x01, expect::real, 25.25},
    {"tsl2561_little_endian", conv_tsl2561_channel, {0x34, 0x12}, 0x00, expect::count, 0x1234},
    {"tsl2561_saturated_count", conv_tsl2561_channel, {0xFF, 0xFF}, 0x00, expect::count, 65535},
    {"tsl2568_little_endian", conv_tsl2568_channel, {0x01, 0x80}, 0x00, expect::count, 0x8001},
    {"cc2_humidity_top_bits_dropped", conv_cc2_humidity, {0xE0, 0x00}, 0x04, expect::real, 50.0},
    {"cc2_humidity_full", conv_cc2_humidity, {0x3F, 0xFF}, 0x04, expect::real, 16383 / 16384.0 * 100.0},
    {"cc2_temperature", conv_cc2_temperature, {0x66, 0x64}, 0x01, expect::real, 25.993958, 1e-5},
    {"cc2_temperature_zero", conv_cc2_temperature, {0x00, 0x03}, 0x01, expect::real, -40.0},
    {"sht3x_humidity_half", conv_sht3x_humidity, {0x80, 0x00}, 0x04, expect::real, 50.000763, 1e-5},
    {"sht3x_humidity_full", conv_sht3x_humidity, {0xFF, 0xFF}, 0x04, expect::real, 100.0},
    {"sht3x_temperature_25", conv_sht3x_temperature, {0x66, 0x66}, 0x01, expect::real, 25.0},
    {"sht3x_temperature_lowest", conv_sht3x_temperature, {0x00, 0x00}, 0x01, expect::real, -45.0},
    {"sht3x_temperature_highest", conv_sht3x_temperature, {0xFF, 0xFF}, 0x01, expect::real, 130.0},
    {"sht3x_temperature_extra_byte_ignored", conv_sht3x_temperature, {0x66, 0x66, 0xFF}, 0x01, expect::real, 25.0},
    {"thermocouple_direct_positive", conv_thermocouple_direct, {0x01, 0x90}, 0x01, expect::real, 25.0},
    {"thermocouple_direct_negative", conv_thermocouple_direct, {0xFF, 0xFF}, 0x01, expect::real, -0.0625},
    {"thermocouple_direct_lowest", conv_thermocouple_direct, {0x80, 0x00}, 0x01, expect::real, -2048.0},
    {"veml6075_uva", conv_veml6075_uva, {0xE8, 0x03, 0x00, 0x00}, 0x31, expect::real, 930.0},
    {"veml6075_uvb", conv_veml6075_uvb, {0xE8, 0x03}, 0x31, expect::real, 2100.0},
    {"veml6030_white", conv_veml6030_white, {0x34, 0x12}, 0x70, expect::count, 4660},
    // Ratio to the record's reference resistance, through the platinum relation of a 1000-ohm element.
    {"pt1000_nominal", conv_pt1000_3_wire, {0x40, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x00}, 0x01, expect::real, 0.0,
     1e-4},
    {"pt1000_warm", conv_pt1000_3_wire, {0x40, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00}, 0x01, expect::real,
     266.42342, 1e-4},
    {"pt1000_cold", conv_pt1000_3_wire, {0x40, 0x00, 0x00, 0x06, 0x40, 0x00, 0x00, 0x00}, 0x01, expect::real,
     -50.77278, 1e-4},
    {"pt1000_reference_corrected_up", conv_pt1000_3_wire, {0x40, 0x00, 0x00, 0x07, 0xCF, 0x00, 0x20, 0x00}, 0x01,
     expect::real, 0.0, 1e-4},
    {"pt1000_reference_corrected_down", conv_pt1000_3_wire, {0x40, 0x00, 0x00, 0x07, 0xD1, 0x0F, 0xE0, 0x00}, 0x01,
     expect::real, 0.0, 1e-4},
    {"pt1000_gain_two", conv_pt1000_3_wire, {0x80, 0x00, 0x00, 0x07, 0xD0, 0x10, 0x00, 0x00}, 0x01, expect::real,
     0.0, 1e-4},
    {"pt1000_beyond_the_relation", conv_pt1000_3_wire, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 0x01,
     expect::refused, out_of_range, 0, "resistance without temperature: "},
    {"ccs811_tvoc_flag_off", conv_ccs811_tvoc, {0x00, 0x12, 0x34, 0x00}, 0x1B, expect::refused, invalid_data, 0,
     "invalid data flag in raw data"},
    {"ccs811_tvoc", conv_ccs811_tvoc, {0x01, 0x12, 0x34, 0x00}, 0x1B, expect::count, 4660},
    {"ccs811_eco2_any_flag", conv_ccs811_eco2, {0x80, 0x01, 0x90, 0xEE}, 0x1A, expect::count, 400},
    {"ccs811_eco2_flag_off", conv_ccs811_eco2, {0x00, 0x01, 0x90, 0x00}, 0x1A, expect::refused, invalid_data, 0,
     "invalid data flag in raw data"},
    {"color_byte_2_most_significant", conv_color_intensity, {0x01, 0x02, 0x03}, 0x70, expect::count,
     3 * 65536 + 2 * 256 + 1},
    {"scd30_co2", conv_scd30_co2, {0x43, 0xC8, 0x00, 0x00}, 0x1A, expect::real, 400.0},
    {"scd30_temperature", conv_scd30_temperature, {0x41, 0xC8, 0x00, 0x00}, 0x01, expect::real, 25.0},
    {"scd30_humidity", conv_scd30_humidity, {0x42, 0x48, 0x00, 0x00}, 0x04, expect::real, 50.0},
    {"scd30_not_a_number_refused", conv_scd30_temperature, {0x7F, 0xC0, 0x00, 0x00}, 0x01, expect::refused,
     invalid_data, 0, "raw value is not a finite number"},
    {"scd30_infinity_refused", conv_scd30_co2, {0x7F, 0x80, 0x00, 0x00}, 0x1A, expect::refused, invalid_data, 0,
     "raw value is not a finite number"},
    {"sps30_mass", conv_sps30_mass_concentration, {0x40, 0x20, 0x00, 0x00}, 0x1C, expect::real, 2.5},
    {"sps30_number", conv_sps30_number_concentration, {0x3F, 0x80, 0x00, 0x00}, 0x1D, expect::real, 1.0},
    {"sps30_size", conv_sps30_particle_size, {0x3E, 0x80, 0x00, 0x00}, 0x64, expect::real, 0.25},
    {"sps30_negative_infinity_refused", conv_sps30_mass_concentration, {0xFF, 0x80, 0x00, 0x00}, 0x1C,
     expect::refused, invalid_data, 0, "raw value is not a finite number"},
    {"co2_scaled_400", conv_co2_scaled, {0x01, 0x01, 0x90, 0x00, 0x01}, 0x19, expect::real, 0.04},
    {"co2_scaled_multiplied", conv_co2_scaled, {0x01, 0x00, 0x0A, 0x00, 0x0A}, 0x19, expect::real, 0.01},
    {"co2_scaled_largest_product", conv_co2_scaled, {0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0x19, expect::real,
     429483.625},
    {"co2_scaled_status_before_multiplier", conv_co2_scaled, {0x02, 0x01, 0x90, 0x00, 0x00}, 0x19,
     expect::refused, sensor_error, 0, "sensor error: invalid status"},
    {"co2_scaled_status_zero", conv_co2_scaled, {0x00, 0x01, 0x90, 0x00, 0x01}, 0x19, expect::refused,
     sensor_error, 0, "sensor error: invalid status"},
    {"co2_scaled_zero_multiplier", conv_co2_scaled, {0x01, 0x01, 0x90, 0x00, 0x00}, 0x19, expect::refused,
     sensor_error, 0, "sensor error: invalid multiplier"},
};

// Each case's name becomes its test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(worked_values, simple_converter, ::testing::ValuesIn(value_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The temperature read back through the Callendar-Van Dusen equation of a 1000-ohm element
// must give the resistance that the record describes.
TEST(conv_pt1000_3_wire, inverts_the_platinum_relation) {
    // Callendar-Van Dusen coefficients for platinum; the c term is added only at or below 0 °C.
    constexpr double a = 3.908e-3, b = -5.8019e-7, c = -4.2735e-12;
    // References from 400 to 6000 sweep the resistance from 200 to 3000 ohm, far below and above
    // the element's 1000.
    for (const std::uint16_t reference : {400, 1000, 1600, 2000, 2200, 3000, 4000, 6000}) {
        // Bytes 3 and 4 carry the reference big-endian, and bytes 5 to 7 stay zero as in
        // pt1000_nominal. In the table, 1999 and 2001 with correction bytes 00 20 00 and 0F E0 00
        // still give 0 °C, as does 0x10 in byte 5 with a full-scale code.
        const std::vector<std::uint8_t> raw{0x40, 0x00, 0x00, static_cast<std::uint8_t>(reference >> 8),
                                            static_cast<std::uint8_t>(reference & 0xFF), 0x00, 0x00, 0x00};
        // Code 0x400000 is half scale, so the measured resistance is half the reference.
        const double ohms = reference / 2.0;
        quantity out = morvex::testing::sentinel_quantity();
        ASSERT_TRUE(conv_pt1000_3_wire(out, raw.data(), 8)) << ohms;
        const double t = bytes_of(out).as_float();
        const double cold = t <= 0 ? c * (t - 100.0) * t * t * t : 0.0;
        // The check is made in ohms, rebuilding the resistance in double from the float32
        // temperature.
        EXPECT_NEAR(1000.0 * (1.0 + a * t + b * t * t + cold), ohms, 2e-3) << "at " << t;
    }
}

}  // namespace
}  // namespace morvex::protocol
