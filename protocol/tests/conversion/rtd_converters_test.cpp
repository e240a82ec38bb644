/*
 * Tests the resistance-thermometer converters, each of which decodes a raw record into a
 * resistance and then a Celsius quantity. The expected temperatures come from the test helpers'
 * own bisection of the platinum relation, platinum_celsius. Local builders lay out the records for
 * each chip family: two 18-bit codes with an optional current calibration, a ratio against a
 * reference resistance, a voltage at an indexed excitation current, and a cold-junction record.
 * expect_refusals runs each refusal case and checks the error status together with a trace line
 * containing the expected message.
 */
#include "morvex/protocol/conversion/rtd/rtd.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/converter_expect.hpp"
#include "conversion/raw_records.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
namespace t = morvex::testing;

// The search rounds down to 0.00001 °C; a float near 300 °C keeps about 0.00003 °C.
constexpr double tolerance = 4e-5;

struct refusal_case {
    const char* what;
    std::vector<std::uint8_t> raw;
    std::uint8_t raw_size;
    bool raw_null;
    status_code status;
    const char* message;
};

// Runs a converter on each case and checks the error quantity and its trace line.
template <typename Convert>
void expect_refusals(const std::vector<refusal_case>& cases, Convert convert) {
    // A fresh log_capture for each case keeps the trace lines of earlier cases out of this case's
    // check.
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        quantity out = make_float_quantity(unit::kelvin, 1.0F);
        EXPECT_FALSE(convert(out, c.raw_null ? nullptr : c.raw.data(), c.raw_size)) << c.what;
        EXPECT_TRUE(t::is_celsius_error(out, c.status)) << c.what;
        EXPECT_TRUE(log.contains("[trace]") && log.contains(c.message)) << c.what;
    }
}

// --- chip 18: two 18-bit codes at 1 mA ---

std::vector<std::uint8_t> two_codes(std::uint32_t code1, std::uint32_t code2, std::uint8_t high_bits = 0) {
    // Each code is three bytes, high byte first; high_bits is ORed into the top byte, above the 18
    // bits the converter keeps.
    return {static_cast<std::uint8_t>((code1 >> 16) | high_bits), static_cast<std::uint8_t>(code1 >> 8),
            static_cast<std::uint8_t>(code1),
            static_cast<std::uint8_t>((code2 >> 16) | high_bits), static_cast<std::uint8_t>(code2 >> 8),
            static_cast<std::uint8_t>(code2)};
}

// Code 1 is 7.8125 mΩ per count at 1 mA; code 2 takes away twice 1.953125 mΩ per count.
double two_code_ohms(std::uint32_t code1, std::uint32_t code2, double amps = 1e-3) {
    // For example, 12800 counts is 100 Ω, which is 0 °C, and codes 14600 and 1000 give 114.0625 −
    // 3.90625 = 110.15625 Ω.
    return code1 * 7.8125e-6 / amps - 2.0 * (code2 * 1.953125e-6 / amps);
}

TEST(conv_pt100, temperature_of_the_two_codes) {
    struct codes {
        std::uint32_t code1;
        std::uint32_t code2;
    };
    // These cases run from 18.5 Ω (code 2370) to 234.375 Ω (40000 and 20000).
    for (const auto [code1, code2] : {codes{12800, 0}, codes{14600, 1000}, codes{25600, 0}, codes{20000, 5000},
                                      codes{10240, 0}, codes{2370, 0}, codes{40000, 20000}}) {
        quantity out{};
        const auto raw = two_codes(code1, code2);
        ASSERT_TRUE(conv_pt100(out, raw.data(), 6, nullptr, 0)) << code1 << " " << code2 << " " << to_string(out);
        EXPECT_TRUE(t::is_celsius_near(out, t::platinum_celsius(two_code_ohms(code1, code2)), tolerance))
            << code1 << " " << code2;
    }
}

TEST(conv_pt100, worked_resistances) {
    // 80 Ω, 200 Ω: -50.77278 °C by the search, 266.42342 °C in closed form.
    quantity out{};
    // 10240 counts is 80 Ω and 25600 counts is 200 Ω.
    auto raw = two_codes(10240, 0);
    ASSERT_TRUE(conv_pt100(out, raw.data(), 6, nullptr, 0));
    EXPECT_TRUE(t::is_celsius_near(out, -50.77278, 2e-5));
    raw = two_codes(25600, 0);
    ASSERT_TRUE(conv_pt100(out, raw.data(), 6, nullptr, 0));
    EXPECT_TRUE(t::is_celsius_near(out, 266.42342, 5e-5));
}

