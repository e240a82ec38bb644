// The checks every converter makes before it reads a byte: the length, then the pointer.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"
#include "morvex/testing/log_capture.hpp"
#include "quantity_bytes.hpp"

namespace morvex::protocol {
namespace {

using morvex::testing::bytes_of;
using morvex::testing::error_type;

using morvex::testing::invalid_data;

// A plain converter's contract: its smallest accepted raw size and the unit code it writes when it
// refuses.
struct plain_contract {
    const char* name;
    raw_converter convert;
    std::uint8_t minimum;
    std::uint8_t unit;
};

// One entry per plain converter; the name also becomes the generated test name.
const plain_contract plain_contracts[] = {
    {"mcp980x_temperature", conv_mcp980x_temperature, 2, 0x01},
    {"tsl2561_channel", conv_tsl2561_channel, 2, 0x00},
    {"tsl2568_channel", conv_tsl2568_channel, 2, 0x00},
    {"cc2_humidity", conv_cc2_humidity, 2, 0x04},
    {"cc2_temperature", conv_cc2_temperature, 2, 0x01},
    {"sht3x_humidity", conv_sht3x_humidity, 2, 0x04},
    {"sht3x_temperature", conv_sht3x_temperature, 2, 0x01},
    {"thermocouple_direct", conv_thermocouple_direct, 2, 0x01},
    {"veml6075_uva", conv_veml6075_uva, 2, 0x31},
    {"veml6075_uvb", conv_veml6075_uvb, 2, 0x31},
    {"veml6030_white", conv_veml6030_white, 2, 0x70},
    {"pt1000_3_wire", conv_pt1000_3_wire, 8, 0x01},
    {"ccs811_tvoc", conv_ccs811_tvoc, 4, 0x1B},
    {"ccs811_eco2", conv_ccs811_eco2, 4, 0x1A},
    {"color_intensity", conv_color_intensity, 3, 0x70},
    {"scd30_co2", conv_scd30_co2, 4, 0x1A},
    {"scd30_temperature", conv_scd30_temperature, 4, 0x01},
    {"scd30_humidity", conv_scd30_humidity, 4, 0x04},
    {"sps30_mass_concentration", conv_sps30_mass_concentration, 4, 0x1C},
    {"sps30_number_concentration", conv_sps30_number_concentration, 4, 0x1D},
    {"sps30_particle_size", conv_sps30_particle_size, 4, 0x64},
    {"co2_scaled", conv_co2_scaled, 5, 0x19},
    {"ambient_light", conv_ambient_light, 4, 0x30},
};

// Each contract test below runs once for every plain converter in the table.
class plain_converter_contract : public ::testing::TestWithParam<plain_contract> {
protected:
    // Converts and expects exactly one refusal, logged at trace with `message`.
    void expect_refusal(const std::uint8_t* raw, std::uint8_t size, const std::string& message) {
        morvex::testing::log_capture capture;
        quantity out = morvex::testing::sentinel_quantity();
        EXPECT_FALSE(GetParam().convert(out, raw, size));
        EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{GetParam().unit, error_type, invalid_data}));
        // There must be exactly one log line; a second would mean the refusal was logged twice or
        // another message was written.
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        // rfind at position 0 returns 0 only when the line starts with the trace-level prefix.
        EXPECT_EQ(line.rfind("[trace] [LOC] ", 0), 0u) << line;
        // Everything after the "[MSG] " marker, whose 6 characters are skipped, must equal the
        // message exactly.
        EXPECT_EQ(line.substr(line.find("[MSG] ") + 6), message);
    }
};

TEST_P(plain_converter_contract, refuses_a_short_reading_by_its_length) {
    const auto& c = GetParam();
    // The buffer is one byte short of the minimum, e.g. 1 byte for a converter that needs 2. Its
    // bytes are non-zero so only the length can cause the refusal.
    const std::vector<std::uint8_t> raw(c.minimum - 1, 0x01);
    expect_refusal(raw.data(), c.minimum - 1,
                   fmt::format("invalid raw data length: raw({}), expected raw({})", c.minimum - 1, c.minimum));
}

TEST_P(plain_converter_contract, reports_the_length_before_a_missing_buffer) {
    const auto& c = GetParam();
    // A null buffer with size 0 must be reported as a length error, which proves the length is
    // checked before the pointer.
    expect_refusal(nullptr, 0, fmt::format("invalid raw data length: raw(0), expected raw({})", c.minimum));
}