TEST(conv_pt100, only_the_low_18_bits_of_each_code_count) {
    quantity plain{};
    quantity with_high_bits{};
    const auto raw = two_codes(14600, 1000);
    // With 0xFC, bits 18 to 23 of each code are set; the equal results show they are masked off.
    const auto noisy = two_codes(14600, 1000, 0xFC);
    ASSERT_TRUE(conv_pt100(plain, raw.data(), 6, nullptr, 0));
    ASSERT_TRUE(conv_pt100(with_high_bits, noisy.data(), 6, nullptr, 0));
    EXPECT_EQ(plain, with_high_bits);
}

TEST(conv_pt100, calibration_corrects_the_current) {
    struct cal_case {
        std::vector<std::uint8_t> cal;
        double amps;
    };
    // The calibration is a signed 16-bit value, low byte first, in steps of 0.1 µA added to 1 mA.
    // For example, 0x0064 (100) gives +10 µA and 0xFF9C (−100) gives −10 µA. An empty calibration
    // keeps 1 mA.
    const cal_case cases[] = {
        {{}, 1e-3},
        {{0x64, 0x00}, 1e-3 + 100 * 1e-7},        // +10 µA
        {{0x9C, 0xFF, 0xEE}, 1e-3 - 100 * 1e-7},  // -10 µA, third byte not read
    };
    const auto raw = two_codes(14600, 1000);
    for (const auto& c : cases) {
        quantity out{};
        const std::uint8_t* cal = c.cal.empty() ? nullptr : c.cal.data();
        ASSERT_TRUE(conv_pt100(out, raw.data(), 6, cal, static_cast<std::uint8_t>(c.cal.size()))) << c.amps;
        EXPECT_TRUE(t::is_celsius_near(out, t::platinum_celsius(two_code_ohms(14600, 1000, c.amps)), tolerance))
            << c.amps;
    }
}

TEST(conv_pt100, empty_calibration_needs_no_buffer) {
    const auto raw = two_codes(12800, 0);
    const std::uint8_t unused[2] = {0x64, 0x00};
    quantity without{};
    quantity with_pointer{};
    ASSERT_TRUE(conv_pt100(without, raw.data(), 6, nullptr, 0));
    // A calibration size of 0 ignores the pointer, so a non-null buffer gives the same result as
    // nullptr.
    ASSERT_TRUE(conv_pt100(with_pointer, raw.data(), 6, unused, 0));
    EXPECT_EQ(without, with_pointer);
    EXPECT_TRUE(t::is_celsius_near(without, 0.0, 2e-5));
}

TEST(conv_pt100, refusals_in_order) {
    const auto raw = two_codes(12800, 0);
    const std::uint8_t cal[2] = {0, 0};
    struct cal_refusal {
        const char* what;
        std::uint8_t raw_size;
        bool raw_null;
        const std::uint8_t* cal;
        std::uint8_t cal_size;
        const char* message;
    };
    // The order of checks is raw length, then calibration length, then null raw, then null
    // calibration: each case breaks a later rule as well and expects only the earlier message.
    // Together with the cases above, calibration sizes 0, 2 and 3 are accepted and size 1 is
    // refused.
    const cal_refusal cases[] = {
        {"short raw", 5, false, cal, 2, "invalid raw data length: raw(5), expected raw(6)"},
        {"short raw before a bad calibration", 5, true, nullptr, 1, "invalid raw data length: raw(5), expected raw(6)"},
        {"one calibration byte", 6, false, cal, 1, "invalid cal data length: cal(1), expected cal(2)"},
        {"one calibration byte before null raw", 6, true, cal, 1, "invalid cal data length: cal(1), expected cal(2)"},
        {"null raw", 6, true, cal, 2, "raw_data is null"},
        {"null calibration", 6, false, nullptr, 2, "cal_data is null"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        quantity out = make_float_quantity(unit::kelvin, 1.0F);
        EXPECT_FALSE(conv_pt100(out, c.raw_null ? nullptr : raw.data(), c.raw_size, c.cal, c.cal_size)) << c.what;
        EXPECT_TRUE(t::is_celsius_error(out, status_code::InvalidData)) << c.what;
        EXPECT_TRUE(log.contains("[trace]") && log.contains(c.message)) << c.what;
    }
}

TEST(conv_pt100, readings_without_a_temperature_are_errors) {
    struct no_temperature {
        const char* what;
        std::vector<std::uint8_t> raw;
        std::vector<std::uint8_t> cal;
        status_code status;
    };
    // Resistances the relation cannot reach give OutOfRange. The calibration 0xD8F0 is −10000, or
    // −1 mA, which leaves zero current; that gives InvalidData even when both codes are zero.
    const no_temperature cases[] = {
        {"above the quadratic (2048 Ω)", two_codes(0x3FFFF, 0), {}, status_code::OutOfRange},
        {"code 2 outweighs code 1 (-39 Ω)", two_codes(0, 10000), {}, status_code::OutOfRange},
        {"zero current, zero codes", two_codes(0, 0), {0xF0, 0xD8}, status_code::InvalidData},  // -10000
        {"zero current", two_codes(12800, 1000), {0xF0, 0xD8}, status_code::InvalidData},
    };
    for (const auto& c : cases) {
        quantity out{};
        EXPECT_FALSE(conv_pt100(out, c.raw.data(), 6, c.cal.empty() ? nullptr : c.cal.data(),
                                static_cast<std::uint8_t>(c.cal.size())))
            << c.what;
        EXPECT_TRUE(t::is_celsius_error(out, c.status)) << c.what;
    }
}

// --- chips 52 and 184: ratio against the record's reference resistance ---

std::vector<std::uint8_t> three_wire(std::uint32_t code, std::uint16_t reference, std::uint8_t gain_byte,
                                     std::int16_t fine) {
    const auto k = static_cast<std::uint16_t>(fine);
    // The code is 24 bits and the reference 16 bits, both high byte first, followed by the gain
    // byte and the signed fine value, also high byte first.
    return {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code),
            static_cast<std::uint8_t>(reference >> 8), static_cast<std::uint8_t>(reference), gain_byte,
            static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
}

TEST(conv_pt100_3_wire, temperature_of_the_ratio) {
    struct ratio_case {
        std::uint32_t code;
        std::uint16_t reference;
        std::uint8_t gain_byte;
        std::int16_t fine;
        double ohms;
    };
    // The resistance is code / 2^23 × reference / 2^(high nibble of the gain byte). For example,
    // 0x400000 is half of 2^23, so 200 Ω gives 100 Ω, and 0x600000 at 400 Ω with gain 4 gives 0.75
    // × 400 / 4 = 75 Ω.
    const ratio_case cases[] = {
        {0x400000, 200, 0x00, 0, 100.0},      // half of 200 Ω
        {0x400000, 200, 0x0F, 8192, 100.5},   // +1 Ω of fine correction; low nibble not read
        {0x400000, 200, 0x00, -4096, 99.75},
        {0x400000, 400, 0x10, 0, 100.0},      // gain 2
        {0x600000, 400, 0x20, 0, 75.0},       // gain 4
        {0x6EEEEE, 200, 0x00, 0, 0x6EEEEE * 200.0 / 8388608.0},
        {0, 200, 0x00, 0, 0.0},
    };
    for (const auto& c : cases) {
        const auto raw = three_wire(c.code, c.reference, c.gain_byte, c.fine);
        // Size 9 is accepted as well as 8, and the ninth byte does not change the result.
        for (const std::uint8_t size : {8, 9}) {
            quantity out{};
            ASSERT_TRUE(conv_pt100_3_wire(out, raw.data(), size)) << c.ohms << " " << to_string(out);
            EXPECT_TRUE(t::is_celsius_near(out, t::platinum_celsius(c.ohms), tolerance)) << c.ohms;
        }
    }
}

TEST(conv_pt100_3_wire, refusals) {
    // With size 0 and a null pointer, the length message is expected rather than the null one.
    // 0xFFFFFF against 65535 Ω is about 131 kΩ, which is out of range.
    const auto raw = three_wire(0x400000, 200, 0, 0);
    expect_refusals(
        {
            {"short", raw, 7, false, status_code::InvalidData, "invalid raw data length: raw(7), expected raw(8)"},
            {"empty null", {}, 0, true, status_code::InvalidData, "invalid raw data length: raw(0), expected raw(8)"},
            {"null", {}, 8, true, status_code::InvalidData, "raw_data is null"},
            {"above the quadratic", three_wire(0xFFFFFF, 65535, 0, 0), 8, false, status_code::OutOfRange,
             "resistance without temperature"},
        },
        conv_pt100_3_wire);
}

// --- chip 53: voltage at an excitation current ---

std::vector<std::uint8_t> two_wire(std::uint32_t code, std::uint8_t gain_exponent, std::uint8_t index) {
    return {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code),
            0xAA, 0x55, static_cast<std::uint8_t>((gain_exponent << 4) | index)};
}