TEST_P(plain_converter_contract, refuses_a_missing_buffer_of_full_length) {
    // Only when the size is acceptable does a null pointer get its own message.
    expect_refusal(nullptr, GetParam().minimum, "raw_data is null");
}

INSTANTIATE_TEST_SUITE_P(all, plain_converter_contract, ::testing::ValuesIn(plain_contracts),
                         [](const auto& info) { return std::string(info.param.name); });

// A calibrated converter's contract: separate minimum sizes for the raw and calibration buffers,
// and the unit code written on refusal.
struct calibrated_contract {
    const char* name;
    calibrated_converter convert;
    std::uint8_t raw_minimum;
    std::uint8_t cal_minimum;
    std::uint8_t unit;
};

const calibrated_contract calibrated_contracts[] = {
    {"ms5611_pressure", conv_ms5611_pressure, 6, 12, 0x09},
    {"ms5611_temperature", conv_ms5611_temperature, 3, 12, 0x01},
    {"pressure_factor", conv_pressure_factor, 4, 16, 0x70},
    {"temperature_factor", conv_temperature_factor, 4, 16, 0x70},
    {"humidity_factor", conv_humidity_factor, 4, 16, 0x70},
};

// Describes the buffers to pass: each may be null, and each size is its minimum minus the
// shortfall.
struct buffers {
    bool raw_present;
    int raw_shortfall;  // bytes below the raw minimum
    bool cal_present;
    // Bytes below the calibration minimum; setting it to the minimum itself passes size 0.
    int cal_shortfall;
};

class calibrated_converter_contract : public ::testing::TestWithParam<calibrated_contract> {
protected:
    void expect_refusal(buffers b, const std::string& message) {
        const auto& c = GetParam();
        // 32 bytes of 0x01 exceed every minimum in the table, so only the sizes passed limit what
        // the converter may read.
        const std::vector<std::uint8_t> raw(32, 0x01);
        const std::vector<std::uint8_t> cal(32, 0x01);
        morvex::testing::log_capture capture;
        quantity out = morvex::testing::sentinel_quantity();
        EXPECT_FALSE(c.convert(out, b.raw_present ? raw.data() : nullptr,
                               static_cast<std::uint8_t>(c.raw_minimum - b.raw_shortfall),
                               b.cal_present ? cal.data() : nullptr,
                               static_cast<std::uint8_t>(c.cal_minimum - b.cal_shortfall)));
        EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{c.unit, error_type, invalid_data}));
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        EXPECT_EQ(line.rfind("[trace] [LOC] ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.find("[MSG] ") + 6), message);
    }

    // Builds the single message logged for either length failure. It always reports both sizes
    // given and both minimums.
    std::string length_message(int raw_size, int cal_size) const {
        return fmt::format("invalid raw or calibration data length: raw({}) cal({}), expected raw({}) cal({})",
                           raw_size, cal_size, GetParam().raw_minimum, GetParam().cal_minimum);
    }
};

TEST_P(calibrated_converter_contract, refuses_short_raw_data_with_both_sizes) {
    const auto& c = GetParam();
    expect_refusal({true, 1, true, 0}, length_message(c.raw_minimum - 1, c.cal_minimum));
}

TEST_P(calibrated_converter_contract, refuses_short_calibration_even_with_full_raw_data) {
    const auto& c = GetParam();
    // Full raw data does not spare a short calibration buffer; the same combined message names
    // both sizes.
    expect_refusal({true, 0, true, 1}, length_message(c.raw_minimum, c.cal_minimum - 1));
}

TEST_P(calibrated_converter_contract, reports_lengths_before_missing_buffers) {
    const auto& c = GetParam();
    // Both buffers are null, with raw at full size and calibration at size 0, and the length error
    // wins over either null pointer.
    expect_refusal({false, 0, false, c.cal_minimum}, length_message(c.raw_minimum, 0));
}

TEST_P(calibrated_converter_contract, refuses_missing_raw_data_before_missing_calibration) {
    // With both sizes acceptable and both buffers null, the raw pointer is checked first.
    expect_refusal({false, 0, false, 0}, "raw_data is null");
}

TEST_P(calibrated_converter_contract, refuses_missing_calibration) {
    expect_refusal({true, 0, false, 0}, "cal_data is null");
}

INSTANTIATE_TEST_SUITE_P(all, calibrated_converter_contract, ::testing::ValuesIn(calibrated_contracts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex::protocol