TEST(conv_pt100_2_wire, temperature_at_each_current) {
    const double microamps[] = {0, 10, 50, 100, 250, 500, 750, 1000, 1500, 2000};
    for (std::uint8_t index = 1; index < 10; ++index) {
        // About 110 Ω at each current: code = R · I · 2^23 · 2^g / 2.5.
        const std::uint8_t g = index < 4 ? 7 : 2;
        // The code is truncated, so the expected ohms are recomputed from it. The gain exponent is
        // 7 for the three smallest currents and 2 above them.
        const auto code = static_cast<std::uint32_t>(110.0 * microamps[index] * 1e-6 * 8388608.0 * (1 << g) / 2.5);
        const double ohms = code * 2.5 / 8388608.0 / (1 << g) / (microamps[index] * 1e-6);
        quantity out{};
        const auto raw = two_wire(code, g, index);
        ASSERT_TRUE(conv_pt100_2_wire(out, raw.data(), 6)) << int{index} << " " << to_string(out);
        EXPECT_TRUE(t::is_celsius_near(out, t::platinum_celsius(ohms), tolerance)) << int{index};
    }
}

TEST(conv_pt100_2_wire, refusals) {
    // Current indexes run from 1 to 9. Index 0 is refused as having no current, whatever the code.
    // Code 0x400000 at gain 1 and 1000 µA is 0.5 × 2.5 V / 1 mA = 1250 Ω, which is out of range.
    expect_refusals(
        {
            {"short", two_wire(0x400000, 3, 7), 5, false, status_code::InvalidData,
             "invalid raw data length: raw(5), expected raw(6)"},
            {"null", {}, 6, true, status_code::InvalidData, "raw_data is null"},
            {"index 10", two_wire(0x400000, 3, 10), 6, false, status_code::InvalidData, "invalid iref index: 10, expected < 10"},
            {"index 15", two_wire(0x400000, 3, 15), 6, false, status_code::InvalidData, "invalid iref index: 15, expected < 10"},
            {"no current, code", two_wire(0x400000, 3, 0), 6, false, status_code::InvalidData, "invalid iref index: 0"},
            {"no current, no code", two_wire(0, 3, 0), 6, false, status_code::InvalidData, "invalid iref index: 0"},
            {"1250 Ω", two_wire(0x400000, 0, 7), 6, false, status_code::OutOfRange, "resistance without temperature"},
        },
        conv_pt100_2_wire);
}

// --- chip 55: the cold-junction record on its own ---

TEST(conv_thermocouple_cold_junction, temperature_of_the_record) {
    for (const double celsius : {-39.99, -10.0, 0.0, 25.0, 60.5, 89.99}) {
        // rtd_record_at rounds to the nearest count, about 50 µ°C, so 1e-4 °C covers the count and
        // the search.
        const auto record = t::rtd_record_at(celsius);
        quantity out{};
        ASSERT_TRUE(conv_thermocouple_cold_junction(out, record.data(), 9)) << celsius << " " << to_string(out);
        EXPECT_TRUE(t::is_celsius_near(out, celsius, 1e-4)) << celsius;
    }
}

TEST(conv_thermocouple_cold_junction, refusals) {
    const auto as_vector = [](const t::rtd_bytes& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); };
    // The offset is in milliohms: −15000 on a zero code is −15 Ω, which is below the relation.
    // Readings at −40.01 °C and 90.01 °C are refused, so accepted temperatures lie between about
    // −40 °C and 90 °C.
    expect_refusals(
        {
            {"short", as_vector(t::rtd_record_at(25.0)), 8, false, status_code::InvalidData,
             "invalid raw data length: raw(8), expected raw(9)"},
            {"null", {}, 9, true, status_code::InvalidData, "raw_data is null"},
            {"no current", as_vector(t::rtd_record(0x400000, 3, 0, 0)), 9, false, status_code::InvalidData,
             "invalid iref index: 0"},
            {"index 11", as_vector(t::rtd_record(0x400000, 3, 11, 0)), 9, false, status_code::InvalidData,
             "invalid iref index: 11, expected < 10"},
            {"below the relation", as_vector(t::rtd_record(0, 0, 7, -15000)), 9, false, status_code::OutOfRange,
             "resistance without temperature: -15"},
            {"too cold", as_vector(t::rtd_record_at(-40.01)), 9, false, status_code::OutOfRange,
             "temperature out of range: -40.0"},
            {"too warm", as_vector(t::rtd_record_at(90.01)), 9, false, status_code::OutOfRange,
             "temperature out of range: 90.0"},
        },
        conv_thermocouple_cold_junction);
}

}  // namespace
